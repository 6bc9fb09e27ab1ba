#pragma once
// The option texts over the patch model's id spaces: signals, control sources, faders, voice and
// effect destinations and sync-modulation targets. Captions and codes come from the id-name
// tables of the patch model; only the order in which the editor lists them is kept here.
#include <string>

namespace mv {

// The voice signals, each coded relative to the block's first line (Osc1 "#@+1" .. "#+117"),
// then 11 filler lines: 128 lines.
std::string ModuleSignalBlock();
// The same signals for the operator inputs: the operators and their FM outputs first, all coded
// "#+id" (base 0 at the start of a text), then the 11 filler lines.
std::string OperatorFirstSignalBlock();
// The control sources by ModSourceId relative to the first line (LFO1 "#@+1"), the automation
// values and last VoiceBlock.
std::string ControlSourceBlock(bool comboSort);
// ~Voice01 "#+441" .. ~Voice32 "#+472".
std::string VoiceBlock();
// The 105 fader and extra sources by position (their ids are 8000 + position).
std::string FaderBlock(bool comboSort);
// The voice destinations from None, the morph entries among them, Void, and then fxCodeBlock.
std::string ModDestList(bool comboSort, const std::string& fxCodeBlock);
// None, the 161 sync-modulation targets by position, Void.
std::string SyncModDestList(bool comboSort);
// The effect destinations; a code (plus offset) where a run starts, or "%d" with placeholders.
std::string FxDestBlock(int offset, bool placeholders);
// The morph bank entries Morph1Filter1 .. Morph4Output8 with their codes from 1030.
std::string MorphEntryBlock();

} // namespace mv

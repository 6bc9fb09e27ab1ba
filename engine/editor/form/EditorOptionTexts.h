#pragma once
// The combo item texts the page builder makes itself (the rest come from the option-list builder).
// Item grammar: gui/ComboItems.h. Numbers go through ComboNumberText, so with the editor
// setting "ComboSort" on they carry the sort pad and a sorted list keeps numeric order.
#include <string>

#include "engine/editor/pages/EditorOptionLists.h"

namespace mv {

struct EditorOptionTexts {
    std::string ControllerItems;     // CC1..CC127, PitchBend, pressures, NRPN0..127, touch pad: 262 items
    std::string ControllerItemsZero; // CC0 first: 263 items, the code is the position
    std::string ControllerCodeItems; // the same 263 items with the codes 641..903
    std::string AutoModItems;        // after an empty line, AutoMod1-01..AutoMod8-16, codes 313..440
    std::string WaveNameItems;       // the 717 bank wave names
    std::string UserWaveItems;       // the user waves of the catalogue
    std::string ContourItems;        // Contour 00..99; "%s" after the first is where a code goes
    std::string EnvStageItems;       // the 11 envelope stages, codes 0..10
    std::string ScaleCurveItems;     // the 4 left/right scale curves, codes 0..3
    // ControllerItemsZero once extended: "None" 0, the controllers 1..263, AutoMod 313..440.
    bool ControllersExtended = false;
    // Lists of the sequencer, effect and patch pages made from the option lists.
    std::string LfoShapeItems;       // the shapes of the LFOs and of the effects' LFOs
    std::string VocoderDistribItems; // Linear, the log and exp curves, ExpPitch2: codes 0..21
    std::string AudioMatrixItems;    // the fast-matrix items and the audio ranges from $81
    std::string EditModDestItems;    // "None" and the registered bindings at index + 1, "Extended" 1
    std::string EditModSourceItems;  // "None", ControllerItemsZero and AutoModItems
    std::string WaveSlotItems;       // the wavetable pages' "Wave" combos, made with the first of them
};

// The controller, controller-with-zero, controller-code and AutoMod texts.
void BuildControllerTexts(EditorOptionTexts& texts);
// "None" before the controllers and the AutoMod items after them (once; the part-level sources
// and the multi editor take this list).
void ExtendControllerTexts(EditorOptionTexts& texts);
// The bank wave names, the user waves of the catalogue beside the library and the contours.
void BuildWaveTexts(EditorOptionTexts& texts, const std::string& moduleFolder);
// The same with the user waves' list already read.
void BuildWaveTextsOf(EditorOptionTexts& texts, std::string userWaveItems);
// The envelope stage and scale curve texts.
void BuildEnvelopeTexts(EditorOptionTexts& texts);
// The shape, vocoder distribution and audio matrix lists (from the option lists and the contours).
void BuildEffectTexts(EditorOptionTexts& texts, const EditorOptionLists& lists);

} // namespace mv

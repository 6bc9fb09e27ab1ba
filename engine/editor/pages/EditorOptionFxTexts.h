#pragma once
// The constant item texts of the sequencer, effect and patch pages (item grammar:
// gui/ComboItems.h). The lists built from other lists (the vocoder distribution, the audio
// matrix, the Edit/Mod destinations) are made by the page builder's frame.
namespace mv {

// The clock of a step and of the arpeggiator: 0..31 the fixed divisions, 256..263 the free ones.
inline constexpr const char* ClockDivisionItems =
    "1/32\r1/32.\r1/16\r1/16.\r1/8\r1/8.\r1/4\r1/4.\r1/2\r1/2.\r1/1\r1/1.\r2/1\r3/1\r4/1\r6/1\r8/1\r12/1\r16/"
    "1\r"
    "24/1\r32/1\r1/32 [/3]\r1/16 [/3]\r1/8 [/3]\r1/4 [/3]\r1/2 [/3]\r1/1 [/3]\r2/1 [/3]\r4/1 [/3]\r8/1 [/3]\r"
    "16/1 [/3]\r32/1 [/3]\rDivision 1#256\rDivision 2\rDivision 3\rDivision 4\rDivision 5\rDivision 6\r"
    "Division 7\rDivision 8";

// A note of a step or of the chord memory: semitones up, 256 - v down, 127 an empty slot.
inline constexpr const char* NoteOffsetItems =
    "0\r+1\r+2\r+3\r+4\r+5\r+6\r+7\r+8\r+9\r+10\r+11\r+12\r+13\r+14\r+15\r+16\r+17\r+18\r+19\r+20\r+21\r+22\r"
    "+23\r+24\r+36#36\r-1#$ff\r-2#$fe\r-3#$fd\r-4#$fc\r-5#$fb\r-6#$fa\r-7#$f9\r-8#$f8\r-9#$f7\r-10#$f6\r"
    "-11#$f5\r-12#$f4\r-24#$e8\r-36#$dc\r-#$7f";

inline constexpr const char* VocoderBandItems = "Off\r8#8\r16#16\r24#24\r32#32";

inline constexpr const char* ReverbMatrixItems = "Off#16\r1..16#0\r5..16#4\r9..16#8\r13..16#12";

inline constexpr const char* EngineItems =
    "Single Processing\rDual Processing\rQuad Processing\rDual Processing T2#5\rQuad Processing T2#6\r"
    "Dual Processing/FX#9\rQuad Processing/FX#10\rDual Processing/FX T2#13\rQuad Processing/FX T2#14";

inline constexpr const char* HyperEngineItems =
    "Hyper Auto\rHyper Single\rHyper Dual\rHyper Triple\rHyper Quad\rHyper Zero\rHyperQuant Auto#32\r"
    "HyperQuant Single\rHyperQuant Dual\rHyperQuant Triple\rHyperQuant Quad\rHyperQuant Zero";

inline constexpr const char* DeclickerItems =
    "Off\rVoice-On/Release\rVoice-On Only\rVoice-Release Only\rAlways\rTrueMono";

inline constexpr const char* PriorityItems =
    "Last Voice (On)\rLowest Note (On)\rLast Voice (On+Off)\rLowest Note (On+Off)";

inline constexpr const char* AmpFiltItems = "AmpFilt/0\rAmpFilt/1\rAmpFilt/2\rAmpFilt/3\rAmpFilt/4";

inline constexpr const char* DetuneTypeItems = "Linear [+X,-X]\rLinear [+X,-Y]\rPrime [+X,-X]\rPrime [+X,-Y]";

inline constexpr const char* ModTypeItems = "Linear [+X,-X]\rLinear [+X,-Y]";

// What the audio matrix list adds after the fast-matrix items.
inline constexpr const char* AudioMatrixTail =
    "(1..4)#$81\r(1..8)\r(1..12)\r(1..16)\r(1..20)\r(1..24)\r(1..28)\r(1..32)";

} // namespace mv

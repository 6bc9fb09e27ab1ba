#pragma once
// The sound editor's page slots and their button captions. Pages 0..26 have a container; 27..30
// are the part selectors (or, in the wavetable mode, the buttons of pages 22..25).
#include <array>
#include <cstdint>

namespace mv {

enum TPage : uint8_t {
    OperatorPage1,
    OperatorPage2,
    PhilterPage,
    EnvModPage,
    EditModPage,
    ChorusPage,
    ReverbPage,
    StepSeqPage,
    CustomPage,
    OscPage,
    AuxOscPage,
    MixerPage,
    FilterPage,
    LfoPage,
    EnvPage,
    AuxEnvPage,
    ModPage1,
    ModPage2,
    MidiModPage,
    NoteModPage,
    SpecModPage,
    PatchPage,
    WT1Page,
    WT2Page,
    WT3Page,
    WT4Page,
    BrowserPage,
    Part1Page,
    Part2Page,
    Part3Page,
    Part4Page,
};

inline constexpr int32_t kEditorPages = 27; // pages with a container
inline constexpr int32_t kPageSlots = 31;

inline constexpr std::array<const char*, kPageSlots> EditorPageNames{
    "QFM/1",     "QFM/2",     "Filter/Morph", "Env/Mod",  "Edit/Mod",   "Chorus/FX", "Reverb/FX", "Step/Seq",
    "Custom",    "Osc/Main",  "Osc/Aux",      "Mixer/FM", "Filter/Amp", "LFO/Comb",  "Env/Main",  "Env/Aux",
    "Matrix/16", "Matrix/32", "MIDI/Mod",     "Note/Mod", "Spec/Mod",   "Patch/FX",  "WT #1",     "WT #2",
    "WT #3",     "WT #4",     "Browser",      "MV-1",     "MV-2",       "MV-3",      "MV-4"};

// The buttons of the page bar, left to right: 9..21, then the part selectors 27..30.
inline constexpr bool HasPageButton(int32_t index) {
    return (index >= OscPage && index <= PatchPage) || (index >= Part1Page && index <= Part4Page);
}

// Part selector n (1..4) and back.
inline constexpr int32_t SelectorSlot(int32_t n) {
    return Part1Page + n - 1;
}
inline constexpr int32_t SelectorNumber(int32_t slot) {
    return slot - Part1Page + 1;
}
// In the wavetable mode a part selector is the button of a wavetable page.
inline constexpr int32_t WavetablePageOfSelector(int32_t slot) {
    return slot - Part1Page + WT1Page;
}
static_assert(WavetablePageOfSelector(Part4Page) == WT4Page);

// The companion a button swaps its page with: 11/2, 15/3, 18/4, 20/5, 21/6, 19/7, 17/8; else itself.
inline constexpr int32_t PairedPageOf(int32_t page) {
    switch (page) {
    case MixerPage:
        return PhilterPage;
    case AuxEnvPage:
        return EnvModPage;
    case MidiModPage:
        return EditModPage;
    case SpecModPage:
        return ChorusPage;
    case PatchPage:
        return ReverbPage;
    case NoteModPage:
        return StepSeqPage;
    case ModPage2:
        return CustomPage;
    default:
        return page;
    }
}

} // namespace mv

#pragma once
// The pages' parameters without a window: walks the page tables in the window's build order and
// registers the names its page build registers, in the same order, each with the cell it edits.
// Hosts list and automate parameters from the first open on; the window's build later replaces
// the bindings with its controls at the same indexes.
#include "gui/ParamRegistry.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace mv {

struct EditorOptionLists;
struct EditorOptionTexts;

struct ParamWalkInputs {
    const EditorOptionLists& Lists;
    // Extended at the page where the window's build extends its own texts.
    EditorOptionTexts& Texts;
    bool EditModPage = true; // the window builds the editor modulation page (ModMatrix >= 1)
    double MaxWindow = 0;    // the engine's MaxWindow: the typed limit of rows that ask for it
    bool ComboSort = false;
};

// Where each step of the window's build order (SoundPageBuildOrder) registers its names, so a
// window can build a page on its own later and bind its controls to the entries the whole build
// would have given them: the registry index of every name in the order the step asks for it, and
// the naming state the step starts from.
struct ParamPagePlan {
    struct Start {
        int32_t Sections = 0, MainSection = 0, AltSection = 0; // the section numbers so far
        int32_t KnobRow = 1;
        bool RegisterNames = true;
    };
    std::vector<std::vector<int32_t>> Entries; // per build step
    std::vector<Start> Starts;                 // per build step
    std::string DestinationText;               // the Edit/Mod destination list at its step
};

// Appends to the registry's list (and publishes it); the cells live in `cells`, which must
// outlive the registry's use of them.
void RegisterPageParams(ParamRegistry& registry, std::deque<ParamCell>& cells, const ParamWalkInputs& in,
                        ParamPagePlan* plan = nullptr);

} // namespace mv

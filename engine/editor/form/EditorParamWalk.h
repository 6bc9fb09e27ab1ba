#pragma once
// The pages' parameters without a window: walks the page tables in the window's build order and
// registers the names its page build registers, in the same order, each with the cell it edits.
// Hosts list and automate parameters from the first open on; the window's build later replaces
// the bindings with its controls at the same indexes.
#include "gui/ParamRegistry.h"

#include <deque>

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

// Appends to the registry's list (and publishes it); the cells live in `cells`, which must
// outlive the registry's use of them.
void RegisterPageParams(ParamRegistry& registry, std::deque<ParamCell>& cells, const ParamWalkInputs& in);

} // namespace mv

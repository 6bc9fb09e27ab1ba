#pragma once
// The model of the host's pop-up menus (slot, audio driver, outputs, inputs, MIDI inputs, control
// routing, configuration source): items with captions, tags and checks. The windows draw them; the
// commands work on them without a window.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dv {

struct THostMenuItem {
    std::string Caption;
    int32_t Tag = 0;
    bool Checked = false;
    bool Radio = false;     // checking it unchecks the other radio items of the menu
    bool AutoCheck = false; // a click toggles the check
    bool Enabled = true;
    bool Separator = false;
};

class THostMenu {
public:
    std::vector<THostMenuItem> Items;

    THostMenuItem& Add(std::string caption, int32_t tag, bool radio = true);
    void AddSeparator();
    void Clear() { Items.clear(); }
    int32_t Count() const { return static_cast<int32_t>(Items.size()); }

    // Position of the first item with this tag, -1 none.
    int32_t IndexOfTag(int32_t tag) const;
    // Position of the first item whose caption equals text without regard to ASCII case, -1 none.
    int32_t IndexOfCaption(std::string_view text) const;
    // Checks the item at index; a radio item unchecks the other radio items.
    void Check(int32_t index);
    // Position of the checked radio item, -1 none.
    int32_t CheckedIndex() const;
};

} // namespace dv

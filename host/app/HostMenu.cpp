/*
 * Keeps a menu as a flat list of items that are found by tag or caption and addressed by position.
 * Separators take up positions too, but the searches skip them.
 */
#include "host/app/HostMenu.h"

#include "platform/os/AsciiText.h"

namespace dv {

// The reference points into the Items vector, so it is valid only until the next item is added or
// the menu is cleared.
THostMenuItem& THostMenu::Add(std::string caption, int32_t tag, bool radio) {
    THostMenuItem item;
    item.Caption = std::move(caption);
    item.Tag = tag;
    item.Radio = radio;
    Items.push_back(std::move(item));
    return Items.back();
}

void THostMenu::AddSeparator() {
    THostMenuItem item;
    item.Caption = "-";
    item.Separator = true;
    Items.push_back(std::move(item));
}

// A separator keeps the default tag 0, so without the Separator test it could be found in place of
// a real item.
int32_t THostMenu::IndexOfTag(int32_t tag) const {
    for (size_t i = 0; i < Items.size(); ++i)
        if (!Items[i].Separator && Items[i].Tag == tag) return static_cast<int32_t>(i);
    return -1;
}

int32_t THostMenu::IndexOfCaption(std::string_view text) const {
    for (size_t i = 0; i < Items.size(); ++i)
        if (!Items[i].Separator && os::equalsNoCase(Items[i].Caption, text)) return static_cast<int32_t>(i);
    return -1;
}

void THostMenu::Check(int32_t index) {
    if (index < 0 || index >= Count()) return;
    THostMenuItem& item = Items[static_cast<size_t>(index)];
    // Separators do not divide radio items into groups.
    if (item.Radio)
        for (THostMenuItem& other : Items)
            if (other.Radio) other.Checked = false;
    item.Checked = true;
}

int32_t THostMenu::CheckedIndex() const {
    for (size_t i = 0; i < Items.size(); ++i)
        if (Items[i].Radio && Items[i].Checked) return static_cast<int32_t>(i);
    return -1;
}

} // namespace dv

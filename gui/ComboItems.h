#pragma once
// The item-list grammar of the combos: one item a line, "caption#value". Lines are numbered from 0
// (every line counts); an item without a value part takes the value after the last one set, or
// its line number. Forms of the value part: "n" (a value, and the new last value), "+n" / "-n"
// (relative to the current base), "^..." (relative to the last value), "b@..." (relative to b, or
// to the line number - 1 when nothing stands before the at sign). Numbers are decimal or "$"
// hexadecimal. Lines that are empty or begin with "_" are dropped; "~" marks a line that the
// combos hiding tildes drop; "\#" is a literal "#" and leaves the line without a value part.
//
// A value part that is no number is no error: when the text after the line's last "#" reads as a
// value the caption runs up to that "#" (user names such as "Bright#2" stay whole), otherwise the
// whole line is the caption and the line number the value.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mv {

struct XComboItem {
    std::string Caption;
    int32_t Value = 0;
    friend bool operator==(const XComboItem&, const XComboItem&) = default;
};

// comboSort: sort by caption (ASCII case ignored, stable) and then, when the text holds a grave
// accent anywhere, remove every grave accent from the captions.
std::vector<XComboItem> ParseComboItems(std::string_view text, bool hideTilde, bool comboSort);

// A combo's items, read-only once made: combos of a group hold one list between them (copying
// the list copies a reference), and SharedComboItems gives every window of the process the same
// list of a text. Assigning a vector makes a list of its own.
class XComboItemList;
XComboItemList SharedComboItems(std::string_view text, bool hideTilde, bool comboSort);

class XComboItemList {
public:
    XComboItemList() = default;
    XComboItemList(std::vector<XComboItem> items) // NOLINT: a vector is a list
        : list_(std::make_shared<const std::vector<XComboItem>>(std::move(items))) {}
    XComboItemList& operator=(std::vector<XComboItem> items) {
        list_ = std::make_shared<const std::vector<XComboItem>>(std::move(items));
        return *this;
    }
    size_t size() const { return list_ ? list_->size() : 0; }
    bool empty() const { return size() == 0; }
    const XComboItem& operator[](size_t i) const { return (*list_)[i]; }
    const XComboItem& front() const { return list_->front(); }
    const XComboItem& back() const { return list_->back(); }
    // The items as a vector (empty without a list).
    const std::vector<XComboItem>& Items() const {
        static const std::vector<XComboItem> none;
        return list_ ? *list_ : none;
    }
    operator const std::vector<XComboItem>&() const { return Items(); } // NOLINT: read as the vector
    friend bool operator==(const XComboItemList& a, const std::vector<XComboItem>& b) {
        return a.Items() == b;
    }
    const XComboItem* begin() const { return list_ ? list_->data() : nullptr; }
    const XComboItem* end() const { return list_ ? list_->data() + list_->size() : nullptr; }
    // The same list object, not an equal one.
    bool SharesWith(const XComboItemList& other) const { return list_ && list_ == other.list_; }

private:
    friend XComboItemList SharedComboItems(std::string_view text, bool hideTilde, bool comboSort);
    std::shared_ptr<const std::vector<XComboItem>> list_;
};

// The parsed list of a text, made once per process and handed to every combo that asks for the
// same text while any of them holds it (GUI threads only; the list itself is never written).
XComboItemList SharedComboItems(std::string_view text, bool hideTilde, bool comboSort);

} // namespace mv

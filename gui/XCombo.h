#pragma once
// XCombo: the owner-drawn selection control: a flat box with the current item's caption and a
// drop-down XListBox (its own, or one shared with other combos). Items carry integer values.
#include "gui/ComboItems.h"
#include "gui/TParamProperties.h"
#include "gui/XOwned.h"
#include "platform/ui/Control.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mv {

class XListBox;
class XParamCombo;

class XCombo : public ui::Control {
public:
    // noList: the combo will use another combo's list.
    XCombo(ui::Control* parent, bool noList);
    XCombo(ui::Control* parent, int left, int top, bool noList);
    ~XCombo() override;

    // Set while the window is built; read by other threads afterwards (item texts).
    XComboItemList Items; // shared with the combos of its group (ComboItems.h)
    int32_t ItemIndex = -1;
    std::string Text;
    XWeak<XListBox> ListBox; // its own, or the first combo's of a group that shares one
    bool HideTilde = false;
    uint32_t WheelDeadline = 0;
    uint8_t Marked = 0;
    TParamProperties Properties{};
    std::string PropertiesText; // what Properties.Items points at
    std::function<void(XCombo* sender, int index)> OnSelect;
    XParamCombo* Owner = nullptr;

    // Opens the drop-down list, or closes it when it is open for this combo.
    void Drop();
    void SelectIndex(int index);
    // The item carrying value becomes current; with none, the first item with an empty text.
    void SelectValue(int32_t value);
    // The index of the item carrying value, or -1.
    int IndexOfValue(int32_t value) const;
    // Wheel steps (positive = up): the item above, eight with Shift.
    virtual void Wheel(ui::ShiftState shift, int notches);

    void paint(ui::Canvas& canvas) override;
    void mouseDown(const ui::MouseEvent& e) override;

private:
    uint32_t now() const;
    XOwned<XListBox> ownList_;
};

} // namespace mv

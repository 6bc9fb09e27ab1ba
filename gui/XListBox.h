#pragma once
// XListBox: the drop-down list of the combos (several combos may share one; Sender is the combo
// that opened it). Typed characters search the captions (at their start, or anywhere after "."),
// Enter or a left click selects, Esc or any other mouse button closes; with "MouseAutoFocus" the
// item under the mouse is hot; Ctrl + wheel moves the selection one item a notch.
#include "platform/ui/ListBox.h"

#include <cstdint>
#include <functional>
#include <string>

namespace mv {

class XCombo;
class XParamCombo;

class XListBox : public ui::ListBox {
public:
    explicit XListBox(ui::Control* parent);

    int32_t& HotIndex = hotIndex;
    std::string SearchText;
    bool SubstringMode = false;
    uint32_t SearchDeadline = 0, KeyDeadline = 0;
    bool ClickPending = false;
    bool AltSelects = false;
    XParamCombo** OpenListCell = nullptr;
    XCombo* Sender = nullptr;
    std::function<void(XCombo* sender, int index)> OnSelect;

    // Shows the list at (x, y) of its parent with an item selected.
    void Drop(int x, int y, int index);
    void CloseUp();
    // Chooses the selected item: OnSelect, then the exit handling (the list closes).
    void Select();

    void paint(ui::Canvas& canvas) override;
    void drawItem(ui::Canvas& canvas, int index, ui::Rect r, bool selected) override;
    void mouseDown(const ui::MouseEvent& e) override;
    void mouseMove(const ui::MouseEvent& e) override;
    void mouseUp(const ui::MouseEvent& e) override;
    bool mouseWheel(int delta, ui::ShiftState shift, ui::Point pos) override;
    void keyPress(char32_t& character) override;
    void keyUp(int& key, ui::ShiftState shift) override;
    bool wantsKey(int key, ui::ShiftState shift) const override;
    void exit() override;

private:
    void endSearch();
    void exitHandling();
    uint32_t now() const;
};

} // namespace mv

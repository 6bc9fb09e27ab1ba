#pragma once
// TCalculator: the calculator pop-up over a value field. ShowCalculator opens it modally with its
// top-left corner at the field's top-right corner, seeds it with the field's value and, on OK,
// writes the result back and commits it like a typed value. The window is borderless; it is
// dragged by its display strip; keys work by mouse and keyboard (Enter OK, Esc clear then cancel,
// Ctrl+C / Ctrl+Insert copy the display, Ctrl+V / Shift+Insert paste a value, Alt+X OK).
#include "gui/CalculatorCore.h"
#include "platform/ui/Form.h"

#include <string>
#include <vector>

namespace mv {

// One key (or display label) of the calculator.
class TCalcKey : public ui::Control {
public:
    TCalcKey(ui::Control* parent, const std::string& caption, char32_t key);
    std::string Caption;
    char32_t Key;
    bool Framed = true;
    bool Pressed = false;
    bool RightAligned = false;
    void SetPressed(bool pressed);
    void paint(ui::Canvas& canvas) override;
};

class TCalculator : public ui::Form {
public:
    explicit TCalculator(ui::Application* app = nullptr);

    XCalculatorCore Core;
    ui::Control* DisplayPanel = nullptr;
    TCalcKey* DisplayLabel = nullptr;
    TCalcKey* StatusLabel = nullptr;
    TCalcKey* HashButton = nullptr;
    TCalcKey* ClearButton = nullptr;
    TCalcKey* OKButton = nullptr;
    TCalcKey* CancelButton = nullptr;
    std::vector<TCalcKey*> Keys; // every key, in design order
    TCalcKey* FlashedKey = nullptr;

    // The key with this caption (exactly), or null.
    TCalcKey* FindKey(const std::string& caption) const;
    void UpdateDisplay();

    void paint(ui::Canvas& canvas) override;
    void keyDown(int& key, ui::ShiftState shift) override;
    void keyPress(char32_t& character) override;
    void keyUp(int& key, ui::ShiftState shift) override;

private:
    void flashKey(const std::string& caption);
    void releaseFlash();
    void buttonClick(TCalcKey& k, const ui::MouseEvent& e);
};

// Opens the calculator over an XEdit, an XRandomEdit or an XText and writes the result back.
// A hexadecimal field whose text is no hexadecimal number raises EConvertError before the
// calculator shows.
void ShowCalculator(ui::Control& field);

} // namespace mv

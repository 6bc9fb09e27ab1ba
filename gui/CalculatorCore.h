#pragma once
// The pocket calculator behind the calculator window: infix expressions with precedence and
// parentheses on a value stack, the unary keys (square root, reciprocal, percent, note to
// frequency), ten memory registers shared by the process, a settable number of decimals.
//
// Keys are characters: digits, "." (or ","), Backspace, "C" clear, "(" ")", "+ - * /", "%",
// "#" (note to frequency, when the window shows that key), "K" square root, "X" reciprocal,
// "P" sign, "=" evaluate (with nothing pending: close with OK), "F" + digit decimals, "S" + digit
// register, "M" store, "R" recall, "B" clear register, "D" add to it, "O" subtract from it.
//
// A result no double can hold (overflow) is an error like a division by zero: the calculator
// clears and shows it; nothing not finite ever becomes a value. The stack grows with the
// expression, so no pending operand is dropped.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mv {

// The memory registers of every calculator opened in the process (GUI thread only).
extern double CalculatorMemory[10];

class XCalculatorCore {
public:
    XCalculatorCore();

    // The window's side: flash the key with this caption, close with a modal result.
    std::function<void(const std::string& caption)> FlashKey;
    std::function<void(int modalResult)> Close;

    bool HashKey = false; // the "#" key is shown and works
    uint8_t Digits = 7;
    uint8_t Register = 0;
    char PendingCommand = 0;
    std::string Entry;
    std::string Operators; // top first
    bool Closing = false;
    std::vector<double> Values; // Values[0] is X; Values.size() - 1 operands are pending

    std::string DisplayText;
    std::string StatusText;

    double X() const { return Values[0]; }
    void SetX(double x) { Values[0] = x; }
    size_t Depth() const { return Values.size() - 1; }

    void KeyPress(char32_t key);
    void ApplyOperator(char op);
    void Clear();
    void ShowErrorText(const std::string& text);
    double RoundedResult() const;
    void UpdateDisplay();
    void MemoryCommand(char letter);
    // The window's OK and Cancel keys.
    void OkButtonDown();
    void OkClick();
    void CancelClick();
    // The clipboard: the display as shown, or a value read from a text (0 when it is none).
    std::string CopyText() const { return DisplayText; }
    void PasteValue(const std::string& text);

    static int OperatorLevel(char op);

private:
    void flash(const std::string& caption) {
        if (FlashKey) FlashKey(caption);
    }
    void close(int result) {
        if (Close) Close(result);
    }
    bool takeEntry();
    void pushValue();
    void popValue();
    bool finite(double x);
};

} // namespace mv

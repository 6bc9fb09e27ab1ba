/*
 * Evaluates infix expressions key by key with two stacks, operands in Values and operators in
 * Operators. KeyPress collects digits in Entry; an operator key goes to ApplyOperator, which moves
 * Entry into X, works off the pending operators that bind at least as tightly, then stacks the new
 * one. UpdateDisplay rebuilds DisplayText and StatusText from that state. Memory keys take two
 * steps: PendingCommand is set first, and the next key supplies the digit that completes it.
 */
#include "gui/CalculatorCore.h"

#include "common/CommonUnit.h"
#include "common/Numbers.h"
#include "gui/ValueText.h"
#include "platform/ui/Events.h"

#include <cmath>

namespace mv {
namespace {

constexpr size_t kMaxEntry = 16;
constexpr size_t kMaxDepth = 4096;

double textValue(const std::string& text) {
    double v = 0.0;
    if (!TryParseFloat(text, v) || !std::isfinite(v)) return 0.0;
    return v;
}

} // namespace

double CalculatorMemory[10] = {};

// Values starts with one element and must never be empty, because X() and SetX() use Values[0]
// without a check.
XCalculatorCore::XCalculatorCore() : Values(1, 0.0) {}

// A lower level binds tighter. Level 0 marks the unary keys, which act on X at once and are never
// stacked. The opening parenthesis sits above the arithmetic levels, so only ')' and '=' can work
// past it.
int XCalculatorCore::OperatorLevel(char op) {
    switch (op) {
    case '#':
    case '%':
    case 'K':
    case 'X':
        return 0;
    case '*':
    case '/':
        return 1;
    case '+':
    case '-':
        return 2;
    case '(':
        return 3;
    case ')':
    case '=':
        return 4;
    default:
        return -1;
    }
}

bool XCalculatorCore::takeEntry() {
    if (Entry.empty()) return false;
    SetX(textValue(Entry));
    Entry.clear();
    return true;
}

// Copies X instead of moving it, so the left operand waits in Values[1] while X still shows it.
// The keys 2 + = therefore give 4.
void XCalculatorCore::pushValue() {
    Values.insert(Values.begin(), Values[0]);
}

void XCalculatorCore::popValue() {
    if (Values.size() > 1) Values.erase(Values.begin() + 1);
}

// On failure the whole calculator has been cleared, so a caller must return at once and not touch
// the stacks.
bool XCalculatorCore::finite(double x) {
    if (std::isfinite(x)) return true;
    ShowErrorText("Overflow");
    return false;
}

void XCalculatorCore::Clear() {
    Entry.clear();
    Values.assign(1, 0.0);
    Operators.clear();
    PendingCommand = 0;
    UpdateDisplay();
}

// Clear comes first because its UpdateDisplay would overwrite the message.
void XCalculatorCore::ShowErrorText(const std::string& text) {
    Clear();
    DisplayText = text;
}

// Rounds only what is shown; X keeps its full precision. With Digits 2, an X of 0.125 is scaled to
// 12.5, rounded and divided by 100.
double XCalculatorCore::RoundedResult() const {
    const double scale = std::pow(10.0, Digits);
    const double scaled = X() * scale;
    // The negated test also catches NaN. With 7 digits, values from 9.2e11 up are returned
    // unrounded.
    if (!(std::fabs(scaled) < 9.2e18)) return X();
    return RoundHalfEven(scaled) / scale;
}

void XCalculatorCore::UpdateDisplay() {
    std::string s;
    if (Entry.empty()) {
        s = GeneralText(RoundedResult());
    } else {
        double v = 0.0;
        const bool number = TryParseFloat(Entry, v);
        // An entry equal to zero is cut down to its sign unless it has a point, so 00 becomes 0
        // while 0.00 stays as typed and can grow into 0.005.
        if ((!number || v == 0.0) && Entry.find('.') == std::string::npos)
            Entry = Entry.front() == '-' ? "-" : "";
        s = Entry;
        if (s.empty())
            s = "0";
        else if (s == "-")
            s = "-0";
        else if (s.front() == '.')
            s.insert(0, "0");
        else if (s.rfind("-.", 0) == 0)
            s.insert(1, "0");
        Entry = s;
    }
    // The letter E gives way to blanks, and the position is kept so that a missing decimal point
    // lands before the exponent: 1E-7 ends up as "1. -7".
    const size_t e = s.find('E');
    size_t exponentAt = std::string::npos;
    if (e != std::string::npos) {
        if (s.compare(e, 2, "E-") == 0) {
            s[e] = ' ';
        } else {
            s.replace(e, 1, "  ");
        }
        exponentAt = e;
    }
    if (s.find('.') == std::string::npos) {
        if (exponentAt != std::string::npos)
            s.insert(exponentAt, ".");
        else
            s += '.';
    }
    if (!Operators.empty() && OperatorLevel(Operators.front()) > 0) {
        s += ' ';
        s += Operators.front();
    }
    DisplayText = s;
    StatusText.clear();
    if (PendingCommand) StatusText += '?';
    if (Operators.find('(') != std::string::npos) StatusText += '(';
    for (double m : CalculatorMemory)
        if (m != 0.0) {
            StatusText += 'M';
            break;
        }
}

// Except for F, the digit of the current Register is fed back through KeyPress and finishes the
// command at once. With Register 3, M stores X in CalculatorMemory[3]; F waits for the user's
// digit.
void XCalculatorCore::MemoryCommand(char letter) {
    PendingCommand = letter;
    UpdateDisplay();
    if (letter != 'F') KeyPress(char32_t('0' + Register));
}

void XCalculatorCore::ApplyOperator(char op) {
    takeEntry();
    const int level = OperatorLevel(op);
    if (level < 0) return;
    if (level == 0) {
        double x = X();
        switch (op) {
        case 'K':
            if (x < 0) {
                ShowErrorText("Invalid argument");
                return;
            }
            x = std::sqrt(x);
            break;
        case 'X':
            if (x == 0) {
                ShowErrorText("Division by zero");
                return;
            }
            x = 1.0 / x;
            break;
        case '%':
            x /= 100.0;
            break;
        case '#':
            if (HashKey) x = double(NoteToFrequency(float(x)));
            break;
        default:
            break;
        }
        if (!finite(x)) return;
        SetX(x);
        UpdateDisplay();
        return;
    }
    if (op != '(') {
        // Operators of equal level are worked off too, which makes them group from the left. For
        // 2+3*4= the * leaves + waiting because 2 <= 1 fails; then = computes 3*4 = 12 and 2+12 =
        // 14.
        while (!Operators.empty() && OperatorLevel(Operators.front()) <= level) {
            const char top = Operators.front();
            Operators.erase(0, 1);
            if (top == '(') {
                // A closing parenthesis stops at its partner; '=' throws open ones away and goes
                // on.
                if (op == ')') break;
                continue;
            }
            if (top == '/' && X() == 0) {
                ShowErrorText("Division by zero");
                return;
            }
            if (Depth() >= 1) {
                const double y = Values[1], x = X();
                const double r = top == '+' ? y + x : top == '-' ? y - x : top == '*' ? y * x : y / x;
                if (!finite(r)) return;
                SetX(r);
                popValue();
            }
        }
    }
    if (op == ')' || op == '=') {
        UpdateDisplay();
        return;
    }
    if (op != '(') {
        if (Depth() >= kMaxDepth) {
            UpdateDisplay();
            return;
        }
        pushValue();
    }
    Operators.insert(Operators.begin(), op);
    UpdateDisplay();
}

void XCalculatorCore::KeyPress(char32_t key) {
    // While a command waits, the next key belongs to it. A key that is no digit cancels the
    // command and does nothing else.
    if (PendingCommand) {
        if (key >= '0' && key <= '9') {
            const int d = int(key - '0');
            takeEntry();
            double& m = CalculatorMemory[d];
            switch (PendingCommand) {
            case 'B':
                m = 0.0;
                break;
            case 'D':
                if (std::isfinite(m + X())) m += X();
                break;
            case 'F':
                Digits = uint8_t(d);
                break;
            case 'M':
                m = X();
                break;
            case 'O':
                if (std::isfinite(m - X())) m -= X();
                break;
            case 'R':
                SetX(m);
                break;
            case 'S':
                Register = uint8_t(d);
                break;
            default:
                break;
            }
        }
        PendingCommand = 0;
        UpdateDisplay();
        return;
    }
    if (key >= 'a' && key <= 'z') key = key - 'a' + 'A';
    if (key == '[' || key == '{') key = '(';
    if (key == ']' || key == '}') key = ')';
    if ((key >= '0' && key <= '9') || key == '.' || key == ',') {
        const char c = key == ',' ? '.' : char(key);
        flash(std::string(1, c));
        if (Entry.size() < kMaxEntry) {
            if (c == '.' && Entry.find('.') != std::string::npos) return;
            if (Entry == "0")
                Entry.clear();
            else if (Entry == "-0")
                Entry = "-";
            Entry += c;
        }
        UpdateDisplay();
        return;
    }
    switch (key) {
    case 8:
        flash("<");
        if (!Entry.empty()) Entry.pop_back();
        if (Entry.empty()) Entry = "0";
        UpdateDisplay();
        return;
    case 'C':
        Clear();
        flash("C");
        return;
    case '(':
    case ')':
    case '#':
    case '%':
    case '*':
    case '+':
    case '-':
    case '/':
        flash(std::string(1, char(key)));
        ApplyOperator(char(key));
        return;
    case 'K':
        flash("SQR");
        ApplyOperator('K');
        return;
    case 'X':
        flash("1/x");
        ApplyOperator('X');
        return;
    case 'P':
        flash("+/-");
        if (Entry.empty())
            SetX(-X());
        else if (Entry.front() == '-')
            Entry.erase(0, 1);
        else
            Entry.insert(0, "-");
        UpdateDisplay();
        return;
    case '=': {
        // Read before ApplyOperator empties Operators. After 2+3 the first '=' only evaluates, the
        // second closes.
        const bool wasEmpty = Operators.empty();
        flash("=");
        ApplyOperator('=');
        if (wasEmpty) close(ui::modal::Ok);
        return;
    }
    case 'F':
        MemoryCommand('F');
        return;
    case 'S':
        PendingCommand = 'S';
        UpdateDisplay();
        return;
    case 'B':
        flash("CM");
        MemoryCommand('B');
        return;
    case 'R':
        flash("RM");
        MemoryCommand('R');
        return;
    case 'M':
        flash("M");
        MemoryCommand('M');
        return;
    case 'D':
        // The pending expression is finished first, so after 2+3 the register gains 5.
        ApplyOperator('=');
        flash("M+");
        MemoryCommand('D');
        return;
    case 'O':
        ApplyOperator('=');
        flash("M-");
        MemoryCommand('O');
        return;
    default:
        return;
    }
}

void XCalculatorCore::OkButtonDown() {
    Closing = Operators.empty();
    KeyPress('=');
}

void XCalculatorCore::OkClick() {
    const bool wasEmpty = Operators.empty();
    KeyPress('=');
    if (wasEmpty || Closing) close(ui::modal::Ok);
}

void XCalculatorCore::CancelClick() {
    // An unfinished expression is dropped first; a further Cancel then closes the window.
    if (Operators.empty()) {
        close(ui::modal::Cancel);
        return;
    }
    Clear();
    flash("C");
}

// Entry has to go, or the next takeEntry would replace the pasted value. Pending operators stay,
// so the value can serve as their right operand.
void XCalculatorCore::PasteValue(const std::string& text) {
    SetX(textValue(Trim(text)));
    Entry.clear();
    UpdateDisplay();
}

} // namespace mv

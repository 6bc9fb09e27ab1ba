/*
 * Evaluates arithmetic text in one pass without building a tree: Parse reads tokens from left to
 * right and keeps two fixed stacks, one of operands and one of pending operators. A new operator
 * first applies the pending ones that bind at least as tightly, and a closing parenthesis applies
 * back to its opening one. Signs and functions share the operator stack as non-negative numbers
 * and take one operand; binary operators are negative and take two. Faults found on the way set
 * error_, which stops the loops and becomes one exception at the end of Parse. Evaluate sets the
 * variables first, since Parse and the handlers read them.
 */
#include "engine/dsp/tables/XEvaluator.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/dsp/tables/DspTables.h"
#include "platform/os/AsciiText.h"

namespace mv {

namespace {

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isNameStart(char c) {
    return isLetter(c) || c == '_' || c == '[' || c == '{';
}
bool isNameChar(char c) {
    return isNameStart(c) || isDigit(c) || c == ',' || c == '.' || c == ']' || c == '}';
}
int hexDigit(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
// After these characters (or at the start) "+" and "-" are signs, not operators.
bool signContext(char prev) {
    // The test for 0 is needed because strchr also finds the terminator. The blank in the list
    // stands for the start of the text only: Parse never stores a skipped space in prev, so '1 -2'
    // is a subtraction.
    return prev != 0 && std::strchr(" &(*+-/<=>^|~", prev) != nullptr;
}

// Truncates towards zero, so the sign stays: -1.25 gives -0.25.
double fracOf(double x) {
    return x - std::trunc(x);
}

// Must keep the order of the Operator enum: FindOperator returns OpNone plus the index, so '(' at
// index 1 gives -15.
constexpr const char* kOperatorTexts[] = {" ", "(", "+",  "-",  "*",  "/", "^", "=",
                                          "<", ">", "<>", "<=", ">=", "&", "|"};

} // namespace

EInvalidExpression::EInvalidExpression(std::string_view text)
    : std::domain_error("Invalid expression: " + std::string(text)) {}

// The order must follow the Function enum, as the index is the function number. The first two
// names are characters no token can start with; they hold the places of the signs, which Parse
// pushes by number, so that '+' and '-' looked up by text stay the binary operators.
XEvaluator::XEvaluator() {
    functions_ = {std::string(1, char(128)),
                  std::string(1, char(129)),
                  "ABS",
                  "CLIP",
                  "FRAC",
                  "FOLD",
                  "OVER",
                  "SQRT",
                  "SIN",
                  "COS",
                  "TAN",
                  "EXP",
                  "LN",
                  "TANH",
                  "~"};
}

std::int32_t XEvaluator::FindOperator(std::string_view name) const {
    for (int k = 0; k < 15; ++k)
        if (name == kOperatorTexts[k]) return OpNone + k;
    for (std::size_t k = 0; k < functions_.size(); ++k)
        if (name == functions_[k]) return std::int32_t(k);
    // Operator numbers end at -2, so -1 cannot be mistaken for one.
    return -1;
}

// A higher level binds tighter. Comparisons and | share level 2 with + and -, so '3=1+2' is
// (3=1)+2 = 2, while & ranks with *. Signs rank above ^, so '-2^2' is (-2)^2 = 4.
int XEvaluator::precedence(std::int32_t op) {
    if (op >= 0) return 5;
    switch (op) {
    case OpNone:
        return 0;
    case OpGroup:
        return 1;
    case OpMul:
    case OpDiv:
    case OpAnd:
        return 3;
    case OpPow:
        return 4;
    default:
        return 2;
    }
}

bool XEvaluator::binary(std::int32_t op, double a, double b, double& r) {
    switch (op) {
    case OpAdd:
        r = a + b;
        break;
    case OpSub:
        r = a - b;
        break;
    case OpMul:
        r = a * b;
        break;
    case OpDiv:
        if (b == 0.0) return false;
        r = a / b;
        break;
    // The mathematical power: 0^2 = 0 and (-2)^3 = -8; results that do not exist are faults.
    case OpPow:
        r = std::pow(a, b);
        break;
    case OpEq:
        r = a == b ? 1.0 : 0.0;
        return true;
    case OpLt:
        r = a < b ? 1.0 : 0.0;
        return true;
    case OpGt:
        r = a > b ? 1.0 : 0.0;
        return true;
    case OpNe:
        r = !(a == b) ? 1.0 : 0.0;
        return true;
    case OpLe:
        r = a <= b ? 1.0 : 0.0;
        return true;
    case OpGe:
        r = a >= b ? 1.0 : 0.0;
        return true;
    case OpAnd:
        r = (a != 0.0 && b != 0.0) ? 1.0 : 0.0;
        return true;
    case OpOr:
        r = (a != 0.0 || b != 0.0) ? 1.0 : 0.0;
        return true;
    default:
        return false;
    }
    // Infinity and NaN count as faults, so an overflow such as 10^400 ends the evaluation.
    return std::isfinite(r);
}

bool XEvaluator::function(std::int32_t fn, double x, double& r) {
    switch (fn) {
    case FnPlus:
        r = x;
        break;
    case FnMinus:
        r = -x;
        break;
    case FnAbs:
        r = std::fabs(x);
        break;
    case FnClip:
        r = x > 1.0 ? 1.0 : (x < -1.0 ? -1.0 : x);
        break;
    case FnFrac:
        r = fracOf(x);
        break;
    case FnFold:
        // Works on the fraction beyond the limit: 1.25 gives 1 - 0.25 = 0.75, and -1.25 gives 0.25
        // - 1 = -0.75.
        r = x > 1.0 ? 1.0 - fracOf(x) : (x < -1.0 ? fracOf(-x) - 1.0 : x);
        break;
    case FnOver:
        // Continues from the opposite limit instead of turning back: 1.25 gives 0.25 - 1 = -0.75,
        // and -1.25 gives 0.75.
        r = x > 1.0 ? fracOf(x) - 1.0 : (x < -1.0 ? 1.0 - fracOf(-x) : x);
        break;
    case FnSqrt:
        if (x < 0.0) return false;
        r = std::sqrt(x);
        break;
    case FnSin:
        r = TableSin(float(x));
        break;
    case FnCos:
        r = TableCos(float(x));
        break;
    case FnTan: {
        const double c = TableCos(float(x));
        // A table cosine of exactly 0 gives 0 here, whereas a division by zero in binary is a
        // fault.
        r = c != 0.0 ? double(TableSin(float(x))) / c : 0.0;
        break;
    }
    case FnExp:
        r = std::exp(x);
        break;
    case FnLn:
        if (!(x > 0.0)) return false;
        r = std::log(x);
        break;
    case FnTanh:
        r = std::tanh(x);
        break;
    case FnNot:
        r = x == 0.0 ? 1.0 : 0.0;
        return true;
    default:
        return false;
    }
    return std::isfinite(r);
}

void XEvaluator::pushOperand(double v) {
    if (operandCount_ >= kMaxOperands) {
        error_ = true;
        return;
    }
    operands_[operandCount_++] = v;
}

void XEvaluator::pushOperator(std::int32_t op) {
    if (operatorCount_ >= kMaxOperators) {
        error_ = true;
        return;
    }
    operators_[operatorCount_++] = op;
}

// The <= makes equal levels group from the left: in '7-2-1' the second minus applies 7-2 before it
// is pushed. An open group has level 1, below the levels Parse asks for, so it stops the loop
// until its ')' comes.
void XEvaluator::applyWhile(int prec) {
    while (!error_ && operatorCount_ > 0 && prec <= precedence(operators_[operatorCount_ - 1]))
        ApplyOperator();
}

void XEvaluator::pushPrefix(std::int32_t fn, bool operandExpected) {
    // A pending function can only be applied when an operand has followed it; where one is
    // still expected ('1+-SIN(X)', '--1') the new function simply stacks on top.
    if (!operandExpected) applyWhile(5);
    pushOperator(fn);
}

void XEvaluator::ApplyOperator() {
    if (operatorCount_ == 0) {
        error_ = true;
        return;
    }
    const std::int32_t op = operators_[--operatorCount_];
    if (op >= 0) {
        double r = 0.0;
        if (operandCount_ < 1 || !function(op, operands_[operandCount_ - 1], r)) {
            error_ = true;
            return;
        }
        operands_[operandCount_ - 1] = r;
        return;
    }
    if (op == OpNone) return;
    double r = 0.0;
    // A group marker that gets here was never closed, as in '(1+2'. The left operand lies deeper:
    // for '7-2' the stack holds 7, then 2 on top.
    if (op == OpGroup || operandCount_ < 2 ||
        !binary(op, operands_[operandCount_ - 2], operands_[operandCount_ - 1], r)) {
        error_ = true;
        return;
    }
    operands_[operandCount_ - 2] = r;
    --operandCount_;
}

// Handlers run in the middle of this loop, so they must not call Parse or Evaluate on the same
// evaluator: that would restart both stacks.
void XEvaluator::Parse(std::string_view source) {
    error_ = false;
    operandCount_ = 0;
    operatorCount_ = 0;
    operands_[0] = 0.0;
    const std::string_view text = os::trimmed(source);
    const std::size_t len = text.size();
    char prev = ' ';
    bool operandExpected = true;
    std::size_t p = 0;
    while (p < len && !error_) {
        const char c = text[p];
        if (c == ' ') {
            ++p;
            continue;
        }
        if (c == '$') {
            ++p;
            // Gathered in a double, so a very long number loses low digits instead of wrapping.
            // '$1F' is 1 * 16 + 15 = 31.
            double v = 0.0;
            const std::size_t start = p;
            while (p < len && hexDigit(text[p]) >= 0) v = v * 16.0 + hexDigit(text[p++]);
            if (p == start)
                error_ = true;
            else
                pushOperand(v);
            operandExpected = false;
        } else if (isDigit(c) || c == '.' || c == ',') {
            std::string number;
            for (; p < len && (isDigit(text[p]) || text[p] == '.' || text[p] == ','); ++p)
                number += text[p] == ',' ? '.' : text[p];
            double v = 0.0;
            const char* first = number.data();
            const char* last = first + number.size();
            // Commas have become points, so '1,5' is 1.5. The fixed format takes no exponent, and
            // a second point leaves characters unread, which makes '1.2.3' a fault.
            auto res = std::from_chars(first, last, v, std::chars_format::fixed);
            if (res.ec != std::errc() || res.ptr != last)
                error_ = true;
            else
                pushOperand(v);
            operandExpected = false;
        } else if (std::strchr("&*+-/<=>^|~", c) != nullptr) {
            ++p;
            if ((c == '+' || c == '-') && signContext(prev)) {
                pushPrefix(c == '+' ? FnPlus : FnMinus, operandExpected);
            } else if (c == '~') {
                pushPrefix(FnNot, operandExpected);
            } else {
                std::string name(1, c);
                if (p < len &&
                    ((c == '<' && (text[p] == '>' || text[p] == '=')) || (c == '>' && text[p] == '=')))
                    name += text[p++];
                const std::int32_t op = FindOperator(name);
                applyWhile(precedence(op));
                pushOperator(op);
            }
            operandExpected = true;
        } else if (c == '(') {
            ++p;
            pushOperator(OpGroup);
            operandExpected = true;
        } else if (c == ')') {
            ++p;
            while (!error_ && operatorCount_ > 0 && operators_[operatorCount_ - 1] != OpGroup)
                ApplyOperator();
            if (!error_ && operatorCount_ == 0) error_ = true;
            if (!error_) {
                // Drops the group marker, then applies a function written before it at once, so
                // '-SIN(X)' leaves only the sign pending.
                --operatorCount_;
                if (operatorCount_ > 0 && operators_[operatorCount_ - 1] >= 0) ApplyOperator();
            }
            operandExpected = false;
        } else if (isNameStart(c)) {
            const std::size_t start = p;
            while (p < len && isNameChar(text[p])) {
                const char k = text[p];
                // A bracketed part is taken whole, with any spaces and operators inside, so
                // '[A+B]' is one name. Without a closing bracket the name runs to the end of the
                // text.
                if (k == '[' || k == '{') {
                    const std::size_t close = text.find(k == '[' ? ']' : '}', p + 1);
                    p = close == std::string_view::npos ? len : close + 1;
                } else {
                    ++p;
                }
            }
            // Makes names case-insensitive; the handlers get the upper-case form, bracket contents
            // included.
            const std::string name = os::upperAscii(text.substr(start, p - start));
            // Only a '(' that touches the name makes a call. For 'SIN (X)' OnVariable is asked
            // first, and if it leaves isFunction set the function is still found by name.
            const bool call = p < len && text[p] == '(';
            bool isFunction = true;
            std::int32_t number = -1;
            if (call) {
                number = FindOperator(name);
                if (OnFunction) OnFunction(*this, name, number);
            } else if (name == "X" || name == "Y" || name == "I" || name == "J" || name == "N") {
                isFunction = false;
                const char v = name[0];
                pushOperand(v == 'X'   ? X
                            : v == 'Y' ? Y
                            : v == 'I' ? double(I)
                            : v == 'J' ? double(J)
                                       : double(N));
            } else {
                // Without a handler, or when it leaves isFunction set, the name must be a
                // function. It needs no parentheses: 'SQRT 4' gives 2.
                double value = 0.0;
                if (OnVariable) OnVariable(*this, name, isFunction, value);
                if (!isFunction)
                    pushOperand(value);
                else
                    number = FindOperator(name);
            }
            if (isFunction) {
                // Rejects the -1 of an unknown name and any number a handler set outside the
                // function list.
                if (number < 0 || number >= std::int32_t(functions_.size()))
                    error_ = true;
                else
                    pushPrefix(number, operandExpected);
                operandExpected = true;
            } else {
                operandExpected = false;
            }
        } else {
            ++p;
            // Set before the call, so the character is a fault unless the handler clears it.
            error_ = true;
            if (OnInvalidChar) OnInvalidChar(*this, c, error_);
        }
        // Last character of the token just read. Spaces do not reach this line, so in '1 + -2' the
        // minus still follows '+' and is a sign.
        prev = text[p - 1];
    }
    while (!error_ && operatorCount_ > 0) ApplyOperator();
    if (error_) throw EInvalidExpression(source);
    // A blank text or '()' leaves no operand, but Evaluate reads the top one, so a 0 is put there.
    if (operandCount_ == 0) {
        operandCount_ = 1;
        operands_[0] = 0.0;
    }
}

double XEvaluator::Evaluate(std::string_view text, std::int32_t i, double x, double y, std::int32_t n) {
    I = i;
    J = i - 1;
    N = n;
    X = x;
    Y = y;
    Parse(text);
    return operands_[operandCount_ - 1];
}

} // namespace mv

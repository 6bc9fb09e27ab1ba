#pragma once
// One-pass arithmetic expression evaluator (shunting-yard, applied as soon as precedence allows)
// over the variables I, J (= I - 1), N, X, Y and names resolved by the owner's handlers.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace mv {

// "Invalid expression: " followed by the whole expression text.
class EInvalidExpression : public std::domain_error {
public:
    explicit EInvalidExpression(std::string_view text);
};

class XEvaluator {
public:
    static constexpr int kMaxOperands = 16;
    static constexpr int kMaxOperators = 32;

    // Operator numbers; function numbers are >= 0 (index into the function list).
    enum Operator : std::int32_t {
        OpNone = -16,
        OpGroup = -15,
        OpAdd = -14,
        OpSub = -13,
        OpMul = -12,
        OpDiv = -11,
        OpPow = -10,
        OpEq = -9,
        OpLt = -8,
        OpGt = -7,
        OpNe = -6,
        OpLe = -5,
        OpGe = -4,
        OpAnd = -3,
        OpOr = -2,
    };
    enum Function : std::int32_t {
        FnPlus = 0,
        FnMinus,
        FnAbs,
        FnClip,
        FnFrac,
        FnFold,
        FnOver,
        FnSqrt,
        FnSin,
        FnCos,
        FnTan,
        FnExp,
        FnLn,
        FnTanh,
        FnNot,
        FunctionCount
    };

    // Resolves a function name written with "(" behind it; may replace the number.
    using FunctionHandler = std::function<void(XEvaluator&, const std::string& name, std::int32_t& number)>;
    // Any other name: clearing isFunction makes the name a variable with value.
    using VariableHandler =
        std::function<void(XEvaluator&, const std::string& name, bool& isFunction, double& value)>;
    // A character that starts no token; clearing error skips it.
    using InvalidCharHandler = std::function<void(XEvaluator&, char ch, bool& error)>;

    XEvaluator();
    virtual ~XEvaluator() = default;

    // Stores the variables, parses text and returns the top operand (0 for an empty text).
    double Evaluate(std::string_view text, std::int32_t i, double x, double y, std::int32_t n);
    // Throws EInvalidExpression.
    void Parse(std::string_view text);
    // The operator number whose text equals name, else its function number, else -1.
    std::int32_t FindOperator(std::string_view name) const;

    std::int32_t I = 0, J = 0, N = 0;
    double X = 0.0, Y = 0.0;
    FunctionHandler OnFunction;
    VariableHandler OnVariable;
    InvalidCharHandler OnInvalidChar;

    const std::vector<std::string>& Functions() const { return functions_; }

protected:
    void ApplyOperator();

private:
    void pushOperand(double v);
    void pushOperator(std::int32_t op);
    void applyWhile(int precedence);
    void pushPrefix(std::int32_t fn, bool operandExpected);
    static int precedence(std::int32_t op);
    static bool binary(std::int32_t op, double a, double b, double& r);
    static bool function(std::int32_t fn, double x, double& r);

    bool error_ = false;
    std::vector<std::string> functions_;
    int operandCount_ = 0;
    int operatorCount_ = 0;
    double operands_[kMaxOperands] = {};
    std::int32_t operators_[kMaxOperators] = {};
};

} // namespace mv

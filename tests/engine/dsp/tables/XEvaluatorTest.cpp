/*
 * Drives the expression evaluator and its wave-table variant through short texts and compares the
 * numbers that come back. The plain evaluator is given the values of its variables as call
 * arguments and can pass unknown names and characters to handlers. The wave variant also needs its
 * arrays bound before a formula may index them, and each new binding changes what the same names
 * read. One evaluator serves many texts in a row, so the tests also show that a failed text leaves
 * nothing behind for the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/dsp/tables/XEvaluator.h"
#include "engine/dsp/tables/XWavevaluator.h"

namespace mv {
namespace {

// The two trailing members have defaults, so a row gives only the text and the result unless its
// expression uses I, J or X. The row {"-X", -2, 0, 2.0} must still write the 0 for i to reach x.
struct Case {
    const char* text;
    double expected;
    int i = 0;
    double x = 0.0;
};

TEST(XEvaluator, ExpressionValues) {
    const Case cases[] = {
        {"1+2*3", 7},
        {"(1+2)*3", 9},
        {"2^3", 8},
        {"2-3-4", -5},
        {"-X", -2, 0, 2.0},
        {"3>2", 1},
        {"~0", 1},
        {"~3", 0},
        {"2&0", 0},
        {"2|0", 1},
        {"SIN(0.25)", 1},
        {"COS(0)", 1},
        {"CLIP(1.5)", 1},
        {"CLIP(-3)", -1},
        {"FOLD(1.25)", 0.75},
        {"FOLD(-1.25)", -0.75},
        {"OVER(1.25)", -0.75},
        {"OVER(-1.25)", 0.75},
        {"$FF", 255},
        {"1,5", 1.5},
        {"J", 4, 5},
        {"I*N", 50, 5},
        {"abs(-2)", 2},
        {"sqrt(16)", 4},
        {"FRAC(-2.75)", -0.75},
        {"FRAC(10000000000.5)", 0.5},
        {"1<>1", 0},
        {"2<=2", 1},
        {"2>=3", 0},
        {"1=1", 1},
        {"1 + 2", 3},
        {"-2^2", 4},
        {"2^-1", 0.5},
        {"LN(EXP(2))", 2},
        {"TAN(0.125)", 1},
        {"TANH(0)", 0},
        {"+3", 3},
        {"1-(-2)", 3},
        {"2*-3", -6},
        {"SIN 0.25", 1},
        // The power gives the mathematical value where it exists.
        {"0^2", 0},
        {"(-2)^3", -8},
        {"X^2", 0, 0, 0.0},
        {"0^0.5", 0},
        // A pending sign or function waits for its operand.
        {"1+-SIN(X)", 0, 0, 0.25},
        {"--1", 1},
        {"-SIN(X)", -1, 0, 0.25},
        {"~~5", 1},
    };
    XEvaluator ev;
    for (const Case& c : cases) {
        double v = 0.0;
        // The last argument is what N reads: with i = 5, "I*N" gives 5 * 10 = 50, and "J" gives 4
        // for the same i.
        ASSERT_NO_THROW(v = ev.Evaluate(c.text, c.i, c.x, 0.0, 10)) << c.text;
        EXPECT_NEAR(v, c.expected, 1e-6) << c.text;
    }
    // Compared exactly, because the tolerance of 1e-6 in the loop above would let a rounded power
    // pass.
    EXPECT_EQ(ev.Evaluate("2^3", 0, 0, 0, 0), 8.0) << "exact, not exp(ln 2 x 3)";
    // Empty and blank texts are valid and give 0; an operator without its operand, such as "1+",
    // raises instead.
    EXPECT_EQ(ev.Evaluate("", 0, 0, 0, 0), 0.0);
    EXPECT_EQ(ev.Evaluate("   ", 0, 0, 0, 0), 0.0);
}

TEST(XEvaluator, InvalidExpressionsRaiseWithTheText) {
    const char* bad[] = {"1/0",      "LN(0)", "(1+2",      "1+)",   "2#3",        "SQRT(-1)",
                         "(-2)^0.5", "0^-1",  "EXP(1000)", "FOO",   "(-8)^(1/3)", "1e5",
                         "FOO(1)",   "1.2.3", "$",         "SIN()", "*2",         "1+"};
    XEvaluator ev;
    for (const char* text : bad) {
        try {
            ev.Evaluate(text, 0, 0, 0, 0);
            ADD_FAILURE() << text << " gave no error";
        } catch (const EInvalidExpression& e) {
            // The message must carry the text exactly as passed in, so a change of case or spacing
            // made while parsing may not leak into it.
            EXPECT_EQ(std::string(e.what()), std::string("Invalid expression: ") + text);
        }
    }
    // The stacks are fresh at the next parse.
    EXPECT_EQ(ev.Evaluate("1+1", 0, 0, 0, 0), 2.0);
}

// Fifteen rounds of "1+(" and a last 1 keep sixteen numbers waiting until the brackets close, and
// their sum is 16. One more round needs a seventeenth number and must raise.
TEST(XEvaluator, StackLimits) {
    XEvaluator ev;
    std::string sixteen, seventeen;
    for (int i = 0; i < 15; ++i) sixteen += "1+(";
    sixteen += "1" + std::string(15, ')');
    EXPECT_EQ(ev.Evaluate(sixteen, 0, 0, 0, 0), 16.0);
    for (int i = 0; i < 16; ++i) seventeen += "1+(";
    seventeen += "1" + std::string(16, ')');
    EXPECT_THROW(ev.Evaluate(seventeen, 0, 0, 0, 0), EInvalidExpression);
    // Here a single number sits inside 33 brackets, so the error has to come from the depth of
    // open groups and not from the count of waiting numbers.
    EXPECT_THROW(ev.Evaluate(std::string(33, '(') + "1" + std::string(33, ')'), 0, 0, 0, 0),
                 EInvalidExpression);
}

TEST(XEvaluator, FindOperatorAndHandlers) {
    XEvaluator ev;
    EXPECT_EQ(ev.FindOperator("<>"), XEvaluator::OpNe);
    EXPECT_EQ(ev.FindOperator("("), XEvaluator::OpGroup);
    EXPECT_EQ(ev.FindOperator("TANH"), XEvaluator::FnTanh);
    // The lookup itself is case-sensitive, although Evaluate accepts "abs(-2)"; a direct caller
    // must pass function names in upper case.
    EXPECT_EQ(ev.FindOperator("tanh"), -1);

    // The handler receives the name in upper case, so the text "pi*2" matches "PI". It clears
    // isFunction to say that the name is a plain value. For "pie" it changes nothing, and the name
    // stays unknown and raises.
    ev.OnVariable = [](XEvaluator&, const std::string& name, bool& isFunction, double& value) {
        if (name == "PI") {
            isFunction = false;
            value = 3.0;
        }
    };
    // A function name is resolved to an operator number, not to a result: "neg(2)" runs as FnMinus
    // on 2 and gives -2.
    ev.OnFunction = [](XEvaluator&, const std::string& name, std::int32_t& number) {
        if (name == "NEG") number = XEvaluator::FnMinus;
    };
    EXPECT_EQ(ev.Evaluate("pi*2", 0, 0, 0, 0), 6.0);
    EXPECT_EQ(ev.Evaluate("neg(2)", 0, 0, 0, 0), -2.0);
    EXPECT_THROW(ev.Evaluate("pie", 0, 0, 0, 0), EInvalidExpression);

    EXPECT_THROW(ev.Evaluate("1+2@", 0, 0, 0, 0), EInvalidExpression);
    char seen = 0;
    // Clearing error makes the parser skip the character, so "1+2@" evaluates as "1+2"; without
    // the handler the same text raises.
    ev.OnInvalidChar = [&seen](XEvaluator&, char ch, bool& error) {
        seen = ch;
        error = false;
    };
    EXPECT_EQ(ev.Evaluate("1+2@", 0, 0, 0, 0), 3.0);
    EXPECT_EQ(seen, '@');
}

TEST(XWavevaluator, TimeAndSpectralVariables) {
    XWavevaluator ev;
    const float src[4] = {10, 20, 30, 40};
    const float work[4] = {1, 2, 3, 4};
    ev.MValue = 7;
    ev.WValue = 2;
    // Y reads the first array and Z the second, with indices counted from 1. Square brackets give
    // 0 outside 1 to 4, while braces wrap: at I = 4, Y[I+1] is 0 but Y{I+1} is Y[1] = 10. Y{-4}
    // and Z{0} both wrap to entry 4.
    ev.UseTimeVariables(src, work, 4);
    const Case time[] = {
        {"Y[1]", 10},     {"Y[I+1]", 40, 3}, {"Y[I+1]", 0, 4}, {"Y{I+1}", 10, 4}, {"Z[I-1]", 0, 1},
        {"Z[I-1]", 2, 3}, {"Z{0}", 4},       {"Y{-4}", 40},    {"M*W", 14},       {"y[n]", 40},
    };
    for (const Case& c : time) EXPECT_EQ(ev.Evaluate(c.text, c.i, 0, 0, 4), c.expected) << c.text;
    EXPECT_THROW(ev.Evaluate("Q[1]", 1, 0, 0, 4), EInvalidExpression);
    EXPECT_THROW(ev.Evaluate("Y[", 1, 0, 0, 4), EInvalidExpression);

    // Spectra are complex values: harmonic k's sine component at 2k + 1; H = 3 here.
    const float analysed[8] = {0, 0, 0, 1, 0, 2, 0, 3};
    const float edited[8] = {0, 0, 0, -1, 0, -2, 0, -3};
    ev.UseSpectralVariables(analysed, edited, 3);
    // Y[2] reads analysed[2 * 2 + 1] = 2. Braces wrap over the three harmonics, so Y{4} is
    // harmonic 1 and Z{0} is harmonic 3, while Y[4] lies outside and gives 0.
    const Case spectral[] = {{"Y[2]", 2}, {"Z[I]", -3, 3}, {"Y{4}", 1}, {"Z{0}", -3}, {"Y[4]", 0}};
    for (const Case& c : spectral) EXPECT_EQ(ev.Evaluate(c.text, c.i, 0, 0, 3), c.expected) << c.text;
    // M was usable under the time variables, and MValue is still set, but the spectral binding
    // does not offer the name.
    EXPECT_THROW(ev.Evaluate("M", 1, 0, 0, 3), EInvalidExpression);
}

TEST(XWavevaluator, FormulaSplitsAtTheFirstHash) {
    XWavevaluator ev;
    ev.SetFormula("Y*2#Y#1");
    EXPECT_EQ(ev.TimeFormula, "Y*2");
    EXPECT_EQ(ev.SpectralFormula, "Y#1");
    // A formula without a hash must also empty the spectral part left by the previous call.
    ev.SetFormula("Y*Y");
    EXPECT_EQ(ev.TimeFormula, "Y*Y");
    EXPECT_TRUE(ev.SpectralFormula.empty());
}

} // namespace
} // namespace mv

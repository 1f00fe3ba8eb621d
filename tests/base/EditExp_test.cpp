/*
 * Checks the expression evaluator on three levels: the bare function with its fault codes and
 * positions, the TEditExp object around it, and the number masks. Tables of cases fix the grammar,
 * the order in which faults win and the limits on size and nesting. The TEditExp tests follow a
 * text through the replacement of grid variables, the evaluation and the formatting, and show that
 * its error state belongs to the last evaluation. At the end, random expressions are written in
 * two notations and the evaluator's answers are compared with Python's.
 */
#include "base/EditExp.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/TStringGrid.h"
#include "support/TestEnv.h"

using editexp::EvaluateExpression;
using editexp::TEditExp;

namespace {

constexpr double kPi = 3.141592653589793;

std::string Repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// What a text must give. On success code and pos are 0; on a fault pos counts characters from 1
// and may lie one past the end, as in "1+" with position 3, and the value is 0.
struct EvalCase {
  std::string text;
  int code;
  int pos;
  double value;
};

// Codes 1 to 5 are faults of the text, 6 to 9 faults of the arithmetic. Powers group from the
// left, so "2^3^2" is 8^2 = 64, and a leading sign applies after the power, so "-2^2" is -4. A
// function is applied before a factorial: "SQRT 9!" is 3! = 6. Bracket kinds may be mixed, as in
// "(2]". In the nesting cases "SQRT " takes five characters, so 257 of them end at 1285 and the
// fault stands at 1286.
const EvalCase kEvalCases[] = {
    // empty texts, precedence, signs
    {"", 2, 1, 0},
    {"   ", 2, 4, 0},
    {"2*3+4", 0, 0, 10},
    {"2+3*4", 0, 0, 14},
    {"-2^2", 0, 0, -4},
    {"(-2)^3", 0, 0, -8},
    {"(-2)^2", 0, 0, 4},
    {"2^3^2", 0, 0, 64},
    {"2*-3", 0, 0, -6},
    {"2^-1", 0, 0, 0.5},
    {"+5", 0, 0, 5},
    {"5-(-3)", 0, 0, 8},
    {"5- -3", 0, 0, 8},
    {"--2", 0, 0, 2},
    {"2*--3", 2, 4, 0},
    {"2*+3", 2, 3, 0},
    {"1+", 2, 3, 0},
    {"*", 2, 1, 0},
    {"-", 2, 2, 0},
    {"8/2/2", 0, 0, 2},
    {"7-2-1", 0, 0, 4},
    // neighbours multiply
    {"2(3+4)", 0, 0, 14},
    {"2PI", 0, 0, 2 * kPi},
    {"(1+1)(2+2)", 0, 0, 8},
    {"2EXP(1)", 0, 0, 2 * 2.718281828459045},
    {"(2)3", 0, 0, 6},
    {"PI2", 0, 0, 2 * kPi},
    // numbers
    {"1 000", 0, 0, 1000},
    {"1 000 + 1", 0, 0, 1001},
    {".5", 0, 0, 0.5},
    {"5.", 0, 0, 5},
    {"1E3", 0, 0, 1000},
    {"1.5e-3", 0, 0, 0.0015},
    {"2E+2", 0, 0, 200},
    {"1E-400", 0, 0, 0},
    {"2E", 4, 2, 0},
    {"2EA", 4, 2, 0},
    {".", 4, 1, 0},
    {"1.2.", 4, 4, 0},
    {"1E400", 4, 5, 0},
    // exponents of any length: too large, or too small, never wrapped around
    {"100E99999999999999999999", 4, 24, 0},
    {"1E9223372036854775807", 4, 21, 0},
    {"1E-99999999999999999999", 0, 0, 0},
    {"0.001E-9223372036854775808", 0, 0, 0},
    // characters
    {"1,5", 1, 2, 0},
    {"1+2\t", 1, 4, 0},
    {"2*\xc3\xa9", 1, 3, 0},
    {"1\r,5", 0, 0, 1},
    {"pi", 0, 0, kPi},
    // brackets
    {"(1+2", 3, 5, 0},
    {"(1#)", 3, 3, 0},
    {"1+2)", 2, 4, 0},
    {"[2+3]*{2}", 0, 0, 10},
    {"(2]", 0, 0, 2},
    {"((1)", 3, 5, 0},
    {"(X)", 3, 2, 0},
    {"X+1", 5, 1, 0},
    {"[X]+1", 3, 2, 0},
    {"1+Q", 5, 3, 0},
    // functions
    {"SQRT 16", 0, 0, 4},
    {"SQRT16", 0, 0, 4},
    {"SQRT(16)", 0, 0, 4},
    {"SQR 3", 0, 0, 9},
    {"ABS(-3)", 0, 0, 3},
    {"SIN(-1)", 0, 0, -0.8414709848078965},
    {"SIN -1", 2, 5, 0},
    {"S IN 1", 5, 1, 0},
    {"LNG(1)", 0, 0, 0},
    {"ACOS(0)", 0, 0, kPi / 2},
    {"ACOS(-1)", 0, 0, kPi},
    {"ACOS(1)", 0, 0, 0},
    {"ASIN(1)", 0, 0, kPi / 2},
    {"ATAN 1", 0, 0, kPi / 4},
    {"TAN 0", 0, 0, 0},
    {"SEC 0", 0, 0, 1},
    {"COSH 0", 0, 0, 1},
    {"SECH 0", 0, 0, 1},
    {"TANH 1000", 0, 0, 1},
    {"EXP(-85)", 0, 0, 0},
    {"FACT(0)", 0, 0, 1},
    {"FACT 5", 0, 0, 120},
    // factorials
    {"3!", 0, 0, 6},
    {"0!", 0, 0, 1},
    {"(1+2)!", 0, 0, 6},
    {"SQRT 9!", 0, 0, 6},
    {"SQRT(9)!!", 0, 0, 720},
    {"3!!", 2, 3, 0},
    {"SIN 3!", 6, 6, 0},
    // the status of the arithmetic
    {"(-8)^(1/3)", 8, 10, 0},
    {"1/0", 9, 3, 0},
    {"2*EXP(100)", 7, 10, 0},
    {"1+EXP(100)", 7, 10, 0},
    {"EXP 85", 7, 6, 0},
    {"FACT(33)", 7, 8, 0},
    {"FACT(2.5)", 6, 9, 0},
    {"FACT(-1)", 6, 8, 0},
    {"33!", 7, 3, 0},
    {"SQRT(-4)", 8, 8, 0},
    {"LNG(0)", 7, 6, 0},
    {"LOG(-1)", 8, 7, 0},
    {"ASIN(2)", 8, 7, 0},
    {"ACOS(-1.5)", 8, 10, 0},
    {"CSCH 0", 9, 6, 0},
    {"COTH 0", 9, 6, 0},
    {"COT 0", 9, 5, 0},
    {"CSC 0", 9, 5, 0},
    {"SINH 86", 7, 7, 0},
    {"SQR(1E19)", 7, 9, 0},
    {"SQR(-1E19)", 7, 10, 0},
    {"1E30*1E30", 7, 9, 0},
    {"1E20/1E-20", 7, 10, 0},
    {"1E36+1E37", 7, 9, 0},
    {"-1E37-1E37", 7, 10, 0},
    {"2^1000", 7, 6, 0},
    {"1/1E-320", 7, 8, 0},
    {"0^0", 8, 3, 0},
    {"0^-1", 8, 4, 0},
    {"1/0+,", 9, 4, 0},  // a flag outranks the fault of the text after it
    {"1/0*EXP(100)", 9, 12, 0},
    // nesting: 256 levels around an operand are read; one more fails where it
    // is noticed, and a text of thousands of them ends the same way instead of
    // exhausting the stack
    {std::string(256, '(') + "2" + std::string(256, ')'), 0, 0, 2},
    {Repeat("SQRT ", 256) + "4", 0, 0, 1},
    {std::string(257, '(') + "2" + std::string(257, ')'), 3, 258, 0},
    {std::string(30000, '(') + "1" + std::string(30000, ')'), 3, 258, 0},
    {std::string(30000, '('), 3, 258, 0},
    {Repeat("SQRT ", 30000) + "16", 2, 1286, 0},
    {Repeat("-(", 20000), 3, 516, 0},
    // zero to a positive power is zero
    {"0^2", 0, 0, 0},
    {"0^0.5", 0, 0, 0},
    {"(2-2)^3", 0, 0, 0},
};

}  // namespace

TEST(EvaluateExpression, ValuesCodesAndPositions) {
  for (const EvalCase& c : kEvalCases) {
    // Cut to 80 characters, since some of the nesting texts are more than 100,000 long.
    SCOPED_TRACE(c.text.substr(0, 80));
    // Neither -1 is an expected result, so a call that fails to set one of them shows up.
    int code = -1, pos = -1;
    double v = EvaluateExpression(c.text, code, pos);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(pos, c.pos);
    // The tolerance grows with the expected value but never falls below 1e-12, which keeps it
    // usable when that value is 0.
    EXPECT_NEAR(v, c.value, 1e-12 * std::max(1.0, std::fabs(c.value)));
  }
}

TEST(EvaluateExpression, PowersGoThroughLogarithms) {
  // 2^3 is exp(3 ln 2): close to 8, not necessarily exactly 8.
  int code, pos;
  EXPECT_NEAR(EvaluateExpression("2^3", code, pos), 8, 1e-12);
  // The function takes just the 2 and the power comes afterwards: sin(2) squared is about 0.83,
  // whereas sin(4) would be negative.
  EXPECT_NEAR(EvaluateExpression("SIN 2^2", code, pos), std::pow(std::sin(2.0), 2), 1e-12);
  EXPECT_NEAR(EvaluateExpression("LOG 1000", code, pos), 3, 1e-12);
}

TEST(EvaluateExpression, ErrorTexts) {
  // The index is the fault code. The blanks at the front, the one after "No error" and the
  // spelling are all part of what is compared.
  const char* texts[] = {" No error ",          " Illegal character",           " Incorrect syntax",
                         " Illegal or missing parenthese", " Incorrect real format", " Illegal function",
                         " Result is undefined", " Result is too large",         " Result is complex",
                         " Division by zero"};
  for (int code = 0; code <= 9; ++code) EXPECT_EQ(editexp::ErrorText(code), texts[code]);
  // A code outside 0 to 9 gives an empty text on either side of the range.
  EXPECT_EQ(editexp::ErrorText(10), "");
  EXPECT_EQ(editexp::ErrorText(-1), "");
}

TEST(EvaluateExpression, ThreadsDoNotShareTheStatus) {
  // Journals and payroll evaluate in several workers at once: a flag raised
  // in one evaluation must not show in another.
  struct Job {
    const char* text;
    int code;
    double value;
  } jobs[] = {{"1/0", 9, 0}, {"2*3+4", 0, 10}, {"SQRT(-1)", 8, 0}, {"(1+1)(2+2)", 0, 8}, {"FACT 2.5", 6, 0}};
  std::vector<std::thread> threads;
  // One counter per thread, so no two threads write the same element; they are read after the
  // joins.
  std::vector<int> wrong(std::size(jobs), 0);
  for (size_t t = 0; t < std::size(jobs); ++t) {
    // The index is copied because the loop changes it while the threads run. The rest is captured
    // by reference and outlives them thanks to the joins.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20000; ++i) {
        int code, pos;
        double v = EvaluateExpression(jobs[t].text, code, pos);
        if (code != jobs[t].code || v != jobs[t].value) ++wrong[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (size_t t = 0; t < std::size(jobs); ++t) EXPECT_EQ(wrong[t], 0) << jobs[t].text;
}

TEST(TEditExp, VariablesFromTheGrid) {
  // Row 0 and column 0 are not used for variables: names stand in column 1 and values in column 2,
  // from row 1 on.
  platform::TStringGrid grid(3, 2);
  grid.SetCells(1, 1, "base");
  grid.SetCells(2, 1, "1500");
  TEditExp e;
  e.SetText("[Base]*0.1");
  EXPECT_EQ(e.Value(), 0);  // variables off: "[BASE]" is no number
  EXPECT_EQ(e.ErrorCode(), 3);
  e.SetUseVar(true);
  EXPECT_EQ(e.Value(), 0);  // still no grid
  e.SetVarGrid(&grid);
  // Replacement needs both the switch and a grid. The name is found regardless of letter case, so
  // "base" in the grid serves "[Base]" in the text.
  EXPECT_DOUBLE_EQ(e.Value(), 150);
  EXPECT_FALSE(e.Error());
  EXPECT_EQ(e.Exp(), "1500*0.1");
  EXPECT_EQ(e.SValue(), "150");
  EXPECT_EQ(e.GetError(), " No error ");

  // Two columns leave no room for the values, so nothing is replaced. The bracketed name then
  // fails as an illegal operand, and Exp shows it in capitals.
  platform::TStringGrid narrow(2, 2);
  narrow.SetCells(1, 1, "base");
  e.SetVarGrid(&narrow);
  EXPECT_EQ(e.Value(), 0);
  EXPECT_EQ(e.ErrorCode(), 3);
  EXPECT_EQ(e.GetError(), " Illegal or missing parenthese");
  EXPECT_EQ(e.Exp(), "[BASE]*0.1");
}

TEST(TEditExp, VariableRowsAndValues) {
  struct Row {
    const char* name;
    const char* value;
  };
  // `exp` is the text after replacement, which shows how a value was put in and not just what it
  // led to. Without the added brackets "-3^2" would give -9 instead of 9, while the value "-2+5"
  // gets none and "-2+5*2" gives 8.
  struct Case {
    std::vector<Row> rows;
    const char* text;
    const char* exp;
    int code;
    double value;
  } cases[] = {
      // a negative value is put in within brackets: [X]^2 squares X
      {{{"X", "-3"}}, "[X]^2", "(-3)^2", 0, 9},
      {{{"X", "-3"}}, "5-[x]", "5-(-3)", 0, 8},
      {{{"X", " -1.5E1 "}}, "2*[X]", "2*( -1.5E1 )", 0, -30},
      {{{"X", "3"}}, "[X]^2+[X]", "3^2+3", 0, 9 + 3},
      // an expression as a value goes in as it stands
      {{{"X", "-2+5"}}, "[X]*2", "-2+5*2", 0, 8},
      // rows end at the first empty name
      {{{"A", "2"}, {"", "9"}, {"B", "5"}}, "[A]+[B]", "2+[B]", 3, 0},
      // what was put in is not searched again for the same name ...
      {{{"A", "[A]"}}, "[A]+1", "[A]+1", 3, 0},
      // ... but later rows search the whole text
      {{{"A", "[B]"}, {"B", "4"}}, "[A]*2", "4*2", 0, 8},
      {{{"Rate", "0.16"}, {"Amount", "1000"}}, "[amount]*(1+[RATE])", "1000*(1+0.16)", 0, 1160},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // One row more than there are variables, because row 0 is not searched.
    platform::TStringGrid grid(3, static_cast<int>(c.rows.size()) + 1);
    for (size_t r = 0; r < c.rows.size(); ++r) {
      grid.SetCells(1, static_cast<int>(r) + 1, c.rows[r].name);
      grid.SetCells(2, static_cast<int>(r) + 1, c.rows[r].value);
    }
    TEditExp e;
    e.SetVarGrid(&grid);
    e.SetUseVar(true);
    e.SetText(c.text);
    // Value has to be read first: it does the evaluation that ErrorCode then reports on.
    EXPECT_NEAR(e.Value(), c.value, 1e-9);
    EXPECT_EQ(e.ErrorCode(), c.code);
    EXPECT_EQ(e.Exp(), c.exp);
  }
}

// The error state describes the last evaluation, not the current text. After the change to "1/4"
// the object still reports the division by zero until Value is read. SValue evaluates as well, and
// a fault gives "0".
TEST(TEditExp, EachReadEvaluatesAnew) {
  TEditExp e;
  EXPECT_FALSE(e.Error());
  EXPECT_EQ(e.GetError(), " No error ");
  e.SetText("1/0");
  EXPECT_FALSE(e.Error());  // setting the text does not evaluate
  EXPECT_EQ(e.SValue(), "0");
  EXPECT_TRUE(e.Error());
  EXPECT_EQ(e.GetError(), " Division by zero");
  e.SetText("1/4");
  EXPECT_TRUE(e.Error());
  EXPECT_EQ(e.Value(), 0.25);
  EXPECT_FALSE(e.Error());
}

// Fifteen significant digits are kept, so 1234567890123456 is rounded to 1.23456789012346E15 and
// 999999999999999.9 becomes 1E15. Small numbers change to the exponent form between 0.00001 and
// 0.000001. The exponent has no plus sign and no padding, and negative zero loses its sign.
TEST(TEditExp, GeneralFormWithFifteenDigits) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"1/3", "0.333333333333333"},
      {"2/3", "0.666666666666667"},
      {"10/4", "2.5"},
      {"-1.5", "-1.5"},
      {"0", "0"},
      {"-0", "0"},
      {"1E20", "1E20"},
      {"1.5E-7", "1.5E-7"},
      {"0.00001", "0.00001"},
      {"0.000001", "1E-6"},
      {"123456789012345", "123456789012345"},
      {"1234567890123456", "1.23456789012346E15"},
      {"999999999999999.9", "1E15"},
      {"100*3", "300"},
      {"0.1+0.2", "0.3"},
      {"1/0", "0"},
      {"-2.5E-20", "-2.5E-20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TEditExp e;
    e.SetText(c.text);
    EXPECT_EQ(e.SValue(), c.want);
  }
}

// Sections split by ";" serve positive, negative and zero values in that order. A "#" prints
// nothing for a digit that is not needed, so 0 gives an empty text. "E+" shows the exponent's sign
// in both directions, "E-" just when it is negative. In the last case 12 with eighteen zeros times
// 1E-18 is still 12.
TEST(TEditExp, NumberFormatMask) {
  struct Case {
    const char* mask;
    double value;
    const char* want;
  } cases[] = {
      {"0.00", 3.14159, "3.14"},
      {"0.00", 2.005, "2.00"},  // the binary value is just below 2.005
      {"#,##0.00", 1234567.891, "1,234,567.89"},
      {"#,##0", -1234, "-1,234"},
      {"0.###", 2.5, "2.5"},
      {"0.###", 2, "2"},
      {"#", 0, ""},
      {"000", 7, "007"},
      {".00", 12.5, "12.50"},
      {"0.00E+00", 12345, "1.23E+04"},
      {"0.0E-0", 0.00012, "1.2E-4"},
      {"0.0E-0", 120, "1.2E2"},
      {"0;(0);'cero'", -5, "(5)"},
      {"0;(0);'cero'", 0, "cero"},
      {"0;(0);'cero'", 5, "5"},
      {"\"$\"#,##0.00", 1500, "$1,500.00"},
      {"0.00 'MXN'", 9.5, "9.50 MXN"},
      // far more placeholders than a double has digits
      {"0.0000000000000000000000000000000000000000", 0.5, "0.5000000000000000000000000000000000000000"},
      {"0000000000000000000000000000000.0E+0", 12, "0000000000012000000000000000000.0E-18"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mask) + " " + std::to_string(c.value));
    EXPECT_EQ(editexp::FormatFloatMask(c.mask, c.value), c.want);
  }
  TEditExp e;
  // With a mask set, SValue uses it in place of the fifteen-digit form.
  e.SetMask("0.00");
  e.SetText("2/3");
  EXPECT_EQ(e.SValue(), "0.67");
}

// --- Generated expressions against Python's arithmetic ----------------------

namespace {

// Writes random well-formed expressions twice: in the evaluator's language
// with as few brackets as its precedence allows (blanks and lower case
// sprinkled in), and as Python calls whose order is fixed by nesting alone.
class ExpressionWriter {
 public:
  // The same seed gives the same sequence of draws, so a failing expression can be produced again.
  explicit ExpressionWriter(uint32_t seed) : rng_(seed) {}

  // One expression in both notations. `level` is the loosest operator standing outside brackets;
  // Wrap compares it with what the surrounding operator can take.
  struct Node {
    std::string ours;
    std::string py;
    int level;  // 0 sum, 1 product, 2 power, 3 signed factor, 4 factor
  };

  // Each nested call gets a smaller depth, and at 0 only a number is possible, so the recursion
  // ends. At greater depths two draws in twelve still give a number, which keeps the sizes varied.
  Node Make(int depth) {
    int kind = depth <= 0 ? 0 : Pick(12);
    switch (kind) {
      case 0: case 1: return NumberNode();
      case 2: case 3: return Binary(depth, Pick(2) ? "+" : "-", "ad", "sb", 0, 1);
      case 4: case 5: return Binary(depth, Pick(2) ? "*" : "/", "ml", "dv", 1, 2);
      // The right side begins with a function name or a bracket, since two bare numbers side by
      // side would run together: 2 and 3 would read as 23. A sum on the left is bracketed, a
      // product is not.
      case 6: {  // neighbours multiply: 2(3+4), 3SIN(1)
        Node a = Wrap(Make(depth - 1), 1);
        Node b = Function(depth - 1);
        if (Pick(2)) b = Bracket(Make(depth - 1));
        return {a.ours + b.ours, "ml(" + a.py + "," + b.py + ")", 1};
      }
      case 7: {
        // A sign before a power's base binds to the base only inside a term
        // ("2*-3^2" squares -3); at the front of an expression it negates
        // the whole term ("-3^2" is -9). Bracket it to mean one thing.
        Node a = Make(depth - 1);
        // A signed factor has level 3 and would pass Wrap unbracketed, hence the separate test. A
        // power as the base stays bare: "2^3^2" is read from the left, just as pw(pw(2,3),2) is
        // nested.
        a = a.level == 3 ? Bracket(a) : Wrap(a, 2);
        Node b = Exponent();
        return {a.ours + Blank() + "^" + Blank() + b.ours, "pw(" + a.py + "," + b.py + ")", 2};
      }
      case 8: {
        // Level 4 puts brackets around powers and signed operands, so neither "-2^2" nor a double
        // sign comes from here.
        Node a = Wrap(Make(depth - 1), 4);
        return {"-" + a.ours, "(-" + a.py + ")", 3};
      }
      case 9: return Bracket(Make(depth - 1));
      case 10: {
        // At most 6!, which is 720, so this factorial alone stays far from the size limit.
        int n = Pick(7);
        return {std::to_string(n) + "!", "fact(" + std::to_string(n) + ")", 4};
      }
      default: return Function(depth - 1);
    }
  }

 private:
  // Gives 0 to n-1, so n must be positive.
  int Pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  std::string Blank() { return Pick(4) == 0 ? " " : ""; }

  // Both notations get the same text, unsigned, so both sides start from the same decimal number:
  // "12.5E-1" is 1.25 in each.
  Node NumberNode() {
    int whole = Pick(20);
    std::string t = std::to_string(whole);
    switch (Pick(4)) {
      case 0: t += "." + std::to_string(Pick(100)); break;
      case 1: t = std::to_string(whole) + "." + std::to_string(Pick(10)) + "E-1"; break;
      default: break;
    }
    return {t, t, 4};
  }

  // A short list of small exponents, so that many powers stay within range. The fractional ones
  // produce faults on negative bases, and the negative ones cover a sign right after "^".
  Node Exponent() {
    static const char* exps[] = {"0", "1", "2", "3", "0.5", "-1", "-2", "1.5"};
    std::string e = exps[Pick(8)];
    return {e, "(" + e + ")", e[0] == '-' ? 3 : 4};
  }

  // The opening and closing kinds are drawn separately, so pairs like "(2]" occur. The Python text
  // needs no change, as its order is already fixed by the calls.
  Node Bracket(const Node& n) {
    static const char* open[] = {"(", "[", "{"};
    static const char* close[] = {")", "]", "}"};
    return {open[Pick(3)] + Blank() + n.ours + Blank() + close[Pick(3)], n.py, 4};
  }

  // Brackets are added where the operand binds more loosely than its place allows: a sum inside a
  // product gets them, a product inside a sum does not.
  Node Wrap(const Node& n, int level) { return n.level < level ? Bracket(n) : n; }

  // The right operand must bind one level tighter than the left, because equal operators are read
  // from the left: 7-2-1 may stay bare, while 7-(2-1) needs its brackets.
  Node Binary(int depth, const std::string& op, const char* py_a, const char* py_b, int left, int right) {
    Node a = Wrap(Make(depth - 1), left);
    Node b = Wrap(Make(depth - 1), right);
    const char* f = (op == "+" || op == "*") ? py_a : py_b;
    return {a.ours + Blank() + op + Blank() + b.ours, std::string(f) + "(" + a.py + "," + b.py + ")", left};
  }

  // The argument is bracketed even when it is a plain number, because a bare sign after a function
  // name is a syntax fault: "SIN -1" fails and "SIN(-1)" does not. Two entries are not in
  // capitals, to cover letter case.
  Node Function(int depth) {
    static const struct {
      const char* ours;
      const char* py;
    } fns[] = {{"ABS", "abs"},   {"SQRT", "sqrt"}, {"SQR", "sqr"},   {"SIN", "sin"},   {"COS", "cos"},
               {"TAN", "tan"},   {"ATAN", "atan"}, {"EXP", "ex"},    {"LNG", "lng"},   {"LOG", "lg"},
               {"SINH", "sinh"}, {"COSH", "cosh"}, {"TANH", "tanh"}, {"ASIN", "asin"}, {"ACOS", "acos"},
               {"FACT", "fact"}, {"sqrt", "sqrt"}, {"Cos", "cos"}};
    const auto& f = fns[Pick(static_cast<int>(std::size(fns)))];
    Node arg = Bracket(Make(depth));
    return {std::string(f.ours) + Blank() + arg.ours, std::string(f.py) + "(" + arg.py + ")", 4};
  }

  // Shared by all the draws, so one draw more or less in any method changes the expressions that
  // follow.
  std::mt19937 rng_;
};

// Python's own arithmetic, step by step. Where the arithmetic has no value
// (division by zero, a root or logarithm out of its domain) the answer is
// ERR; where a step leaves the range the evaluator guards (1E30 here, well
// inside its 1E37) the case is SKIP.
constexpr const char* kPythonEvaluator = R"PY(
import math, sys
class Skip(Exception): pass
def chk(v):
    if isinstance(v, complex) or v != v or abs(v) > 1e30: raise Skip()
    return float(v)
def ad(a, b): return chk(a + b)
def sb(a, b): return chk(a - b)
def ml(a, b): return chk(a * b)
def dv(a, b): return chk(a / b)
def pw(a, b):
    if a == 0:
        if b > 0: return 0.0
        raise ValueError()
    if a < 0 and b != int(b): raise ValueError()
    if b * math.log(abs(a)) > 69: raise Skip()
    r = math.exp(b * math.log(abs(a)))
    return chk(-r if a < 0 and int(abs(b)) % 2 == 1 else r)
def fact(x):
    if x < 0 or x != int(x): raise ValueError()
    if x > 25: raise Skip()
    return chk(math.factorial(int(x)))
def sqr(x): return chk(x * x)
def sqrt(x): return math.sqrt(x)
def lng(x): return math.log(x)
def lg(x): return math.log10(x)
def ex(x):
    if abs(x) >= 69: raise Skip()
    return chk(math.exp(x))
def sinh(x):
    if abs(x) > 69: raise Skip()
    return chk(math.sinh(x))
def cosh(x):
    if abs(x) > 69: raise Skip()
    return chk(math.cosh(x))
def tanh(x): return dv(sinh(x), cosh(x))
def tan(x): return dv(math.sin(x), math.cos(x))
sin, cos, atan, asin, acos = math.sin, math.cos, math.atan, math.asin, math.acos
for line in sys.stdin:
    try:
        print(repr(chk(eval(line))))
    except Skip:
        print("SKIP")
    except (ZeroDivisionError, ValueError, OverflowError):
        print("ERR")
)PY";

}  // namespace

TEST(EvaluateExpression, AgreesWithPythonOnGeneratedExpressions) {
  ZZZ_REQUIRE_PROGRAM("python3");
  ExpressionWriter writer(20261213);
  std::vector<ExpressionWriter::Node> nodes;
  std::string input;
  for (int i = 0; i < 400; ++i) {
    // Depths 1 to 4 in turn, a hundred expressions of each.
    nodes.push_back(writer.Make(1 + i % 4));
    input += nodes.back().py + "\n";
  }
  // One Python process answers all the expressions, one line out per line in, so the answers pair
  // up with `nodes` by their order.
  auto res = zzz::test::RunCommand({"python3", "-c", kPythonEvaluator}, input, true);
  ASSERT_EQ(res.status, 0) << res.out;
  std::istringstream lines(res.out);
  int compared = 0, errors = 0;
  for (const auto& n : nodes) {
    std::string want;
    ASSERT_TRUE(std::getline(lines, want)) << "python stopped at " << n.py;
    SCOPED_TRACE(n.ours + "   <->   " + n.py);
    int code, pos;
    // Evaluated before the answer is looked at, so skipped cases run through the evaluator too,
    // though their result is not judged.
    double v = EvaluateExpression(n.ours, code, pos);
    if (want == "SKIP") continue;
    if (want == "ERR") {
      EXPECT_GE(code, 6) << "value " << v;  // an arithmetic fault, never a text fault
      ++errors;
      continue;
    }
    double py = 0;
    // Python's repr carries enough digits to restore the exact double, and from_chars reads it
    // without regard to the locale.
    std::from_chars(want.data(), want.data() + want.size(), py);
    ASSERT_EQ(code, 0) << "position " << pos << ", python " << want;
    // Wider than in the tables above, since rounding errors add up over nested steps and powers go
    // through logarithms.
    EXPECT_NEAR(v, py, 1e-9 * std::max(1.0, std::fabs(py)));
    ++compared;
  }
  // The writer must mostly produce comparable cases, or the check is empty.
  EXPECT_GE(compared, 250);
  EXPECT_GE(errors, 1);
}

// Arithmetic formulas written as text: the journal scripts' amount formulas
// and the payroll's wage formulas are evaluated here after the caller has
// put its variables in.
//
// Map of the unit:
//   EvaluateExpression  the evaluator: text in, value, error code and error
//                       position out; never raises.
//   TEditExp            a text with an optional table of variables
//                       ("[NAME]" replaced by its value) and a number format
//                       for the result; every read of Value, SValue or Exp
//                       evaluates the current text anew.
//
// The language: numbers ("1 000", ".5", "2E-3"), + - * / and ^ (left to
// right: 2^3^2 is 64), a factorial "!", the brackets ( [ { ) ] } (any opening
// one closes with any closing one), a multiplication understood between
// neighbours (2(3+4), 2PI, (1+1)(2+2)), and the functions PI ABS SQRT SQR
// LNG LOG EXP FACT SINH COSH TANH SECH CSCH COTH SIN COS TAN SEC CSC COT
// ASIN ACOS ATAN (angles in radians; the argument is one factor: SQRT 16,
// SIN(-1)). Letters are read upper-cased. Results are kept below 1E37 in
// size; a step that would go beyond sets "too large". At most 256 brackets
// and function arguments may enclose an operand: a deeper text fails where
// the limit is passed, with code 3 inside brackets ("((((...") and 2
// otherwise ("SQRT SQRT ..."). A number too large for a double (whatever
// the length of its exponent) is code 4.
//
// Error codes and their texts are fixed (scripts and logs compare them):
//   0 " No error "                    5 " Illegal function"
//   1 " Illegal character"            6 " Result is undefined"
//   2 " Incorrect syntax"             7 " Result is too large"
//   3 " Illegal or missing parenthese" 8 " Result is complex"
//   4 " Incorrect real format"        9 " Division by zero"
//
// Thread safety: EvaluateExpression keeps no state outside the call; the
// status of one evaluation (code, position, flags) is seen by no other
// evaluation in this or any other thread. A TEditExp belongs to one thread.
#pragma once

#include <string>
#include <string_view>

namespace platform {
class TStringGrid;
}

namespace editexp {

// The value of `text`. On success `error_code` and `error_pos` are 0.
// On failure the value is 0, `error_code` is 1 to 9 and `error_pos` the
// 1-based index of the character where the fault was noticed (for codes 4
// and 6 to 9, one less). Faults of the arithmetic outrank faults of the
// text: a flag set before a syntax error still gives its code.
double EvaluateExpression(std::string_view text, int& error_code, int& error_pos);

// The text of an error code; empty for a code outside 0 to 9.
std::string ErrorText(int error_code);

// `value` in the general form with at most 15 significant digits: "." as
// decimal point, no thousands separator, no trailing zeros ("1.5", "150",
// "-0.25"); fixed-point when the size is at least 0.00001 and the whole
// part has at most 15 digits, else scientific ("1E20", "1.5E-7").
std::string FormatGeneral15(double value);

// `value` by a number-format pattern: "0" and "#" digit placeholders, "."
// decimal point, "," thousands separators, "E+00"/"E-00" scientific form,
// quoted or other literal characters, and up to three sections split by ";"
// (positive; negative, written without its sign; zero). An empty pattern
// gives FormatGeneral15.
std::string FormatFloatMask(std::string_view mask, double value);

class TEditExp {
 public:
  // A new evaluator: empty text and mask, error 0, no variables.
  TEditExp() = default;

  // Setting the text does not evaluate it.
  const std::string& Text() const { return text_; }
  void SetText(std::string text) { text_ = std::move(text); }

  const std::string& Mask() const { return mask_; }
  void SetMask(std::string mask) { mask_ = std::move(mask); }

  // The variables: names in column 1, values in column 2, from row 1 to the
  // first row with an empty name. Not owned: the grid must outlive the reads.
  // Used only when UseVar is true and the grid has more than two columns and
  // more than one row.
  const platform::TStringGrid* VarGrid() const { return var_grid_; }
  void SetVarGrid(const platform::TStringGrid* grid) { var_grid_ = grid; }
  bool UseVar() const { return use_var_; }
  void SetUseVar(bool use) { use_var_ = use; }

  // Each read evaluates the current text. Value is 0 after an error.
  double Value();
  // Value formatted with Mask (the general 15-digit form when empty):
  // "0" after an error.
  std::string SValue();
  // The text that was evaluated: upper-cased, variables put in. Each "[NAME]"
  // is replaced, left to right, by the value of NAME (compared upper-cased);
  // a value that is a negative number goes in within brackets, so that
  // "[X]^2" squares a negative X instead of negating X^2.
  std::string Exp();

  // Whether the last evaluation failed, and the text of its code.
  bool Error() const { return error_ != 0; }
  int ErrorCode() const { return error_; }
  std::string GetError() const { return ErrorText(error_); }

 private:
  void Evaluate();

  std::string text_;
  std::string mask_;
  const platform::TStringGrid* var_grid_ = nullptr;
  bool use_var_ = false;
  double value_ = 0;
  int error_ = 0;
  std::string exp_;
};

}  // namespace editexp

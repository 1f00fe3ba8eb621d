// The formula evaluator on any text: a value or one of its error codes,
// never an exception, a crash or undefined behaviour (the text comes from
// users' scripts and rows). The same text also serves as a number format.
#include "FuzzInput.h"
#include "base/EditExp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = zzz::fuzz::Text(data, size);
  int code = -1, pos = -1;
  const double v = editexp::EvaluateExpression(text, code, pos);
  if (code < 0 || code > 9 || (code == 0 && pos != 0) || (code != 0 && v != 0)) zzz::fuzz::Broken();
  editexp::FormatFloatMask(text, 1234.5);
  editexp::FormatFloatMask(text, -0.000123);
  editexp::FormatFloatMask(text, 1e300);
  return 0;
}

// The wage formulas on any text (they are typed by users into the wage
// types): a value rounded to cents or 0 with a reason, never an exception,
// a crash or undefined behaviour.
#include "FuzzInput.h"
#include "process/payroll/KVX.WageFormula.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(zzz::fuzz::Text(data, size));
  kvx::process::payroll::TWageFormulaState state;
  state.DP = "15";
  state.DPT = "11";
  state.DC = "15";
  state.DCT = "11";
  state.SP = "500.25";
  state.SBC = "520.5";
  state.SDI = "-3";
  state.Qty = "2";
  state.TotIngGra = kvx::Currency::FromInt(10000);
  state.BaseWage = kvx::Currency::FromInt(500);
  state.DateTo = 44270;
  state.AdjustISR = size % 2 == 1;
  std::string error;
  const kvx::Currency value = kvx::process::payroll::EvaluateWageFormula(
      text, state, [](const std::string& code, bool) { return kvx::Currency::FromInt(static_cast<int64_t>(code.size())); },
      &error);
  if (value != value.Round(2, kvx::RoundingMode::HalfEven) || (!error.empty() && !value.IsZero())) zzz::fuzz::Broken();
  return 0;
}

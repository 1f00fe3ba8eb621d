// A journal script's values on any text: a value with its dataset
// references put in (a row whose text column holds the second text), a
// condition, an expression as money, a date. Each ends with a value or, for
// a value that keeps expanding or an amount money cannot hold, with the
// unit's own error; never another exception, a crash or undefined behaviour
// (scripts and the rows they read are written outside the system).
#include "FuzzInput.h"
#include "base/KVX.JournalScript.h"
#include "platform/Data.VirtualTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace js = kvx::journal_script;
  const auto texts = zzz::fuzz::Texts(data, size, 3);
  dac::TVirtualTable rows;
  rows.AddField("Text", dac::TFieldType::Memo);
  rows.AddField("Total", dac::TFieldType::Decimal);
  rows.Open();
  rows.Append();
  rows.FieldByName("Text").SetAsString(texts[1]);
  rows.FieldByName("Total").SetAsCurrency(kvx::Currency::FromRaw(125000));
  rows.Post();
  std::string expanded;
  try {
    expanded = js::ExpandDatasetRefs(rows, std::string(texts[0]), "Asiento.2.Detail.Amount");
  } catch (const js::EJournalScriptError&) {
    expanded = std::string(texts[0]);
  }
  js::EvaluateCondition(expanded);
  js::EvaluateCondition(texts[2]);
  for (int decimals : {0, 2, 4}) {
    try {
      js::EvaluateAmount(expanded, decimals);
    } catch (const js::EJournalScriptError&) {
    }
  }
  js::EvaluateExpression(texts[2], 6);
  js::ReadScriptDate(texts[2]);
  return 0;
}

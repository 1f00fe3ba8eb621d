// The Ekvo daily-operation records as the load reads them, without the
// database: up to four records (each fifteen texts cut at NUL: branch, day,
// line, operation, DATO_2 to DATO_11, DATO_15) read and applied to one day
// row. A text that does not read is refused as a value, never read as
// another; after every record the sales totals are the sums of their parts
// and the same-day totals the copies of theirs; the outflow and overdue nets
// never take their part off twice.
#include <string>

#include "FuzzInput.h"
#include "addons/ekvo/addon_ekvo_processUtilities.Operations.h"
#include "core/KVX.DateTime.h"
#include "process/KVX.ProcessErrors.h"

namespace ekvo = kvx::addons::ekvo;
using A = ekvo::TDayAmount;

namespace {

constexpr size_t kTexts = 15;
constexpr size_t kRecords = 4;
constexpr int kDatos[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15};

void CheckTotals(const ekvo::TDayValues& day) {
  const A sums[][5] = {
      {A::VENTAS_CAPITAL, A::VENTAS_CAPITAL_NORMAL, A::VENTAS_CAPITAL_APARTADO, A::VENTAS_CAPITAL_INTERNET,
       A::VENTAS_CAPITAL_FUNDICION},
      {A::VENTAS_IVA, A::VENTAS_IVA_NORMAL, A::VENTAS_IVA_APARTADO, A::VENTAS_IVA_INTERNET, A::VENTAS_IVA_FUNDICION},
  };
  for (const auto& s : sums)
    if (day[s[0]] != day[s[1]] + day[s[2]] + day[s[3]] + day[s[4]]) zzz::fuzz::Broken();
  if (day[A::VENTAS_INTERES_UN_DIA] != day[A::VENTAS_INTERES_FUNDICION_UN_DIA]) zzz::fuzz::Broken();
  const kvx::Currency gross = day.gross_outflow, part = day[A::EGRESOS_EMPENO_UN_DIA];
  if (!gross.IsZero() && !part.IsZero() && day[A::EGRESOS_EMPENO] != gross - part) zzz::fuzz::Broken();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string_view> texts = zzz::fuzz::Texts(data, size, kTexts * kRecords);
  ekvo::TDayValues day;
  for (size_t r = 0; r < kRecords; ++r) {
    const std::string_view* t = &texts[r * kTexts];
    ekvo::BranchNumber(t[0]);
    std::string key = "20240105";
    try {
      const kvx::TDateTime date = ekvo::OperationDay(t[1]);
      key = kvx::FormatDateTime("yyyymmdd", date);
      if (key.size() != 8) zzz::fuzz::Broken();
    } catch (const kvx::process::EValueConvertError&) {
    }
    if (auto line = ekvo::OperationLine(t[2]); line && ekvo::PawnLine(*line).line != *line) zzz::fuzz::Broken();
    ekvo::TOperationRow row;
    row.operation = t[3];
    for (size_t i = 0; i < std::size(kDatos); ++i) row.dato[kDatos[i]] = t[4 + i];
    ekvo::TDayValues before = day;
    try {
      ekvo::ApplyInterfaceOperation(row, day, key, {});
    } catch (const kvx::process::EValueConvertError&) {
      day = before;  // the load drops a row it could not read
    }
    CheckTotals(day);
  }
  return 0;
}

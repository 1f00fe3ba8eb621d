// The folder intake's recognition rules: which registrations a client file
// name asks for. Pure text rules.
#include <algorithm>

#include "addons/halvorin/addon_halvorin_processFiles.h"
#include "core/KVX.Paths.h"
#include "core/KVX.Text.h"

namespace kvx::addons {

namespace {

// How a rule fills the parameters from the name's year and month texts.
enum class TParameters {
  SheetPeriod,    // "Halvorin", "Hoja1", year+month, name
  YearMonthOne,   // "Halvorin", year, month, "1", name
  MiscName,       // "Halvorin", "Miscelaneos", name
  Name            // "Halvorin", name
};

struct TRule {
  std::string_view marker;  // "" for the balance markers, built from the codes
  bool xlsx;                // ".xlsx" accepted beside ".xls"
  std::string_view processType;
  TParameters parameters;
};

// The client's file kinds, in the order they are tested. The process types
// are the add-on's step codes.
constexpr TRule kRules[] = {
    {"auxiliar", false, "QMR_Aux1", TParameters::SheetPeriod},
    {"cobranza", true, "QMRCollect", TParameters::SheetPeriod},
    {"balfinal", false, "QMR_EndBal", TParameters::YearMonthOne},
    {"balmov", false, "QMR_MovBal", TParameters::YearMonthOne},
    {"virtual", false, "QMR_Vir", TParameters::SheetPeriod},
    {"refcfdimi", true, "QMR_Ref", TParameters::MiscName},
    {"refcfdipa", true, "QMR_Ref", TParameters::MiscName},
    {"refcfdive", true, "QMR_Ref", TParameters::MiscName},
    {"cfdicanemi", false, "QMR_CanQMR", TParameters::Name},
    {"cfdicanven", false, "QMR_CanVen", TParameters::Name},
};

constexpr std::string_view kClient = "Halvorin";

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The registration of `rule` when `marker` stands in the name and the
// period after it reads; a readable period with a month outside 1-12 is a
// refusal.
void Try(const TRule& rule, std::string_view marker, std::string_view name, THalvorinRecognition& out) {
  const size_t at = name.find(marker);
  if (at == std::string_view::npos) return;
  const size_t from = at + marker.size();
  if (name.size() < from + 6) return;
  const std::string_view year = name.substr(from, 4), month = name.substr(from + 4, 2);
  if (!AllDigits(year) || !AllDigits(month)) return;
  const int y = *ParseWholeNumber<int>(year), m = *ParseWholeNumber<int>(month);
  if (y == 0 || m == 0) return;
  if (m > 12) {
    out.refusals.push_back(std::string(name) + ": el mes " + std::string(month) + " no existe");
    return;
  }
  THalvorinFileMatch match;
  match.processType = rule.processType;
  auto& p = match.parameters;
  p[0] = std::string(kClient);
  switch (rule.parameters) {
    case TParameters::SheetPeriod:
      p[1] = "Hoja1";
      p[2] = std::string(year) + std::string(month);
      p[3] = std::string(name);
      break;
    case TParameters::YearMonthOne:
      p[1] = std::string(year);
      p[2] = std::string(month);
      p[3] = "1";
      p[4] = std::string(name);
      break;
    case TParameters::MiscName:
      p[1] = "Miscelaneos";
      p[2] = std::string(name);
      break;
    case TParameters::Name:
      p[1] = std::string(name);
      break;
  }
  out.matches.push_back(std::move(match));
}

}  // namespace

THalvorinRecognition RecognizeHalvorinFile(std::string_view lowerName, std::span<const std::string> balanceCodes) {
  THalvorinRecognition out;
  const std::string ext = ExtractFileExt(lowerName);
  for (const TRule& rule : kRules) {
    if (!(ext == ".xls" || (rule.xlsx && ext == ".xlsx"))) continue;
    if (rule.processType == "QMR_EndBal" || rule.processType == "QMR_MovBal") {
      for (const std::string& code : balanceCodes) {
        if (code.empty()) continue;
        Try(rule, std::string(rule.marker) + LowerAZ(code), lowerName, out);
      }
    } else {
      Try(rule, rule.marker, lowerName, out);
    }
  }
  return out;
}

}  // namespace kvx::addons

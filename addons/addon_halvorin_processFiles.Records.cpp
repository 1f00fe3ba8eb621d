// The Halvorin loads' conversion of a sheet record into the columns it
// fills. Pure text rules.
#include <algorithm>

#include "addons/addon_halvorin_processFiles.h"
#include "base/KVX.SQLLiteral.h"
#include "core/KVX.Currency.h"
#include "core/KVX.NumberText.h"
#include "core/KVX.Text.h"
#include "process/KVX.CellLiteral.h"

namespace kvx::addons {

namespace {

// The kind decides both the literal written and what an unreadable cell does: a Date or Decimal
// leaves its column unset, a Whole becomes 0.
enum class TKind { Text, Date, Decimal, Whole };

// The header must be written here trimmed and in lower case, because it is compared with a sheet
// header already brought to that form.
struct TMapped {
  std::string_view header;
  std::string_view column;
  TKind kind;
};

// The sheet headers of the client's lists and the columns they fill.
constexpr TMapped kIssued[] = {
    {"serie", "Serie", TKind::Text},
    {"folio", "Folio", TKind::Text},
    {"clave del cliente", "ClaveCliente", TKind::Text},
    {"rfc emisor", "RfcEmisor", TKind::Text},
    {"rfc receptor", "RfcReceptor", TKind::Text},
    {"fecha", "FechaHora", TKind::Date},
    {"subtotal", "SubTotal", TKind::Decimal},
    {"descuento", "Descuento", TKind::Decimal},
    {"006totalimpuestosretenidos", "ImpuestosRetenidos", TKind::Decimal},
    {"006totalimpuestostrasladados", "ImpuestosTrasladados", TKind::Decimal},
    {"006total", "Total", TKind::Decimal},
    {"moneda", "Moneda", TKind::Text},
    {"referencia", "Referencia", TKind::Text},
    {"uuid", "UUID", TKind::Text},
};
// The two lists fill partly the same columns from different headers: FechaHora comes from "fecha
// emision" here and from "fecha" above, Total from "total" here and from "006total" above. A sheet
// read with the wrong list therefore loses those columns without an error.
constexpr TMapped kReceived[] = {
    {"serie", "Serie", TKind::Text},
    {"folio", "Folio", TKind::Text},
    {"uuid", "UUID", TKind::Text},
    {"fecha emision", "FechaHora", TKind::Date},
    {"rfc emisor", "RfcEmisor", TKind::Text},
    {"rfc receptor", "RfcReceptor", TKind::Text},
    {"total", "Total", TKind::Decimal},
    {"vendor", "ClaveVendor", TKind::Text},
    {"documentno", "Referencia", TKind::Text},
    {"status", "Status", TKind::Whole},
};

// The literal of a cell of `kind`, or "" to leave the column unset.
std::string Literal(TKind kind, std::string_view text) {
  switch (kind) {
    case TKind::Text:
      return SQLLiteral(text);
    case TKind::Date:
      if (std::optional<TDateTime> day = process::DateCellText(text)) return SQLDateTimeLiteral(*day);
      return "";
    case TKind::Decimal:
      // The form is checked before parsing, so a cell such as "n/a" leaves the amount unset
      // instead of storing a zero.
      if (!IsPlainDecimal(text)) return "";
      if (std::optional<Currency> value = Currency::Parse(text, RoundingMode::HalfEven)) return SQLLiteral(*value);
      return "";
    case TKind::Whole:
      return SQLLiteral(ParseWholeNumber<int64_t>(text).value_or(0));
  }
  return "";
}

}  // namespace

// Walks the columns from left to right and turns each known header's cell into a column name and
// an SQL literal. The result either holds columns or has `refused` set with no columns, so the
// caller must look at `refused` first.
THalvorinRecord RefCfdiRecord(THalvorinRefList list, std::span<const std::string> headers,
                              std::span<const std::string> cells) {
  THalvorinRecord out;
  const std::span<const TMapped> map = list == THalvorinRefList::Issued ? std::span<const TMapped>(kIssued)
                                                                        : std::span<const TMapped>(kReceived);
  // Stops at the shorter of the two spans, so a short record leaves its last columns unset and
  // cells beyond the headers are ignored.
  for (size_t c = 0; c < headers.size() && c < cells.size(); ++c) {
    const std::string header = LowerAZ(TrimControls(headers[c]));
    const auto m = std::find_if(map.begin(), map.end(), [&](const TMapped& x) { return x.header == header; });
    if (m == map.end()) continue;
    const std::string_view text = TrimControls(cells[c]);
    // Utf8Left returns the text unchanged when it fits, so a shorter result means it is too long.
    // The whole record is refused rather than storing a cut text.
    if (m->kind == TKind::Text && Utf8Left(text, kHalvorinTextColumn).size() != text.size()) {
      out.refused = "columna '" + header + "': el texto pasa de " + std::to_string(kHalvorinTextColumn) +
                    " caracteres";
      out.columns.clear();
      return out;
    }
    std::string literal = Literal(m->kind, text);
    // This skip comes before the erase below, so an unreadable repeat does not remove a good
    // value: "total" given as 100 and then 120 yields 120, but 100 and then "n/a" keeps 100.
    if (literal.empty()) continue;
    // A header written twice counts at its last column.
    std::erase_if(out.columns, [&](const auto& col) { return col.first == m->column; });
    out.columns.emplace_back(std::string(m->column), std::move(literal));
  }
  return out;
}

}  // namespace kvx::addons

// The Halvorin loads' conversion of a sheet record into the columns it
// fills. Pure text rules.
#include <algorithm>

#include "addons/halvorin/addon_halvorin_processFiles.h"
#include "base/KVX.SQLLiteral.h"
#include "core/KVX.Currency.h"
#include "core/KVX.NumberText.h"
#include "core/KVX.Text.h"
#include "process/KVX.CellLiteral.h"

namespace kvx::addons {

namespace {

// Turns the cells of a client's sheet row into pairs of staging column and finished SQL literal,
// finding each cell's rule by its header in a fixed table. RefCfdiRecord does this for the issued
// and received lists; AuxiliaryLine does it for the auxiliary and also keeps some plain values for
// its caller. A refused row carries its reason in `refused` and no columns, so `refused` has to be
// looked at before the columns are used. Nothing is kept from one row to the next. The helpers for
// journal lists and folios also serve the CFDI linking.
enum class TKind { Text, Date, Decimal, Whole };

struct TMapped {
  // Written in lower case, since the sheet's header is lowered before the comparison; a capital
  // here would never match.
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
  // Text and Whole set their column whatever the cell holds, while a date or decimal that does not
  // read leaves it out of the statement.
  switch (kind) {
    case TKind::Text:
      return SQLLiteral(text);
    case TKind::Date:
      if (std::optional<TDateTime> day = process::DateCellText(text)) return SQLDateTimeLiteral(*day);
      return "";
    case TKind::Decimal:
      // The plain form is tested before parsing, so a text in any other notation leaves the column
      // unset.
      if (!IsPlainDecimal(text)) return "";
      if (std::optional<Currency> value = Currency::Parse(text, RoundingMode::HalfEven)) return SQLLiteral(*value);
      return "";
    case TKind::Whole:
      // An empty or unreadable number counts as 0.
      return SQLLiteral(ParseWholeNumber<int64_t>(text).value_or(0));
  }
  return "";
}

}  // namespace

THalvorinRecord RefCfdiRecord(THalvorinRefList list, std::span<const std::string> headers,
                              std::span<const std::string> cells) {
  THalvorinRecord out;
  // The two tables differ in length and so in type; both are made spans to give the conditional
  // one common type.
  const std::span<const TMapped> map = list == THalvorinRefList::Issued ? std::span<const TMapped>(kIssued)
                                                                        : std::span<const TMapped>(kReceived);
  // Stops at the shorter of the two, so a cell without a header or a header without a cell is
  // passed over.
  for (size_t c = 0; c < headers.size() && c < cells.size(); ++c) {
    const std::string header = LowerAZ(TrimControls(headers[c]));
    // The whole header has to be equal: in the received list "total" does not answer to
    // "subtotal".
    const auto m = std::find_if(map.begin(), map.end(), [&](const TMapped& x) { return x.header == header; });
    if (m == map.end()) continue;
    const std::string_view text = TrimControls(cells[c]);
    // Cutting to the limit and comparing sizes shows whether anything was lost. The limit counts
    // characters, so accented letters of two bytes count once.
    if (m->kind == TKind::Text && Utf8Left(text, kHalvorinTextColumn).size() != text.size()) {
      out.refused = "columna '" + header + "': el texto pasa de " + std::to_string(kHalvorinTextColumn) +
                    " caracteres";
      // Columns already converted are dropped, so a refused record cannot be stored in part.
      out.columns.clear();
      return out;
    }
    std::string literal = Literal(m->kind, text);
    // This comes before the removal below, so an unreadable repeat does not wipe an earlier value:
    // "total" twice with 10.5 and then n/a keeps 10.5.
    if (literal.empty()) continue;
    // A header written twice counts at its last column.
    std::erase_if(out.columns, [&](const auto& col) { return col.first == m->column; });
    out.columns.emplace_back(std::string(m->column), std::move(literal));
  }
  return out;
}

}  // namespace kvx::addons

namespace kvx::addons {

// Blanks around the item and around each entry do not count, and an empty item is in no list.
bool HalvorinListHasItem(std::string_view list, std::string_view item) {
  const std::string_view wanted = TrimControls(item);
  if (wanted.empty()) return false;
  size_t from = 0;
  // The bound includes the end of the list so that the last piece is examined: "112," gives "112"
  // and then an empty piece at position 4, after which `from` is 5 and the loop ends.
  while (from <= list.size()) {
    size_t end = list.find(',', from);
    if (end == std::string_view::npos) end = list.size();
    if (TrimControls(list.substr(from, end - from)) == wanted) return true;
    from = end + 1;
  }
  return false;
}

namespace {

// Every kind has its case in AuxiliaryLine's switch, which has no default:
// a kind added without one fails to build rather than skip its cells.
enum class TAux { Text, Concept, Date, DateDots, Key, Account, Period, Amount, SecondAmount };

struct TAuxColumn {
  std::string_view header;
  std::string_view column;  // "" for the texts only kept for later
  // In characters; 0 means the length is not checked.
  size_t width;
  TAux kind;
};

// The auxiliary's headers and the staging columns they fill, with their
// widths.
constexpr TAuxColumn kAuxiliary[] = {
    {"type", "Tipo_Poliza", 20, TAux::Text},
    {"documentno", "NumUnidenPol", 50, TAux::Text},
    {"pstng date", "Fecha_Poliza", 0, TAux::DateDots},
    {"text", "Concepto_Poliza", 300, TAux::Concept},
    {"g/l", "NumCta", 100, TAux::Account},
    {"clrng doc.", "xx_clrngdoc", 50, TAux::Text},
    {"clearing", "xx_Clearing", 0, TAux::Date},
    {"amount in local cur.", "", 0, TAux::Amount},
    {"amount in loc.curr.2", "xx_amountLCurr2", 0, TAux::SecondAmount},
    {"lcur2", "xx_LCur2", 10, TAux::Text},
    {"transaction code", "xx_TransactionCode", 50, TAux::Text},
    {"vendor", "xx_vendor", 50, TAux::Text},
    {"reference", "xx_reference", 100, TAux::Text},
    {"customer", "xx_customer", 50, TAux::Text},
    {"year/month", "", 0, TAux::Period},
    {"assignment", "xx_assignment", 100, TAux::Text},
    {"tx", "xx_tax", 20, TAux::Text},
    {"pk", "", 20, TAux::Key},
    {"curr.", "xx_Curr", 10, TAux::Text},
    {"eff.ex.rate", "xx_ExchangeGL", 50, TAux::Text},
};

bool Fits(std::string_view text, size_t width) { return Utf8Left(text, width).size() == text.size(); }

}  // namespace

// These are the two headers kAuxiliary gives a date kind. The comparison is exact, so the header
// must come trimmed and in lower case.
bool HalvorinAuxShownHeader(std::string_view header) { return header == "pstng date" || header == "clearing"; }

THalvorinAuxLine AuxiliaryLine(std::span<const std::string> headers, std::span<const std::string> cells) {
  THalvorinAuxLine out;
  // Replaces an earlier value, so a column stands only once in the result and the last of two
  // equal headers wins.
  auto set = [&](std::string_view column, std::string literal) {
    std::erase_if(out.columns, [&](const auto& c) { return c.first == column; });
    out.columns.emplace_back(std::string(column), std::move(literal));
  };
  // Only the columns are emptied; plain fields read before the refusal keep their values.
  auto refuse = [&](std::string_view header, const std::string& why) {
    out.refused = "columna '" + std::string(header) + "': " + why;
    out.columns.clear();
  };
  for (size_t c = 0; c < headers.size() && c < cells.size(); ++c) {
    const std::string header = LowerAZ(TrimControls(headers[c]));
    const auto* m = std::find_if(std::begin(kAuxiliary), std::end(kAuxiliary),
                                 [&](const TAuxColumn& x) { return x.header == header; });
    if (m == std::end(kAuxiliary)) continue;
    const std::string text(TrimControls(cells[c]));
    // Done before the switch, so it also holds for texts that fill no column, such as "pk" with
    // its 20 characters.
    if (m->width > 0 && !Fits(text, m->width)) {
      refuse(header, "el texto pasa de " + std::to_string(m->width) + " caracteres");
      return out;
    }
    switch (m->kind) {
      case TAux::Text:
        // An empty rate leaves its column unset; the other Text columns are written even when
        // empty.
        if (m->column == "xx_ExchangeGL" && text.empty()) break;
        set(m->column, SQLLiteral(text));
        // The flag tells an empty document number from a sheet that has no such column. The comma
        // puts both assignments under the one condition.
        if (m->column == "NumUnidenPol") out.hasDocument = true, out.document = text;
        if (m->column == "xx_LCur2") out.secondCurrency = text;
        if (m->column == "xx_reference") out.reference = text;
        if (m->column == "xx_vendor") out.vendor = text;
        if (m->column == "xx_Curr") out.currency = text;
        break;
      case TAux::Concept: {
        // One cell fills two columns, and an empty one is stored as "..." in both.
        const std::string literal = SQLLiteral(text.empty() ? std::string("...") : text);
        set("Concepto_Poliza", literal);
        set("Concepto_transaccion", literal);
        break;
      }
      case TAux::Account:
        out.account = text;
        set(m->column, SQLLiteral(text));
        break;
      case TAux::Date:
      case TAux::DateDots: {
        std::string shown = text;
        // Turns 31.12.2024 into 31/12/2024 before it is read; the "clearing" date is read as it
        // stands.
        if (m->kind == TAux::DateDots) std::replace(shown.begin(), shown.end(), '.', '/');
        // A date that does not read is written as NULL, not left out as in the CFDI lists.
        const std::optional<TDateTime> day = process::DateCellText(shown);
        set(m->column, day ? SQLDateLiteral(*day) : std::string("NULL"));
        break;
      }
      case TAux::Amount:
      case TAux::SecondAmount: {
        // An empty cell stays at this 0, but a text that is no amount refuses the whole line
        // instead of being skipped.
        Currency value;
        if (!text.empty()) {
          std::optional<Currency> read;
          if (IsPlainDecimal(text)) read = Currency::Parse(text, RoundingMode::HalfEven);
          if (!read) {
            refuse(header, "'" + Utf8Left(text, 40) + "' no es un importe");
            return out;
          }
          value = *read;
        }
        // The first amount is only handed to the caller and fills no column here; the second is
        // both kept and written.
        if (m->kind == TAux::Amount) {
          out.hasAmount = true;
          out.amount = value;
        } else {
          out.secondAmount = value;
          set(m->column, SQLLiteral(value));
        }
        break;
      }
      case TAux::Key:
        out.key = text;
        break;
      case TAux::Period: {
        out.hasPeriod = true;
        out.year = Utf8Left(text, 4);
        // "2024/03" gives 2024 and 03, skipping the character at position 4 whatever it is.
        // "2024/3" gives 3, padded below to 03, and "2024" alone leaves the month empty.
        out.month = text.size() > 5 ? Utf8Left(std::string_view(text).substr(5), 2) : std::string();
        if (out.month.size() == 1) out.month = "0" + out.month;
        // Four characters of UTF-8 text at most 16 bytes: bytes that are no
        // UTF-8 would make one long "character".
        if (!Fits(out.year, 4) || out.year.size() > 16 || out.month.size() > 2) {
          // Two characters take more than 2 bytes only if one is not ASCII, so such a month is
          // refused here as well.
          refuse(header, "'" + Utf8Left(text, 40) + "' no es un periodo");
          return out;
        }
        set("Anio", SQLLiteral(out.year));
        set("Mes", SQLLiteral(out.month));
        break;
      }
    }
  }
  return out;
}

}  // namespace kvx::addons

namespace kvx::addons {

// Works byte by byte with one bit for each byte value. The cast is needed because a negative char
// would become an index past the set, on which test() throws.
std::string StripNonConforming(std::string_view text, const std::bitset<256>& valid) {
  std::string out;
  for (char c : text)
    if (valid.test(static_cast<unsigned char>(c))) out += c;
  return out;
}

std::string StripNonNumeric(std::string_view text) {
  // Built on the first call and shared by later ones.
  static const std::bitset<256> kDigits = [] {
    std::bitset<256> digits;
    for (char c = '0'; c <= '9'; ++c) digits.set(static_cast<unsigned char>(c));
    return digits;
  }();
  return StripNonConforming(text, kDigits);
}

int64_t CFDI_Folio(std::string_view text) {
  // A text that reads as a number is taken as it is, before any character is removed.
  if (const std::optional<int64_t> whole = ParseWholeNumber<int64_t>(text)) return *whole;
  // Otherwise the digits are joined across whatever stood between them, so "A-123/45" gives 12345.
  // If they still do not read as a number the folio is 0, which callers cannot tell from a real 0.
  return ParseWholeNumber<int64_t>(StripNonNumeric(text)).value_or(0);
}

}  // namespace kvx::addons

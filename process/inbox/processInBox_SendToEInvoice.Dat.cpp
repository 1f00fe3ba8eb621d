// Map: the loaded lines and their three readings; the markers; DatToIni
// (taxes, header sections, concepts, Extras, copied blocks); DatTextToIni.
#include "process/inbox/processInBox_SendToEInvoice.Dat.h"

#include <array>
#include <stdexcept>
#include <vector>

#include "base/KVX.Strings.h"
#include "core/KVX.CodePage.h"
#include "core/KVX.Text.h"

namespace kvx::process::inbox {

namespace {

namespace dat {

// A line asked for that the text does not have: the conversion gives no
// result at all.
struct TMissingLine : std::runtime_error {
  TMissingLine() : std::runtime_error("DAT line beyond the end of the text") {}
};

const char* const kAddressKeys[] = {"Calle",      "NoExterior", "NoInterior", "Colonia", "Localidad",
                                    "Referencia", "Municipio",  "Estado",     "Pais",    "CodigoPostal"};

// The text's lines, split at CR, LF or CR LF (a last line break ends the
// last line, it opens no empty one), each also held as characters.
class TLines {
 public:
  explicit TLines(const std::string& text) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\r' && text[i] != '\n') continue;
      Add(text.substr(start, i - start));
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
    if (start < text.size()) Add(text.substr(start));
  }

  std::size_t Count() const { return lines_.size(); }
  const std::string& Line(long n) const { return lines_.at(Checked(n)); }

  // Characters `first` (from 1) to first + count - 1 of line n, trimmed.
  std::string Chars(long n, std::size_t first, std::size_t count) const {
    const std::u32string& line = chars_.at(Checked(n));
    if (first - 1 >= line.size()) return "";
    return std::string(TrimControls(Utf32ToUtf8(std::u32string_view(line).substr(first - 1, count))));
  }
  std::string Value(long n) const { return Chars(n, 27, 500); }
  std::string Text(long n) const { return Chars(n, 1, 550); }
  std::string LongText(long n) const { return Chars(n, 1, 800); }

  // The first line whose whole text is `marker` but for the case of A-Z; -1
  // when none.
  long Find(std::string_view marker) const {
    for (std::size_t i = 0; i < lines_.size(); ++i)
      if (SameTextAZ(lines_[i], marker)) return long(i);
    return -1;
  }
  // The same, for the blocks that the first line can never open.
  long FindAfterFirst(std::string_view marker) const {
    const long at = Find(marker);
    return at > 0 ? at : -1;
  }

 private:
  void Add(std::string line) {
    chars_.push_back(Utf8ToUtf32(line));
    lines_.push_back(std::move(line));
  }
  std::size_t Checked(long n) const {
    if (n < 0 || std::size_t(n) >= lines_.size()) throw TMissingLine();
    return std::size_t(n);
  }

  std::vector<std::string> lines_;
  std::vector<std::u32string> chars_;
};

// The result's lines: a blank line before every section but the first.
class TOut {
 public:
  void Section(const std::string& name) {
    if (!lines_.empty()) lines_.emplace_back();
    lines_.push_back("[" + name + "]");
  }
  void Key(const std::string& key, const std::string& value) { lines_.push_back(key + "=" + value); }
  void Line(std::string line) { lines_.push_back(std::move(line)); }
  std::string Joined() const {
    std::string out;
    for (const std::string& line : lines_) out += line + "\r\n";
    return out;
  }

 private:
  std::vector<std::string> lines_;
};

// A discount column carries a discount unless it is empty or "0.0".
bool IsDiscount(const std::string& column) { return !column.empty() && column != "0.0"; }

// The receiving companies whose addenda the layout carries, in the order
// they are numbered.
constexpr std::array<const char*, 3> kAddenda = {"AmericanStandard", "HomeDepot", "Lowes"};

std::string DatToIni(const TLines& in, const std::string& fixed_issuer_rfc) {
  const long T = in.Find("Totales");
  const long E = in.Find("ExImpuestos");
  const long R = in.Find("ExRetenciones");
  const long D = in.Find("Detalle");
  const long F = in.Find("XXXFINDETA");
  const long A = in.Find("Addendas");
  if (T < 0 || R < 0 || D < 0 || F < 0) return "";

  // Values relative to "Addendas" read as empty when the text lacks it.
  auto addendas = [&](long offset) { return A < 0 ? std::string() : in.Value(A + offset); };

  const std::string type_code = in.Value(4);
  const std::string issuer_rfc = in.Value(22);
  const bool fixed_issuer = !fixed_issuer_rfc.empty() && issuer_rfc == fixed_issuer_rfc;

  // Transferred IVA; a line after it that does not close the block is a
  // second transferred tax, which this layout cannot carry.
  std::string iva_rate, iva_amount;
  bool double_tax = false;
  if (E >= 0) {
    iva_rate = in.Chars(E + 2, 12, 6);
    iva_amount = in.Chars(E + 2, 23, 16);
    double_tax = std::string(TrimControls(in.Line(E + 3))) != "ExRetenciones";
  }
  struct TRetention {
    std::string amount, tax;
  };
  std::array<TRetention, 2> retentions;
  for (int i = 0; i < 2; ++i) {
    const std::string name = in.Chars(R + 2 + i, 1, 3);
    if (name == "IVA" || name == "ISR") retentions[i] = {in.Chars(R + 2 + i, 22, 16), name};
  }

  TOut out;
  out.Section("Comprobante");
  if (double_tax) {
    out.Key("TimbradoPAC", "False");
    out.Key("Error", "Doble Impuesto");
  } else {
    out.Key("TimbradoPAC", "True");
  }
  out.Key("Version", "3.2");
  out.Key("Serie", in.Value(5));
  out.Key("Folio", in.Value(6));
  out.Key("Fecha", in.Value(9));
  out.Key("NoAprobacion", in.Value(2));
  out.Key("AnoAprobacion", in.Value(3));
  out.Key("FormaDePago", in.Value(12));
  out.Key("CondicionesDePago", in.Value(14));
  out.Key("Subtotal", in.Value(T + 8));
  out.Key("Descuento", in.Value(T + 4));
  out.Key("MotivoDescuento", "");
  out.Key("Total", in.Value(T + 13));
  out.Key("TipoCambio", in.Value(T + 2));
  out.Key("Moneda", in.Value(T + 1));
  out.Key("MetodoDePago", in.Value(13));
  out.Key("TipoDeComprobante", type_code == "61" ? "egreso" : "ingreso");
  out.Key("LugarExpedicion", "México, D.F.");
  out.Key("NumCtaPago", "No Identificado");
  for (const char* key : {"FolioFiscalOrig", "SerieFolioFiscalOrig", "FechaFolioFiscalOrig", "MontoFolioFiscalOrig"})
    out.Key(key, "");

  auto address = [&](long first) {
    for (int i = 0; i < 10; ++i) out.Key(kAddressKeys[i], in.Value(first + i));
  };
  out.Section("Emisor");
  out.Key("Rfc", issuer_rfc);
  out.Key("Nombre", in.Value(23));
  address(31);
  out.Key("RegimenFiscal1", "PERSONA MORAL REGIMEN GENERAL DE LEY");
  out.Section("EmisorExpedidoEn");
  address(43);
  out.Section("Receptor");
  out.Key("Rfc", in.Value(55));
  out.Key("Nombre", in.Value(56));
  address(64);
  out.Section("EntregarEn");
  address(76);

  // Concepts: numbered by their line's place after "Detalle", so a blank
  // line leaves a gap rather than renumbering the ones after it.
  bool some_discount = false;
  for (long n = D + 2; n < F; ++n) {
    if (TrimControls(in.Line(n)).empty()) continue;
    // The five discount columns of this line (the print format looks at
    // every line's).
    const std::string vDescto1 = in.Chars(n, 588, 9), vDescto2 = in.Chars(n, 606, 9), vDescto3 = in.Chars(n, 624, 9),
                      vDescto4 = in.Chars(n, 642, 9), vDescto5 = in.Chars(n, 660, 9);
    for (const std::string* d : {&vDescto1, &vDescto2, &vDescto3, &vDescto4, &vDescto5})
      some_discount = some_discount || IsDiscount(*d);
    out.Section("Concepto" + std::to_string(n - D - 1));
    out.Key("NoIdentificacion", in.Chars(n, 28, 16));
    out.Key("Cantidad", in.Chars(n, 114, 16));
    out.Key("Unidad", in.Chars(n, 165, 16));
    out.Key("Descripcion", in.Chars(n, 53, 60));
    out.Key("ValorUnitario", in.Chars(n, 182, 16));
    out.Key("Importe", in.Chars(n, 333, 16));
    out.Key("AduanaNumero", in.Chars(n, 485, 25));
    out.Key("AduanaFecha", in.Chars(n, 511, 11));
    out.Key("Aduana", in.Chars(n, 424, 60));
    out.Key("ConceptoTexto01", in.Chars(n, 523, 15));
    out.Key("ConceptoTexto02", in.Chars(n, 539, 15));
    out.Key("ConceptoTexto03", vDescto1);
    out.Key("ConceptoTexto04", vDescto2);
    out.Key("ConceptoTexto05", vDescto3);
    out.Key("ConceptoTexto06", vDescto4);
    out.Key("ConceptoTexto07", vDescto5);
  }

  for (int i = 0; i < 2; ++i) {
    out.Section("ImpuestoRetencion" + std::to_string(i + 1));
    out.Key("Importe", retentions[i].amount);
    out.Key("Impuesto", retentions[i].tax);
  }
  out.Section("ImpuestoTraslado1");
  out.Key("Importe", iva_amount);
  out.Key("Impuesto", "IVA");
  out.Key("Tasa", iva_rate);
  for (const char* section : {"ImpuestoTraslado2", "ImpuestoTraslado3"}) {
    out.Section(section);
    out.Key("Importe", "");
    out.Key("Impuesto", "");
    out.Key("Tasa", "");
  }

  out.Section("Extras");
  out.Key("idUnico", in.Value(5) + in.Value(6));
  out.Key("Correo", addendas(31));
  const std::string charge = addendas(10);
  out.Key("formatoCfd", UpperAZ(charge) == "CARGO DE INTERES MORATORIO POR SALDO INSOLUTO" ? "3"
                        : some_discount && fixed_issuer                                    ? "1"
                                                                                           : "2");
  out.Key("ReportFlexCelVersion", "rfxVer6");
  out.Key("ExtrasTexto01", in.Value(28));
  out.Key("ExtrasTexto02", charge);
  out.Key("ExtrasTexto03", addendas(30));
  out.Key("ExtrasTexto04", addendas(29));
  out.Key("ExtrasTexto05", addendas(21));
  out.Key("ExtrasTexto06", addendas(15));
  out.Key("ExtrasTexto07", in.Value(19));
  out.Key("ExtrasTexto08", in.Value(59));
  out.Key("ExtrasTexto09", in.Value(T + 16));
  out.Key("ExtrasTexto10", addendas(32));
  out.Key("ExtrasTexto11", in.Value(T + 11));
  out.Key("ExtrasTexto12", in.Value(T + 26));
  out.Key("ExtrasTexto13", addendas(28));
  out.Key("ExtrasTexto14", addendas(33));
  out.Key("ExtrasTexto17", addendas(22));
  out.Key("ExtrasTexto18", addendas(23));
  out.Key("ExtrasTexto19", addendas(25));
  out.Key("ExtrasTexto20", addendas(26));
  const bool thermal = type_code == "33" && fixed_issuer;
  out.Key("ExtrasTexto21", thermal ? addendas(43) : addendas(36));
  out.Key("ExtrasTexto24", type_code);
  if (thermal) {
    const std::string resistance = DatSubscripts(addendas(34));
    out.Key("ExtrasTexto22", resistance);
    out.Key("ExtrasTexto15", resistance.empty() ? "" : "R= Resistencia Térmica (m<sup>2</sup> • K/W)");
    out.Key("ExtrasTexto16", DatSubscripts(ReplaceAll(addendas(35), "T(", "(")));
  }
  out.Key("ExtrasTexto23", addendas(17));
  out.Key("ExtrasTexto25", addendas(24));

  // The foreign-trade complement's INI lines, up to "Addendas".
  if (const long cce = in.FindAfterFirst("[cce]"); cce >= 0) {
    out.Section("cce");
    for (long n = cce + 1;; ++n) {
      const std::string line = in.LongText(n);  // no "Addendas" after it: no result
      if (line == "Addendas") break;
      out.Line(line);
    }
  }

  std::array<long, kAddenda.size()> opens{};
  out.Section("Addendas");
  int number = 0;
  for (std::size_t i = 0; i < kAddenda.size(); ++i) {
    opens[i] = in.FindAfterFirst("[" + std::string(kAddenda[i]) + "]");
    if (opens[i] >= 0) out.Key("Addenda" + std::to_string(++number), kAddenda[i]);
  }
  for (std::size_t i = 0; i < kAddenda.size(); ++i) {
    if (opens[i] < 0) continue;
    out.Line("");
    const long close = in.FindAfterFirst("[/" + std::string(kAddenda[i]) + "]");
    if (close < opens[i]) continue;  // not closed: nothing copied
    const std::string renamed = "[" + std::string(kAddenda[i]) + "_Concepto";
    for (long n = opens[i]; n <= close; ++n) out.Line(ReplaceAll(in.Text(n), "[Concepto", renamed));
  }
  return out.Joined();
}

}  // namespace dat

}  // namespace

std::string DatSubscripts(const std::string& text) {
  std::string out = text;
  for (;;) {
    const std::size_t open = out.find('(');
    if (open == std::string::npos) break;
    const std::size_t close = out.find(')', open);
    if (close == std::string::npos) break;  // never closed: left as written
    const std::string group = out.substr(open, close - open + 1);
    out = ReplaceAll(out, group, "<sub>" + ReplaceAll(ReplaceAll(group, "(", "["), ")", "]") + "</sub>");
  }
  return ReplaceAll(ReplaceAll(out, "[", "("), "]", ")");
}

std::string DatTextToIni(const std::string& text, const std::string& fixed_issuer_rfc) {
  if (text.size() > kMaxDatBytes) return "";
  std::size_t breaks = 0;  // CR, LF and CR LF each end one line
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
      if (++breaks > kMaxDatLines) return "";
  try {
    const dat::TLines lines(text);
    if (lines.Count() == 0) return "";
    return dat::DatToIni(lines, fixed_issuer_rfc);
  } catch (const std::exception&) {
    return "";  // nothing partial
  }
}

}  // namespace kvx::process::inbox

// Map: the number forms; the sections in their output order (Comprobante,
// Detallista, Emisor, EmisorExpedidoEn, Receptor, EntregarEn, the concepts,
// Impuestos, Extras).
#include "process/inbox/processInBox_SendToEInvoice.Ini32To33.h"

#include <array>
#include <stdexcept>
#include <string_view>

#include "base/KVX.Ini.h"
#include "core/KVX.Currency.h"
#include "core/KVX.Text.h"
#include "process/inbox/processInBox_SendToEInvoice.FillSat.h"

namespace kvx::process::inbox {

namespace {

// Read and written under the same names, in this order, by TWriter::Address for the four address
// blocks Emisor, EmisorExpedidoEn, Receptor and EntregarEn.
constexpr std::array<std::string_view, 10> kAddress = {"Calle",     "NoExterior",  "NoInterior", "Colonia",
                                                       "Localidad", "Referencia",  "Municipio",  "Estado",
                                                       "Pais",      "CodigoPostal"};
constexpr std::array<std::string_view, 11> kDetallista = {
    "NumPedido",    "FechaPedido",  "NumContraRecibo",     "FechaContraRecibo", "GLNcliente",    "NumDepartamento",
    "GLNproveedor", "Numproveedor", "PorcentajeDescuento", "ImporteDescuento",  "ImporteenLetra"};
// Crossed with kSlotParts these make 25 keys per concept, such as ImpuestosTraslado1Base.
constexpr std::array<std::string_view, 5> kConceptSlots = {
    "ImpuestosTraslado1", "ImpuestosTraslado2", "ImpuestosTraslado3", "ImpuestosRetencion1", "ImpuestosRetencion2"};
// The tax code part is "Impuestos" in a concept but "Impuesto" in the [Impuestos] header; GiveTax
// and HeaderTax in FillSat use the same two spellings, so they must stay different.
constexpr std::array<std::string_view, 5> kSlotParts = {"Base", "Impuestos", "TipoFactor", "TasaOCuota", "Importe"};

// The value read as a four-decimal number (halves to even); 0 when it is no
// number.
Currency Number(const std::string& value) {
  // "1.00005" gives 1.0000 and "1.00015" gives 1.0002; an empty or missing key counts as 0.
  return Currency::Parse(value, RoundingMode::HalfEven).value_or(Currency());
}

// Holds the parsed 3.2 text beside the 3.3 text being built. Output is only appended, so the order
// of calls is the order of the result: a key belongs to the last section line written, and writing
// a key twice leaves two lines instead of replacing the first.
class TWriter {
 public:
  explicit TWriter(const std::string& text) { IniSetText(in_, text); }

  // A missing section or key and an empty value look the same to the callers.
  std::string Get(std::string_view section, std::string_view key) const { return in_.ReadString(section, key, ""); }
  void Line(std::string_view line) {
    out_.append(line);
    out_ += "\r\n";
  }
  void Key(std::string_view key, std::string_view value) {
    out_.append(key);
    out_ += '=';
    out_.append(value);
    out_ += "\r\n";
  }
  // The key written with the value of the same name in `section`.
  void Copy(std::string_view section, std::string_view key) { Key(key, Get(section, key)); }
  void CopyAs(std::string_view key, std::string_view section, std::string_view from) { Key(key, Get(section, from)); }
  void Address(std::string_view section) {
    for (std::string_view key : kAddress) Copy(section, key);
  }
  // The absolute amount with two decimals.
  void Amount(std::string_view key, Currency value) { Key(key, value.Abs().ToString(2)); }

  // Moves the text out, hence callable only on an rvalue; the writer has to be finished with by
  // then.
  std::string Text() && { return std::move(out_); }

 private:
  inifiles::TMemIniFile in_;
  std::string out_;
};

// A 3.2 Tasa is a percentage; 3.3 writes the fraction with six decimals.
std::string RateOfPercentage(const std::string& tasa) {
  // Four decimals of a percentage are six of the fraction.
  const std::optional<Currency> percent = Currency::Parse(tasa, RoundingMode::HalfAwayFromZero);
  // The raw value counts ten-thousandths of a percent, which are millionths of the fraction: "16"
  // has raw 160000 and becomes "0.160000", "10.66667" rounds to 10.6667 and becomes "0.106667".
  // Text that is no number becomes "0.000000".
  return ini33::RateText(percent ? percent->Raw() : 0);
}

void Comprobante(TWriter& w) {
  const std::string_view c = "Comprobante";
  w.Line("[Comprobante]");
  w.Key("Version", "3.3");
  for (std::string_view key : {"Serie", "Folio", "Fecha"}) w.Copy(c, key);
  // Fixed whatever the source says; since it is not empty, FillHeaderKeys will not put the
  // entity's default over it.
  w.Key("FormaPago", "99");
  for (std::string_view key : {"noCertificado", "CondicionesDePago"}) w.Copy(c, key);
  w.Amount("SubTotal", Number(w.Get(c, "Subtotal")));
  w.Amount("Descuento", Number(w.Get(c, "Descuento")));
  w.Copy(c, "TipoCambio");
  const std::string moneda = w.Get(c, "Moneda");
  // The trimmed text serves the comparison alone; a currency other than MXP is written just as
  // read.
  w.Key("Moneda", TrimControls(moneda) == "MXP" ? "MXN" : moneda);
  // The phrase holds an accented letter, so it is compared through FoldCase instead of LowerAZ.
  // When neither phrase matches, no MetodoPago line is written and FillHeaderKeys can still supply
  // the default.
  const std::string forma = FoldCase(w.Get(c, "FormaDePago"));
  if (forma == "pago en una sola exhibición") w.Key("MetodoPago", "PUE");
  if (forma == "pago en parcialidades") w.Key("MetodoPago", "PPD");
  // Another type, or an empty one, leaves the key out altogether.
  const std::string tipo = LowerAZ(w.Get(c, "TipoDeComprobante"));
  if (tipo == "ingreso") w.Key("TipoDeComprobante", "I");
  if (tipo == "egreso") w.Key("TipoDeComprobante", "E");
  w.Amount("Total", Number(w.Get(c, "Total")));
  for (std::string_view key : {"LugarExpedicion", "Tipo", "FolioInterno", "Descripcion", "NuestraReferencia",
                               "SuReferencia", "OrdenadoPor", "Confirmacion"})
    w.Copy(c, key);
  // These come from the source's Extras but land in [Comprobante], the section still open here;
  // idUnico is written again by Extras().
  w.Copy("Extras", "Correo");
  w.CopyAs("FormatoCfdi", "Extras", "formatoCfd");
  w.Copy("Extras", "Status");
  w.Copy("Extras", "idUnico");
  w.Line("");
}

void Parties(TWriter& w) {
  // NumPedido decides for the whole section: without it the other Detallista values are not
  // carried over.
  if (!w.Get("Detallista", "NumPedido").empty()) {
    w.Line("[Detallista]");
    for (std::string_view key : kDetallista) w.Copy("Detallista", key);
    w.Line("");
  }
  w.Line("[Emisor]");
  w.CopyAs("RFC", "Emisor", "Rfc");
  w.Copy("Emisor", "Nombre");
  w.Address("Emisor");
  // CFDI 3.2 input supplies no key here; the empty value is what lets FillHeaderKeys write the
  // default, as with UsoCFDI below.
  w.Key("RegimenFiscal", "");
  w.Line("");
  w.Line("[EmisorExpedidoEn]");
  w.Address("EmisorExpedidoEn");
  w.Line("");
  w.Line("[Receptor]");
  w.CopyAs("RFC", "Receptor", "Rfc");
  w.Copy("Receptor", "Nombre");
  for (std::string_view key : {"ResidenciaFiscal", "NumRegIdTrib", "UsoCFDI"}) w.Key(key, "");
  w.Address("Receptor");
  w.Line("");
  w.Line("[EntregarEn]");
  w.Address("EntregarEn");
  w.Line("");
}

void Concepts(TWriter& w, const TFixedIssuer& fixed) {
  // Only the client's own documents carry its customs declarations.
  const bool customs = !fixed.rfc.empty() && w.Get("Emisor", "Rfc") == fixed.rfc;
  // Same end rule as ini33::IsConcept: with Concepto1, Concepto2 and Concepto4 present, the loop
  // stops at 3 and Concepto4 is not read.
  for (int n = 1;; ++n) {
    const std::string c = "Concepto" + std::to_string(n);
    if (w.Get(c, "Cantidad").empty()) break;
    w.Line("");
    w.Line("[" + c + "]");
    // Left empty, like ClaveUnidad below, for FillConceptKeys to fill.
    w.Key("ClaveProdServ", "");
    const std::string id = w.Get(c, "NoIdentificacion");
    w.Key("NoIdentificacion", Utf8Left(id, 100));
    w.Key("Cantidad", Number(w.Get(c, "Cantidad")).Abs().ToString());
    w.Key("ClaveUnidad", "");
    w.Copy(c, "Unidad");
    w.Copy(c, "Descripcion");
    w.Amount("ValorUnitario", Number(w.Get(c, "ValorUnitario")));
    w.Amount("Importe", Number(w.Get(c, "Importe")));
    // FillSatIni33 takes a zero as "no discount of its own", so the concept can receive its share
    // of the header discount.
    w.Key("Descuento", "0.00");
    if (customs) {
      // Spaces are removed first so that the test of the first character sees a digit even after
      // leading blanks. A value starting with '1' is used itself, any other is replaced by the
      // fixed pedimento, and an empty one writes no key.
      std::string aduana;
      for (char ch : w.Get(c, "Aduana"))
        if (!IsAsciiSpace(ch)) aduana += ch;
      if (!aduana.empty())
        w.Key("InformacionAduaneraNumeroPedimento",
              ini33::SpacedPedimento(aduana[0] == '1' ? aduana : fixed.pedimento));
    }
    for (std::string_view key : {"CodigoBarras", "SKUCliente", "CuentaPredial"}) w.Copy(c, key);
    for (std::string_view slot : kConceptSlots)
      for (std::string_view part : kSlotParts) w.Key(std::string(slot) + std::string(part), "");
    for (int k = 1; k <= 3; ++k) w.CopyAs("ConceptoTexto0" + std::to_string(k), c, "CampoTexto" + std::to_string(k));
  }
}

// The [Impuestos] section; answers the reason when a transferred tax with an
// amount has no place in the 3.3 text, "" otherwise.
std::string Taxes(TWriter& w) {
  w.Line("");
  w.Line("[Impuestos]");
  // 3.3 texts of the inbox carry one transferred tax: IVA, or the second
  // one when the first is IEPS.
  const bool ieps_first = LowerAZ(w.Get("ImpuestoTraslado1", "Impuesto")) == "ieps";
  // With IEPS first and IVA second, the IVA is taken and the IEPS is left. A left tax of 0.00 is
  // dropped silently; one of 8.00 ends the conversion with the reason, because dropping it would
  // lose money from the document.
  const std::string taken = ieps_first ? "ImpuestoTraslado2" : "ImpuestoTraslado1";
  const std::string left = ieps_first ? "ImpuestoTraslado1" : "ImpuestoTraslado2";
  if (const Currency lost = Number(w.Get(left, "Importe")); !lost.IsZero())
    return "impuesto trasladado " + w.Get(left, "Impuesto") + " de " + lost.Abs().ToString(2) +
           " sin lugar en CFDI 3.3";
  const std::string name = LowerAZ(w.Get(taken, "Impuesto"));
  // Reached only when both transferred taxes are IEPS, since a first IEPS makes the second one the
  // taken tax.
  if (name == "ieps") w.Key("ImpuestosTraslado1Impuesto", "003");
  if (name == "iva") w.Key("ImpuestosTraslado1Impuesto", "002");
  w.Key("ImpuestosTraslado1TasaOCuota", RateOfPercentage(w.Get(taken, "Tasa")));
  w.Key("ImpuestosTraslado1TipoFactor", "Tasa");
  const Currency transferred = Number(w.Get(taken, "Importe")).Abs();
  w.Amount("ImpuestosTraslado1Importe", transferred);

  Currency retained;
  for (int k = 1; k <= 2; ++k) {
    const std::string in = "ImpuestoRetencion" + std::to_string(k);
    // The output keeps the input's number: if the first retention is 0 and the second is not, only
    // ImpuestosRetencion2 keys are written.
    const std::string out = "ImpuestosRetencion" + std::to_string(k);
    const Currency amount = Number(w.Get(in, "Importe"));
    if (amount.IsZero()) continue;
    const std::string retained_name = LowerAZ(w.Get(in, "Impuesto"));
    if (retained_name == "iva") {
      w.Key(out + "Impuesto", "002");
      if (k == 1) {
        w.Key(out + "TasaOCuota", RateOfPercentage(w.Get(in, "Tasa")));
        w.Key(out + "TipoFactor", "Tasa");
      }
    }
    if (retained_name == "isr") w.Key(out + "Impuesto", "001");
    w.Amount(out + "Importe", amount);
    // Added as absolute amounts, matching what Amount writes: -10 and 5 total 15.00. Sum raises on
    // overflow, which Ini32To33 turns into its error answer.
    retained = ini33::Sum(retained, amount.Abs());
  }
  // With nothing retained or transferred the total is an empty value, not "0.00".
  w.Key("TotalImpuestosRetenidos", retained.IsZero() ? "" : retained.ToString(2));
  w.Key("TotalImpuestosTrasladados", transferred.IsZero() ? "" : transferred.ToString(2));
  return "";
}

void Extras(TWriter& w) {
  w.Line("");
  w.Line("[Extras]");
  w.Copy("Extras", "idUnico");
  for (std::string_view key : {"ExtrasNotas", "Notas"})
    if (const std::string notes = w.Get("Extras", key); !notes.empty()) w.Key("ExtrasNotas", notes);
  for (int k = 1; k <= 50; ++k) {
    const std::string two = (k < 10 ? "0" : "") + std::to_string(k);
    // The first ten change name, CampoTexto1 becoming ExtrasTexto01; from 11 on the name is the
    // same on both sides. All fifty lines are written, empty or not.
    w.CopyAs("ExtrasTexto" + two, "Extras", k <= 10 ? "CampoTexto" + std::to_string(k) : "ExtrasTexto" + two);
  }
}

}  // namespace

namespace ini33 {

// Regroups as 2, 2, 4 and 7 characters with two spaces between: "154830090001234" becomes "15  48
// 3009  0001234". Existing spacing does not matter, and characters past the fifteenth are dropped.
std::string SpacedPedimento(const std::string& aduana) {
  std::string plain;
  for (char ch : aduana)
    if (!IsAsciiSpace(ch)) plain += ch;
  // The bound check keeps substr from raising on a short value; the missing groups come out empty,
  // with their separators kept.
  auto piece = [&](size_t at, size_t n) { return at < plain.size() ? plain.substr(at, n) : std::string(); };
  return piece(0, 2) + "  " + piece(2, 2) + "  " + piece(4, 4) + "  " + piece(8, 7);
}

}  // namespace ini33

// The steps run in output order. Taxes can refuse after the earlier sections are already in the
// writer, but that partial text is discarded and only the error with its reason is returned; an
// exception gives the bare error.
std::string Ini32To33(const std::string& ini32, const TFixedIssuer& fixed) {
  try {
    TWriter w(ini32);
    Comprobante(w);
    Parties(w);
    Concepts(w, fixed);
    if (const std::string reason = Taxes(w); !reason.empty()) return kIni32To33Error + ": " + reason;
    Extras(w);
    return std::move(w).Text();
  } catch (const std::exception&) {
    return kIni32To33Error;
  }
}

}  // namespace kvx::process::inbox

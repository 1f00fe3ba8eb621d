/*
 * Turns the numbered payment sections of an INI store into the payments complement's XML, and
 * reads such an element back into its fields of the original string. PagosFromIni drives the
 * writing: it probes one key of each section to decide whether the run goes on, then hands the
 * section to WritePago, WriteDocto or WriteImpuestos. Missing required values become an error mark
 * in the output rather than stopping the build. CadenaPagos works from the XML alone, walking
 * payments, related documents and taxes in a fixed order.
 */
#include "cfdi/complementos/cfdi.Complementos.Pagos.h"

#include <cstdint>

#include "cfdi/KVX.XMLs.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaCampos.h"
#include "core/KVX.Text.h"

namespace cfdi::complementos {

namespace c33 = cfdi::Standard::cfdv33_DataBinding;
namespace pg = cfdi::complementos::Pagos_DataBinding;

namespace {

using cfdi::sellado::CadenaCampos;
using cfdi::sellado::ChildElements;
using cfdi::sellado::TXMLElementView;

std::string Read(const inifiles::TMemIniFile& ini, const std::string& section, std::string_view key) {
  return ini.ReadString(section, key, "");
}

// A value the schema requires, or that the payment's own data makes
// required: the error mark when it is missing, so the document stops before
// it is sealed (an empty attribute would be sealed and refused afterwards).
std::string Required(const inifiles::TMemIniFile& ini, const std::string& section, std::string_view key) {
  return kvx::ValueOrErrorMark(Read(ini, section, key));
}

void WritePago(const inifiles::TMemIniFile& ini, const std::string& s, const pg::IXMLPagos_Pago& p) {
  std::string fecha = Read(ini, s, "FechaPago");
  // Only the separator changes, not the order of the parts: "2019/03/05T12:00:00" becomes
  // "2019-03-05T12:00:00". An empty date passes through the loop untouched and is marked below.
  for (char& c : fecha)
    if (c == '/') c = '-';
  p->SetFechaPago(kvx::ValueOrErrorMark(fecha));
  p->SetFormaDePagoP(Required(ini, s, "FormaDePagoP"));
  // Kept in a local because the raw value also decides the exchange rate. An empty currency
  // differs from "MXN", so a section lacking both keys gets the error mark in MonedaP and in
  // TipoCambioP.
  const std::string moneda = Read(ini, s, "MonedaP");
  p->SetMonedaP(kvx::ValueOrErrorMark(moneda));
  // A payment in pesos carries no exchange rate; any other currency must
  // state one.
  if (moneda != "MXN") p->SetTipoCambioP(Required(ini, s, "TipoCambioP"));
  p->SetMonto(Required(ini, s, "Monto"));
  // From here to CtaBeneficiario an empty value leaves the attribute out altogether, so a payment
  // without these data carries no empty attributes.
  if (auto v = Read(ini, s, "NumOperacion"); !v.empty()) p->SetNumOperacion(v);
  if (auto v = Read(ini, s, "RfcEmisorCtaOrd"); !v.empty()) p->SetRfcEmisorCtaOrd(v);
  if (auto v = Read(ini, s, "NomBancoOrdExt"); !v.empty()) p->SetNomBancoOrdExt(v);
  if (auto v = Read(ini, s, "CtaOrdenante"); !v.empty()) p->SetCtaOrdenante(v);
  if (auto v = Read(ini, s, "RfcEmisorCtaBen"); !v.empty()) p->SetRfcEmisorCtaBen(v);
  if (auto v = Read(ini, s, "CtaBeneficiario"); !v.empty()) p->SetCtaBeneficiario(v);
  // A bank chain comes whole: its type, certificate, chain and seal together.
  if (auto v = Read(ini, s, "TipoCadPago"); !v.empty()) {
    p->SetTipoCadPago(v);
    p->SetCertPago(Read(ini, s, "CertPago"));
    p->SetCadPago(Read(ini, s, "CadPago"));
    p->SetSelloPago(Read(ini, s, "SelloPago"));
  }
}

void WriteDocto(const inifiles::TMemIniFile& ini, const std::string& s, std::string_view id_documento,
                const pg::IXMLPagos_Pago_DoctoRelacionado& d) {
  std::string id = Read(ini, s, "IdDocumento");
  // The section's own IdDocumento wins; the caller's id fills in only when the key is empty, so
  // several documents without one all get the same id.
  d->SetIdDocumento(id.empty() ? std::string(id_documento) : id);
  if (auto v = Read(ini, s, "Serie"); !v.empty()) d->SetSerie(v);
  if (auto v = Read(ini, s, "Folio"); !v.empty()) d->SetFolio(v);
  d->SetMonedaDR(Required(ini, s, "MonedaDR"));
  if (auto v = Read(ini, s, "TipoCambioDR"); !v.empty()) d->SetTipoCambioDR(v);
  const std::string metodo = Read(ini, s, "MetodoDePagoDR");
  d->SetMetodoDePagoDR(kvx::ValueOrErrorMark(metodo));
  // Three outcomes: no value writes no attribute, "2" is set as the number 2, and text that is no
  // whole number goes in as the error mark through SetAttribute, since the typed setter takes the
  // parsed number.
  if (auto v = Read(ini, s, "NumParcialidad"); !v.empty()) {
    if (auto n = kvx::ParseWholeNumber<int32_t>(v))
      d->SetNumParcialidad(*n);
    else  // never a made-up instalment number on a tax document
      d->SetAttribute("NumParcialidad", kvx::kErrorMark);
  }
  // Balances belong to documents paid in instalments only, and such a
  // document must state both (the amount paid is what lists the document).
  const bool ppd = metodo == "PPD";
  // With any method other than exactly "PPD", balances present in the section are ignored. The two
  // balance calls stand on either side of ImpPagado, matching the field order in CadenaPago.
  if (ppd) d->SetImpSaldoAnt(Required(ini, s, "ImpSaldoAnt"));
  d->SetImpPagado(Read(ini, s, "ImpPagado"));
  if (ppd) d->SetImpSaldoInsoluto(Required(ini, s, "ImpSaldoInsoluto"));
}

void WriteImpuestos(const inifiles::TMemIniFile& ini, const std::string& s, const pg::IXMLPagos_Pago_Impuestos& t) {
  // The caller enters with at least one total filled, so the zero stands in for the other: a
  // section with only TotalImpuestosTrasladados = 160.00 gets "0.00" retained.
  auto total = [&](std::string_view key) {
    std::string v = Read(ini, s, key);
    return v.empty() ? std::string("0.00") : v;
  };
  t->SetTotalImpuestosRetenidos(total("TotalImpuestosRetenidos"));
  t->SetTotalImpuestosTrasladados(total("TotalImpuestosTrasladados"));
  // The slots are fixed and may have gaps, hence continue and not break: with
  // ImpuestosRetencion1Impuesto empty and ImpuestosRetencion2Impuesto filled, the second is still
  // written.
  for (int r = 1; r <= 3; ++r) {
    const std::string k = "ImpuestosRetencion" + std::to_string(r);
    std::string impuesto = Read(ini, s, k + "Impuesto");
    if (impuesto.empty()) continue;
    auto ret = t->Retenciones()->Add();
    ret->SetImpuesto(impuesto);
    ret->SetImporte(Required(ini, s, k + "Importe"));
  }
  for (int n = 1; n <= 3; ++n) {
    const std::string k = "ImpuestosTraslado" + std::to_string(n);
    std::string impuesto = Read(ini, s, k + "Impuesto");
    if (impuesto.empty()) continue;
    auto tr = t->Traslados()->Add();
    tr->SetImpuesto(impuesto);
    // Once a slot names its tax, the factor, rate and amount are all demanded; a missing one shows
    // as the error mark instead of dropping the transfer.
    tr->SetTipoFactor(Required(ini, s, k + "TipoFactor"));
    tr->SetTasaOCuota(Required(ini, s, k + "TasaOCuota"));
    tr->SetImporte(Required(ini, s, k + "Importe"));
  }
}

// The original-string fields, in the transform's order.
void CadenaPago(std::string& cadena, TXMLElementView pago, std::string_view ns) {
  // The list order is the output order, so moving an entry changes the text that gets sealed. The
  // entries marked true are the ones WritePago sets on every payment; the others depend on the
  // data.
  CadenaCampos(cadena, pago,
               {{"FechaPago", true}, {"FormaDePagoP", true}, {"MonedaP", true}, {"TipoCambioP", false},
                {"Monto", true}, {"NumOperacion", false}, {"RfcEmisorCtaOrd", false}, {"NomBancoOrdExt", false},
                {"CtaOrdenante", false}, {"RfcEmisorCtaBen", false}, {"CtaBeneficiario", false},
                {"TipoCadPago", false}, {"CertPago", false}, {"CadPago", false}, {"SelloPago", false}});
  for (TXMLElementView d : ChildElements(pago, ns, kPagosNamespace, "DoctoRelacionado"))
    CadenaCampos(cadena, d,
                 {{"IdDocumento", true}, {"Serie", false}, {"Folio", false}, {"MonedaDR", true},
                  {"TipoCambioDR", false}, {"MetodoDePagoDR", true}, {"NumParcialidad", false},
                  {"ImpSaldoAnt", false}, {"ImpPagado", false}, {"ImpSaldoInsoluto", false}});
  for (TXMLElementView t : ChildElements(pago, ns, kPagosNamespace, "Impuestos")) {
    CadenaCampos(cadena, t, {{"TotalImpuestosRetenidos", false}, {"TotalImpuestosTrasladados", false}});
    // The grouping element adds no field of its own; only its children do. Retentions come before
    // transfers.
    for (TXMLElementView g : ChildElements(t, ns, kPagosNamespace, "Retenciones"))
      for (TXMLElementView r : ChildElements(g, ns, kPagosNamespace, "Retencion"))
        CadenaCampos(cadena, r, {{"Impuesto", true}, {"Importe", true}});
    for (TXMLElementView g : ChildElements(t, ns, kPagosNamespace, "Traslados"))
      for (TXMLElementView tr : ChildElements(g, ns, kPagosNamespace, "Traslado"))
        CadenaCampos(cadena, tr, {{"Impuesto", true}, {"TipoFactor", true}, {"TasaOCuota", true}, {"Importe", true}});
  }
}

}  // namespace

std::string PagosFromIni(inifiles::TMemIniFile& ini, const c33::IXMLComprobante& root, std::string_view id_documento) {
  // Tested before anything touches the root, so a CFDI without payments keeps its schema locations
  // and namespaces as they were.
  if (ini.ReadString("Pagos", "Version", "") != "1.0") return {};
  auto pagos = pg::NewPagos();
  std::string location = root->AttributeText("xsi:schemaLocation");
  root->SetAttribute("xsi:schemaLocation",
                     location + " " + std::string(kPagosNamespace) + " " + std::string(kPagosSchemaLocation));
  root->DeclareNamespace("pago10", kPagosNamespace);
  pagos->SetVersion("1.0");
  // A gap ends the run: with Pagos1 and Pagos3 but no Pagos2, only the first payment is written.
  // Because FormaDePagoP is the probe, a payment lacking it is not marked as an error but closes
  // the list.
  for (int n = 1;; ++n) {
    const std::string s = "Pagos" + std::to_string(n);
    if (Read(ini, s, "FormaDePagoP").empty()) break;
    auto pago = pagos->Add();
    WritePago(ini, s, pago);
    // Ties the inner sections to their payment: the first document of payment 2 is read from
    // PagosDoctoRelacionado2.1. Both inner counters restart at 1 for each payment.
    const std::string item = std::to_string(n) + ".";
    for (int m = 1;; ++m) {
      const std::string d = "PagosDoctoRelacionado" + item + std::to_string(m);
      if (Read(ini, d, "ImpPagado").empty()) break;
      WriteDocto(ini, d, id_documento, pago->DoctoRelacionado()->Add());
    }
    for (int k = 1;; ++k) {
      const std::string t = "PagosImpuestos" + item + std::to_string(k);
      // One total is enough to go on, and a written "0.00" counts as present; only two empty
      // values end the run.
      if (Read(ini, t, "TotalImpuestosRetenidos").empty() && Read(ini, t, "TotalImpuestosTrasladados").empty())
        break;
      WriteImpuestos(ini, t, pago->Impuestos()->Add());
    }
  }
  return pagos->XML();
}

std::string CadenaPagos(const xml::IXMLNode& element) {
  if (!element) return {};
  TXMLElementView root = element->View();
  const std::string_view ns = root.NamespaceURI();
  // Another namespace is not this transform's: the built-in rule (its text).
  if (ns != kPagosNamespace || root.LocalName() != "Pagos") return root.InnerText();
  std::string cadena;
  CadenaCampos(cadena, root, {{"Version", true}});
  for (TXMLElementView pago : ChildElements(root, ns, kPagosNamespace, "Pago")) CadenaPago(cadena, pago, ns);
  return cadena;
}

pg::IXMLPagos PagosFromXml(std::string_view xml_text) {
  return pg::GetPagos(xml::LoadXMLDocument(xml_text));
}

}  // namespace cfdi::complementos

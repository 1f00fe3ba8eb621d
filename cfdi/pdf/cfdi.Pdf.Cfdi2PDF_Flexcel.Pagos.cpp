// The payments page: one master row per payment, its settled documents as
// detail rows (flat, in document order: the rows carry no key of their
// payment) and the whole complement once more as a text block in
// ExtrasComplemento. Values are printed as the XML writes them.
#include <string>

#include "base/KVX.Numbers.h"
#include "cfdi/cfdi.Main.CfdiText.h"
#include "cfdi/complementos/cfdi.Complementos.Pagos.h"
#include "cfdi/pdf/cfdi.Pdf.Cfdi2PDF_Flexcel.FillHelpers.h"
#include "cfdi/pdf/cfdi.Pdf.Cfdi2PDF_Flexcel.h"

namespace cfdi::pdf {

namespace {

using fill::Set;

// Base64 values without a length in the payments schema (the bank's
// certificate and seal) keep whatever length they have.
constexpr int kOpenWidth = 100000;

void DefinePaymentTables(dac::TVirtualTable& master, dac::TVirtualTable& detail) {
  // Widths hold the longest value the payments schema allows; names, order
  // and types are what templates read.
  fill::DefineTextFields(master, {{"Version", 5},
                                  {"FechaPago", 20},
                                  {"FormaDePagoP", 30},
                                  {"MonedaP", 30},
                                  {"TipoCambioP", 25},
                                  {"Monto", 25},
                                  {"Total_en_letra", 700},
                                  {"NumOperacion", 120},
                                  {"RfcEmisorCtaOrd", 20},
                                  {"NomBancoOrdExt", 320},
                                  {"CtaOrdenante", 50},
                                  {"RfcEmisorCtaBen", 20},
                                  {"CtaBeneficiario", 50},
                                  {"TipoCadPago", 5},
                                  {"CertPago", kOpenWidth},
                                  {"CadPago", 8192},
                                  {"SelloPago", kOpenWidth}});
  fill::DefineTextFields(detail, {{"IdDocumento", 40},
                                  {"Serie", 25},
                                  {"Folio", 40},
                                  {"MonedaDR", 5},
                                  {"TipoCambioDR", 25},
                                  {"MetodoDePagoDR", 25},
                                  {"NumParcialidad", 5},
                                  {"ImpSaldoAnt", 25},
                                  {"ImpPagado", 25},
                                  {"ImpSaldoInsoluto", 25}});
}

void Line(std::string& t, const char* label, const std::string& value) { t += label + value + "\r\n"; }

}  // namespace

void TCfdi2Pdf_Flexcel::FillPagos10(const std::string& xml_text) {
  dac::TVirtualTable& master = dm_.datasetPago10_master;
  dac::TVirtualTable& detail = dm_.datasetPago10_detail;
  // The fields are defined once per print; a second payments complement
  // adds its rows to the first one's.
  if (!payments_defined_) {
    DefinePaymentTables(master, detail);
    payments_defined_ = true;
  }
  // Payments are printed from a CFDI 3.3 only.
  if (CfdiVersionOf(XML_Text) != "3.3") return;

  auto pagos = complementos::PagosFromXml(xml_text);
  std::string t = "COMPLEMENTO DE PAGOS\r\n";
  for (int p = 0; p < pagos->Count(); ++p) {
    auto pago = pagos->Pago(p);
    master.Append();
    Set(master, "Version", pagos->Version());
    Set(master, "FechaPago", pago->FechaPago());
    Set(master, "FormaDePagoP", pago->FormaDePagoP());
    Set(master, "MonedaP", pago->MonedaP());
    Set(master, "TipoCambioP", pago->TipoCambioP());
    Set(master, "Monto", pago->Monto());
    Set(master, "Total_en_letra", kvx::AmountToWords(fill::Amount(pago->Monto()), pago->MonedaP()));
    Set(master, "NumOperacion", pago->NumOperacion());
    Set(master, "RfcEmisorCtaOrd", pago->RfcEmisorCtaOrd());
    Set(master, "NomBancoOrdExt", pago->NomBancoOrdExt());
    Set(master, "CtaOrdenante", pago->CtaOrdenante());
    Set(master, "RfcEmisorCtaBen", pago->RfcEmisorCtaBen());
    Set(master, "CtaBeneficiario", pago->CtaBeneficiario());
    Set(master, "TipoCadPago", pago->TipoCadPago());
    Set(master, "CertPago", pago->CertPago());
    Set(master, "CadPago", pago->CadPago());
    Set(master, "SelloPago", pago->SelloPago());
    master.Post();

    Line(t, "FechaPago: ", pago->FechaPago());
    Line(t, "Forma de Pago: ", pago->FormaDePagoP());
    Line(t, "Moneda : ", pago->MonedaP());
    Line(t, "Tipo de Cambio: ", pago->TipoCambioP());
    Line(t, "Monto; ", pago->Monto());
    Line(t, "No. Operación: ", pago->NumOperacion());
    Line(t, "RFC Emisor: ", pago->RfcEmisorCtaOrd());
    Line(t, "Banco Ordenante: ", pago->NomBancoOrdExt());
    Line(t, "Cta. Ordenante: ", pago->CtaOrdenante());
    Line(t, "RFC Beneficiario: ", pago->RfcEmisorCtaBen());
    Line(t, "Cta. Beneficiario: ", pago->CtaBeneficiario());
    Line(t, "Tipo Cadena: ", pago->TipoCadPago());
    Line(t, "Certificado Pago: ", pago->CertPago());
    Line(t, "Cadena Pago: ", pago->CadPago());
    Line(t, "Sello Pago: ", pago->SelloPago());
    t += "\r\nDOCTOS RELACIONADOS\r\n";

    auto docs = pago->DoctoRelacionado();
    for (int d = 0; d < docs->Count(); ++d) {
      auto doc = docs->DoctoRelacionado(d);
      // An absent or malformed instalment number prints as "0" and leaves
      // out its line.
      const std::string parcialidad = fill::WholeOrEmpty([&] { return doc->NumParcialidad(); });
      detail.Append();
      Set(detail, "IdDocumento", doc->IdDocumento());
      Set(detail, "Serie", doc->Serie());
      Set(detail, "Folio", doc->Folio());
      Set(detail, "MonedaDR", doc->MonedaDR());
      Set(detail, "TipoCambioDR", doc->TipoCambioDR());
      Set(detail, "MetodoDePagoDR", doc->MetodoDePagoDR());
      Set(detail, "NumParcialidad", parcialidad.empty() ? "0" : parcialidad);
      Set(detail, "ImpSaldoAnt", doc->ImpSaldoAnt());
      Set(detail, "ImpPagado", doc->ImpPagado());
      Set(detail, "ImpSaldoInsoluto", doc->ImpSaldoInsoluto());
      detail.Post();

      Line(t, "UUID: ", doc->IdDocumento());
      Line(t, "Serie/Folio: ", doc->Serie() + doc->Folio());
      Line(t, "Moneda: ", doc->MonedaDR());
      Line(t, "Tipo de Cambio: ", doc->TipoCambioDR());
      Line(t, "Método de Pago: ", doc->MetodoDePagoDR());
      if (!parcialidad.empty()) Line(t, "No. Parcialidad: ", parcialidad);
      Line(t, "Saldo Anterior: ", doc->ImpSaldoAnt());
      Line(t, "Importe Pagado: ", doc->ImpPagado());
      Line(t, "Saldo Actual: ", doc->ImpSaldoInsoluto());
      t += "\r\n";
    }
  }
  AppendExtrasComplemento(t);
}

}  // namespace cfdi::pdf

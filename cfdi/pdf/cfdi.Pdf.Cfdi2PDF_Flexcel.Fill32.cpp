// The tables filled from the documents that still carry everything in their
// XML: a CFDI 3.0/3.2 (stamped by a TimbreFiscalDigital 1.0) and a CFD
// 2.0/2.2 (sealed by the issuer, with an approval number and year in place
// of a stamp). Both bind to the same binding and print the same way; only
// where the stamp fields come from differs. The INI text gives the internal
// references, the delivery address, the per-line and free texts and the
// report interface to use; no catalogue is looked up.
#include <optional>
#include <string>

#include "base/KVX.Numbers.h"
#include "base/KVX.Strings.h"
#include "cfdi/KVX.XMLs.h"
#include "cfdi/cfdi.Main.Holders.h"
#include "cfdi/pdf/cfdi.Pdf.Cfdi2PDF_Flexcel.FillHelpers.h"
#include "cfdi/pdf/cfdi.Pdf.Cfdi2PDF_Flexcel.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalCFDI22.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalTFD.h"
#include "core/KVX.Currency.h"
#include "core/KVX.Text.h"

namespace cfdi::pdf {

namespace {

using fill::Amount;
using fill::Set;
using fill::SetAmount;
using fill::Two;
using fill::WithBreaks;

// The payment methods of these documents are codes written in their text;
// each code is shown with its name, in this order, wherever it occurs.
constexpr const char* kPaymentMethods[][2] = {
    {"01", "01-Efectivo"},
    {"02", "02-Cheque nominativo"},
    {"03", "03-Transferencia electrónica de fondos"},
    {"04", "04-Tarjeta de Crédito"},
    {"05", "05-Monedero Electrónico"},
    {"06", "06-Dinero Electrónico"},
    {"08", "08-Vales de Despensa"},
    {"28", "28-Tarjeta de Débito"},
    {"29", "29-Tarjeta de Servicios"},
    {"99", "99-Otros"},
};

std::string ExpandPaymentMethods(std::string text) {
  for (const auto& [code, named] : kPaymentMethods) text = kvx::ReplaceAll(text, code, named);
  return text;
}

const char* const kAddress[] = {"calle",      "noExterior", "noInterior", "colonia", "localidad",
                                "referencia", "municipio",  "estado",     "pais",    "codigoPostal"};

template <typename Address>
void SetAddress(dac::TDataSet& c, const std::string& prefix, const Address& a) {
  const std::string values[] = {a->calle(),      a->noExterior(), a->noInterior(), a->colonia(), a->localidad(),
                                a->referencia(), a->municipio(),  a->estado(),     a->pais(),    a->codigoPostal()};
  for (int k = 0; k < 10; ++k) Set(c, prefix + kAddress[k], values[k]);
}

}  // namespace

void TCfdi2Pdf_Flexcel::FillFromCfdi32() {
  TCfdi32 holder;
  holder.LoadFromString(XML_Text);
  FillFromCfdv22_32(holder.Datos(), holder.UUID, false);
}

void TCfdi2Pdf_Flexcel::FillFromCfd22() {
  TCfdi22 holder;
  holder.LoadFromString(XML_Text);
  FillFromCfdv22_32(holder.Datos(), holder.UUID, true);
}

void TCfdi2Pdf_Flexcel::FillFromCfdv22_32(const Standard::cfdv22_32_DataBinding::IXMLComprobante& doc,
                                          const std::string& stamp_uuid, bool issuer_sealed) {
  TdmCfdi2PDF_Flexcel_DM& dm = dm_;
  // Reading an absent attribute through the binding adds it, empty; the
  // document's own original string is taken before anything is read.
  const std::string own_cadena = issuer_sealed ? sellado::CadenaOriginalCFD22(xml::IXMLNode(doc)) : "";
  const std::string ini_text = kvx::JoinCrLf(FIN1Text);
  MemIni.SetText(ini_text);
  auto ini = [this](const std::string& section, const std::string& key) { return MemIni.ReadString(section, key, ""); };

  dac::TVirtualTable& c = dm.datasetComprobante;
  dac::TVirtualTable& lines = dm.datasetConceptos;
  dac::TVirtualTable& customs = dm.datasetInformacionAduanera;
  c.Open();
  lines.Open();
  customs.Open();

  c.Append();
  Set(c, "Version", doc->version());
  Set(c, "Serie", doc->serie());
  Set(c, "folio", doc->folio());
  Set(c, "fecha", doc->fecha());
  Set(c, "sello", doc->sello());
  Set(c, "formaDePago", doc->formaDePago());
  Set(c, "noCertificado", doc->noCertificado());
  Set(c, "certificado", doc->certificado());
  Set(c, "condicionesDePago", doc->condicionesDePago());
  SetAmount(c, "Subtotal", doc->subTotal());
  SetAmount(c, "Descuento", doc->descuento());
  Set(c, "MotivoDescuento", doc->motivoDescuento());
  Set(c, "TipoCambio", doc->TipoCambio());
  Set(c, "Moneda", doc->Moneda());
  SetAmount(c, "Total", doc->total());
  Set(c, "Total_En_Letra", kvx::AmountToWords(Amount(doc->total()), doc->Moneda()));
  Set(c, "TipoDeComprobante", doc->tipoDeComprobante());
  Set(c, "MetodoDePago", ExpandPaymentMethods(doc->metodoDePago()));
  Set(c, "LugarExpedicion", doc->LugarExpedicion());
  Set(c, "NumCtaPago", doc->NumCtaPago());
  Set(c, "FolioFiscalOrig", doc->FolioFiscalOrig());
  Set(c, "SerieFolioFiscalOrig", doc->SerieFolioFiscalOrig());
  Set(c, "FechaFolioFiscalOrig", doc->FechaFolioFiscalOrig());
  Set(c, "MontoFolioFiscalOrig", doc->MontoFolioFiscalOrig());
  auto emisor = doc->Emisor();
  auto receptor = doc->Receptor();
  Set(c, "Emisor_rfc", emisor->rfc());
  Set(c, "Emisor_nombre", emisor->nombre());
  SetAddress(c, "Emisor_DomicilioFiscal_", emisor->DomicilioFiscal());
  SetAddress(c, "Emisor_ExpedidoEn_", emisor->ExpedidoEn());
  // Only the first regime is shown.
  if (emisor->RegimenFiscal()->Count() > 0)
    Set(c, "Emisor_RegimenFiscal", emisor->RegimenFiscal()->RegimenFiscal(0)->Regimen());
  Set(c, "Receptor_rfc", receptor->rfc());
  Set(c, "Receptor_nombre", receptor->nombre());
  SetAddress(c, "Receptor_Domicilio_", receptor->Domicilio());
  auto impuestos = doc->Impuestos();
  SetAmount(c, "totalImpuestosRetenidos", impuestos->totalImpuestosRetenidos());
  SetAmount(c, "totalImpuestosTrasladados", impuestos->totalImpuestosTrasladados());
  for (const char* key : {"Tipo", "FolioInterno", "Descripcion", "NuestraReferencia", "SuReferencia", "OrdenadoPor"})
    Set(c, key, ini("Comprobante", key));
  c.Post();

  // The lines: INI section "Concepto" + (position + 1) belongs to the line at
  // that position; an empty text falls back to the older "CampoTexto" key.
  auto conceptos = doc->Conceptos();
  for (int i = 0; i < conceptos->Count(); ++i) {
    auto line = conceptos->Concepto(i);
    const std::string section = "Concepto" + std::to_string(i + 1);
    lines.Append();
    lines.FieldByName("Item").SetAsInteger(i);
    Set(lines, "Cantidad", line->cantidad());
    Set(lines, "Unidad", line->unidad());
    Set(lines, "noIdentificacion", line->noIdentificacion());
    Set(lines, "descripcion", line->descripcion());
    SetAmount(lines, "valorUnitario", line->valorUnitario());
    SetAmount(lines, "importe", line->importe());
    Set(lines, "CuentaPredial", line->CuentaPredial()->numero());
    for (int k = 1; k <= 10; ++k) {
      const std::string name = "ConceptoTexto" + Two(k);
      Set(lines, name, WithBreaks(ini(section, name)));
      if (lines.FieldByName(name).AsString().empty())
        Set(lines, name, WithBreaks(ini(section, "CampoTexto" + std::to_string(k))));
    }
    lines.Post();
    auto entries = line->InformacionAduanera();
    for (int k = 0; k < entries->Count(); ++k) {
      auto entry = entries->InformacionAduanera(k);
      customs.Append();
      customs.FieldByName("Item").SetAsInteger(i);
      Set(customs, "numero", entry->numero());
      Set(customs, "fecha", entry->fecha());
      Set(customs, "aduana", entry->aduana());
      customs.Post();
    }
  }

  // The document's taxes, withheld first; a tax is summed by its name in any
  // letter case and listed as the document writes it.
  dm.datasetImpuestos.Open();
  fill::TTaxSummary summary(dm.datasetImpuestos, false);
  auto retenciones = impuestos->Retenciones();
  for (int k = 0; k < retenciones->Count(); ++k) {
    auto r = retenciones->Retencion(k);
    summary.AddRetention(r->impuesto(), r->impuesto(), r->importe());
  }
  auto traslados = impuestos->Traslados();
  for (int k = 0; k < traslados->Count(); ++k) {
    auto t = traslados->Traslado(k);
    summary.AddTransfer(t->impuesto(), t->impuesto(), t->tasa(), Amount(t->tasa()).ToString() + "% ", t->importe());
  }
  summary.PostTo(c);
  fill::PostLogo(c, Logo_Stream.Bytes());

  auto complemento = doc->Complemento();
  if (issuer_sealed) {
    // A CFD has no stamp: its own identity, date, approval and seal stand in
    // for it. The approval year is shown as a number ("02011" is 2011; absent
    // or empty, 0); a year that is no whole number shows as written.
    c.Edit();
    Set(c, "TimbreFiscalDigital_UUID", stamp_uuid);
    Set(c, "TimbreFiscalDigital_FechaTimbrado", doc->fecha());
    const std::string year_text(kvx::TrimControls(doc->AttributeText("anoAprobacion")));
    const std::optional<int64_t> year = kvx::ParseWholeNumber<int64_t>(year_text);
    Set(c, "TimbreFiscalDigital_noCertificadoSAT",
        doc->noAprobacion() + " / " +
            (year_text.empty() ? std::string("0") : year ? std::to_string(*year) : year_text));
    Set(c, "TimbreFiscalDigital_selloSAT", doc->sello());
    Set(c, "TimbreFiscalDigital_CadenaOriginalTFD", own_cadena);
    c.Post();
  } else {
    for (int i = 0; i < complemento->ChildCount(); ++i) {
      xml::IXMLNode child = complemento->ChildAt(i);
      if (!child->IsElement() || child->NodeName().find("tfd:TimbreFiscalDigital") == std::string::npos) continue;
      const std::string stamp = child->XML();
      const std::string uuid = kvx::XmlAttrValueOrEmpty("UUID", stamp);
      if (uuid.empty()) continue;
      c.Edit();
      Set(c, "TimbreFiscalDigital_UUID", uuid);
      Set(c, "TimbreFiscalDigital_FechaTimbrado", kvx::XmlAttrValueOrEmpty("FechaTimbrado", stamp));
      Set(c, "TimbreFiscalDigital_noCertificadoSAT", kvx::XmlAttrValueOrEmpty("noCertificadoSAT", stamp));
      Set(c, "TimbreFiscalDigital_selloSAT", kvx::XmlAttrValueOrEmpty("selloSAT", stamp));
      Set(c, "TimbreFiscalDigital_CadenaOriginalTFD", sellado::CadenaTfd10(xml::IXMLNode(doc)));
      BMP_Stream.Clear();
      QrTextCfdi32(emisor->rfc(), receptor->rfc(), doc->total(), stamp_uuid, BMP_Stream);
      c.FieldByName("TimbreFiscalDigital_CodigoDeBarras").SetAsBytes(BMP_Stream.Bytes());
      c.Post();
    }
  }

  // Delivery address and [Extras], with their "**CR**" marks as line breaks.
  MemIni.SetText(ini_text);
  c.Edit();
  for (const char* key : {"Calle", "NoExterior", "NoInterior", "Colonia", "Localidad", "Referencia", "Municipio",
                          "Estado", "Pais", "CodigoPostal"})
    Set(c, std::string("EntregarEn_") + key, WithBreaks(ini("EntregarEn", key)));
  const std::string engine = kvx::UpperAZ(kvx::TrimControls(ini("Extras", "ReportFlexCelVersion")));
  if (engine == "RFXVER6") ReportFlexCelVersion = TReportFlexCelVersion::rfxVer6;
  else if (engine == "RFXVER3") ReportFlexCelVersion = TReportFlexCelVersion::rfxVer3;
  // An empty one of the first ten texts takes the older key of its number.
  auto extras = [&](const std::string& key) { return ini("Extras", key); };
  fill::SetExtras(c, extras);
  for (int k = 1; k <= 10; ++k)
    if (c.FieldByName("ExtrasTexto" + Two(k)).AsString().empty())
      Set(c, "ExtrasTexto" + Two(k), WithBreaks(extras("CampoTexto" + std::to_string(k))));
  c.Post();

  FillComplements(complemento);
}

}  // namespace cfdi::pdf

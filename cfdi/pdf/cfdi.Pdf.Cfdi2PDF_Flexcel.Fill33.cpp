// The tables filled from a CFDI 3.3 and its CFDI INI text. The XML gives the
// voucher, the parties, the lines, their taxes and customs numbers, the
// document's taxes and the stamp; the INI text gives what a CFDI 3.3 no
// longer carries (addresses, catalogue descriptions, internal references and
// the free texts of [Extras]).
#include <string>

#include "base/KVX.Numbers.h"
#include "base/KVX.Strings.h"
#include "cfdi/KVX.XMLs.h"
#include "cfdi/cfdi.Main.Holders.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalTFD.h"
#include "cfdi/pdf/cfdi.Pdf.Cfdi2PDF_Flexcel.h"
#include "cfdi/pdf/cfdi.Pdf.Cfdi2PDF_Flexcel.FillHelpers.h"
#include "core/KVX.Currency.h"
#include "core/KVX.Error.h"
#include "core/KVX.Text.h"

namespace cfdi::pdf {

namespace {

using kvx::Currency;
using kvx::RoundingMode;
using fill::Amount;
using fill::Set;
using fill::SetAmount;
using fill::Two;
using fill::WithBreaks;

// The rate of a transfer as the printed list shows it: a rate ("Tasa") as a
// percentage, a fixed amount ("Cuota") as it stands.
std::string RateText(const std::string& tipo_factor, const std::string& tasa_o_cuota) {
  // "Tasa" carries a fraction and "Cuota" an amount, so the first is multiplied by 100: "0.160000"
  // is 0.16 and shows as 16 followed by "% ". Both forms end in a space because
  // TTaxSummary::AddTransfer puts the amount straight after this text.
  const Currency rate = Amount(tasa_o_cuota);
  if (kvx::SameTextAZ(kvx::TrimControls(tipo_factor), "Cuota")) return rate.ToString() + " ";
  return Currency::Mul(rate, Currency::FromInt(100), RoundingMode::HalfAwayFromZero).ToString() + "% ";
}

// The meal vouchers of a payroll CFDI: the taxed amount of its last
// perception "VALES DE DESPENSA", in ten-thousandths.
Currency MealVouchers(const xml::IXMLNode& complemento) {
  // Keeps its initial value when the complement holds no payroll node or no matching perception,
  // so the caller then subtracts nothing.
  Currency vouchers;
  for (int i = 0; i < complemento->ChildCount(); ++i) {
    xml::IXMLNode child = complemento->ChildAt(i);
    // The payroll node is found by a part of its qualified name, so the prefix and version do not
    // matter; the levels below it are matched by exact local name.
    if (!child->IsElement() || child->NodeName().find("Nomina") == std::string::npos) continue;
    for (int j = 0; j < child->ChildCount(); ++j) {
      xml::IXMLNode group = child->ChildAt(j);
      if (!group->IsElement() || group->LocalName() != "Percepciones") continue;
      for (int k = 0; k < group->ChildCount(); ++k) {
        xml::IXMLNode p = group->ChildAt(k);
        if (!p->IsElement() || p->LocalName() != "Percepcion") continue;
        // The concept must match exactly, capitals included. A match replaces the amount instead
        // of adding to it: with 300 and then 200, the result is 200.
        if (p->AttributeValue("Concepto").value_or("") == "VALES DE DESPENSA")
          vouchers = Amount(p->AttributeValue("ImporteGravado").value_or(""));
      }
    }
  }
  return vouchers;
}

}  // namespace

// Fills the tables in a fixed sequence: the voucher row, the lines with their customs numbers, the
// taxes, the logo, the stamp, then the INI addresses and texts. The voucher row is appended once
// and reopened with Edit by the later steps, so they all depend on it having been posted first.
void TCfdi2Pdf_Flexcel::FillFromCfdi33() {
  TdmCfdi2PDF_Flexcel_DM& dm = dm_;
  TCfdi33 holder;
  holder.LoadFromString(XML_Text);
  auto doc = holder.Datos();
  const std::string ini_text = kvx::JoinCrLf(FIN1Text);
  // The ini and li lookups below read from this loaded text; a missing section or key gives an
  // empty string.
  MemIni.SetText(ini_text);
  auto ini = [this](const char* section, const std::string& key) { return MemIni.ReadString(section, key, ""); };

  dac::TVirtualTable& c = dm.datasetComprobante;
  dac::TVirtualTable& lines = dm.datasetConceptos;
  dac::TVirtualTable& customs = dm.datasetInformacionAduanera;
  c.Open();
  lines.Open();
  customs.Open();

  // The document, from the XML, with the catalogue descriptions of the INI.
  // The codes the templates print by their description ("601-General de Ley
  // Personas Morales", or the code alone where the catalogue has no row)
  // print as the code alone where the INI text gives no description (a
  // document printed without one, such as a received CFDI).
  const auto described = [&](const char* section, const char* key, const std::string& code) {
    // The fallback serves payment form, tax regime and CFDI use. With code "601" and no
    // description in the INI text, the result is "601".
    const std::string description = ini(section, key);
    return description.empty() ? code : description;
  };
  c.Append();
  Set(c, "Version", doc->Version());
  Set(c, "Serie", doc->Serie());
  Set(c, "folio", doc->Folio());
  Set(c, "fecha", doc->Fecha());
  Set(c, "sello", doc->Sello());
  Set(c, "formaDePago", doc->FormaPago());
  Set(c, "formaDePagoDescripcion", described("Comprobante", "formaPagoDescripcion", doc->FormaPago()));
  Set(c, "noCertificado", doc->NoCertificado());
  Set(c, "certificado", doc->Certificado());
  Set(c, "condicionesDePago", doc->CondicionesDePago());
  SetAmount(c, "Subtotal", doc->SubTotal());
  SetAmount(c, "Descuento", doc->Descuento());
  // A CFDI 3.3 has no discount reason, so the column shared with the older documents is left
  // blank.
  Set(c, "MotivoDescuento", "");
  Set(c, "TipoCambio", doc->TipoCambio());
  Set(c, "Moneda", doc->Moneda());
  SetAmount(c, "Total", doc->Total());
  {
    // Payroll prints its total less the meal vouchers, which are paid apart.
    Currency words = Amount(doc->Total());
    // Only the amount in words is reduced; the Total column keeps the document's figure. A payroll
    // of 10,000 with 500 in vouchers stores 10,000 in Total and spells out 9,500.
    if (kvx::UpperAZ(doc->TipoDeComprobante()) == "N") words = words - MealVouchers(doc->Complemento());
    Set(c, "Total_En_Letra", kvx::AmountToWords(words, doc->Moneda()));
  }
  Set(c, "TipoDeComprobante", doc->TipoDeComprobante());
  // Read without the fallback to the code: with no description in the INI text this column stays
  // empty, and so does the one for the payment method.
  Set(c, "TipoDeComprobanteDescripcion", ini("Comprobante", "TipoDeComprobanteDescripcion"));
  Set(c, "MetodoDePago", doc->MetodoPago());
  Set(c, "MetodoDePagoDescripcion", ini("Comprobante", "MetodopagoDescripcion"));
  Set(c, "LugarExpedicion", doc->LugarExpedicion());
  Set(c, "Confirmacion", doc->Confirmacion());

  auto related = doc->CfdiRelacionados();
  Set(c, "TipoRelacion", related->TipoRelacion());
  Set(c, "TipoRelacionDescripcion", ini("Cfdirelacionados", "TipoRelacionDescripcion"));
  std::string uuids;
  // The separator follows every UUID, the last one included: two related documents give "A| B| ",
  // and none gives an empty text.
  for (int i = 0; i < related->Count(); ++i) uuids += related->CfdiRelacionado(i)->UUID() + "| ";
  Set(c, "CfdiRelacionados", uuids);

  auto emisor = doc->Emisor();
  Set(c, "Emisor_rfc", emisor->Rfc());
  Set(c, "Emisor_nombre", emisor->Nombre());
  Set(c, "Emisor_RegimenFiscal", emisor->RegimenFiscal());
  Set(c, "Emisor_RegimenFiscalDescripcion", described("Emisor", "RegimenfiscalDescripcion", emisor->RegimenFiscal()));
  auto receptor = doc->Receptor();
  Set(c, "Receptor_rfc", receptor->Rfc());
  Set(c, "Receptor_nombre", receptor->Nombre());
  Set(c, "Receptor_ResidenciaFiscal", receptor->ResidenciaFiscal());
  Set(c, "Receptor_NumRegIdTrib", receptor->NumRegIdTrib());
  Set(c, "Receptor_UsoCFDI", receptor->UsoCFDI());
  Set(c, "Receptor_UsoCFDIDescripcion", described("Receptor", "UsocfdiDescripcion", receptor->UsoCFDI()));
  for (const char* key : {"Tipo", "FolioInterno", "Descripcion", "NuestraReferencia", "SuReferencia", "OrdenadoPor"})
    Set(c, key, ini("Comprobante", key));
  // Posted before the tax totals are known to this row; they are added through a later Edit, after
  // the lines.
  c.Post();

  // The lines: INI section "Concepto" + (position + 1) belongs to the line at
  // that position.
  auto conceptos = doc->Conceptos();
  for (int i = 0; i < conceptos->Count(); ++i) {
    auto line = conceptos->Concepto(i);
    // INI sections count from 1 while Item counts from 0: the first line reads "Concepto1" and is
    // stored with Item 0.
    const std::string section = "Concepto" + std::to_string(i + 1);
    auto li = [&](const std::string& key) { return MemIni.ReadString(section, key, ""); };
    lines.Append();
    Set(lines, "ClaveProdServInterna", li("ClaveProdServInterna"));
    Set(lines, "ClaveProdServ", line->ClaveProdServ());
    Set(lines, "ClaveProdServDescripcion", li("ClaveProdServDescripcion"));
    Set(lines, "ClaveUnidad", line->ClaveUnidad());
    Set(lines, "ClaveUnidadDescripcion", li("ClaveUnidadDescripcion"));
    Set(lines, "Descuento", line->Descuento());
    // Item is the link between a line and its customs rows, which are stored with the same number
    // below.
    lines.FieldByName("Item").SetAsInteger(i);
    Set(lines, "Cantidad", line->Cantidad());
    Set(lines, "Unidad", line->Unidad());
    Set(lines, "noIdentificacion", line->NoIdentificacion());
    Set(lines, "descripcion", line->Descripcion());
    // The INI description goes into its own column, beside the one taken from the XML, so neither
    // replaces the other.
    Set(lines, "DescripcionIni", WithBreaks(li("Descripcion")));
    Set(lines, "ConceptoNotas", WithBreaks(li("ConceptoNotas")));
    SetAmount(lines, "valorUnitario", line->ValorUnitario());
    SetAmount(lines, "importe", line->Importe());
    Set(lines, "CuentaPredial", line->CuentaPredial()->Numero());
    for (int k = 1; k <= 10; ++k) {
      const std::string name = "ConceptoTexto" + Two(k);
      Set(lines, name, WithBreaks(li(name)));
    }
    auto taxes = line->Impuestos();
    // Writes one tax of the current line into the group of columns that share a prefix. The prefix
    // also forms the INI key of the description, so "ImpuestosTraslado1" reads
    // "ImpuestosTraslado1ImpuestosDescripcion" from the line's section. It must run while the line
    // is still being appended, before its Post.
    auto slot = [&](const std::string& prefix, const std::string& base, const std::string& impuesto,
                    const std::string& factor, const std::string& rate, const std::string& importe) {
      SetAmount(lines, prefix + "Base", base);
      Set(lines, prefix + "Impuestos", impuesto);
      Set(lines, prefix + "ImpuestosDescripcion", li(prefix + "ImpuestosDescripcion"));
      Set(lines, prefix + "TipoFactor", factor);
      SetAmount(lines, prefix + "TasaOCuota", rate);
      SetAmount(lines, prefix + "Importe", importe);
    };
    auto transfers = taxes->Traslados();
    // Column groups are numbered from 1 in document order: the first transfer fills
    // "ImpuestosTraslado1Base" and its companions, the second "ImpuestosTraslado2Base". Withheld
    // taxes are numbered separately in the same way.
    for (int k = 0; k < transfers->Count(); ++k) {
      auto t = transfers->Traslado(k);
      slot("ImpuestosTraslado" + std::to_string(k + 1), t->Base(), t->Impuesto(), t->TipoFactor(), t->TasaOCuota(),
           t->Importe());
    }
    auto withheld = taxes->Retenciones();
    for (int k = 0; k < withheld->Count(); ++k) {
      auto r = withheld->Retencion(k);
      slot("ImpuestosRetencion" + std::to_string(k + 1), r->Base(), r->Impuesto(), r->TipoFactor(), r->TasaOCuota(),
           r->Importe());
    }
    lines.Post();

    auto numbers = line->InformacionAduanera();
    // Declared outside the loop so that it still holds the last customs number afterwards. Two
    // numbers give two customs rows, and the line itself shows the second; with none, the line's
    // Pedimento is empty.
    std::string pedimento;
    for (int k = 0; k < numbers->Count(); ++k) {
      pedimento = numbers->InformacionAduanera(k)->NumeroPedimento();
      customs.Append();
      customs.FieldByName("Item").SetAsInteger(i);
      Set(customs, "numero", pedimento);
      customs.Post();
    }
    // The line was posted before its customs rows were added, so it has to be reopened to receive
    // the number.
    lines.Edit();
    Set(lines, "Pedimento", pedimento);
    lines.Post();
  }

  auto impuestos = doc->Impuestos();
  c.Edit();
  SetAmount(c, "totalImpuestosRetenidos", impuestos->TotalImpuestosRetenidos());
  SetAmount(c, "totalImpuestosTrasladados", impuestos->TotalImpuestosTrasladados());
  c.Post();

  // The document's taxes: withheld first, then transferred; each row's tax
  // (by name or by code) chooses the sum it adds to.
  dm.datasetImpuestos.Open();
  // The true flag lets a tax given as a code, such as "002", count towards the same sum as its
  // name; the filling of the older documents passes false.
  fill::TTaxSummary summary(dm.datasetImpuestos, true);
  auto retenciones = impuestos->Retenciones();
  for (int k = 0; k < retenciones->Count(); ++k) {
    auto r = retenciones->Retencion(k);
    // The description is worked out for the codes 001 and 002. Another withheld tax gets an empty
    // description but still has its row and its place in the printed list.
    const std::string code = kvx::UpperAZ(r->Impuesto());
    summary.AddRetention(r->Impuesto(), code == "002" ? "002-IVA" : code == "001" ? "001-ISR" : "", r->Importe());
  }
  auto traslados = impuestos->Traslados();
  for (int k = 0; k < traslados->Count(); ++k) {
    auto t = traslados->Traslado(k);
    const std::string code = kvx::UpperAZ(t->Impuesto());
    // Transfers recognise 002 and 003 instead. The raw rate goes to the table's numeric column,
    // and RateText supplies the form used in the printed list.
    summary.AddTransfer(t->Impuesto(), code == "002" ? "002-IVA" : code == "003" ? "003-IEPS" : "", t->TasaOCuota(),
                        RateText(t->TipoFactor(), t->TasaOCuota()), t->Importe());
  }
  // Must follow both loops, because it writes the sums and lists gathered up to this moment.
  summary.PostTo(c);
  fill::PostLogo(c, Logo_Stream.Bytes());

  auto complemento = doc->Complemento();
  for (int i = 0; i < complemento->ChildCount(); ++i) {
    xml::IXMLNode child = complemento->ChildAt(i);
    // Other complements are passed over, and so is a stamp without a UUID, which leaves the stamp
    // columns unset. If several stamps qualify, each overwrites the previous one and the last
    // remains.
    if (!child->IsElement() || child->NodeName().find("tfd:TimbreFiscalDigital") == std::string::npos) continue;
    const std::string stamp = child->XML();
    const std::string uuid = kvx::XmlAttrValueOrEmpty("UUID", stamp);
    if (uuid.empty()) continue;
    c.Edit();
    Set(c, "TimbreFiscalDigital_UUID", uuid);
    Set(c, "TimbreFiscalDigital_FechaTimbrado", kvx::XmlAttrValueOrEmpty("FechaTimbrado", stamp));
    // Attribute names are capitalised as in the 1.1 stamp; the 1.0 stamp writes "noCertificadoSAT"
    // and "selloSAT", so the two readings cannot be swapped.
    Set(c, "TimbreFiscalDigital_noCertificadoSAT", kvx::XmlAttrValueOrEmpty("NoCertificadoSAT", stamp));
    Set(c, "TimbreFiscalDigital_selloSAT", kvx::XmlAttrValueOrEmpty("SelloSAT", stamp));
    Set(c, "TimbreFiscalDigital_RfcProvCertif", kvx::XmlAttrValueOrEmpty("RfcProvCertif", stamp));
    Set(c, "TimbreFiscalDigital_CadenaOriginalTFD", sellado::CadenaTfd11(xml::IXMLNode(doc)));
    // The stream is a member reused between images, so it is emptied before the QR code is written
    // and its bytes are copied into the row.
    BMP_Stream.Clear();
    QrTextCfdi33(emisor->Rfc(), receptor->Rfc(), doc->Total(), holder.UUID, doc->Sello(), BMP_Stream);
    c.FieldByName("TimbreFiscalDigital_CodigoDeBarras").SetAsBytes(BMP_Stream.Bytes());
    c.Post();
  }

  // Addresses as the INI text gives them; delivery and [Extras] texts with
  // their "**CR**" marks as line breaks.
  MemIni.SetText(ini_text);
  c.Edit();
  // The two lists are parallel: position k names the same address part as a column suffix and as
  // an INI key. A change of order or length in one must be made in the other and in the loop's
  // limit of 10.
  static const char* const kAddress[] = {"calle",      "noExterior", "noInterior", "colonia", "localidad",
                                         "referencia", "municipio",  "estado",     "pais",    "codigoPostal"};
  static const char* const kKeys[] = {"Calle",      "NoExterior", "NoInterior", "Colonia", "Localidad",
                                      "Referencia", "Municipio",  "Estado",     "Pais",    "CodigoPostal"};
  for (int k = 0; k < 10; ++k) {
    Set(c, std::string("Emisor_DomicilioFiscal_") + kAddress[k], ini("Emisor", kKeys[k]));
    // The place of issue has its own INI section, while the fiscal addresses come from the
    // sections of the issuer and the receiver.
    Set(c, std::string("Emisor_ExpedidoEn_") + kAddress[k], ini("EmisorExpedidoEn", kKeys[k]));
    Set(c, std::string("Receptor_Domicilio_") + kAddress[k], ini("Receptor", kKeys[k]));
  }
  for (const char* key : {"Nombre", "Contacto", "Correo", "Telefono", "Notas", "Calle", "NoExterior", "NoInterior",
                          "Colonia", "Localidad", "Referencia", "Municipio", "Estado", "Pais", "CodigoPostal"})
    Set(c, std::string("EntregarEn_") + key, WithBreaks(ini("EntregarEn", key)));
  // A CFDI 3.3 always prints with the newer report interface.
  ReportFlexCelVersion = TReportFlexCelVersion::rfxVer6;
  // SetExtras receives the lookup as a function, so it needs no knowledge of the INI object or the
  // section name.
  fill::SetExtras(c, [&](const std::string& key) { return ini("Extras", key); });
  c.Post();

  // Runs last, once the voucher row is posted with its stamp, addresses and texts.
  FillComplements(complemento);
}

}  // namespace cfdi::pdf

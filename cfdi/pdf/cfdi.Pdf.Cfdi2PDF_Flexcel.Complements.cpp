// The complements of a printed CFDI and its validation page. The
// dispatcher hands each child of the document's Complemento to the page of
// its kind; the INE, foreign-trade and legends pages read the complement's
// text as it stands (values are printed as written, entity references
// included), the goods of foreign trade and the Carta Porte page read it
// through their bindings.
#include <string>

#include "cfdi/KVX.XMLs.h"
#include "cfdi/bindings/cfdi.Valida_DataBinding.h"
#include "cfdi/bindings/cfdi.complementos.CCE11_DataBinding.h"
#include "cfdi/cfdi.Main.CfdiText.h"
#include "cfdi/pdf/cfdi.Pdf.Cfdi2PDF_Flexcel.FillHelpers.h"
#include "cfdi/pdf/cfdi.Pdf.Cfdi2PDF_Flexcel.h"
#include "core/KVX.Error.h"

namespace cfdi::pdf {

namespace {

using fill::Set;
using kvx::XmlAttrValueOrEmpty;
using kvx::XmlTextBetween;

constexpr const char* kBreak = "\r\n";

// The start tag of the first element that `open` begins in `text` (its
// attributes), up to its ">".
std::string StartTag(std::string_view text, size_t at) {
  const size_t end = text.find('>', at);
  return std::string(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
}

// "<label><value>" when the value is not empty.
void AppendIf(std::string& t, const std::string& label, const std::string& value, const char* after = "") {
  if (value.empty()) return;
  t += label + value + after;
}

void AppendRecord(dac::TDataSet& table, const std::string& text) {
  table.Append();
  Set(table, "Complemento", text);
  table.Post();
}

}  // namespace

void TCfdi2Pdf_Flexcel::FillComplements(const xml::IXMLNode& complemento) {
  // The stamp is printed with the document; complements without a page of
  // their own (local taxes, for one) are not printed. A child may pass more
  // than one test: each page it passes takes it.
  for (int i = 0; i < complemento->ChildCount(); ++i) {
    xml::IXMLNode child = complemento->ChildAt(i);
    if (!child->IsElement()) continue;
    const std::string name = child->NodeName();
    const std::string text = fill::XmlInScope(child);
    if (name.find("INE") != std::string::npos) FillIne(text);
    if (name.find("Nomina") != std::string::npos) {
      std::string v = text;
      if (text.find("<nomina:Nomina") != std::string::npos)
        v = XmlTextBetween("<nomina:Nomina", "</nomina:Nomina>", text);
      if (v.find("<nomina12:Nomina") != std::string::npos)
        v = XmlTextBetween("<nomina12:Nomina", "</nomina12:Nomina>", text);
      const std::string version = XmlAttrValueOrEmpty("Version", v);
      if (version == "1.1")
        FillNomina11(text);
      else if (version == "1.2") {
        if (CfdiVersionOf(XML_Text) == "3.2")
          FillNomina12Cfdi32(text);
        else
          FillNomina12Cfdi33(text);
      }
    }
    if (name.find("pago10:Pagos") != std::string::npos) FillPagos10(text);
    if (name.find("cce11:ComercioExterior") != std::string::npos) FillComercioExterior11(text);
    if (name.find("leyendasFisc:LeyendasFiscales") != std::string::npos) FillLeyendasFiscales(text);
    // Not printed by this system yet: the document fails rather than print
    // without the page.
    if (name.find("cartaporte20:CartaPorte") != std::string::npos)
      throw kvx::EKVXError("página del complemento " + name + " no disponible");
  }
}

void TCfdi2Pdf_Flexcel::AppendExtrasComplemento(const std::string& text) {
  dac::TDataSet& c = dm_.datasetComprobante;
  const std::string before = c.FieldByName("ExtrasComplemento").AsString();
  c.Edit();
  Set(c, "ExtrasComplemento", before.empty() ? text : before + kBreak + text);
  c.Post();
}

void TCfdi2Pdf_Flexcel::FillIne(const std::string& xml_text) {
  std::string ine = XmlTextBetween("<ine:INE", "</ine:INE>", xml_text);
  if (ine.empty()) ine = XmlTextBetween("<ine:INE", "/>", xml_text);
  const std::string root = StartTag(ine, 0);
  std::string t;
  AppendIf(t, "Tipo proceso: ", XmlAttrValueOrEmpty("TipoProceso", root));
  AppendIf(t, " Tipo Comité: ", XmlAttrValueOrEmpty("TipoComite", root));
  // Every entity, and every accounting entry of each, on the one line.
  static constexpr std::string_view kEntidad = "<ine:Entidad";
  static constexpr std::string_view kContabilidad = "<ine:Contabilidad";
  for (size_t at = ine.find(kEntidad); at != std::string::npos;) {
    const std::string tag = StartTag(ine, at + kEntidad.size());
    AppendIf(t, " Clave Entidad: ", XmlAttrValueOrEmpty("ClaveEntidad", tag));
    AppendIf(t, " Ambito: ", XmlAttrValueOrEmpty("Ambito", tag));
    const size_t next = ine.find(kEntidad, at + kEntidad.size());
    const std::string body = ine.substr(at, next == std::string::npos ? std::string::npos : next - at);
    for (size_t c = body.find(kContabilidad); c != std::string::npos; c = body.find(kContabilidad, c + 1))
      AppendIf(t, " Id Contabilidad: ", XmlAttrValueOrEmpty("IdContabilidad", StartTag(body, c + kContabilidad.size())));
    at = next;
  }
  AppendExtrasComplemento(t);
}

void TCfdi2Pdf_Flexcel::FillComercioExterior11(const std::string& xml_text) {
  dac::TDataSet& blocks = dm_.datasetComplemento;
  const std::string g = XmlTextBetween("<cce11:ComercioExterior", "</cce11:ComercioExterior>", xml_text);
  const std::string root = StartTag(g, 0);
  std::string t;
  AppendIf(t, "Tipo operación: ", XmlAttrValueOrEmpty("TipoOperacion", root));
  AppendIf(t, " Clave de Pedimento: ", XmlAttrValueOrEmpty("ClaveDePedimento", root));
  AppendIf(t, std::string(kBreak) + " Certificado Origen: ", XmlAttrValueOrEmpty("CertificadoOrigen", root));
  AppendIf(t, " Incoterm: ", XmlAttrValueOrEmpty("Incoterm", root));
  AppendIf(t, std::string(kBreak) + " Subdivision: ", XmlAttrValueOrEmpty("Subdivision", root));
  AppendIf(t, " Tipo Cambio USD: ", XmlAttrValueOrEmpty("TipoCambioUSD", root));
  AppendIf(t, " Total USD: ", XmlAttrValueOrEmpty("TotalUSD", root), kBreak);
  auto address = [&t](const std::string& a, bool receiver) {
    AppendIf(t, " Calle: ", XmlAttrValueOrEmpty("Calle", a));
    AppendIf(t, " ", XmlAttrValueOrEmpty("NumeroExterior", a));
    AppendIf(t, " ", XmlAttrValueOrEmpty("NumeroInterior", a), kBreak);
    AppendIf(t, " Colonia:", XmlAttrValueOrEmpty("Colonia", a));
    AppendIf(t, " Localidad:", XmlAttrValueOrEmpty("Localidad", a));
    AppendIf(t, " Municipio:", XmlAttrValueOrEmpty("Municipio", a), kBreak);
    AppendIf(t, " Estado:", XmlAttrValueOrEmpty("Estado", a));
    AppendIf(t, " País:", XmlAttrValueOrEmpty("Pais", a));
    AppendIf(t, " C.P.:", XmlAttrValueOrEmpty("CodigoPostal", a), receiver ? kBreak : "");
  };
  t += std::string("EMISOR") + kBreak;
  address(XmlTextBetween("<cce11:Domicilio", "/>", XmlTextBetween("<cce11:Emisor", "</cce11:Emisor>", g)), false);
  t += std::string(kBreak) + "RECEPTOR" + kBreak;
  address(XmlTextBetween("<cce11:Domicilio", "/>", XmlTextBetween("<cce11:Receptor", "</cce11:Receptor>", g)), true);
  AppendRecord(blocks, t);

  // The goods are shown for a CFDI 3.3 only.
  if (CfdiVersionOf(XML_Text) == "3.3") {
    auto cce = complementos::CCE11_DataBinding::GetComercioExterior11(xml::LoadXMLDocument(xml_text));
    auto goods = cce->Mercancias();
    for (int n = 0; n < goods->Count(); ++n) {
      auto m = goods->Mercancia(n);
      std::string item = "MERCANCIA " + std::to_string(n + 1) + kBreak;
      AppendIf(item, " No. Identificación: ", m->NoIdentificacion(), kBreak);
      AppendIf(item, " Fraccion Arancelaria: ", m->FraccionArancelaria(), kBreak);
      AppendIf(item, " Cantidad Aduana: ", m->CantidadAduana(), kBreak);
      AppendIf(item, " Unidad Aduana: ", m->UnidadAduana(), kBreak);
      AppendIf(item, " Valor Unitario Aduana: ", m->ValorUnitarioAduana(), kBreak);
      AppendIf(item, " Valor Dólares: ", m->ValorDolares(), kBreak);
      AppendRecord(blocks, item);
    }
  }
  // Foreign trade shows through datasetComplemento alone: it adds nothing
  // to ExtrasComplemento, and leaves what another complement wrote there.
}

void TCfdi2Pdf_Flexcel::FillLeyendasFiscales(const std::string& xml_text) {
  dac::TDataSet& legends = dm_.datasetLeyendasFiscales;
  const std::string l =
      XmlTextBetween("<leyendasFisc:LeyendasFiscales", "</leyendasFisc:LeyendasFiscales>", xml_text);
  const int n = kvx::XmlTagCount("<leyendasFisc:Leyenda", ">", l);
  for (int i = 0; i < n; ++i) {
    const std::string e = kvx::XmlTextBetweenNth("<leyendasFisc:Leyenda", ">", l, i);
    legends.Append();
    Set(legends, "disposicionFiscal", XmlAttrValueOrEmpty("disposicionFiscal", e));
    Set(legends, "norma", XmlAttrValueOrEmpty("norma", e));
    Set(legends, "TextoLeyenda", XmlAttrValueOrEmpty("textoLeyenda", e));
    legends.Post();
  }
}

void TCfdi2Pdf_Flexcel::FillValidationTables() {
  if (FValidationText.empty()) return;
  validation_doc_ = xml::NewXMLDocument();
  validation_doc_->LoadFromXML(FValidationText);
  auto d = cfdi::Valida_DataBinding::GetValidacion(validation_doc_)->Documento();
  auto errores = d->Errores();
  auto observaciones = d->Observaciones();
  auto aprobados = d->Aprobados();

  dac::TDataSet& summary = dm_.datasetValidation;
  summary.Open();
  summary.Append();
  Set(summary, "ValidacionLog", FValidationText);
  // The listed items, whatever the document's own totals say.
  summary.FieldByName("Errores").SetAsInteger(errores->Count());
  summary.FieldByName("Observaciones").SetAsInteger(observaciones->Count());
  summary.FieldByName("Aprobados").SetAsInteger(aprobados->Count());
  Set(summary, "SelloEmisorValido", d->SelloEmisorValido());
  Set(summary, "SelloSATValido", d->SelloSATValido());
  summary.Post();

  auto list = [](dac::TDataSet& t, int count, auto item) {
    t.Open();
    for (int i = 0; i < count; ++i) {
      auto e = item(i);
      t.Append();
      Set(t, "Nodo", e->NombreNodo() + " (" + e->Atributo() + ")");
      Set(t, "Atributo", e->Atributo());
      Set(t, "Valor", e->Valor());
      Set(t, "Nota", e->Nota());
      t.Post();
    }
  };
  list(dm_.datasetVerificaErrores, errores->Count(), [&](int i) { return errores->Error(i); });
  list(dm_.datasetVerificaObservaciones, observaciones->Count(), [&](int i) { return observaciones->Observacion(i); });
  list(dm_.datasetVerificaAprobados, aprobados->Count(), [&](int i) { return aprobados->DatoVerificado(i); });
}

}  // namespace cfdi::pdf

/*
 * Builds the original string of a withholdings document straight from its XML text. The entry
 * point parses the text and checks the root, then Cadena appends the root's fields and those of
 * each section to one string in a fixed order, with the complements last. In the field lists, true
 * marks a field written even when absent and false one written only when present. Failures leave
 * as text through Fallo, never as a partial string.
 */
#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalCfdiRetencionPagov1.h"

#include <exception>

#include "cfdi/retenciones/cfdi.ComplementosRetencionPago.Dividendos.h"
#include "cfdi/retenciones/cfdi.ComplementosRetencionPago.Intereses.h"
#include "cfdi/retenciones/cfdi.ComplementosRetencionPago.PlanesdeRetiro.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaCampos.h"
#include "cfdi/standard/cfdi.StandardRetencionPago.Ini2Xml32.h"
#include "platform/Xml.XMLDoc.h"

namespace cfdi::sellado {

namespace {

constexpr std::string_view kNs = cfdi::standard::kRetencionesNamespace;
constexpr std::string_view kNsDiv = cfdi::kNsDividendos;
constexpr std::string_view kNsInt = cfdi::kNsIntereses;
constexpr std::string_view kNsPlanes = cfdi::kNsPlanesderetiro11;

// Where the walk stopped, for the failure text.
constexpr int kPasoDocumento = 2;

// Callers can tell this result from a real string by its start, since a real one begins with a
// bar.
std::string Fallo(std::string_view mensaje, int paso) {
  return "**¡ERROR!** al generar la cadena " + std::string(mensaje) + " ErrorDebugZelkor:" + std::to_string(paso);
}

// The first child `ns`:`local` of `parent`, empty when there is none.
TXMLElementView FirstChild(TXMLElementView parent, std::string_view ns, std::string_view local) {
  // The callback cannot stop the visit, so it is run for later matches too; the test keeps them
  // from replacing the first.
  TXMLElementView first;
  ForEachChild(parent, kNs, ns, local, [&](TXMLElementView child, const TAtributos&) {
    if (!first) first = child;
  });
  return first;
}

// DividOUtil entries come before Remanente whatever their order in the document. A Remanente
// without ProporcionRem leaves no trace, as its only field is optional.
void Dividendos(std::string& c, TXMLElementView node) {
  CadenaCampos(c, node, {{"Version", true}});
  ForEachChild(node, kNsDiv, kNsDiv, "DividOUtil", [&](TXMLElementView, const TAtributos& a) {
    CadenaCampos(c, a,
                 {{"CveTipDivOUtil", true},
                  {"MontISRAcredRetMexico", true},
                  {"MontISRAcredRetExtranjero", true},
                  {"MontRetExtDivExt", false},
                  {"TipoSocDistrDiv", true},
                  {"MontISRAcredNal", false},
                  {"MontDivAcumNal", false},
                  {"MontDivAcumExt", false}});
  });
  ForEachChild(node, kNsDiv, kNsDiv, "Remanente",
               [&](TXMLElementView, const TAtributos& a) { CadenaCampos(c, a, {{"ProporcionRem", false}}); });
}

// Every field is required, so this complement gives seven fields even when attributes are missing.
void Intereses(std::string& c, TXMLElementView node) {
  CadenaCampos(c, node,
               {{"Version", true},
                {"SistFinanciero", true},
                {"RetiroAORESRetInt", true},
                {"OperFinancDerivad", true},
                {"MontIntNominal", true},
                {"MontIntReal", true},
                {"Perdida", true}});
}

void Planesderetiro(std::string& c, TXMLElementView node) {
  // Names are looked up exactly as spelled, including the doubled o in
  // MontIntRealesDevengAniooInmAnt; with another spelling the value would be missed and an empty
  // field written in its place.
  CadenaCampos(c, node,
               {{"Version", true},
                {"SistemaFinanc", true},
                {"MontTotAportAnioInmAnterior", false},
                {"MontIntRealesDevengAniooInmAnt", true},
                {"HuboRetirosAnioInmAntPer", true},
                {"MontTotRetiradoAnioInmAntPer", false},
                {"MontTotExentRetiradoAnioInmAnt", false},
                {"MontTotExedenteAnioInmAnt", false},
                {"HuboRetirosAnioInmAnt", true},
                {"MontTotRetiradoAnioInmAnt", false},
                {"NumReferencia", false}});
  ForEachChild(node, kNsPlanes, kNsPlanes, "AportacionesODepositos", [&](TXMLElementView, const TAtributos& a) {
    CadenaCampos(c, a, {{"TipoAportacionODeposito", true}, {"MontAportODep", true}, {"RFCFiduciaria", false}});
  });
}

// Complements are written in document order, unlike the sections in Cadena. A child must match in
// both namespace and name; one that does not, such as a known name in another namespace, adds only
// its text, with no bar and none of its attributes.
void Complemento(std::string& c, TXMLElementView complemento) {
  for (TXMLElementView child = complemento.FirstChildElement(); child; child = child.NextSiblingElement()) {
    if (IsElement(child, kNsDiv, "Dividendos"))
      Dividendos(c, child);
    else if (IsElement(child, kNsInt, "Intereses"))
      Intereses(c, child);
    else if (IsElement(child, kNsPlanes, "Planesderetiro"))
      Planesderetiro(c, child);
    else
      c += child.InnerText();  // the transform's built-in rule
  }
}

// The first field brings its own bar, so with version "1.0" the string opens as "||1.0".
std::string Cadena(TXMLElementView root) {
  std::string c = "|";
  CadenaCampos(c, root,
               {{"Version", true},
                {"NumCert", true},
                {"FolioInt", false},
                {"FechaExp", true},
                {"CveRetenc", true},
                {"DescRetenc", false}});
  ForEachChild(root, kNs, kNs, "Emisor", [&](TXMLElementView, const TAtributos& a) {
    CadenaCampos(c, a, {{"RFCEmisor", true}, {"NomDenRazSocE", false}, {"CURPE", false}});
  });
  // The value of Nacionalidad is not consulted: the presence of a Nacional or Extranjero child
  // decides which fields follow, and only the first child of each kind counts.
  ForEachChild(root, kNs, kNs, "Receptor", [&](TXMLElementView receptor, const TAtributos& a) {
    CadenaCampos(c, a, {{"Nacionalidad", true}});
    if (TXMLElementView nacional = FirstChild(receptor, kNs, "Nacional"))
      CadenaCampos(c, nacional, {{"RFCRecep", true}, {"NomDenRazSocR", false}, {"CURPR", false}});
    if (TXMLElementView extranjero = FirstChild(receptor, kNs, "Extranjero"))
      CadenaCampos(c, extranjero, {{"NumRegIdTrib", false}, {"NomDenRazSocR", true}});
  });
  ForEachChild(root, kNs, kNs, "Periodo", [&](TXMLElementView, const TAtributos& a) {
    CadenaCampos(c, a, {{"MesIni", true}, {"MesFin", true}, {"Ejerc", true}});
  });
  ForEachChild(root, kNs, kNs, "Totales", [&](TXMLElementView totales, const TAtributos& a) {
    CadenaCampos(c, a,
                 {{"montoTotOperacion", true}, {"montoTotGrav", true}, {"montoTotExent", true}, {"montoTotRet", true}});
    // The element's text is joined to whatever precedes it, without a bar: after a final total of
    // 5, the text x gives "|5x" before the first field of this entry. An element without text adds
    // nothing here.
    ForEachChild(totales, kNs, kNs, "ImpRetenidos", [&](TXMLElementView imp, const TAtributos& i) {
      c += imp.InnerText();  // the transform applies the built-in rule first
      CadenaCampos(c, i, {{"BaseRet", false}, {"Impuesto", false}, {"montoRet", true}, {"TipoPagoRet", true}});
    });
  });
  ForEachChild(root, kNs, kNs, "Complemento", [&](TXMLElementView complemento, const TAtributos&) {
    Complemento(c, complemento);
  });
  c += "||";
  return c;
}

}  // namespace

std::string CadenaOriginalRetenciones(std::string_view xml_text) {
  try {
    xml::IXMLDocument doc = xml::LoadXMLDocument(xml_text);
    xml::IXMLNode root = doc->DocumentElement();
    // A document without a root becomes an empty view, which the next test turns down before its
    // name is examined.
    const TXMLElementView view = root ? root->View() : TXMLElementView();
    // A foreign root is reported as an error here, whereas the CFDI walks answer it with bare
    // bars.
    if (!view || !IsElement(view, kNs, "Retenciones"))
      return Fallo("el documento no es un CFDI de retenciones 1.0", kPasoDocumento);
    return Cadena(view);
  } catch (const std::exception& e) {
    // Parsing and walking failures share one step number, so only the message tells them apart.
    return Fallo(e.what(), kPasoDocumento);
  }
}

}  // namespace cfdi::sellado

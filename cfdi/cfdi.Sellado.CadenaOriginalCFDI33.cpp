#include "cfdi/cfdi.Sellado.CadenaOriginalCFDI33.h"

#include <stdexcept>
#include <vector>

#include "cfdi/cfdi.Complementos.Main.h"
#include "cfdi/cfdi.Sellado.CadenaCampos.h"
#include "cfdi/cfdi.Sellado.CadenaComplementoConcepto.h"

namespace cfdi::sellado {

namespace {

constexpr std::string_view kNs = kNsCfdi3;
constexpr std::string_view kCadenaPago = "***CadenaPago***";
constexpr std::string_view kBanxico = "*BANXICO*";
constexpr size_t kMaxCadenaPago = 10000;

// Step numbers written behind a failure, for the developer's eye only.
enum Step {
  kStepComprobante = 1,
  kStepRelacionados = 2,
  kStepEmisor = 4,
  kStepReceptor = 5,
  kStepConcepto = 6,
  kStepImpuestos = 13,
  kStepComplementos = 17,
  kStepCadenaPago = 18,
};

constexpr bool R = true;   // required: the field is written even when absent
constexpr bool O = false;  // optional: written only when present

void Concepto(std::string& c, TXMLElementView concepto, const TAtributos& atributos) {
  CadenaCampos(c, atributos,
               {{"ClaveProdServ", R}, {"NoIdentificacion", O}, {"Cantidad", R}, {"ClaveUnidad", R}, {"Unidad", O},
                {"Descripcion", R}, {"ValorUnitario", R}, {"Importe", R}, {"Descuento", O}});

  const std::vector<TXMLElementView> impuestos = ChildElements(concepto, kNs, kNs, "Impuestos");
  for (TXMLElementView imp : impuestos)
    for (TXMLElementView traslados : ChildElements(imp, kNs, kNs, "Traslados"))
      ForEachChild(traslados, kNs, kNs, "Traslado", [&c](TXMLElementView, const TAtributos& t) {
        CadenaCampos(c, t, {{"Base", R}, {"Impuesto", R}, {"TipoFactor", R}, {"TasaOCuota", O}, {"Importe", O}});
      });
  for (TXMLElementView imp : impuestos)
    for (TXMLElementView retenciones : ChildElements(imp, kNs, kNs, "Retenciones"))
      ForEachChild(retenciones, kNs, kNs, "Retencion", [&c](TXMLElementView, const TAtributos& r) {
        CadenaCampos(c, r, {{"Base", R}, {"Impuesto", R}, {"TipoFactor", R}, {"TasaOCuota", R}, {"Importe", R}});
      });

  // One pass over the concept's other children, kept in their kinds' order.
  std::vector<TXMLElementView> aduanas, prediales, complementos;
  bool any_other = false;
  for (TXMLElementView child = concepto.FirstChildElement(); child; child = child.NextSiblingElement()) {
    std::string_view local = child.LocalName();
    if (local == "Impuestos") continue;
    any_other = true;
    if (local == "InformacionAduanera" || local == "CuentaPredial" || local == "ComplementoConcepto") {
      if (child.NamespaceURI() != kNs) continue;
      (local == "InformacionAduanera" ? aduanas : local == "CuentaPredial" ? prediales : complementos)
          .push_back(child);
    }
  }
  if (!any_other) return;
  for (TXMLElementView aduana : aduanas) CadenaRequerido(c, aduana, "NumeroPedimento");
  for (TXMLElementView predial : prediales) CadenaRequerido(c, predial, "Numero");
  static const TTransformConcepto kTransform{.ventavehiculos = true, .ventavehiculos11 = true,
                                             .acreditamiento_ieps = false, .terceros10 = false};
  for (TXMLElementView cc : complementos) CadenaComplementoConcepto(c, cc, kTransform);
  // Parts at any depth of the concept, each with its customs entries at any
  // depth, whether written with end tags or as empty elements.
  for (TXMLElementView parte : DescendantElements(concepto, kNs, kNs, "Parte")) {
    CadenaCampos(c, parte,
                 {{"ClaveProdServ", R}, {"NoIdentificacion", O}, {"Cantidad", R}, {"Unidad", O}, {"Descripcion", R},
                  {"ValorUnitario", O}, {"Importe", O}});
    for (TXMLElementView aduana : DescendantElements(parte, kNs, kNs, "InformacionAduanera"))
      CadenaRequerido(c, aduana, "NumeroPedimento");
  }
}

void Comprobante(std::string& c, TXMLElementView root, int& step, const xml::NodeRef& doc) {
  step = kStepComprobante;
  CadenaCampos(c, root,
               {{"Version", R}, {"Serie", O}, {"Folio", O}, {"Fecha", R}, {"FormaPago", O}, {"NoCertificado", R},
                {"CondicionesDePago", O}, {"SubTotal", R}, {"Descuento", O}, {"Moneda", R}, {"TipoCambio", O},
                {"Total", R}, {"TipoDeComprobante", R}, {"MetodoPago", O}, {"LugarExpedicion", R},
                {"Confirmacion", O}});

  step = kStepRelacionados;
  for (TXMLElementView rel : ChildElements(root, kNs, kNs, "CfdiRelacionados")) {
    CadenaRequerido(c, rel, "TipoRelacion");
    for (TXMLElementView uuid : ChildElements(rel, kNs, kNs, "CfdiRelacionado")) CadenaRequerido(c, uuid, "UUID");
  }

  step = kStepEmisor;
  for (TXMLElementView emisor : ChildElements(root, kNs, kNs, "Emisor"))
    CadenaCampos(c, emisor, {{"Rfc", R}, {"Nombre", O}, {"RegimenFiscal", R}});

  step = kStepReceptor;
  for (TXMLElementView receptor : ChildElements(root, kNs, kNs, "Receptor"))
    CadenaCampos(c, receptor,
                 {{"Rfc", R}, {"Nombre", O}, {"ResidenciaFiscal", O}, {"NumRegIdTrib", O}, {"UsoCFDI", R}});

  step = kStepConcepto;
  for (TXMLElementView conceptos : ChildElements(root, kNs, kNs, "Conceptos"))
    ForEachChild(conceptos, kNs, kNs, "Concepto",
                 [&c](TXMLElementView concepto, const TAtributos& atributos) { Concepto(c, concepto, atributos); });

  step = kStepImpuestos;
  for (TXMLElementView impuestos : ChildElements(root, kNs, kNs, "Impuestos")) {
    for (TXMLElementView retenciones : ChildElements(impuestos, kNs, kNs, "Retenciones"))
      for (TXMLElementView r : ChildElements(retenciones, kNs, kNs, "Retencion"))
        CadenaCampos(c, r, {{"Impuesto", R}, {"Importe", R}});
    CadenaOpcional(c, impuestos, "TotalImpuestosRetenidos");
    for (TXMLElementView traslados : ChildElements(impuestos, kNs, kNs, "Traslados"))
      for (TXMLElementView t : ChildElements(traslados, kNs, kNs, "Traslado"))
        CadenaCampos(c, t, {{"Impuesto", R}, {"TipoFactor", R}, {"TasaOCuota", R}, {"Importe", R}});
    CadenaOpcional(c, impuestos, "TotalImpuestosTrasladados");
  }

  step = kStepComplementos;
  for (TXMLElementView complemento : ChildElements(root, kNs, kNs, "Complemento"))
    c += cfdi::complementos::CadenaComplementos(complemento, doc);
}

bool IsTrimmed(char ch) { return static_cast<unsigned char>(ch) <= ' '; }

}  // namespace

std::string CadenaOriginalCFDI33(const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& comprobante) {
  int step = 0;
  try {
    if (!comprobante) throw std::invalid_argument("no hay comprobante");
    std::string c = "|";
    c.reserve(8192);
    // The transform starts from the document element: any other root gives
    // only the opening and closing bars.
    TXMLElementView root = comprobante->View();
    if (IsElement(root, kNs, "Comprobante")) Comprobante(c, root, step, comprobante->Ref());

    // The payments part may carry a payment chain behind its marker; it goes
    // back in the place of every "*BANXICO*" field.
    step = kStepCadenaPago;
    std::string cadena_pago;
    if (size_t at = c.find(kCadenaPago); at != std::string::npos) {
      std::string_view rest = std::string_view(c).substr(at + kCadenaPago.size(), kMaxCadenaPago);
      while (!rest.empty() && IsTrimmed(rest.front())) rest.remove_prefix(1);
      while (!rest.empty() && IsTrimmed(rest.back())) rest.remove_suffix(1);
      cadena_pago = rest;
      c.erase(at);
    }
    c += "||";
    if (!cadena_pago.empty())
      for (size_t at = c.find(kBanxico); at != std::string::npos; at = c.find(kBanxico, at + cadena_pago.size()))
        c.replace(at, kBanxico.size(), cadena_pago);
    return c;
  } catch (const std::exception& e) {
    return "**¡ERROR!** al generar la cadena " + std::string(e.what()) + " ErrorDebugZelkor:" +
           std::to_string(step);
  }
}

}  // namespace cfdi::sellado

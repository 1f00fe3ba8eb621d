#include "cfdi/cfdi.Sellado.CadenaOriginalCFDI33.h"

#include <stdexcept>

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

void Concepto(std::string& c, xml::TXMLNode& concepto) {
  CadenaRequerido(c, concepto, "ClaveProdServ");
  CadenaOpcional(c, concepto, "NoIdentificacion");
  CadenaRequerido(c, concepto, "Cantidad");
  CadenaRequerido(c, concepto, "ClaveUnidad");
  CadenaOpcional(c, concepto, "Unidad");
  CadenaRequerido(c, concepto, "Descripcion");
  CadenaRequerido(c, concepto, "ValorUnitario");
  CadenaRequerido(c, concepto, "Importe");
  CadenaOpcional(c, concepto, "Descuento");

  for (const xml::IXMLNode& impuestos : ChildElements(concepto, kNs, "Impuestos"))
    for (const xml::IXMLNode& traslados : ChildElements(*impuestos, kNs, "Traslados"))
      for (const xml::IXMLNode& t : ChildElements(*traslados, kNs, "Traslado")) {
        CadenaRequerido(c, *t, "Base");
        CadenaRequerido(c, *t, "Impuesto");
        CadenaRequerido(c, *t, "TipoFactor");
        CadenaOpcional(c, *t, "TasaOCuota");
        CadenaOpcional(c, *t, "Importe");
      }
  for (const xml::IXMLNode& impuestos : ChildElements(concepto, kNs, "Impuestos"))
    for (const xml::IXMLNode& retenciones : ChildElements(*impuestos, kNs, "Retenciones"))
      for (const xml::IXMLNode& r : ChildElements(*retenciones, kNs, "Retencion")) {
        CadenaRequerido(c, *r, "Base");
        CadenaRequerido(c, *r, "Impuesto");
        CadenaRequerido(c, *r, "TipoFactor");
        CadenaRequerido(c, *r, "TasaOCuota");
        CadenaRequerido(c, *r, "Importe");
      }
  for (const xml::IXMLNode& aduana : ChildElements(concepto, kNs, "InformacionAduanera"))
    CadenaRequerido(c, *aduana, "NumeroPedimento");
  for (const xml::IXMLNode& predial : ChildElements(concepto, kNs, "CuentaPredial"))
    CadenaRequerido(c, *predial, "Numero");
  static const TTransformConcepto kTransform{.ventavehiculos11 = true, .acreditamiento_ieps = false};
  for (const xml::IXMLNode& cc : ChildElements(concepto, kNs, "ComplementoConcepto"))
    CadenaComplementoConcepto(c, *cc, kTransform);
  // Parts at any depth of the concept, each with its customs entries at any
  // depth, whether written with end tags or as empty elements.
  for (const xml::IXMLNode& parte : DescendantElements(concepto, kNs, "Parte")) {
    CadenaRequerido(c, *parte, "ClaveProdServ");
    CadenaOpcional(c, *parte, "NoIdentificacion");
    CadenaRequerido(c, *parte, "Cantidad");
    CadenaOpcional(c, *parte, "Unidad");
    CadenaRequerido(c, *parte, "Descripcion");
    CadenaOpcional(c, *parte, "ValorUnitario");
    CadenaOpcional(c, *parte, "Importe");
    for (const xml::IXMLNode& aduana : DescendantElements(*parte, kNs, "InformacionAduanera"))
      CadenaRequerido(c, *aduana, "NumeroPedimento");
  }
}

void Comprobante(std::string& c, xml::TXMLNode& root, int& step) {
  step = kStepComprobante;
  for (std::string_view a : {"Version", "Serie", "Folio", "Fecha", "FormaPago", "NoCertificado",
                             "CondicionesDePago", "SubTotal", "Descuento", "Moneda", "TipoCambio",
                             "Total", "TipoDeComprobante", "MetodoPago", "LugarExpedicion",
                             "Confirmacion"}) {
    static constexpr std::string_view kOptional[] = {"Serie", "Folio", "FormaPago", "CondicionesDePago",
                                                     "Descuento", "TipoCambio", "MetodoPago",
                                                     "Confirmacion"};
    bool optional = false;
    for (std::string_view o : kOptional) optional = optional || o == a;
    if (optional)
      CadenaOpcional(c, root, a);
    else
      CadenaRequerido(c, root, a);
  }

  step = kStepRelacionados;
  for (const xml::IXMLNode& rel : ChildElements(root, kNs, "CfdiRelacionados")) {
    CadenaRequerido(c, *rel, "TipoRelacion");
    for (const xml::IXMLNode& uuid : ChildElements(*rel, kNs, "CfdiRelacionado"))
      CadenaRequerido(c, *uuid, "UUID");
  }

  step = kStepEmisor;
  for (const xml::IXMLNode& emisor : ChildElements(root, kNs, "Emisor")) {
    CadenaRequerido(c, *emisor, "Rfc");
    CadenaOpcional(c, *emisor, "Nombre");
    CadenaRequerido(c, *emisor, "RegimenFiscal");
  }

  step = kStepReceptor;
  for (const xml::IXMLNode& receptor : ChildElements(root, kNs, "Receptor")) {
    CadenaRequerido(c, *receptor, "Rfc");
    CadenaOpcional(c, *receptor, "Nombre");
    CadenaOpcional(c, *receptor, "ResidenciaFiscal");
    CadenaOpcional(c, *receptor, "NumRegIdTrib");
    CadenaRequerido(c, *receptor, "UsoCFDI");
  }

  step = kStepConcepto;
  for (const xml::IXMLNode& conceptos : ChildElements(root, kNs, "Conceptos"))
    for (const xml::IXMLNode& concepto : ChildElements(*conceptos, kNs, "Concepto")) Concepto(c, *concepto);

  step = kStepImpuestos;
  for (const xml::IXMLNode& impuestos : ChildElements(root, kNs, "Impuestos")) {
    for (const xml::IXMLNode& retenciones : ChildElements(*impuestos, kNs, "Retenciones"))
      for (const xml::IXMLNode& r : ChildElements(*retenciones, kNs, "Retencion")) {
        CadenaRequerido(c, *r, "Impuesto");
        CadenaRequerido(c, *r, "Importe");
      }
    CadenaOpcional(c, *impuestos, "TotalImpuestosRetenidos");
    for (const xml::IXMLNode& traslados : ChildElements(*impuestos, kNs, "Traslados"))
      for (const xml::IXMLNode& t : ChildElements(*traslados, kNs, "Traslado")) {
        CadenaRequerido(c, *t, "Impuesto");
        CadenaRequerido(c, *t, "TipoFactor");
        CadenaRequerido(c, *t, "TasaOCuota");
        CadenaRequerido(c, *t, "Importe");
      }
    CadenaOpcional(c, *impuestos, "TotalImpuestosTrasladados");
  }

  step = kStepComplementos;
  for (const xml::IXMLNode& complemento : ChildElements(root, kNs, "Complemento"))
    c += cfdi::complementos::CadenaComplementos(complemento);
}

bool IsTrimmed(char ch) { return static_cast<unsigned char>(ch) <= ' '; }

}  // namespace

std::string CadenaOriginalCFDI33(const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& comprobante) {
  int step = 0;
  try {
    if (!comprobante) throw std::invalid_argument("no hay comprobante");
    std::string c = "|";
    // The transform starts from the document element: any other root gives
    // only the opening and closing bars.
    if (IsElement(*comprobante, kNs, "Comprobante")) Comprobante(c, *comprobante, step);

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

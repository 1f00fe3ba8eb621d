/*
 * Builds the original string for four document generations with one walk over the parsed XML. The
 * shared entry point gets the namespace from its caller and reads `version` from the root; the two
 * together choose a Layout, and Comprobante then appends field after field to a single string in a
 * fixed order. Complements are handed to CadenaComplementos along with a callback into Template,
 * so that elements of the document's own namespace found there are written by these same
 * functions. The layout has to be complete before the walk starts and must outlive it.
 */
#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalCFDI32.h"

#include <stdexcept>
#include <utility>
#include <vector>

#include "cfdi/complementos/cfdi.Complementos.Main.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaCampos.h"

namespace cfdi::sellado {

namespace {

// What differs between the four transforms (CFD 2.0, CFD 2.2, CFDI 3.0,
// CFDI 3.2).
struct Layout {
  // A view, not a copy: the text behind it must outlive the layout.
  std::string_view ns;
  // The order of this list is the order of the fields in the string, so entries cannot be
  // rearranged freely.
  std::vector<std::pair<std::string_view, bool>> comprobante;  // attribute, required
  bool first_generation = false;  // 2.0 and 3.0: issuer name and customs office
                                  // required, unit optional, no fiscal regimes
  bool receptor_domicilio_always = false;  // CFD 2.x: the address template runs
                                           // even without an address element
  cfdi::complementos::TPlantillasCadena plantillas;
};

// Only the exact texts "2.0" and "3.0" select the first generation; an empty or unknown version is
// walked as 2.2 or 3.2. For example, the CFD 2 namespace with "2.0" gives kCadenaCfd20 and a
// required issuer name, while with "2.2" it gives kCadenaCfd22 and an optional one.
Layout LayoutFor(std::string_view ns, std::string_view version) {
  Layout l;
  l.ns = ns;
  const bool cfd2 = ns == kNsCfd2;
  l.first_generation = version == (cfd2 ? "2.0" : "3.0");
  l.receptor_domicilio_always = cfd2;
  namespace cm = cfdi::complementos;
  l.plantillas.transform = cfd2 ? (l.first_generation ? cm::kCadenaCfd20 : cm::kCadenaCfd22)
                                : (l.first_generation ? cm::kCadenaCfdi30 : cm::kCadenaCfdi32);
  // The four switches combine differently for each transform: 3.2 sets all but terceros10, 3.0
  // sets ventavehiculos11 and terceros10, 2.2 sets ventavehiculos alone and 2.0 sets terceros10
  // alone.
  TTransformConcepto& concepto = l.plantillas.concepto;
  concepto.ventavehiculos11 = !cfd2;
  concepto.acreditamiento_ieps = !cfd2 && !l.first_generation;
  concepto.ventavehiculos = !l.first_generation;
  concepto.terceros10 = l.first_generation;
  auto& a = l.comprobante;
  a.push_back({"version", true});
  // The two families need separate lists because the order differs too, not just the names: in 2.2
  // TipoCambio and Moneda follow the place of issue and the account number, while in CFDI they
  // stand before the total.
  if (cfd2) {
    a.insert(a.end(), {{"serie", false},
                       {"folio", true},
                       {"fecha", true},
                       {"noAprobacion", true},
                       {"anoAprobacion", true},
                       {"tipoDeComprobante", true},
                       {"formaDePago", true},
                       {"condicionesDePago", false},
                       {"subTotal", true},
                       {"descuento", false},
                       {"total", true}});
    if (!l.first_generation)
      a.insert(a.end(), {{"metodoDePago", true}, {"LugarExpedicion", true}, {"NumCtaPago", false},
                         {"TipoCambio", false}, {"Moneda", false}});
  } else {
    a.insert(a.end(), {{"fecha", true},
                       {"tipoDeComprobante", true},
                       {"formaDePago", true},
                       {"condicionesDePago", false},
                       {"subTotal", true},
                       {"descuento", false},
                       {"TipoCambio", false},
                       {"Moneda", false},
                       {"total", true}});
    // TipoCambio and Moneda are not repeated here, since the CFDI list already has them before the
    // total.
    if (!l.first_generation)
      a.insert(a.end(), {{"metodoDePago", true}, {"LugarExpedicion", true}, {"NumCtaPago", false}});
  }
  // Shared by 2.2 and 3.2, and appended after both branches because these fields close the root's
  // list in either family.
  if (!l.first_generation)
    a.insert(a.end(), {{"FolioFiscalOrig", false},
                       {"SerieFolioFiscalOrig", false},
                       {"FechaFolioFiscalOrig", false},
                       {"MontoFolioFiscalOrig", false}});
  return l;
}

// For attributes whose obligation depends on the generation. When the attribute is absent, a
// required field still adds its bar and an optional one adds nothing, so a wrong flag changes the
// string even though no value is lost.
void Field(std::string& c, TXMLElementView n, std::string_view attr, bool required) {
  if (required)
    CadenaRequerido(c, n, attr);
  else
    CadenaOpcional(c, n, attr);
}

// The fiscal address: the issuer's has required fields.
void DomicilioFiscal(std::string& c, TXMLElementView n) {
  CadenaRequerido(c, n, "calle");
  for (std::string_view a : {"noExterior", "noInterior", "colonia", "localidad", "referencia"})
    CadenaOpcional(c, n, a);
  for (std::string_view a : {"municipio", "estado", "pais", "codigoPostal"}) CadenaRequerido(c, n, a);
}

// Any other address: only the country is required. The transform hands its
// address template every such element at once, so each field is read from
// the first of them that has the attribute. `n` may be empty, as the CFD 2.x
// receiver's template runs without an address: the country then still gives
// its empty field.
void Domicilio(std::string& c, const std::vector<TXMLElementView>& n) {
  // The search is made per field, so one address can mix several elements: if the first has only
  // `calle` and the second has `calle` and `pais`, the street comes from the first and the country
  // from the second. An attribute that is present but blank also ends the search and gives an
  // empty field.
  const auto field = [&c, &n](std::string_view attr, bool required) {
    for (TXMLElementView e : n)
      if (std::string_view value; e.Attribute(attr, value)) {
        c += '|';
        AppendNormalized(c, value);
        return;
      }
    if (required) c += '|';
  };
  for (std::string_view a : {"calle", "noExterior", "noInterior", "colonia", "localidad", "referencia",
                             "municipio", "estado"})
    field(a, false);
  field("pais", true);
  field("codigoPostal", false);
}

// The transform's templates for the elements of the document's namespace;
// it applies them wherever such an element stands, inside a complement too.
bool Template(std::string& c, TXMLElementView e, const Layout& l, const xml::NodeRef& doc);

// With number N, date F and no `aduana`, the first generation gives "|N|F|" and the later one
// "|N|F".
void Aduana(std::string& c, TXMLElementView aduana, const Layout& l) {
  CadenaRequerido(c, aduana, "numero");
  CadenaRequerido(c, aduana, "fecha");
  Field(c, aduana, "aduana", l.first_generation);
}

void Retencion(std::string& c, TXMLElementView r) {
  CadenaRequerido(c, r, "impuesto");
  CadenaRequerido(c, r, "importe");
}

void Traslado(std::string& c, TXMLElementView t) {
  CadenaRequerido(c, t, "impuesto");
  CadenaRequerido(c, t, "tasa");
  CadenaRequerido(c, t, "importe");
}

// cfdi:Complemento and cfdi:ComplementoConcepto: every child element by the
// template the transform has for it.
void Complemento(std::string& c, TXMLElementView complemento, const Layout& l, const xml::NodeRef& doc) {
  c += cfdi::complementos::CadenaComplementos(complemento, doc, l.plantillas);
}

// The output order is fixed by the sequence of loops, not by the document: a CuentaPredial written
// before an InformacionAduanera still comes after it in the string.
void Concepto(std::string& c, TXMLElementView concepto, const Layout& l, const xml::NodeRef& doc) {
  CadenaRequerido(c, concepto, "cantidad");
  // The switch runs the other way from the issuer's name: the unit is required in the later
  // generation and optional in the first.
  Field(c, concepto, "unidad", !l.first_generation);
  CadenaOpcional(c, concepto, "noIdentificacion");
  CadenaRequerido(c, concepto, "descripcion");
  CadenaRequerido(c, concepto, "valorUnitario");
  CadenaRequerido(c, concepto, "importe");
  // Customs entries at any depth (those of the concept's parts included), in
  // document order; the parts' own attributes give no fields.
  for (TXMLElementView aduana : DescendantElements(concepto, l.ns, l.ns, "InformacionAduanera")) Aduana(c, aduana, l);
  for (TXMLElementView predial : ChildElements(concepto, l.ns, l.ns, "CuentaPredial"))
    CadenaRequerido(c, predial, "numero");
  for (TXMLElementView cc : ChildElements(concepto, l.ns, l.ns, "ComplementoConcepto")) Complemento(c, cc, l, doc);
}

void Emisor(std::string& c, TXMLElementView emisor, const Layout& l) {
  CadenaRequerido(c, emisor, "rfc");
  Field(c, emisor, "nombre", l.first_generation);
  for (TXMLElementView fiscal : ChildElements(emisor, l.ns, l.ns, "DomicilioFiscal")) DomicilioFiscal(c, fiscal);
  // All ExpedidoEn elements go to Domicilio in one call and give one address, whereas each
  // DomicilioFiscal above gives its own. The test for an empty list is needed because Domicilio
  // writes a bar for the country even without an element.
  std::vector<TXMLElementView> expedido = ChildElements(emisor, l.ns, l.ns, "ExpedidoEn");
  if (!expedido.empty()) Domicilio(c, expedido);
  if (!l.first_generation)
    for (TXMLElementView regimen : ChildElements(emisor, l.ns, l.ns, "RegimenFiscal"))
      CadenaRequerido(c, regimen, "Regimen");
}

void Receptor(std::string& c, TXMLElementView receptor, const Layout& l) {
  CadenaRequerido(c, receptor, "rfc");
  CadenaOpcional(c, receptor, "nombre");
  std::vector<TXMLElementView> domicilio = ChildElements(receptor, l.ns, l.ns, "Domicilio");
  // For a receiver with rfc X, no name and no address, CFD 2.x gives "|X|" and CFDI gives "|X".
  if (!domicilio.empty() || l.receptor_domicilio_always) Domicilio(c, domicilio);
}

// Each total follows the entries of its own group, withholdings before transfers. The totals are
// copied from the attributes and not added up, so a sum that disagrees with its entries still goes
// into the string as written.
void Impuestos(std::string& c, TXMLElementView impuestos, const Layout& l) {
  for (TXMLElementView retenciones : ChildElements(impuestos, l.ns, l.ns, "Retenciones"))
    for (TXMLElementView r : ChildElements(retenciones, l.ns, l.ns, "Retencion")) Retencion(c, r);
  CadenaOpcional(c, impuestos, "totalImpuestosRetenidos");
  for (TXMLElementView traslados : ChildElements(impuestos, l.ns, l.ns, "Traslados"))
    for (TXMLElementView t : ChildElements(traslados, l.ns, l.ns, "Traslado")) Traslado(c, t);
  CadenaOpcional(c, impuestos, "totalImpuestosTrasladados");
}

// Sections are written in this order wherever they stand under the root, and a repeated section is
// written each time. Template can also call this function, so it adds neither the opening nor the
// closing bars; those belong to the entry point.
void Comprobante(std::string& c, TXMLElementView root, const Layout& l, const xml::NodeRef& doc) {
  for (const auto& [attr, required] : l.comprobante) Field(c, root, attr, required);
  for (TXMLElementView emisor : ChildElements(root, l.ns, l.ns, "Emisor")) Emisor(c, emisor, l);
  for (TXMLElementView receptor : ChildElements(root, l.ns, l.ns, "Receptor")) Receptor(c, receptor, l);
  for (TXMLElementView conceptos : ChildElements(root, l.ns, l.ns, "Conceptos"))
    for (TXMLElementView concepto : ChildElements(conceptos, l.ns, l.ns, "Concepto")) Concepto(c, concepto, l, doc);
  for (TXMLElementView impuestos : ChildElements(root, l.ns, l.ns, "Impuestos")) Impuestos(c, impuestos, l);
  for (TXMLElementView complemento : ChildElements(root, l.ns, l.ns, "Complemento"))
    Complemento(c, complemento, l, doc);
}

// Returns true when a template was run, even if it added no text, and false with `c` untouched
// when there is none, which leaves the element to the caller.
bool Template(std::string& c, TXMLElementView e, const Layout& l, const xml::NodeRef& doc) {
  const std::string_view local = e.LocalName();
  using Fn = void (*)(std::string&, TXMLElementView, const Layout&, const xml::NodeRef&);
  // Functions with shorter parameter lists are wrapped to fit the one signature; the lambdas
  // capture nothing, so they convert to plain function pointers and the table can be constexpr.
  // Elements such as Domicilio, ExpedidoEn or RegimenFiscal have no entry and are only written
  // through their parent.
  static constexpr std::pair<std::string_view, Fn> kTemplates[] = {
      {"Comprobante", &Comprobante},
      {"Emisor", [](std::string& c, TXMLElementView e, const Layout& l, const xml::NodeRef&) { Emisor(c, e, l); }},
      {"Receptor", [](std::string& c, TXMLElementView e, const Layout& l, const xml::NodeRef&) { Receptor(c, e, l); }},
      {"Conceptos",
       [](std::string& c, TXMLElementView e, const Layout& l, const xml::NodeRef& doc) {
         for (TXMLElementView concepto : ChildElements(e, l.ns, l.ns, "Concepto")) Concepto(c, concepto, l, doc);
       }},
      {"Impuestos", [](std::string& c, TXMLElementView e, const Layout& l, const xml::NodeRef&) { Impuestos(c, e, l); }},
      {"Retencion", [](std::string& c, TXMLElementView e, const Layout&, const xml::NodeRef&) { Retencion(c, e); }},
      {"Traslado", [](std::string& c, TXMLElementView e, const Layout&, const xml::NodeRef&) { Traslado(c, e); }},
      {"Complemento", &Complemento},
      {"Concepto", &Concepto},
      {"InformacionAduanera",
       [](std::string& c, TXMLElementView e, const Layout& l, const xml::NodeRef&) { Aduana(c, e, l); }},
      {"CuentaPredial",
       [](std::string& c, TXMLElementView e, const Layout&, const xml::NodeRef&) { CadenaRequerido(c, e, "numero"); }},
      {"ComplementoConcepto", &Complemento},
      {"DomicilioFiscal",
       [](std::string& c, TXMLElementView e, const Layout&, const xml::NodeRef&) { DomicilioFiscal(c, e); }},
  };
  for (const auto& [name, fn] : kTemplates)
    if (name == local) {
      // Each name occurs once in the table, so a foreign namespace settles the matter and the
      // search can stop.
      if (e.NamespaceURI() != l.ns) return false;
      fn(c, e, l, doc);
      return true;
    }
  return false;
}

}  // namespace

namespace detail {

std::string CadenaOriginalCFDI3xCFD2x(const xml::IXMLNode& comprobante, std::string_view ns) {
  try {
    // Thrown inside the try, so a null document also comes back as error text and not as an
    // exception.
    if (!comprobante) throw std::invalid_argument("no hay comprobante");
    std::string c = "|";
    TXMLElementView root = comprobante->View();
    // Any other root skips the walk and gives "|||", the opening bar followed by the two closing
    // ones.
    if (IsElement(root, ns, "Comprobante")) {
      // The version picks the transform, as the tax authority's tools pick it.
      std::string_view version;
      root.Attribute("version", version);
      Layout layout = LayoutFor(ns, version);
      const xml::NodeRef doc = comprobante->Ref();
      // The callback is stored in the very layout it refers to, and holds `doc` by reference too.
      // Both are locals that last until the walk is over; moving or copying the layout out of this
      // scope would leave the callback pointing at dead objects.
      layout.plantillas.documento = [&layout, &doc](std::string& out, TXMLElementView e) {
        return Template(out, e, layout, doc);
      };
      Comprobante(c, root, layout, doc);
    }
    return c + "||";
  } catch (const std::exception& e) {
    // The text gathered so far was local to the try block and is gone, so the result holds only
    // the prefix and the message.
    return "**¡ERROR!** al generar la cadena " + std::string(e.what());
  }
}

}  // namespace detail

std::string CadenaOriginalCFDI32(const xml::IXMLNode& comprobante) {
  return detail::CadenaOriginalCFDI3xCFD2x(comprobante, kNsCfdi3);
}

}  // namespace cfdi::sellado

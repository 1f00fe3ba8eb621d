#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalCFDI33.h"

#include <stdexcept>
#include <utility>
#include <vector>

#include "cfdi/complementos/cfdi.Complementos.Main.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaCampos.h"

namespace cfdi::sellado {

namespace {

constexpr std::string_view kNs = kNsCfdi3;

// Step numbers written behind a failure, for the developer's eye only.
enum Step {
  kStepComprobante = 1,
  kStepRelacionados = 2,
  kStepEmisor = 4,
  kStepReceptor = 5,
  kStepConcepto = 6,
  kStepImpuestos = 13,
  kStepComplementos = 17,
};

constexpr bool R = true;   // required: the field is written even when absent
constexpr bool O = false;  // optional: written only when present

namespace cm = cfdi::complementos;

// The children `ns`:`local` of `parent` (an element of this namespace), in
// document order; other(child) for the children of other local names.
template <class F, class G = IgnoreOthers>
void EachChild(TXMLElementView parent, std::string_view local, F&& f, G&& other = G()) {
  ForEachChild(parent, kNs, kNs, local, std::forward<F>(f), std::forward<G>(other));
}

// One walk of a document: the transform's templates for the elements of the
// CFDI namespace, which it applies wherever such an element stands (inside a
// complement too), and the complements' templates behind them.
class Walk {
 public:
  Walk(const xml::NodeRef& doc, int& step) : doc_(doc), step_(step) {
    plantillas_.transform = cm::kCadenaCfdi33;
    plantillas_.concepto = {.ventavehiculos = true, .ventavehiculos11 = true, .acreditamiento_ieps = false,
                            .terceros10 = false};
    plantillas_.documento = [this](std::string& c, TXMLElementView e) { return Template(c, e); };
  }

  void Comprobante(std::string& c, TXMLElementView root) {
    step_ = kStepComprobante;
    CadenaCampos(c, root,
                 {{"Version", R}, {"Serie", O}, {"Folio", O}, {"Fecha", R}, {"FormaPago", O}, {"NoCertificado", R},
                  {"CondicionesDePago", O}, {"SubTotal", R}, {"Descuento", O}, {"Moneda", R}, {"TipoCambio", O},
                  {"Total", R}, {"TipoDeComprobante", R}, {"MetodoPago", O}, {"LugarExpedicion", R},
                  {"Confirmacion", O}});
    step_ = kStepRelacionados;
    EachChild(root, "CfdiRelacionados", [&](TXMLElementView e, const TAtributos& a) { Relacionados(c, e, a); });
    step_ = kStepEmisor;
    EachChild(root, "Emisor", [&](TXMLElementView, const TAtributos& a) { Emisor(c, a); });
    step_ = kStepReceptor;
    EachChild(root, "Receptor", [&](TXMLElementView, const TAtributos& a) { Receptor(c, a); });
    step_ = kStepConcepto;
    EachChild(root, "Conceptos", [&](TXMLElementView e, const TAtributos&) { Conceptos(c, e); });
    step_ = kStepImpuestos;
    EachChild(root, "Impuestos", [&](TXMLElementView e, const TAtributos& a) { Impuestos(c, e, a); });
    step_ = kStepComplementos;
    EachChild(root, "Complemento", [&](TXMLElementView e, const TAtributos&) { Complemento(c, e); });
  }

 private:
  // The transform's template for `e` when it is an element of the CFDI
  // namespace that has one; false otherwise.
  bool Template(std::string& c, TXMLElementView e) {
    const std::string_view local = e.LocalName();
    using Fn = void (*)(Walk&, std::string&, TXMLElementView);
    static constexpr std::pair<std::string_view, Fn> kTemplates[] = {
        {"Comprobante", [](Walk& w, std::string& c, TXMLElementView e) { w.Comprobante(c, e); }},
        {"CfdiRelacionados", [](Walk& w, std::string& c, TXMLElementView e) { w.Relacionados(c, e, TAtributos(e)); }},
        {"Emisor", [](Walk& w, std::string& c, TXMLElementView e) { w.Emisor(c, TAtributos(e)); }},
        {"Receptor", [](Walk& w, std::string& c, TXMLElementView e) { w.Receptor(c, TAtributos(e)); }},
        {"Conceptos", [](Walk& w, std::string& c, TXMLElementView e) { w.Conceptos(c, e); }},
        {"Concepto", [](Walk& w, std::string& c, TXMLElementView e) { w.Concepto(c, e, TAtributos(e)); }},
        {"InformacionAduanera", [](Walk&, std::string& c, TXMLElementView e) { Aduana(c, e); }},
        {"CuentaPredial", [](Walk&, std::string& c, TXMLElementView e) { CadenaRequerido(c, e, "Numero"); }},
        {"ComplementoConcepto", [](Walk& w, std::string& c, TXMLElementView e) { w.Complemento(c, e); }},
        {"Parte", [](Walk&, std::string& c, TXMLElementView e) { Parte(c, e); }},
        {"Complemento", [](Walk& w, std::string& c, TXMLElementView e) { w.Complemento(c, e); }},
        {"Impuestos", [](Walk& w, std::string& c, TXMLElementView e) { w.Impuestos(c, e, TAtributos(e)); }},
    };
    for (const auto& [name, fn] : kTemplates)
      if (name == local) {
        if (e.NamespaceURI() != kNs) return false;
        fn(*this, c, e);
        return true;
      }
    return false;
  }

  static void Relacionados(std::string& c, TXMLElementView rel, const TAtributos& atributos) {
    CadenaCampos(c, atributos, {{"TipoRelacion", R}});
    EachChild(rel, "CfdiRelacionado",
              [&c](TXMLElementView, const TAtributos& uuid) { CadenaCampos(c, uuid, {{"UUID", R}}); });
  }

  static void Emisor(std::string& c, const TAtributos& emisor) {
    CadenaCampos(c, emisor, {{"Rfc", R}, {"Nombre", O}, {"RegimenFiscal", R}});
  }

  static void Receptor(std::string& c, const TAtributos& receptor) {
    CadenaCampos(c, receptor,
                 {{"Rfc", R}, {"Nombre", O}, {"ResidenciaFiscal", O}, {"NumRegIdTrib", O}, {"UsoCFDI", R}});
  }

  void Conceptos(std::string& c, TXMLElementView conceptos) {
    EachChild(conceptos, "Concepto",
              [&](TXMLElementView concepto, const TAtributos& atributos) { Concepto(c, concepto, atributos); });
  }

  static void Aduana(std::string& c, TXMLElementView aduana) { CadenaRequerido(c, aduana, "NumeroPedimento"); }

  static void Parte(std::string& c, TXMLElementView parte) {
    CadenaCampos(c, parte,
                 {{"ClaveProdServ", R}, {"NoIdentificacion", O}, {"Cantidad", R}, {"Unidad", O}, {"Descripcion", R},
                  {"ValorUnitario", O}, {"Importe", O}});
    for (TXMLElementView aduana : DescendantElements(parte, kNs, kNs, "InformacionAduanera")) Aduana(c, aduana);
  }

  void Concepto(std::string& c, TXMLElementView concepto, const TAtributos& atributos) {
    CadenaCampos(c, atributos,
                 {{"ClaveProdServ", R}, {"NoIdentificacion", O}, {"Cantidad", R}, {"ClaveUnidad", R}, {"Unidad", O},
                  {"Descripcion", R}, {"ValorUnitario", R}, {"Importe", R}, {"Descuento", O}});

    // One pass over the concept's children: its tax groups (mostly one) and
    // whether it has children of any other kind.
    constexpr size_t kAtHand = 4;
    TXMLElementView grupos[kAtHand];
    std::vector<TXMLElementView> resto;
    size_t n_grupos = 0;
    bool any_other = false;
    EachChild(
        concepto, "Impuestos",
        [&](TXMLElementView imp, const TAtributos&) {
          if (n_grupos < kAtHand)
            grupos[n_grupos] = imp;
          else
            resto.push_back(imp);
          ++n_grupos;
        },
        [&any_other](TXMLElementView) { any_other = true; });
    const auto grupo = [&](size_t i) { return i < kAtHand ? grupos[i] : resto[i - kAtHand]; };
    if (!any_other) {  // an "Impuestos" of another namespace is another child
      size_t n_children = 0;
      for (TXMLElementView child = concepto.FirstChildElement(); child; child = child.NextSiblingElement())
        ++n_children;
      any_other = n_children != n_grupos;
    }

    // Every transfer of every tax group, then every withholding.
    for (size_t i = 0; i < n_grupos; ++i)
      EachChild(grupo(i), "Traslados", [&c](TXMLElementView traslados, const TAtributos&) {
        EachChild(traslados, "Traslado", [&c](TXMLElementView, const TAtributos& t) {
          CadenaCampos(c, t, {{"Base", R}, {"Impuesto", R}, {"TipoFactor", R}, {"TasaOCuota", O}, {"Importe", O}});
        });
      });
    for (size_t i = 0; i < n_grupos; ++i)
      EachChild(grupo(i), "Retenciones", [&c](TXMLElementView retenciones, const TAtributos&) {
        EachChild(retenciones, "Retencion", [&c](TXMLElementView, const TAtributos& r) {
          CadenaCampos(c, r, {{"Base", R}, {"Impuesto", R}, {"TipoFactor", R}, {"TasaOCuota", R}, {"Importe", R}});
        });
      });

    if (!any_other) {
      // Parts at any depth: a tax group is no place for one, yet the
      // transform finds one there too.
      for (size_t i = 0; i < n_grupos; ++i)
        for (TXMLElementView parte : DescendantElements(grupo(i), kNs, kNs, "Parte")) Parte(c, parte);
      return;
    }
    std::vector<TXMLElementView> aduanas, prediales, complementos;
    for (TXMLElementView child = concepto.FirstChildElement(); child; child = child.NextSiblingElement()) {
      std::string_view local = child.LocalName();
      if (local == "InformacionAduanera" || local == "CuentaPredial" || local == "ComplementoConcepto") {
        if (child.NamespaceURI() != kNs) continue;
        (local == "InformacionAduanera" ? aduanas : local == "CuentaPredial" ? prediales : complementos)
            .push_back(child);
      }
    }
    for (TXMLElementView aduana : aduanas) Aduana(c, aduana);
    for (TXMLElementView predial : prediales) CadenaRequerido(c, predial, "Numero");
    for (TXMLElementView cc : complementos) Complemento(c, cc);
    // Parts at any depth of the concept (inside its complements too), each
    // with its customs entries at any depth, whether written with end tags or
    // as empty elements.
    for (TXMLElementView parte : DescendantElements(concepto, kNs, kNs, "Parte")) Parte(c, parte);
  }

  static void Impuestos(std::string& c, TXMLElementView impuestos, const TAtributos& totales) {
    EachChild(impuestos, "Retenciones", [&c](TXMLElementView retenciones, const TAtributos&) {
      EachChild(retenciones, "Retencion", [&c](TXMLElementView, const TAtributos& r) {
        CadenaCampos(c, r, {{"Impuesto", R}, {"Importe", R}});
      });
    });
    CadenaCampos(c, totales, {{"TotalImpuestosRetenidos", O}});
    EachChild(impuestos, "Traslados", [&c](TXMLElementView traslados, const TAtributos&) {
      EachChild(traslados, "Traslado", [&c](TXMLElementView, const TAtributos& t) {
        CadenaCampos(c, t, {{"Impuesto", R}, {"TipoFactor", R}, {"TasaOCuota", R}, {"Importe", R}});
      });
    });
    CadenaCampos(c, totales, {{"TotalImpuestosTrasladados", O}});
  }

  // cfdi:Complemento and cfdi:ComplementoConcepto: every child element by
  // the template the transform has for it.
  void Complemento(std::string& c, TXMLElementView complemento) {
    for (TXMLElementView child = complemento.FirstChildElement(); child; child = child.NextSiblingElement())
      cm::CadenaPlantilla(c, child, doc_, plantillas_);
  }

  const xml::NodeRef& doc_;
  int& step_;
  cm::TPlantillasCadena plantillas_;
};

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
    if (IsElement(root, kNs, "Comprobante")) {
      const xml::NodeRef doc = comprobante->Ref();
      Walk(doc, step).Comprobante(c, root);
    }
    return c + "||";
  } catch (const std::exception& e) {
    return "**¡ERROR!** al generar la cadena " + std::string(e.what()) + " ErrorDebugZelkor:" +
           std::to_string(step);
  }
}

}  // namespace cfdi::sellado

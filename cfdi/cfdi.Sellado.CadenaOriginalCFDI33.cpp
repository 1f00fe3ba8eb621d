/*
 * Builds the original string of a Comprobante by walking the document in a fixed order and
 * appending each field to one string. CadenaOriginalCFDI33 opens the string, hands the root to
 * Comprobante, then closes it and puts a payment chain in its place. Comprobante writes the
 * sections one after another and calls Concepto for each line item. The order of the calls is the
 * order of the fields, so moving one changes the result. A step number shared by reference records
 * how far the walk got, and a failure comes back as a text with that number instead of an
 * exception.
 */
#include "cfdi/cfdi.Sellado.CadenaOriginalCFDI33.h"

#include <stdexcept>
#include <utility>
#include <vector>

#include "cfdi/cfdi.Complementos.Main.h"
#include "cfdi/cfdi.Sellado.CadenaCampos.h"
#include "cfdi/cfdi.Sellado.CadenaComplementoConcepto.h"

namespace cfdi::sellado {

namespace {

constexpr std::string_view kNs = kNsCfdi3;
constexpr std::string_view kCadenaPago = "***CadenaPago***";
constexpr std::string_view kBanxico = "*BANXICO*";
// Upper bound on the characters taken behind the payment marker; what lies beyond it is lost,
// because the string is cut at the marker afterwards.
constexpr size_t kMaxCadenaPago = 10000;

// Step numbers written behind a failure, for the developer's eye only.
enum Step {
  // The values appear in the error text, so renumbering them changes what a reported failure
  // points to.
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

// The children `ns`:`local` of `parent` (an element of this namespace), in
// document order; other(child) for the children of other local names.
template <class F, class G = IgnoreOthers>
void EachChild(TXMLElementView parent, std::string_view local, F&& f, G&& other = G()) {
  ForEachChild(parent, kNs, kNs, local, std::forward<F>(f), std::forward<G>(other));
}

// Appends one concept by kind of child, not by document order: own attributes, taxes, customs
// entries, property accounts, complements, and parts last. `atributos` are the concept's own
// attributes, already read by the caller's walk.
void Concepto(std::string& c, TXMLElementView concepto, const TAtributos& atributos) {
  CadenaCampos(c, atributos,
               {{"ClaveProdServ", R}, {"NoIdentificacion", O}, {"Cantidad", R}, {"ClaveUnidad", R}, {"Unidad", O},
                {"Descripcion", R}, {"ValorUnitario", R}, {"Importe", R}, {"Descuento", O}});

  // One pass over the concept's children: its tax groups (mostly one) and
  // whether it has children of any other kind.
  constexpr size_t kAtHand = 4;
  // The first four groups go in the fixed array and only further ones in the vector, so the usual
  // concept fills no vector here. With six groups, 0 to 3 are in `grupos`, and 4 and 5 are
  // resto[0] and resto[1].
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
        // Counts the groups of both stores together, which makes it the bound for every call of
        // grupo(i).
        ++n_grupos;
      },
      [&any_other](TXMLElementView) { any_other = true; });
  const auto grupo = [&](size_t i) { return i < kAtHand ? grupos[i] : resto[i - kAtHand]; };

  // Every transfer of every tax group, then every withholding.
  for (size_t i = 0; i < n_grupos; ++i)
    EachChild(grupo(i), "Traslados", [&c](TXMLElementView traslados, const TAtributos&) {
      EachChild(traslados, "Traslado", [&c](TXMLElementView, const TAtributos& t) {
        // A transfer without rate or amount leaves no field for them, while a withholding below
        // writes an empty field in the same case.
        CadenaCampos(c, t, {{"Base", R}, {"Impuesto", R}, {"TipoFactor", R}, {"TasaOCuota", O}, {"Importe", O}});
      });
    });
  // This needs its own loop over the groups: two groups must give transfers 1, transfers 2,
  // withholdings 1, withholdings 2, and a single loop would interleave them.
  for (size_t i = 0; i < n_grupos; ++i)
    EachChild(grupo(i), "Retenciones", [&c](TXMLElementView retenciones, const TAtributos&) {
      EachChild(retenciones, "Retencion", [&c](TXMLElementView, const TAtributos& r) {
        CadenaCampos(c, r, {{"Base", R}, {"Impuesto", R}, {"TipoFactor", R}, {"TasaOCuota", R}, {"Importe", R}});
      });
    });

  // A concept with no children besides its tax groups is finished here, which saves the second
  // walk and the descendant search for parts.
  if (!any_other) return;
  // The children are sorted into lists first so that they can be written kind by kind, each kind
  // in document order. Children in the order predial, aduana, predial are written as aduana,
  // predial, predial.
  std::vector<TXMLElementView> aduanas, prediales, complementos;
  for (TXMLElementView child = concepto.FirstChildElement(); child; child = child.NextSiblingElement()) {
    std::string_view local = child.LocalName();
    if (local == "InformacionAduanera" || local == "CuentaPredial" || local == "ComplementoConcepto") {
      // The local name alone is not enough: an element of the same name from another namespace
      // adds nothing.
      if (child.NamespaceURI() != kNs) continue;
      (local == "InformacionAduanera" ? aduanas : local == "CuentaPredial" ? prediales : complementos)
          .push_back(child);
    }
  }
  for (TXMLElementView aduana : aduanas) CadenaRequerido(c, aduana, "NumeroPedimento");
  for (TXMLElementView predial : prediales) CadenaRequerido(c, predial, "Numero");
  // Built once and shared by every concept, since the flags do not depend on the concept.
  static const TTransformConcepto kTransform{.ventavehiculos = true, .ventavehiculos11 = true,
                                             .acreditamiento_ieps = false, .terceros10 = false};
  for (TXMLElementView cc : complementos) CadenaComplementoConcepto(c, cc, kTransform);
  // Parts at any depth of the concept, each with its customs entries at any
  // depth, whether written with end tags or as empty elements.
  for (TXMLElementView parte : DescendantElements(concepto, kNs, kNs, "Parte")) {
    CadenaCampos(c, parte,
                 {{"ClaveProdServ", R}, {"NoIdentificacion", O}, {"Cantidad", R}, {"Unidad", O}, {"Descripcion", R},
                  {"ValorUnitario", O}, {"Importe", O}});
    // Both searches reach any depth, so an entry inside a part nested in another part is written
    // for the outer part and again for the inner one.
    for (TXMLElementView aduana : DescendantElements(parte, kNs, kNs, "InformacionAduanera"))
      CadenaRequerido(c, aduana, "NumeroPedimento");
  }
}

// Each section sets `step` before it starts, so the caller's handler still sees the section that
// threw. A missing element adds nothing at all; the required flag only matters for the attributes
// of an element that is there.
void Comprobante(std::string& c, TXMLElementView root, int& step, const xml::NodeRef& doc) {
  step = kStepComprobante;
  CadenaCampos(c, root,
               {{"Version", R}, {"Serie", O}, {"Folio", O}, {"Fecha", R}, {"FormaPago", O}, {"NoCertificado", R},
                {"CondicionesDePago", O}, {"SubTotal", R}, {"Descuento", O}, {"Moneda", R}, {"TipoCambio", O},
                {"Total", R}, {"TipoDeComprobante", R}, {"MetodoPago", O}, {"LugarExpedicion", R},
                {"Confirmacion", O}});

  step = kStepRelacionados;
  EachChild(root, "CfdiRelacionados", [&c](TXMLElementView rel, const TAtributos& atributos) {
    CadenaCampos(c, atributos, {{"TipoRelacion", R}});
    EachChild(rel, "CfdiRelacionado",
              [&c](TXMLElementView, const TAtributos& uuid) { CadenaCampos(c, uuid, {{"UUID", R}}); });
  });

  step = kStepEmisor;
  EachChild(root, "Emisor", [&c](TXMLElementView, const TAtributos& emisor) {
    CadenaCampos(c, emisor, {{"Rfc", R}, {"Nombre", O}, {"RegimenFiscal", R}});
  });

  step = kStepReceptor;
  EachChild(root, "Receptor", [&c](TXMLElementView, const TAtributos& receptor) {
    CadenaCampos(c, receptor,
                 {{"Rfc", R}, {"Nombre", O}, {"ResidenciaFiscal", O}, {"NumRegIdTrib", O}, {"UsoCFDI", R}});
  });

  step = kStepConcepto;
  EachChild(root, "Conceptos", [&c](TXMLElementView conceptos, const TAtributos&) {
    EachChild(conceptos, "Concepto",
              [&c](TXMLElementView concepto, const TAtributos& atributos) { Concepto(c, concepto, atributos); });
  });

  step = kStepImpuestos;
  // Only direct children of the root are visited, so the Impuestos of the single concepts are not
  // met again here.
  EachChild(root, "Impuestos", [&c](TXMLElementView impuestos, const TAtributos& totales) {
    EachChild(impuestos, "Retenciones", [&c](TXMLElementView retenciones, const TAtributos&) {
      EachChild(retenciones, "Retencion", [&c](TXMLElementView, const TAtributos& r) {
        CadenaCampos(c, r, {{"Impuesto", R}, {"Importe", R}});
      });
    });
    // Each total follows its own detail lines: withholdings, withheld total, transfers,
    // transferred total. That is why the attributes in `totales` are written in two separate
    // calls.
    CadenaCampos(c, totales, {{"TotalImpuestosRetenidos", O}});
    EachChild(impuestos, "Traslados", [&c](TXMLElementView traslados, const TAtributos&) {
      EachChild(traslados, "Traslado", [&c](TXMLElementView, const TAtributos& t) {
        CadenaCampos(c, t, {{"Impuesto", R}, {"TipoFactor", R}, {"TasaOCuota", R}, {"Importe", R}});
      });
    });
    CadenaCampos(c, totales, {{"TotalImpuestosTrasladados", O}});
  });

  step = kStepComplementos;
  EachChild(root, "Complemento", [&c, &doc](TXMLElementView complemento, const TAtributos&) {
    // The text of a complement is added as it comes, payment markers included;
    // CadenaOriginalCFDI33 resolves those once the walk is over.
    c += cfdi::complementos::CadenaComplementos(complemento, doc);
  });
}

// Counts the space and every control character below it. The cast keeps bytes from 0x80 up, such
// as those of accented UTF-8 letters, from comparing as negative and being trimmed.
bool IsTrimmed(char ch) { return static_cast<unsigned char>(ch) <= ' '; }

}  // namespace

// Returns either the finished string or, after a std::exception, a text that begins with the error
// mark, so callers have to look at the content to tell them apart.
std::string CadenaOriginalCFDI33(const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& comprobante) {
  int step = 0;
  try {
    // Thrown inside the try block, so a null document also comes back as an error text, with step
    // 0.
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
    // For "|a|*BANXICO*|b***CadenaPago*** xyz " the chain is "xyz", the string is cut to
    // "|a|*BANXICO*|b", and the result is "|a|xyz|b||".
    if (size_t at = c.find(kCadenaPago); at != std::string::npos) {
      std::string_view rest = std::string_view(c).substr(at + kCadenaPago.size(), kMaxCadenaPago);
      while (!rest.empty() && IsTrimmed(rest.front())) rest.remove_prefix(1);
      while (!rest.empty() && IsTrimmed(rest.back())) rest.remove_suffix(1);
      // `rest` is a view into `c`, so the chain must be copied before the erase.
      cadena_pago = rest;
      c.erase(at);
    }
    // The closing bars come after the cut, which would otherwise remove them with the chain.
    c += "||";
    // Without a chain the marker text stays in the string. Each search resumes behind the inserted
    // chain, so a chain that itself holds the marker cannot make the loop endless.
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

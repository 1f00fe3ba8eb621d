/*
 * Builds one XML fragment for each concept that asks for the complement and leaves a numbered
 * placeholder element in the document where it belongs. PorCuentadeTercerosFromIni walks the
 * concepts, BuildComplement fills a bound element from the values ConceptSections reads, and
 * PrefixTercerosTags adjusts the resulting text. Fragments stay outside the document, so the
 * caller must write the document out afterwards and swap each placeholder for the fragment with
 * the same position.
 */
#include "cfdi/conceptos/cfdi.ComplementoConceptos.PorCuentadeTerceros.h"

#include "cfdi/bindings/cfdi.ComplementoConceptos.PorCuentadeTerceros_DataBindig.h"
#include "base/KVX.Strings.h"

namespace cfdi::complementoconceptos {

namespace c33 = cfdi::Standard::cfdv33_DataBinding;
namespace ter = cfdi::ComplementoConceptos::PorCuentadeTerceros_DataBindig;

namespace {

using kvx::ReplaceAll;

// Reads the sections of one concept's complement.
class ConceptSections {
 public:
  // Section names are this prefix plus a suffix: for n = 2 and "Parte" the section is
  // "Concepto2ComplementoConceptoPorCuentadeTercerosParte".
  ConceptSections(const inifiles::TMemIniFile& ini, int n)
      : ini_(ini), prefix_("Concepto" + std::to_string(n) + "ComplementoConceptoPorCuentadeTerceros") {}
  // A missing section or key reads as "", so the builder cannot tell an absent value from an empty
  // one.
  std::string Read(std::string_view suffix, std::string_view key) const {
    return ini_.ReadString(prefix_ + std::string(suffix), key, "");
  }

 private:
  // Held by reference: the store must outlive this object.
  const inifiles::TMemIniFile& ini_;
  std::string prefix_;
};

// Fields set without a test go in even when empty, which leaves the gap for the schema to judge;
// fields behind an empty() test are left out.
std::string BuildComplement(const ConceptSections& s) {
  auto t = ter::NewPorCuentadeTerceros();
  t->Setversion(s.Read("", "version"));
  t->Setrfc(s.Read("", "rfc"));
  if (auto v = s.Read("", "nombre"); !v.empty()) t->Setnombre(v);

  const char* fis = "InformacionFiscalTercero";
  auto f = t->InformacionFiscalTercero();
  f->Setcalle(s.Read(fis, "calle"));
  if (auto v = s.Read(fis, "noExterior"); !v.empty()) f->SetnoExterior(v);
  if (auto v = s.Read(fis, "noInterior"); !v.empty()) f->SetnoInterior(v);
  if (auto v = s.Read(fis, "colonia"); !v.empty()) f->Setcolonia(v);
  if (auto v = s.Read(fis, "localidad"); !v.empty()) f->Setlocalidad(v);
  if (auto v = s.Read(fis, "referencia"); !v.empty()) f->Setreferencia(v);
  f->Setmunicipio(s.Read(fis, "municipio"));
  f->Setestado(s.Read(fis, "estado"));
  f->Setpais(s.Read(fis, "pais"));
  f->SetcodigoPostal(s.Read(fis, "codigoPostal"));

  const char* adu = "InformacionAduanera";
  // `numero` decides for the whole element: a date or customs office given without it is dropped.
  if (auto numero = s.Read(adu, "numero"); !numero.empty()) {
    auto a = t->InformacionAduanera();
    a->Setnumero(numero);
    a->Setfecha(s.Read(adu, "fecha"));
    if (auto v = s.Read(adu, "aduana"); !v.empty()) a->Setaduana(v);
  }

  const char* par = "Parte";
  // One part at most, and only with a quantity; without it the part's other keys, its customs
  // entry included, are ignored.
  if (auto cantidad = s.Read(par, "Cantidad"); !cantidad.empty()) {
    auto p = t->Parte()->Add();
    p->Setcantidad(cantidad);
    if (auto v = s.Read(par, "unidad"); !v.empty()) p->Setunidad(v);
    if (auto v = s.Read(par, "noIdentificacion"); !v.empty()) p->SetnoIdentificacion(v);
    p->Setdescripcion(s.Read(par, "descripcion"));
    if (auto v = s.Read(par, "valorUnitario"); !v.empty()) p->SetvalorUnitario(v);
    if (auto v = s.Read(par, "importe"); !v.empty()) p->Setimporte(v);
    // The part's own customs entry has no section: its keys sit in the part's section with the
    // element name in front, as in "InformacionAduaneranumero".
    if (auto numero = s.Read(par, "InformacionAduaneranumero"); !numero.empty()) {
      auto a = p->Add();
      a->Setnumero(numero);
      a->Setfecha(s.Read(par, "InformacionAduanerafecha"));
      if (auto v = s.Read(par, "InformacionAduaneraaduana"); !v.empty()) a->Setaduana(v);
    }
  }

  if (auto numero = s.Read("CuentaPredial", "numero"); !numero.empty())
    t->CuentaPredial()->Setnumero(numero);

  // Taken before the loops, so it does not depend on either of them adding a tax.
  auto impuestos = t->Impuestos();
  const char* ret = "ImpuestosRetenciones";
  // The two retentions are independent: with only "Retencion2importe" given, k = 1 is skipped and
  // k = 2 is still written. A retention with an amount but no tax name is written with the name
  // empty.
  for (int k = 1; k <= 2; ++k) {
    std::string key = "Retencion" + std::to_string(k);
    std::string importe = s.Read(ret, key + "importe");
    if (importe.empty()) continue;
    auto r = impuestos->Retenciones()->Add();
    r->Setimpuesto(s.Read(ret, key + "impuesto"));
    r->Setimporte(importe);
  }
  const char* tra = "ImpuestosTraslados";
  // If Traslado1 has a rate but no tax name and Traslado2 has both, the second is written and the
  // third is not read. The amount plays no part in the choice.
  for (int k = 1; k <= 3; ++k) {
    std::string key = "Traslado" + std::to_string(k);
    std::string tasa = s.Read(tra, key + "tasa");
    std::string impuesto = s.Read(tra, key + "impuesto");
    if (tasa.empty() || impuesto.empty()) continue;
    auto tr = impuestos->Traslados()->Add();
    tr->Setimpuesto(impuesto);
    tr->Settasa(tasa);
    tr->Setimporte(s.Read(tra, key + "importe"));
    break;  // the complement states one transferred tax
  }
  return PrefixTercerosTags(t->XML());
}

}  // namespace

std::string ConceptPlaceholderName(int position) {
  return "*complementoConcepto" + std::to_string(position) + "*";
}

void PorCuentadeTercerosFromIni(const inifiles::TMemIniFile& ini, const c33::IXMLComprobante& comprobante,
                                TFragmentosConcepto& fragmentos) {
  bool declared = false;
  // Counting ends at the first concept without a quantity: with Concepto1 and Concepto3 but no
  // Concepto2, the third is not looked at.
  for (int n = 1; !ini.ReadString("Concepto" + std::to_string(n), "Cantidad", "").empty(); ++n) {
    ConceptSections sections(ini, n);
    if (sections.Read("", "rfc").empty()) continue;
    // Done at the first concept that asks, so the root gets the schema pair once however many
    // follow, and stays as it was when none does.
    if (!declared) {
      std::string location = comprobante->AttributeText("xsi:schemaLocation");
      comprobante->SetAttribute("xsi:schemaLocation", location + " " + std::string(kTercerosNamespace) +
                                                          " " + std::string(kTercerosSchemaLocation));
      comprobante->DeclareNamespace("terceros", kTercerosNamespace);
      declared = true;
    }
    // INI sections count from 1 and document concepts from 0: Concepto3 is position 2 in the
    // fragment, the lookup and the placeholder name alike. That shared number is what later joins
    // fragment and placeholder.
    fragmentos.push_back({n - 1, BuildComplement(sections)});
    comprobante->Conceptos()->Concepto(n - 1)->ComplementoConcepto()->AddChild(ConceptPlaceholderName(n - 1));
  }
}

// A second run changes nothing, because "<terceros:Parte" no longer contains "<Parte". The closing
// form is handled for Parte, which can hold a customs entry as a child.
std::string PrefixTercerosTags(std::string_view xml) {
  std::string text(xml);
  text = ReplaceAll(text, "<Retencion", "<terceros:Retencion");
  text = ReplaceAll(text, "<Traslado", "<terceros:Traslado");
  text = ReplaceAll(text, "<Parte", "<terceros:Parte");
  text = ReplaceAll(text, "<InformacionAduanera", "<terceros:InformacionAduanera");
  text = ReplaceAll(text, "/Parte>", "/terceros:Parte>");
  return text;
}

}  // namespace cfdi::complementoconceptos

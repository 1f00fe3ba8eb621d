// Map:
//   reading the INI text ... TLector: cleaned, trimmed values; marks
//   the builder ............ CartaPorte20FromIni: root, locations, goods,
//                            motor transport, transport figures
//   the original string .... CadenaCartaPorte20, in CartaPorte20.xslt's order
//   reading back ........... CartaPorte20FromXml
#include "cfdi/complementos/cfdi.Complementos.CartaPorte.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>

#include "cfdi/KVX.XMLs.h"
#include "cfdi/complementos/cfdi.complementos.Comun.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaCampos.h"
#include "core/KVX.Text.h"

namespace cfdi::complementos {

namespace cp = CartaPorte20_DataBinding;
using sellado::CadenaCampos;
using sellado::ForEachChild;
using sellado::TAtributos;
using xml::TXMLElementView;

namespace {

constexpr std::string_view kNs = kCartaPorte20Namespace;

// The schema's counts the builder holds the INI text to.
constexpr int kMinUbicaciones = 2;
constexpr int kMaxRemolques = 2;

// One attribute the builder writes: its INI key, its XML name (the same but
// for the detail's UnidadPeso) and whether the schema requires it.
struct TClave {
  std::string_view key;
  bool required;
  std::string_view attr = {};
  constexpr std::string_view Attr() const { return attr.empty() ? key : attr; }
};

// An address's attributes in the schema's order (a location's and a
// figure's alike: Calle is optional in 2.0).
constexpr std::array<TClave, 10> kDomicilio = {{{"Calle", false},
                                                {"NumeroExterior", false},
                                                {"NumeroInterior", false},
                                                {"Colonia", false},
                                                {"Localidad", false},
                                                {"Referencia", false},
                                                {"Municipio", false},
                                                {"Estado", true},
                                                {"Pais", true},
                                                {"CodigoPostal", true}}};

// The bytes kvx::CadenaClean changes: "|", "&" and the controls but LF and CR.
constexpr std::array<bool, 256> kUnclean = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 32; ++c) t[c] = c != 10 && c != 13;
  t['|'] = t['&'] = true;
  return t;
}();

// Whether kvx::CadenaClean would change the value.
bool NeedsCleaning(std::string_view value) {
  for (char c : value)
    if (kUnclean[static_cast<unsigned char>(c)]) return true;
  return false;
}

// Whether kvx::TrimControls would give the value as it stands.
bool IsTrimmed(std::string_view value) {
  return value.empty() ||
         (static_cast<unsigned char>(value.front()) > ' ' && static_cast<unsigned char>(value.back()) > ' ');
}

using TSeccion = inifiles::TMemIniFile::TSectionView;

// A fixed list of keys, with the key names ready for one walk of a section
// (TSectionView::Values).
template <size_t N>
struct TClaves {
  std::array<TClave, N> claves;
  std::array<std::string_view, N> keys;
};
template <size_t N>
constexpr TClaves<N> Claves(const TClave (&claves)[N]) {
  TClaves<N> out{};
  for (size_t i = 0; i < N; ++i) {
    out.claves[i] = claves[i];
    out.keys[i] = claves[i].key;
  }
  return out;
}

// The INI store read the way every value of the complement is read. A
// section read for several keys is found once (a good reads some forty).
class TLector {
 public:
  explicit TLector(const inifiles::TMemIniFile& ini) : ini_(ini) {}

  TSeccion Seccion(std::string_view section) const { return ini_.ReadSectionView(section); }

  // The key's value, cleaned for the XML and the original string, without
  // blanks at either end; "" when absent. The view is of the store, or of
  // `cleaned` when cleaning changed it.
  static std::string_view Get(const TSeccion& section, std::string_view key, std::string& cleaned) {
    return Clean(section.Value(key), cleaned);
  }
  static std::string Get(const TSeccion& section, std::string_view key) {
    std::string cleaned;
    return std::string(Get(section, key, cleaned));
  }
  std::string Get(std::string_view section, std::string_view key) const { return Get(Seccion(section), key); }
  // A stored value (`raw`) as Get gives it.
  static std::string_view Clean(std::string_view raw, std::string& cleaned) {
    // Most values need no cleaning, nor trimming.
    if (!NeedsCleaning(raw)) return IsTrimmed(raw) ? raw : kvx::TrimControls(raw);
    cleaned = kvx::CadenaClean(raw);
    return kvx::TrimControls(cleaned);
  }
  bool Gives(std::string_view section, std::string_view key) const { return !Get(section, key).empty(); }
  static bool Gives(const TSeccion& section, std::string_view key) {
    std::string cleaned;
    return !Get(section, key, cleaned).empty();
  }
  bool GivesAny(std::string_view section, std::span<const TClave> claves) const {
    const TSeccion s = Seccion(section);
    for (const TClave& c : claves)
      if (!Get(s, c.key).empty()) return true;
    return false;
  }

  // Writes each value when given; a required one that is not gets the mark.
  void Write(xml::TXMLNode& node, std::string_view section, std::initializer_list<TClave> claves) const {
    Write(node, section, std::span<const TClave>(claves.begin(), claves.size()));
  }
  // The section's keys are walked once for all the values.
  void Write(xml::TXMLNode& node, std::string_view section, std::span<const TClave> claves) const {
    constexpr size_t kMax = 24;
    const TSeccion s = Seccion(section);
    if (claves.size() > kMax) {
      for (const TClave& c : claves) Put(node, c, s.Value(c.key));
      return;
    }
    std::array<std::string_view, kMax> keys, values;
    for (size_t j = 0; j < claves.size(); ++j) keys[j] = claves[j].key;
    s.Values(std::span(keys.data(), claves.size()), std::span(values.data(), claves.size()));
    for (size_t j = 0; j < claves.size(); ++j) Put(node, claves[j], values[j]);
  }

  // The same for a fixed list, from its stored values (Values). `Node` is a
  // tree element (xml::TXMLNode) or one written as text (xml::TElementWriter).
  template <class Node, size_t N>
  static void Write(Node& node, const TClaves<N>& c, const std::array<std::string_view, N>& values) {
    for (size_t j = 0; j < N; ++j) Put(node, c.claves[j], values[j]);
  }
  template <size_t N>
  static std::array<std::string_view, N> Values(const TSeccion& section, const TClaves<N>& c) {
    std::array<std::string_view, N> values;
    section.Values(c.keys, values);
    return values;
  }

  // A whole number (signed 32 bits) in its decimal form; the mark when it is
  // required and missing, or given and no whole number.
  void WriteEntero(xml::TXMLNode& node, std::string_view section, std::string_view key, bool required) const {
    PutEntero(node, key, Seccion(section).Value(key), required);
  }
  // The same from the stored value (`raw`).
  template <class Node>
  static void PutEntero(Node& node, std::string_view key, std::string_view raw, bool required) {
    std::string cleaned;
    const std::string_view value = Clean(raw, cleaned);
    if (value.empty()) {
      if (required) node.SetAttribute(key, kvx::kErrorMark);
      return;
    }
    const std::optional<int32_t> n = kvx::ParseWholeNumber<int32_t>(value);
    node.SetAttribute(key, n ? std::to_string(*n) : std::string(kvx::kErrorMark));
  }

  // Writes the value (`raw`, as stored) when given; a required one that is
  // not gets the mark.
  template <class Node>
  static void Put(Node& node, const TClave& c, std::string_view raw) {
    std::string cleaned;
    const std::string_view value = Clean(raw, cleaned);
    if (!value.empty())
      node.SetAttribute(c.Attr(), value);
    else if (c.required)
      node.SetAttribute(c.Attr(), kvx::kErrorMark);
  }

 private:
  const inifiles::TMemIniFile& ini_;
};

std::string Numbered(std::string_view fixed, int n) { return std::string(fixed) + std::to_string(n); }

// A location short of the schema's two: its required values marked.
void MarkUbicacion(xml::TXMLNode& u) {
  for (std::string_view key : {"TipoUbicacion", "RFCRemitenteDestinatario", "FechaHoraSalidaLlegada"})
    u.SetAttribute(key, kvx::kErrorMark);
}

void Ubicaciones(const TLector& in, const cp::IXMLCartaPorte& carta) {
  int count = 0;
  for (int n = 1;; ++n) {
    const std::string section = Numbered("CartaPorte_Ubicaciones_Ubicacion", n);
    if (!in.Gives(section, "FechaHoraSalidaLlegada")) break;
    cp::IXMLCartaPorte_Ubicaciones_Ubicacion u = carta->Ubicaciones()->Add();
    in.Write(*u, section,
             {{"TipoUbicacion", true},
              {"IDUbicacion", false},
              {"RFCRemitenteDestinatario", true},
              {"NombreRemitenteDestinatario", false},
              {"NumRegIdTrib", false},
              {"ResidenciaFiscal", false},
              {"NumEstacion", false},
              {"NombreEstacion", false},
              {"FechaHoraSalidaLlegada", true},
              {"TipoEstacion", false},
              {"DistanciaRecorrida", false}});
    const std::string domicilio = section + "_Domicilio";
    if (in.GivesAny(domicilio, kDomicilio)) in.Write(*u->Domicilio(), domicilio, kDomicilio);
    ++count;
  }
  for (; count < kMinUbicaciones; ++count) MarkUbicacion(*carta->Ubicaciones()->Add());
}

// A good's keys, its lists' (each walked while its first key is given) and
// its detail's (walked by UnidadPeso; NumPiezas last, a whole number).
constexpr auto kMercancia = Claves({{"BienesTransp", true},
                                    {"ClaveSTCC", false},
                                    {"Descripcion", true},
                                    {"Cantidad", true},
                                    {"ClaveUnidad", true},
                                    {"Unidad", false},
                                    {"Dimensiones", false},
                                    {"MaterialPeligroso", false},
                                    {"CveMaterialPeligroso", false},
                                    {"Embalaje", false},
                                    {"DescripEmbalaje", false},
                                    {"PesoEnKg", true},
                                    {"ValorMercancia", false},
                                    {"Moneda", false},
                                    {"FraccionArancelaria", false},
                                    {"UUIDComercioExt", false}});
constexpr auto kPedimento = Claves({{"Pedimento", true}});
constexpr auto kGuia = Claves(
    {{"NumeroGuiaIdentificacion", true}, {"DescripGuiaIdentificacion", true}, {"PesoGuiaIdentificacion", true}});
constexpr auto kCantidadTransporta =
    Claves({{"Cantidad", true}, {"IDOrigen", true}, {"IDDestino", true}, {"CvesTransporte", false}});
constexpr auto kDetalle = Claves({{"UnidadPeso", true, "UnidadPesoMerc"},
                                  {"PesoBruto", true},
                                  {"PesoNeto", true},
                                  {"PesoTara", true},
                                  {"NumPiezas", false}});
// The same fields as the original string reads them, a good's and its
// lists' and detail's.
template <size_t N>
constexpr std::array<sellado::TCampo, N> Campos(const TClaves<N>& c) {
  std::array<sellado::TCampo, N> out{};
  for (size_t i = 0; i < N; ++i) out[i] = {c.claves[i].Attr(), c.claves[i].required};
  return out;
}
constexpr auto kCamposMercancia = Campos(kMercancia);
constexpr auto kCamposPedimento = Campos(kPedimento);
constexpr auto kCamposGuia = Campos(kGuia);
constexpr auto kCamposCantidadTransporta = Campos(kCantidadTransporta);
constexpr auto kCamposDetalle = Campos(kDetalle);

// A good from its section (found once, as each of its numbered sections),
// written as text under `prefix` (the complement's). `name` holds the good's
// section name; its numbered sections' names are made after it and taken
// off again.
void Mercancia(std::string& out, std::string_view prefix, const TLector& in, std::string& name,
               const TSeccion& values) {
  cp::TXMLCartaPorte_Mercancias_MercanciaText m(out, prefix);
  in.Write(m, kMercancia, in.Values(values, kMercancia));
  // Each list in the schema's order.
  const size_t base = name.size();
  auto items = [&](std::string_view suffix, auto open, const auto& claves) {
    for (int k = 1;; ++k) {
      name.resize(base);
      name += suffix;
      name += std::to_string(k);
      const auto v = in.Values(in.Seccion(name), claves);
      std::string cleaned;
      if (TLector::Clean(v[0], cleaned).empty()) break;
      auto item = open();
      in.Write(item, claves, v);
      item.Close();
    }
  };
  items("_Pedimento", [&] { return m.Pedimentos(); }, kPedimento);
  items("_GuiasIdentificacion", [&] { return m.GuiasIdentificacion(); }, kGuia);
  items("_CantidadTransporta", [&] { return m.CantidadTransporta(); }, kCantidadTransporta);
  name.resize(base);
  name += "_DetalleMercancia";
  const auto d = in.Values(in.Seccion(name), kDetalle);
  name.resize(base);
  std::string cleaned;
  if (!TLector::Clean(d[0], cleaned).empty()) {
    cp::TXMLCartaPorte_Mercancias_Mercancia_DetalleMercanciaText e = m.DetalleMercancia();
    for (size_t j = 0; j + 1 < d.size(); ++j) TLector::Put(e, kDetalle.claves[j], d[j]);
    TLector::PutEntero(e, "NumPiezas", d.back(), false);
    e.Close();
  }
  m.Close();
}

// The goods' attributes on `mercancias`, and a placeholder child holding
// the goods' place (they come first among its children): the goods are
// written as text in its stead (Goods). "*" cannot occur in a written name
// or value.
std::string Mercancias(const TLector& in, const cp::IXMLCartaPorte& carta) {
  constexpr std::string_view kSection = "CartaPorte_Mercancias";
  cp::IXMLCartaPorte_Mercancias mercancias = carta->Mercancias();
  in.Write(*mercancias, kSection, {{"PesoBrutoTotal", true}, {"UnidadPeso", true}, {"PesoNetoTotal", false}});
  in.WriteEntero(*mercancias, kSection, "NumTotalMercancias", true);
  in.Write(*mercancias, kSection, {{"CargoPorTasacion", false}});
  return mercancias->AddChild("*mercancias*")->XML();
}

// The goods as text under `prefix` (the complement's), appended to `out`.
void Goods(std::string& out, std::string_view prefix, const TLector& in) {
  std::string name = "CartaPorte_Mercancias_Mercancia";  // each good's section name, made in place
  const size_t base = name.size();
  for (size_t n = 1;; ++n) {
    name.resize(base);
    name += std::to_string(n);
    const TSeccion values = in.Seccion(name);
    const bool given = TLector::Gives(values, "PesoEnKg");
    // The schema asks for one good at least: without any, the first is
    // written with its required values marked.
    if (given || n == 1) Mercancia(out, prefix, in, name, values);
    if (!given) break;
  }
}

void Autotransporte(const TLector& in, const cp::IXMLCartaPorte_Mercancias& mercancias) {
  constexpr std::string_view kSection = "CartaPorte_Mercancias_Autotransporte";
  if (!in.Gives(kSection, "PermSCT")) return;
  cp::IXMLCartaPorte_Mercancias_Autotransporte a = mercancias->Autotransporte();
  in.Write(*a, kSection, {{"PermSCT", true}, {"NumPermisoSCT", true}});
  // The vehicle and its insurance are required of a motor transport: without
  // their sections their values are marked. Created in the schema's order.
  constexpr std::string_view vehiculo = "CartaPorte_Mercancias_Autotransporte_IdentificacionVehicular";
  cp::IXMLCartaPorte_Mercancias_Autotransporte_IdentificacionVehicular v = a->IdentificacionVehicular();
  in.Write(*v, vehiculo, {{"ConfigVehicular", true}, {"PlacaVM", true}});
  in.WriteEntero(*v, vehiculo, "AnioModeloVM", true);
  in.Write(*a->Seguros(), "CartaPorte_Mercancias_Autotransporte_Seguros",
           {{"AseguraRespCivil", true},
            {"PolizaRespCivil", true},
            {"AseguraMedAmbiente", false},
            {"PolizaMedAmbiente", false},
            {"AseguraCarga", false},
            {"PolizaCarga", false},
            {"PrimaSeguro", false}});
  for (int n = 1;; ++n) {
    const std::string section = std::string(kSection) + Numbered("_Remolques_Remolque", n);
    if (!in.Gives(section, "SubTipoRem")) break;
    cp::IXMLCartaPorte_Mercancias_Autotransporte_Remolques_Remolque r = a->Remolques()->Add();
    in.Write(*r, section, {{"SubTipoRem", true}, {"Placa", true}});
    // Past the schema's two trailers: kept, and marked.
    if (n > kMaxRemolques) r->SetSubTipoRem(kvx::kErrorMark);
  }
}

void Figuras(const TLector& in, const cp::IXMLCartaPorte& carta) {
  for (int n = 1;; ++n) {
    const std::string section = Numbered("CartaPorte_FiguraTransporte_TiposFigura", n);
    if (!in.Gives(section, "TipoFigura")) break;
    cp::IXMLCartaPorte_FiguraTransporte_TiposFigura f = carta->FiguraTransporte()->Add();
    in.Write(*f, section,
             {{"TipoFigura", true},
              {"RFCFigura", false},
              {"NumLicencia", false},
              {"NombreFigura", false},
              {"NumRegIdTribFigura", false},
              {"ResidenciaFiscalFigura", false}});
    // The parts' address sections give the figure's one address.
    std::string domicilio;  // the section it was taken from
    for (int m = 1;; ++m) {
      const std::string parte = section + Numbered("_PartesTransporte", m);
      if (!in.Gives(parte, "ParteTransporte")) break;
      in.Write(*f->PartesTransporte()->Add(), parte, {{"ParteTransporte", true}});
      const std::string s = parte + "_Domicilio";
      if (domicilio.empty() && in.GivesAny(s, kDomicilio)) domicilio = s;
    }
    if (domicilio.empty()) continue;
    // Created after the parts, as the schema orders them.
    cp::IXMLCartaPorte_FiguraTransporte_TiposFigura_Domicilio d = f->Domicilio();
    in.Write(*d, domicilio, kDomicilio);
    // A later address that differs cannot be told: the values in which it
    // differs are marked.
    for (int m = 1;; ++m) {
      const std::string parte = section + Numbered("_PartesTransporte", m);
      if (!in.Gives(parte, "ParteTransporte")) break;
      const std::string s = parte + "_Domicilio";
      if (s == domicilio || !in.GivesAny(s, kDomicilio)) continue;
      for (const TClave& c : kDomicilio)
        if (in.Get(s, c.key) != in.Get(domicilio, c.key)) d->SetAttribute(c.key, kvx::kErrorMark);
    }
  }
}

// --- the original string ------------------------------------------------------

// An address of a location or of a figure.
void CadenaDomicilio(std::string& c, TXMLElementView parent) {
  ForEachChild(parent, kNs, kNs, "Domicilio", [&](TXMLElementView, const TAtributos& a) {
    CadenaCampos(c, a,
                 {{"Calle", false},
                  {"NumeroExterior", false},
                  {"NumeroInterior", false},
                  {"Colonia", false},
                  {"Localidad", false},
                  {"Referencia", false},
                  {"Municipio", false},
                  {"Estado", true},
                  {"Pais", true},
                  {"CodigoPostal", true}});
  });
}

void CadenaUbicaciones(std::string& c, TXMLElementView ubicaciones) {
  ForEachChild(ubicaciones, kNs, kNs, "Ubicacion", [&](TXMLElementView u, const TAtributos& a) {
    CadenaCampos(c, a,
                 {{"TipoUbicacion", true},
                  {"IDUbicacion", false},
                  {"RFCRemitenteDestinatario", true},
                  {"NombreRemitenteDestinatario", false},
                  {"NumRegIdTrib", false},
                  {"ResidenciaFiscal", false},
                  {"NumEstacion", false},
                  {"NombreEstacion", false},
                  {"NavegacionTrafico", false},
                  {"FechaHoraSalidaLlegada", true},
                  {"TipoEstacion", false},
                  {"DistanciaRecorrida", false}});
    CadenaDomicilio(c, u);
  });
}

// A good's lists and detail, one kind of child after the other as the
// transform takes them.
void CadenaHijo(std::string& c, size_t kind, const TAtributos& a) {
  switch (kind) {
    case 0: return CadenaCampos(c, a, kCamposPedimento);
    case 1: return CadenaCampos(c, a, kCamposGuia);
    case 2: return CadenaCampos(c, a, kCamposCantidadTransporta);
    default: return CadenaCampos(c, a, kCamposDetalle);
  }
}
constexpr std::array<std::string_view, 4> kHijosMercancia = {"Pedimentos", "GuiasIdentificacion", "CantidadTransporta",
                                                             "DetalleMercancia"};

void CadenaMercancia(std::string& c, TXMLElementView m, const TAtributos& a) {
  CadenaCampos(c, a, kCamposMercancia);
  // The children by kind, in the schema's order, as the transform applies
  // its templates (whatever order the document holds them in).
  for (size_t kind = 0; kind < kHijosMercancia.size(); ++kind)
    ForEachChild(m, kNs, kNs, kHijosMercancia[kind],
                 [&](TXMLElementView, const TAtributos& h) { CadenaHijo(c, kind, h); });
}

void CadenaAutotransporte(std::string& c, TXMLElementView t, const TAtributos& a) {
  CadenaCampos(c, a, {{"PermSCT", true}, {"NumPermisoSCT", true}});
  ForEachChild(t, kNs, kNs, "IdentificacionVehicular", [&](TXMLElementView, const TAtributos& v) {
    CadenaCampos(c, v, {{"ConfigVehicular", true}, {"PlacaVM", true}, {"AnioModeloVM", true}});
  });
  ForEachChild(t, kNs, kNs, "Seguros", [&](TXMLElementView, const TAtributos& s) {
    CadenaCampos(c, s,
                 {{"AseguraRespCivil", true},
                  {"PolizaRespCivil", true},
                  {"AseguraMedAmbiente", false},
                  {"PolizaMedAmbiente", false},
                  {"AseguraCarga", false},
                  {"PolizaCarga", false},
                  {"PrimaSeguro", false}});
  });
  ForEachChild(t, kNs, kNs, "Remolques", [&](TXMLElementView remolques, const TAtributos&) {
    ForEachChild(remolques, kNs, kNs, "Remolque", [&](TXMLElementView, const TAtributos& r) {
      CadenaCampos(c, r, {{"SubTipoRem", true}, {"Placa", true}});
    });
  });
}

void CadenaMaritimo(std::string& c, TXMLElementView t, const TAtributos& a) {
  CadenaCampos(c, a,
               {{"PermSCT", false},
                {"NumPermisoSCT", false},
                {"NombreAseg", false},
                {"NumPolizaSeguro", false},
                {"TipoEmbarcacion", true},
                {"Matricula", true},
                {"NumeroOMI", true},
                {"AnioEmbarcacion", false},
                {"NombreEmbarc", false},
                {"NacionalidadEmbarc", true},
                {"UnidadesDeArqBruto", true},
                {"TipoCarga", true},
                {"NumCertITC", true},
                {"Eslora", false},
                {"Manga", false},
                {"Calado", false},
                {"LineaNaviera", false},
                {"NombreAgenteNaviero", true},
                {"NumAutorizacionNaviero", true},
                {"NumViaje", false},
                {"NumConocEmbarc", false}});
  ForEachChild(t, kNs, kNs, "Contenedor", [&](TXMLElementView, const TAtributos& k) {
    CadenaCampos(c, k, {{"MatriculaContenedor", true}, {"TipoContenedor", true}, {"NumPrecinto", false}});
  });
}

void CadenaAereo(std::string& c, const TAtributos& a) {
  CadenaCampos(c, a,
               {{"PermSCT", true},
                {"NumPermisoSCT", true},
                {"MatriculaAeronave", false},
                {"NombreAseg", false},
                {"NumPolizaSeguro", false},
                {"NumeroGuia", true},
                {"LugarContrato", false},
                {"CodigoTransportista", true},
                {"RFCEmbarcador", false},
                {"NumRegIdTribEmbarc", false},
                {"ResidenciaFiscalEmbarc", false},
                {"NombreEmbarcador", false}});
}

void CadenaFerroviario(std::string& c, TXMLElementView t, const TAtributos& a) {
  CadenaCampos(c, a, {{"TipoDeServicio", true}, {"TipoDeTrafico", true}, {"NombreAseg", false}, {"NumPolizaSeguro", false}});
  ForEachChild(t, kNs, kNs, "DerechosDePaso", [&](TXMLElementView, const TAtributos& d) {
    CadenaCampos(c, d, {{"TipoDerechoDePaso", true}, {"KilometrajePagado", true}});
  });
  ForEachChild(t, kNs, kNs, "Carro", [&](TXMLElementView carro, const TAtributos& k) {
    CadenaCampos(c, k, {{"TipoCarro", true}, {"MatriculaCarro", true}, {"GuiaCarro", true}, {"ToneladasNetasCarro", true}});
    ForEachChild(carro, kNs, kNs, "Contenedor", [&](TXMLElementView, const TAtributos& e) {
      CadenaCampos(c, e, {{"TipoContenedor", true}, {"PesoContenedorVacio", true}, {"PesoNetoMercancia", true}});
    });
  });
}

void CadenaMercancias(std::string& c, TXMLElementView mercancias, const TAtributos& a) {
  CadenaCampos(c, a,
               {{"PesoBrutoTotal", true},
                {"UnidadPeso", true},
                {"PesoNetoTotal", false},
                {"NumTotalMercancias", true},
                {"CargoPorTasacion", false}});
  ForEachChild(mercancias, kNs, kNs, "Mercancia",
               [&](TXMLElementView m, const TAtributos& ma) { CadenaMercancia(c, m, ma); });
  ForEachChild(mercancias, kNs, kNs, "Autotransporte",
               [&](TXMLElementView t, const TAtributos& ta) { CadenaAutotransporte(c, t, ta); });
  ForEachChild(mercancias, kNs, kNs, "TransporteMaritimo",
               [&](TXMLElementView t, const TAtributos& ta) { CadenaMaritimo(c, t, ta); });
  ForEachChild(mercancias, kNs, kNs, "TransporteAereo",
               [&](TXMLElementView, const TAtributos& ta) { CadenaAereo(c, ta); });
  ForEachChild(mercancias, kNs, kNs, "TransporteFerroviario",
               [&](TXMLElementView t, const TAtributos& ta) { CadenaFerroviario(c, t, ta); });
}

void CadenaFiguras(std::string& c, TXMLElementView figura) {
  ForEachChild(figura, kNs, kNs, "TiposFigura", [&](TXMLElementView f, const TAtributos& a) {
    CadenaCampos(c, a,
                 {{"TipoFigura", true},
                  {"RFCFigura", false},
                  {"NumLicencia", false},
                  {"NombreFigura", false},
                  {"NumRegIdTribFigura", false},
                  {"ResidenciaFiscalFigura", false}});
    ForEachChild(f, kNs, kNs, "PartesTransporte",
                 [&](TXMLElementView, const TAtributos& p) { CadenaCampos(c, p, {{"ParteTransporte", true}}); });
    CadenaDomicilio(c, f);
  });
}

}  // namespace

std::string CartaPorte20FromIni(inifiles::TMemIniFile& ini,
                                const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root,
                                std::string_view /*id_documento*/) {
  const TLector in(ini);
  const std::string transp = in.Get("CartaPorte", "TranspInternac");
  if (transp.empty()) return {};

  cp::IXMLCartaPorte carta = cp::NewCartaPorte20();
  carta->SetVersion("2.0");
  carta->SetTranspInternac(transp);
  in.Write(*carta, "CartaPorte",
           {{"EntradaSalidaMerc", false}, {"PaisOrigenDestino", false}, {"ViaEntradaSalida", false}, {"TotalDistRec", false}});
  // The DOM appends each new child last: creating them in the schema's order
  // is what keeps the document in it.
  Ubicaciones(in, carta);
  const std::string placeholder = Mercancias(in, carta);
  Autotransporte(in, carta->Mercancias());
  Figuras(in, carta);

  AddComplementNamespace(*root, "cartaporte", kNs, kCartaPorte20Xsd);
  // The goods are written straight into the complement's text in the
  // placeholder's stead, with no text of their own to copy in afterwards.
  const std::string text = carta->XML();
  const size_t at = text.find(placeholder);
  std::string out(text, 0, at);
  Goods(out, carta->Mercancias()->Prefix(), in);
  out.append(text, at + placeholder.size());
  return out;
}

std::string CadenaCartaPorte20(const xml::IXMLNode& element) {
  const TXMLElementView root = element->View();
  if (!sellado::IsElement(root, kNs, "CartaPorte")) return root.InnerText();
  std::string c;
  CadenaCampos(c, root,
               {{"Version", true},
                {"TranspInternac", true},
                {"EntradaSalidaMerc", false},
                {"PaisOrigenDestino", false},
                {"ViaEntradaSalida", false},
                {"TotalDistRec", false}});
  ForEachChild(root, kNs, kNs, "Ubicaciones", [&](TXMLElementView u, const TAtributos&) { CadenaUbicaciones(c, u); });
  ForEachChild(root, kNs, kNs, "Mercancias",
               [&](TXMLElementView m, const TAtributos& a) { CadenaMercancias(c, m, a); });
  ForEachChild(root, kNs, kNs, "FiguraTransporte", [&](TXMLElementView f, const TAtributos&) { CadenaFiguras(c, f); });
  return c;
}

CartaPorte20_DataBinding::IXMLCartaPorte CartaPorte20FromXml(std::string_view text) {
  return CartaPorte20_DataBinding::GetCartaPorte20(xml::LoadXMLDocument(text));
}

}  // namespace cfdi::complementos

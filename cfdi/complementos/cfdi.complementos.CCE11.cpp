/*
 * Builds the cce11 element from INI sections and, separately, turns such an element into its part
 * of the original string. The builder fills a new binding object, registers the namespace on the
 * Comprobante, then serialises and patches prefixes into the text. The reader matches elements by
 * namespace and local name, whatever their prefix. The two directions keep separate field lists,
 * and the reader's address and goods lists stand in the Comun unit, so a new field has to be added
 * on both sides.
 */
#include "cfdi/complementos/cfdi.complementos.CCE11.h"

#include <array>
#include <optional>

#include "cfdi/KVX.XMLs.h"
#include "cfdi/bindings/cfdi.complementos.CCE11_DataBinding.h"
#include "cfdi/complementos/cfdi.complementos.Comun.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaCampos.h"

namespace cfdi::complementos {

namespace cce = CCE11_DataBinding;
using sellado::CadenaCampos;
using sellado::ForEachChild;
using sellado::TAtributos;
using xml::TXMLElementView;

namespace {

constexpr std::string_view kNs = kNsComercioExterior11;

// The flag decides what Write does with a value that is not given: a required key gets the error
// mark, another one is left out.
struct TClave {
  std::string_view key;
  bool required;
};
// A Domicilio's attributes in the schema's order.
constexpr std::array<TClave, 10> kDomicilio = {{{"Calle", true},
                                                {"NumeroExterior", false},
                                                {"NumeroInterior", false},
                                                {"Colonia", false},
                                                {"Localidad", false},
                                                {"Referencia", false},
                                                {"Municipio", false},
                                                {"Estado", true},
                                                {"Pais", true},
                                                {"CodigoPostal", true}}};

// The default is empty, so an absent key and an empty value look the same; the tests for optional
// elements and the ends of the numbered runs rest on this.
bool Gives(const inifiles::TMemIniFile& ini, std::string_view section, std::string_view key) {
  return !ini.ReadString(section, key, "").empty();
}

// A single key is enough, even an optional one. A section with only Colonia counts as an address,
// and WriteDomicilio then puts the mark in Calle, Estado, Pais and CodigoPostal.
bool GivesDomicilio(const inifiles::TMemIniFile& ini, const std::string& section) {
  for (const TClave& c : kDomicilio)
    if (Gives(ini, section, c.key)) return true;
  return false;
}

// Writes the value when given; a required one that is not gets the mark.
void Write(xml::TXMLNode& node, const inifiles::TMemIniFile& ini, std::string_view section, std::string_view key,
           bool required) {
  std::string value = ini.ReadString(section, key, "");
  if (!value.empty())
    node.SetAttribute(key, value);
  else if (required)
    node.SetAttribute(key, kvx::kErrorMark);
}

void WriteDomicilio(xml::TXMLNode& domicilio, const inifiles::TMemIniFile& ini, const std::string& section) {
  for (const TClave& c : kDomicilio) Write(domicilio, ini, section, c.key, c.required);
}

// A whole number in canonical decimal form ("01" is 1); the mark otherwise.
void WriteEntero(xml::TXMLNode& node, const inifiles::TMemIniFile& ini, std::string_view key) {
  std::string value = ini.ReadString("cce", key, "");
  // Not given means left out: only text that is present and fails to convert gets the mark.
  if (value.empty()) return;
  // The conversion error is caught here so that one bad value marks its own attribute and the rest
  // of the complement is still built.
  try {
    node.SetAttribute(key, xml::FromInt(xml::ToInt32(std::optional<std::string>(value))));
  } catch (const xml::EConvertError&) {
    node.SetAttribute(key, kvx::kErrorMark);
  }
}

// The search resumes after the inserted text, so a replacement is never scanned again. The
// searched text must not be empty, since it would match at every position and the loop would not
// end.
void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

void CadenaDomicilios(std::string& c, TXMLElementView parent) { CadenaDomiciliosComercioExterior(c, parent, kNs); }

}  // namespace

std::string ComercioExterior11FromIni(inifiles::TMemIniFile& ini,
                                      const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root,
                                      std::string_view /*id_documento*/) {
  // ClaveDePedimento alone is enough to build the complement; TipoOperacion then gets the mark
  // below. The test comes first so that a CFDI without foreign trade gains no namespace
  // declaration.
  if (!Gives(ini, "cce", "TipoOperacion") && !Gives(ini, "cce", "ClaveDePedimento")) return {};

  cce::IXMLComercioExterior ce = cce::NewComercioExterior11();
  AddComplementNamespace(*root, "cce11", kNs, kXsdComercioExterior11);

  // The version is fixed by this builder; the Version key of [cce] is not read here.
  ce->SetVersion("1.1");
  Write(*ce, ini, "cce", "MotivoTraslado", false);
  Write(*ce, ini, "cce", "TipoOperacion", true);
  Write(*ce, ini, "cce", "ClaveDePedimento", false);
  WriteEntero(*ce, ini, "CertificadoOrigen");
  Write(*ce, ini, "cce", "NumCertificadoOrigen", false);
  Write(*ce, ini, "cce", "NumeroExportadorConfiable", false);
  Write(*ce, ini, "cce", "Incoterm", false);
  WriteEntero(*ce, ini, "Subdivision");
  for (std::string_view key : {"Observaciones", "TipoCambioUSD", "TotalUSD"}) Write(*ce, ini, "cce", key, false);

  // The DOM appends each new child last: creating them in the schema's order
  // is what keeps the document in it.
  const bool emisor_domicilio = GivesDomicilio(ini, "cceEmisorDomicilio");
  // The element is reached only when there is something to put in it. With a Curp and no address
  // key, Emisor is written without a Domicilio.
  if (Gives(ini, "cceEmisor", "Curp") || emisor_domicilio) {
    cce::IXMLComercioExterior_Emisor emisor = ce->Emisor();
    Write(*emisor, ini, "cceEmisor", "Curp", false);
    if (emisor_domicilio) WriteDomicilio(*emisor->Domicilio(), ini, "cceEmisorDomicilio");
  }

  for (int n = 1;; ++n) {
    const std::string section = "ccePropietario" + std::to_string(n);
    // The test stands before Add, so the section that ends the run leaves no empty element behind.
    // With sections 1 and 3 filled and 2 missing, only the first owner is written.
    if (!Gives(ini, section, "NumRegIdTrib")) break;
    cce::IXMLComercioExterior_Propietario propietario = ce->Propietario()->Add();
    Write(*propietario, ini, section, "NumRegIdTrib", true);
    Write(*propietario, ini, section, "ResidenciaFiscal", true);
  }

  if (GivesDomicilio(ini, "cceReceptorDomicilio"))
    WriteDomicilio(*ce->Receptor()->Domicilio(), ini, "cceReceptorDomicilio");

  for (int n = 1;; ++n) {
    const std::string section = "cceDestinatario" + std::to_string(n);
    const std::string domicilio = "cceDestinatarioDomicilio" + std::to_string(n);
    if (!Gives(ini, section, "NumRegIdTrib") && !Gives(ini, section, "Nombre") && !GivesDomicilio(ini, domicilio))
      break;
    // The address below is written without a test: a recipient known only by Nombre still gets a
    // Domicilio, with the mark in its four required attributes.
    cce::IXMLComercioExterior_Destinatario destinatario = ce->Destinatario()->Add();
    Write(*destinatario, ini, section, "NumRegIdTrib", false);
    Write(*destinatario, ini, section, "Nombre", false);
    // The schema asks for at least one address per recipient.
    WriteDomicilio(*destinatario->Add(), ini, domicilio);
  }

  for (int n = 1;; ++n) {
    const std::string section = "cceMercancias" + std::to_string(n);
    if (!Gives(ini, section, "NoIdentificacion")) break;
    cce::IXMLComercioExterior_Mercancias_Mercancia mercancia = ce->Mercancias()->Add();
    Write(*mercancia, ini, section, "NoIdentificacion", true);
    for (std::string_view key : {"FraccionArancelaria", "CantidadAduana", "UnidadAduana", "ValorUnitarioAduana"})
      Write(*mercancia, ini, section, key, false);
    Write(*mercancia, ini, section, "ValorDolares", true);
    // Descriptions are numbered from 1 again within each item: those of the second item are read
    // from cceMercancias2.1, cceMercancias2.2 and so on.
    for (int m = 1;; ++m) {
      const std::string descripcion = section + "." + std::to_string(m);
      if (!Gives(ini, descripcion, "Marca")) break;
      cce::IXMLComercioExterior_Mercancias_Mercancia_DescripcionesEspecificas d = mercancia->Add();
      // Marca can be passed as optional because the test that ends the run has already shown that
      // it is given.
      for (std::string_view key : {"Marca", "Modelo", "SubModelo", "NumeroSerie"})
        Write(*d, ini, descripcion, key, false);
    }
  }

  return PrefixComercioExterior11Tags(ce->XML());
}

// Works on the serialised text. A tag that already has the prefix has a colon before its name, not
// the "<" or "/" searched for, so it is left alone and a second pass changes nothing. Domicilio,
// Propietario and DescripcionesEspecificas get only attributes from the builder, so just their
// opening is handled; giving one of them children would call for a rule for its closing tag too.
std::string PrefixComercioExterior11Tags(std::string text) {
  ReplaceAll(text, "<Mercancia", "<cce11:Mercancia");
  ReplaceAll(text, "</Mercancia>", "</cce11:Mercancia>");
  ReplaceAll(text, "<DescripcionesEspecificas", "<cce11:DescripcionesEspecificas");
  ReplaceAll(text, "<Destinatario", "<cce11:Destinatario");
  ReplaceAll(text, "/Destinatario>", "/cce11:Destinatario>");
  ReplaceAll(text, "<Domicilio", "<cce11:Domicilio");
  ReplaceAll(text, "<Propietario", "<cce11:Propietario");
  return text;
}

std::string CadenaComercioExterior11(const xml::IXMLNode& element) {
  const TXMLElementView root = element->View();
  if (!sellado::IsElement(root, kNs, "ComercioExterior")) return root.InnerText();
  std::string c;
  // The order of this list is the order in the string, whatever the order of the attributes in the
  // element read. It must stay in step with the transform, or the string no longer matches the one
  // that was sealed.
  CadenaCampos(c, root,
               {{"Version", true},
                {"MotivoTraslado", false},
                {"TipoOperacion", true},
                {"ClaveDePedimento", false},
                {"CertificadoOrigen", false},
                {"NumCertificadoOrigen", false},
                {"NumeroExportadorConfiable", false},
                {"Incoterm", false},
                {"Subdivision", false},
                {"Observaciones", false},
                {"TipoCambioUSD", false},
                {"TotalUSD", false}});
  ForEachChild(root, kNs, kNs, "Emisor", [&](TXMLElementView e, const TAtributos& a) {
    CadenaCampos(c, a, {{"Curp", false}});
    CadenaDomicilios(c, e);
  });
  ForEachChild(root, kNs, kNs, "Propietario", [&](TXMLElementView, const TAtributos& a) {
    CadenaCampos(c, a, {{"NumRegIdTrib", true}, {"ResidenciaFiscal", true}});
  });
  ForEachChild(root, kNs, kNs, "Receptor", [&](TXMLElementView r, const TAtributos& a) {
    // The builder above writes no NumRegIdTrib on Receptor, but a received document may carry one,
    // so it is read here.
    CadenaCampos(c, a, {{"NumRegIdTrib", false}});
    CadenaDomicilios(c, r);
  });
  ForEachChild(root, kNs, kNs, "Destinatario", [&](TXMLElementView d, const TAtributos& a) {
    CadenaCampos(c, a, {{"NumRegIdTrib", false}, {"Nombre", false}});
    CadenaDomicilios(c, d);
  });
  CadenaMercanciasComercioExterior(c, root, kNs);
  return c;
}

}  // namespace cfdi::complementos

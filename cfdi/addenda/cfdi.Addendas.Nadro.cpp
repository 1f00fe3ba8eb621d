/*
 * Builds the Nadro fragment from the INI store: each line section becomes one child of a temporary
 * root, which is then cut from the serialized text so that the children stand alone.
 */
#include "cfdi/addenda/cfdi.Addendas.Nadro.h"

#include "cfdi/addenda/bindings/cfdi.Addendas.Nadro_DataBinding.h"
#include "cfdi/addenda/cfdi.Addendas.Common.h"

namespace cfdi::addenda {

namespace nadro = cfdi::Addendas::Nadro_DataBinding;

namespace {

constexpr TUnwrapEdit kUnwrap[] = {{"<Addenda>", ""}, {"</Addenda>", ""}};

}  // namespace

void UnwrapAddendaNadro(std::string& text) { UnwrapAddenda(text, kUnwrap); }

std::string AddendaNadroFromIni(inifiles::TMemIniFile& ini,
                                const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante_Addenda&,
                                const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante&, kvx::TDateTime) {
  nadro::IXMLAddenda addenda = nadro::NewAddendaNadro();
  // TotalOC decides whether a section counts: one with Orden filled but TotalOC empty ends the
  // walk.
  ForEachIniLine(ini, "Nadro", "TotalOC", [&](int, const TAddendaSection& line) {
    const nadro::IXMLAddenda_DatosNadro datos = addenda->Add();
    datos->SetOrden(line.Value("Orden"));
    datos->SetPlazo(line.Value("Plazo"));
    datos->SetEntregaEntrante(line.Value("EntregaEntrante"));
    datos->SetPosicionOC(line.Value("PosicionOC"));
    datos->SetTotalOC(line.Value("TotalOC"));
    datos->SetCodEAN(line.Value("CodEAN"));
  });
  std::string text = addenda->XML();
  // Without lines the root is serialized as the self-closed "<Addenda/>", which neither edit
  // matches, so it stays in the result.
  UnwrapAddendaNadro(text);
  return text;
}

}  // namespace cfdi::addenda

/*
 * Builds the Pepsico fragment: the request's header comes from the INI store, its receptions from
 * the concepts of the stamped CFDI. The tree is built under a temporary root that is cut from the
 * text at the end.
 */
#include "cfdi/addenda/cfdi.Addendas.Pepsico.h"

#include "cfdi/addenda/bindings/cfdi.Addendas.Pepsico_DataBinding.h"
#include "cfdi/addenda/cfdi.Addendas.Common.h"

namespace cfdi::addenda {

namespace pepsico = cfdi::Addendas::Pepsico_DataBinding;

namespace {

constexpr TUnwrapEdit kUnwrap[] = {{"<Addenda>", ""}, {"</Addenda>", ""}};

}  // namespace

void UnwrapAddendaPepsico(std::string& text) { UnwrapAddenda(text, kUnwrap); }

std::string AddendaPepsicoFromIni(inifiles::TMemIniFile& ini,
                                  const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante_Addenda&,
                                  const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root, kvx::TDateTime) {
  const TAddendaSection section = AddendaSection(ini, "Pepsico");
  pepsico::IXMLAddenda addenda = pepsico::NewAddendaPepsico();
  const pepsico::IXMLAddenda_RequestCFD request = addenda->RequestCFD();
  request->Settipo("AddendaPCO");
  request->Setversion("2.0");
  request->SetidPedido(section.Value("IdPedido"));
  request->Documento()->SetfolioUUID(section.Value("Documento_FolioUUID"));
  // Documento() reaches the same single element on both calls, so the two attributes end up side
  // by side.
  request->Documento()->SettipoDoc(1);
  request->Proveedor()->SetidProveedor(section.Value("Proveedor_IdProveedor"));
  // The line section goes unnamed because this format takes nothing from it.
  ForEachConcept(root, ini, "Pepsico", [&](int, const auto& concepto, const TAddendaSection&) {
    const pepsico::IXMLAddenda_RequestCFD_Recepciones_Recepcion recepcion = request->Recepciones()->Add();
    // Read from the company section, not from a line section, which is why the same id stands on
    // every reception.
    recepcion->SetidRecepcion(section.Value("IdRecepcion"));
    // Each concept gets a reception of its own: three concepts give three <Recepcion> with one
    // <Concepto> each, not one holding three.
    const pepsico::IXMLAddenda_RequestCFD_Recepciones_Recepcion_Concepto linea = recepcion->Add();
    linea->Setcantidad(concepto->Cantidad());
    linea->Setdescripcion(concepto->Descripcion());
    linea->Setunidad(concepto->Unidad());
    linea->SetvalorUnitario(concepto->ValorUnitario());
    linea->Setimporte(concepto->Importe());
  });
  std::string text = addenda->XML();
  UnwrapAddendaPepsico(text);
  return text;
}

}  // namespace cfdi::addenda

/*
 * Copies three values of the company's INI section into a new binding node and returns that node's
 * XML as the fragment; the CFDI and the day stay unnamed because nothing here reads them.
 */
#include "cfdi/addenda/cfdi.Addendas.Cinepolis.h"

#include "cfdi/addenda/cfdi.Addendas.Common.h"

namespace cfdi::addenda {

namespace cinepolis = cfdi::Addendas::Cinepolis_DataBinding;

std::string AddendaCinepolisFromIni(inifiles::TMemIniFile& ini,
                                    const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante_Addenda&,
                                    const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante&, kvx::TDateTime) {
  const TAddendaSection section = AddendaSection(ini, "Cinepolis");
  cinepolis::IXMLCinepolisRecepcion recepcion = cinepolis::NewAddendaCinepolis();
  recepcion->SetidProveedor(section.Value("IdProveedor"));
  recepcion->SetNotaRecepcion(section.Value("NotaRecepcion"));
  recepcion->SetContrato(section.Value("Contrato"));
  // Returned as serialized: this format needs no unwrap edits.
  return recepcion->XML();
}

}  // namespace cfdi::addenda

/*
 * Fills the Deloitte binding from one INI section and returns its XML text. The CFDI and the day
 * are taken unnamed because nothing here depends on them; the signature is the one the
 * neighbouring builders have.
 */
#include "cfdi/addenda/cfdi.Addendas.Deloitte.h"

#include "cfdi/addenda/cfdi.Addendas.Common.h"

namespace cfdi::addenda {

namespace deloitte = cfdi::Addendas::Deloitte_DataBinding;

std::string AddendaDeloitteFromIni(inifiles::TMemIniFile& ini,
                                   const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante_Addenda&,
                                   const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante&, kvx::TDateTime) {
  const TAddendaSection section = AddendaSection(ini, "Deloitte");
  deloitte::IXMLAddendaDeloitte addenda = deloitte::NewAddendaDeloitte();
  // The setters run in the order the attributes have to appear in, so a new one belongs at its
  // place in the sequence.
  addenda->SetnoPedido(section.Value("NoPedido"));
  addenda->Setmoneda(section.Value("Moneda"));
  addenda->SetmailContactoDeloitte(section.Value("MailContactoDeloitte"));
  addenda->Setoficina(section.Value("Oficina"));
  addenda->SetorigenFactura(section.Value("OrigenFactura"));
  addenda->SetnumeroProveedor(section.Value("NumeroProveedor"));
  addenda->SetmailProveedor(section.Value("MailProveedor"));
  addenda->SetnombreContactoProveedor(section.Value("NombreContactoProveedor"));
  return addenda->XML();
}

}  // namespace cfdi::addenda

/*
 * Fills the Femsa binding from the INI section, with the document class taken from the CFDI's
 * type, and returns the XML text. The children are set in the format's order, the constant empty
 * ones included, so the sequence of calls is part of the result.
 */
#include "cfdi/addenda/cfdi.Addendas.Femsa.h"

#include "cfdi/addenda/bindings/cfdi.Addendas.Femsa_DataBinding.h"
#include "cfdi/addenda/cfdi.Addendas.Common.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaCampos.h"

namespace cfdi::addenda {

namespace femsa = cfdi::Addendas::Femsa_DataBinding;

// Stops the build if the binding's namespace and the one the sellado code knows as CFD 2 ever
// differ.
static_assert(femsa::kTargetNamespace == cfdi::sellado::kNsCfd2, "Femsa's Addenda is in the CFD 2 namespace");

std::string AddendaFemsaFromIni(inifiles::TMemIniFile& ini,
                                const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante_Addenda&,
                                const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root, kvx::TDateTime) {
  const TAddendaSection section = AddendaSection(ini, "Femsa");
  const femsa::IXMLAddendaType addenda = femsa::NewAddendaFemsa();
  const femsa::IXMLFacturaFemsaType factura = addenda->Documento()->FacturaFemsa();
  factura->SetnoVersAdd("1");
  const std::string tipo = root->TipoDeComprobante();
  // The two tests exclude each other, and with any other type, "P" for instance, the setter is not
  // called, so no empty claseDoc appears.
  if (tipo == "I") factura->SetclaseDoc("1");
  if (tipo == "E") factura->SetclaseDoc("9");
  factura->SetnoSociedad(section.Value("NoSociedad"));
  factura->SetnoProveedor(section.Value("NoProveedor"));
  factura->SetnoPedido(section.Value("NoPedido"));
  factura->Setmoneda(section.Value("Moneda"));
  factura->SetnoEntrada(section.Value("NoEntrada"));
  factura->SetnoRemision(section.Value("NoRemision"));
  // These six take no INI key: a value given for one of them in the section has no effect.
  factura->SetnoSocio("");
  factura->Setcentro("");
  factura->SetiniPerLiq("");
  factura->SetfinPerLiq("");
  factura->Setretencion1("");
  factura->Setretencion2("");
  factura->Setemail(section.Value("Email"));
  // "0" is the front end's "no operation type": nothing is written for it.
  if (const std::string_view operacion = section.Value("TipoOperacion"); !operacion.empty() && operacion != "0")
    factura->SettipoOperacion(operacion);
  return addenda->XML();
}

}  // namespace cfdi::addenda

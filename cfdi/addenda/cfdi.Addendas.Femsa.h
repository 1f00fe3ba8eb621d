// The Femsa addenda: <Addenda> in the tax authority's CFD 2 namespace
// (declared as the default on Addenda alone) holding Documento > FacturaFemsa
// with its text children in the format's order: noVersAdd "1"; claseDoc "1"
// for an income CFDI ("I"), "9" for a credit note ("E"), left out for any
// other type; noSociedad, noProveedor, noPedido, moneda, noEntrada and
// noRemision from the keys NoSociedad ... NoRemision of `Addenda_Femsa`,
// always written; noSocio, centro, iniPerLiq, finPerLiq, retencion1 and
// retencion2 always written empty, whatever the section holds; email from
// Email, always written; tipoOperacion from TipoOperacion only when it holds
// a value other than exactly "0". datosAdicionales is never written. Reads
// the INI store and the CFDI's TipoDeComprobante.
//
// Thread safety: no shared state.
#pragma once

#include <string>

#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "core/KVX.DateTime.h"
#include "platform/IniFiles.h"

namespace cfdi::addenda {

std::string AddendaFemsaFromIni(inifiles::TMemIniFile& ini,
                                const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante_Addenda& addenda,
                                const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root, kvx::TDateTime day);

}  // namespace cfdi::addenda

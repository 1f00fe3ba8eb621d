// Foreign trade 1.1 (cce11:ComercioExterior) of a CFDI 3.3: built from the
// [cce...] sections of the CFDI INI text, and its part of the original
// string.
//
// The INI sections (names and keys matched without regard to case; an absent
// key and an empty value are the same):
//   [cce]                      Version (asks for the complement), TipoOperacion,
//                              MotivoTraslado, ClaveDePedimento, CertificadoOrigen,
//                              NumCertificadoOrigen, NumeroExportadorConfiable,
//                              Incoterm, Subdivision, Observaciones,
//                              TipoCambioUSD, TotalUSD
//   [cceEmisor]                Curp
//   [cceEmisorDomicilio]       Calle NumeroExterior NumeroInterior Colonia
//   [cceReceptorDomicilio]     Localidad Referencia Municipio Estado Pais
//   [cceDestinatarioDomicilioN] CodigoPostal
//   [ccePropietarioN]          NumRegIdTrib (ends the run when not given),
//                              ResidenciaFiscal
//   [cceDestinatarioN]         NumRegIdTrib, Nombre (a recipient exists while
//                              this or its Domicilio section gives a key)
//   [cceMercanciasN]           NoIdentificacion (ends the run), FraccionArancelaria,
//                              CantidadAduana, UnidadAduana,
//                              ValorUnitarioAduana, ValorDolares
//   [cceMercanciasN.M]         Marca (ends the run), Modelo, SubModelo, NumeroSerie
// Runs number from 1 and end at the first gap. Values are written as given; a
// required value that is missing, and a CertificadoOrigen or Subdivision that
// is not a whole number, is written as "**¡ERROR!**", so the document's
// original string carries the mark and it is never sealed.
//
// Thread safety: every call works on its own objects.
#pragma once

#include <string>
#include <string_view>

#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "platform/IniFiles.h"
#include "platform/Xml.XMLDoc.h"

namespace cfdi::complementos {

inline constexpr std::string_view kNsComercioExterior11 = "http://www.sat.gob.mx/ComercioExterior11";
inline constexpr std::string_view kXsdComercioExterior11 =
    "http://www.sat.gob.mx/sitio_internet/cfd/ComercioExterior11/ComercioExterior11.xsd";

// The complement's XML text, every element prefixed "cce11:" and no namespace
// declaration inside; adds the schema pair and the "cce11" prefix to `root`.
// "" (root untouched) when [cce] gives neither TipoOperacion nor
// ClaveDePedimento. Children in the schema's order: Emisor, Propietario...,
// Receptor, Destinatario..., Mercancias. An Emisor or Receptor Domicilio whose
// section gives no key is left out, and so is an Emisor or Receptor left
// empty.
std::string ComercioExterior11FromIni(inifiles::TMemIniFile& ini,
                                      const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root,
                                      std::string_view id_documento);

// The builder's last step: the tags the binding writes bare (the items of the
// root's Propietario and Destinatario lists) get the "cce11:" prefix.
std::string PrefixComercioExterior11Tags(std::string text);

// The complement's fields as ComercioExterior11.xslt gives them, for any
// prefix: the root's, then every Emisor (its Domicilio), Propietario,
// Receptor (its Domicilio), Destinatario (all its Domicilio elements) and the
// Mercancia elements with their DescripcionesEspecificas, in document order;
// an absent element adds nothing.
std::string CadenaComercioExterior11(const xml::IXMLNode& element);

}  // namespace cfdi::complementos

// The transport complement Carta Porte 2.0 (namespace
// http://www.sat.gob.mx/CartaPorte20) of a CFDI 3.3: built from the CFDI INI
// text, its part of the original string, and a stored one read back through
// its binding for the printed CFDI.
//
// The INI sections (names and keys matched without regard to case; an absent
// key, an empty value and one of blanks only are the same). Numbered sections
// count from 1 with no leading zeros and every walk ends at the first gap;
// n is the number of the enclosing item, m of the inner one:
//   [CartaPorte]                       TranspInternac (asks for the complement),
//                                      EntradaSalidaMerc, PaisOrigenDestino,
//                                      ViaEntradaSalida, TotalDistRec
//   [CartaPorte_Ubicaciones_Ubicacion<n>]
//                                      FechaHoraSalidaLlegada (walk key),
//                                      TipoUbicacion, IDUbicacion,
//                                      RFCRemitenteDestinatario,
//                                      NombreRemitenteDestinatario, NumRegIdTrib,
//                                      ResidenciaFiscal, NumEstacion,
//                                      NombreEstacion, TipoEstacion,
//                                      DistanciaRecorrida
//   [CartaPorte_Ubicaciones_Ubicacion<n>_Domicilio]
//   [CartaPorte_FiguraTransporte_TiposFigura<n>_PartesTransporte<m>_Domicilio]
//                                      Calle, NumeroExterior, NumeroInterior,
//                                      Colonia, Localidad, Referencia,
//                                      Municipio, Estado, Pais, CodigoPostal
//   [CartaPorte_Mercancias]            PesoBrutoTotal, UnidadPeso, PesoNetoTotal,
//                                      NumTotalMercancias (whole), CargoPorTasacion
//   [CartaPorte_Mercancias_Mercancia<n>]
//                                      PesoEnKg (walk key), BienesTransp,
//                                      ClaveSTCC, Descripcion, Cantidad,
//                                      ClaveUnidad, Unidad, Dimensiones,
//                                      MaterialPeligroso, CveMaterialPeligroso,
//                                      Embalaje, DescripEmbalaje,
//                                      ValorMercancia, Moneda,
//                                      FraccionArancelaria, UUIDComercioExt
//   [..._Mercancia<n>_Pedimento<m>]    Pedimento (walk key)
//   [..._Mercancia<n>_GuiasIdentificacion<m>]
//                                      NumeroGuiaIdentificacion (walk key),
//                                      DescripGuiaIdentificacion,
//                                      PesoGuiaIdentificacion
//   [..._Mercancia<n>_CantidadTransporta<m>]
//                                      Cantidad (walk key), IDOrigen, IDDestino,
//                                      CvesTransporte
//   [..._Mercancia<n>_DetalleMercancia] UnidadPeso (gate; written as
//                                      UnidadPesoMerc), PesoBruto, PesoNeto,
//                                      PesoTara, NumPiezas (whole)
//   [CartaPorte_Mercancias_Autotransporte]
//                                      PermSCT (gate of the motor transport and
//                                      the three sections below), NumPermisoSCT
//   [CartaPorte_Mercancias_Autotransporte_IdentificacionVehicular]
//                                      ConfigVehicular, PlacaVM, AnioModeloVM (whole)
//   [CartaPorte_Mercancias_Autotransporte_Seguros]
//                                      AseguraRespCivil, PolizaRespCivil,
//                                      AseguraMedAmbiente, PolizaMedAmbiente,
//                                      AseguraCarga, PolizaCarga, PrimaSeguro
//   [CartaPorte_Mercancias_Autotransporte_Remolques_Remolque<n>]
//                                      SubTipoRem (walk key), Placa
//   [CartaPorte_FiguraTransporte_TiposFigura<n>]
//                                      TipoFigura (walk key), RFCFigura,
//                                      NumLicencia, NombreFigura,
//                                      NumRegIdTribFigura, ResidenciaFiscalFigura
//   [CartaPorte_FiguraTransporte_TiposFigura<n>_PartesTransporte<m>]
//                                      ParteTransporte (walk key)
//
// The schema holds one address per transport figure, after its parts: the
// figure's Domicilio is taken from the first of its parts' address sections
// that gives a key; a later part's address that differs marks each differing
// value. Every value is read through kvx::CadenaClean (a control character
// would break the XML, a "|" would split a field of the original string) and
// trimmed of blanks.
//
// Every value and element the schema requires is written: one that is
// missing, a whole number that does not convert, a location or good short of
// the schema's count (two locations, one good) and a trailer past it (two),
// is written as "**¡ERROR!**", so the document's original string carries the
// mark and the document is never sealed. An address section that gives no
// key writes no Domicilio.
//
// Thread safety: everything is local to one call.
#pragma once

#include <string>
#include <string_view>

#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "cfdi/bindings/cfdi.complementos.CartaPorte20_DataBinding.h"
#include "platform/IniFiles.h"
#include "platform/Xml.XMLDoc.h"

namespace cfdi::complementos {

inline constexpr std::string_view kCartaPorte20Namespace = "http://www.sat.gob.mx/CartaPorte20";
inline constexpr std::string_view kCartaPorte20Xsd =
    "http://www.sat.gob.mx/sitio_internet/cfd/CartaPorte/CartaPorte20.xsd";

// The complement's XML text: "cartaporte:CartaPorte" declaring its prefix,
// every element below it prefixed "cartaporte:", children in the schema's
// order. Adds the Carta Porte 2.0 schema pair and the "cartaporte" prefix to
// `root`. "" (root untouched) when [CartaPorte] gives no TranspInternac.
// `id_documento` is not used. Errors of the XML layer reach the caller.
std::string CartaPorte20FromIni(inifiles::TMemIniFile& ini,
                                const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root,
                                std::string_view id_documento);

// The complement's fields exactly as CartaPorte20.xslt gives them, for any
// prefix (elements matched by namespace and local name): the root's, every
// Ubicacion with its Domicilio, the Mercancias with every Mercancia and its
// items, the motor, maritime, air and rail transports, and every TiposFigura
// with its PartesTransporte and Domicilio; whole numbers as they are written.
// Another element than a Carta Porte 2.0 root gives its text (the
// transform's built-in rule). Never raises on a parsed element.
std::string CadenaCartaPorte20(const xml::IXMLNode& element);

// The bound root of a new document holding `text` (the XML text of one
// CartaPorte element, whatever its prefix, with its namespace declared in
// the text). The root keeps its document alive. The parser's EDOMParseError
// and the cast's EIntfCastError (a root that is no CartaPorte of that
// namespace) reach the caller.
CartaPorte20_DataBinding::IXMLCartaPorte CartaPorte20FromXml(std::string_view text);

}  // namespace cfdi::complementos

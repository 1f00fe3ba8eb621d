// The fuel account statement 1.1 (EstadoDeCuentaCombustible in
// http://www.sat.gob.mx/EstadoDeCuentaCombustible): its part of the original
// string of the CFDI 3.3 and 3.2 that carry it. The system never writes a
// statement; it reads received and stored ones.
//
// The walk of the three statement versions is one (root, concepts, each
// concept's taxes); the versions differ in namespace and fields only, so the
// 1.0 and 1.2 units call the walk here with their own.
//
// Thread safety: pure functions over the caller's document.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "cfdi/sellado/cfdi.Sellado.CadenaCampos.h"
#include "platform/Xml.XMLDoc.h"

namespace cfdi::complementos {

inline constexpr std::string_view kNsEcc11 = "http://www.sat.gob.mx/EstadoDeCuentaCombustible";

// The statement's fields as ecc11.xslt gives them, for any prefix or a
// default namespace: Version, TipoOperacion, NumeroDeCuenta, SubTotal and
// Total, then of each ConceptoEstadoDeCuentaCombustible of Conceptos its
// twelve fields (TAR and Unidad only when present), each followed by the
// Impuesto, TasaoCuota and Importe of every Traslado of its Traslados. An
// element that is not the statement of this namespace gives its text, as
// the transforms' built-in rule does.
std::string CadenaEcc11(const xml::IXMLNode& element);

// The walk every statement version shares: the root's fields, then for each
// Conceptos/ConceptoEstadoDeCuentaCombustible its fields followed by those of
// each Traslados/Traslado, every element matched in namespace `ns` by its
// local name.
std::string CadenaEstadoDeCuentaCombustible(const xml::IXMLNode& element, std::string_view ns,
                                            std::initializer_list<sellado::TCampo> raiz,
                                            std::initializer_list<sellado::TCampo> concepto,
                                            std::initializer_list<sellado::TCampo> traslado);

}  // namespace cfdi::complementos

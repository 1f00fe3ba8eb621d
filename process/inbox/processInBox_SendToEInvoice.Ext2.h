// The EXT2 layout of a client billing system made a CFDI 3.2 INI text.
//
// EXT2 is a tagged text: "#" tags open blocks (voucher, issuer, place of
// issue, receiver, delivery, retained and transferred taxes, totals, client
// extras, concept lines, the electoral complement); voucher, party and extra
// data come as lines holding a ":Field" tag and "=value"; taxes and concepts
// come as fixed-column lines whose columns the entity configures in its
// column map, an INI text with the sections IniImpuestosRetenidos (IVA, which
// serves the ISR line too), IniImpuestosTrasladados (IVA, IEPS) and
// InicioDetalle (Cantidad, Unidad, NoIdentificacion, Descripcion,
// ValorUnitario, clave, ivaRepercutido, iespys, Importe, AduanaNumero,
// AduanaFecha, Aduana), each value "start,end" in characters from 1.
//
// Thread safety: pure functions.
#pragma once

#include <cstddef>
#include <string>

#include "core/KVX.DateTime.h"

namespace kvx::process::inbox {

// A text beyond either limit is refused (the result is ""): one line of the
// file can make a section of thirty keys, so the lines are bounded as well.
inline constexpr std::size_t kMaxExt2Bytes = std::size_t{8} << 20;
inline constexpr std::size_t kMaxExt2Lines = 50000;

// The CFDI 3.2 INI text of the EXT2 text `ext2` read with `column_map`: the
// fixed skeleton (Parametros, Comprobante, Emisor, EmisorExpedidoEn,
// Receptor, EntregarEn, Sat_INE), the Extras, ImpuestoRetencionN,
// ImpuestoTrasladoN and ConceptoN sections in the order the file gives them,
// then "[Ex2]" and the input unchanged. A ":fecha" of "*AUTO*" takes `now`.
//
// "" when the input is empty, beyond the limits, or a tax amount is no
// number; nothing partial is returned and nothing is raised.
std::string Ext2ToIni(const std::string& ext2, const std::string& column_map, TDateTime now);

}  // namespace kvx::process::inbox

// The stamp a provider's answer carries, read as text: the first
// "<tfd:TimbreFiscalDigital" start tag of the (unescaped) answer.
//
// A stamp is taken only whole: its UUID, FechaTimbrado, RfcProvCertif,
// SelloCFD, NoCertificadoSAT and SelloSAT must all be there (names in any
// letter case), since the stamping engine writes them into the stored
// document. A stamp that lacks one is unreadable: it is not taken, and the
// document is not sent again by the system either (the provider holds a
// stamp the system could not read; an operator settles it by its UUID).
//
// Thread safety: pure function.
#pragma once

#include <string_view>

#include "cfdi/cfdi.Main.Stamping.h"

namespace cfdi::pac {

enum class TStampInAnswer { None, Stamped, Unreadable };

// Which record the stamp is: 1.1 (CFDI 3.3) carries RfcProvCertif, 1.0 (a
// retention document's) does not.
enum class TStampRecord { Tfd11, Tfd10 };

// Reads the stamp of `answer_text` (already unescaped) into `answer`:
//   None        no stamp start tag (or an empty one): `answer` untouched.
//   Stamped     Codigo "OK", Mensaje "CFDI Timbrado Correctamente",
//               TieneTimbre true, the stamp fields (TFDVersion from Version,
//               Leyenda "" when absent), CfdiXml emptied (the stamping
//               engine inserts the record).
//   Unreadable  TieneTimbre false, PuedeReintentar false, Codigo "", the
//               stamp fields and CfdiXml emptied, Mensaje naming the missing
//               attributes and any UUID read.
TStampInAnswer TakeStampFromAnswer(std::string_view answer_text, TPACRespuestaTimbrado& answer,
                                   TStampRecord record = TStampRecord::Tfd11);

// Empties Uuid, FechaTimbrado, selloCFD, noCertificadoSAT, selloSAT and
// CfdiXml.
void ClearStampFields(TPACRespuestaTimbrado& answer);

// An answer without a stamp that is not to be sent again: `codigo` and
// `mensaje`, TieneTimbre and PuedeReintentar false, every stamp value
// (TFDVersion, RfcProvCertif and Leyenda too) emptied.
void AnswerWithoutStamp(TPACRespuestaTimbrado& answer, std::string codigo, std::string mensaje);

}  // namespace cfdi::pac

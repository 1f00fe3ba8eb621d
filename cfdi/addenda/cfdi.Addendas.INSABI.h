// The INSABI addenda: one element REM with seven text elements, filled from
// the section `Addenda_INSABI` of the CFDI INI text.
//
// Thread safety: no shared state.
#pragma once

#include <string>

#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "core/KVX.DateTime.h"
#include "platform/IniFiles.h"

namespace cfdi::addenda {

// "<REM><NOS>…</NOS><OR>…</OR><CLUES>…</CLUES><CONTRATO>…</CONTRATO>
// <FEEX>…</FEEX><FEEN>…</FEEN><FERE>…</FERE></REM>" (no blanks between the
// elements): each placeholder of the template replaced in that order by its
// key's value, XML-escaped; a missing key leaves its element empty. A value
// holding a later placeholder ("*fere*") is replaced in its turn, and
// "**CR**" stays as it is. Reads only the INI store.
std::string AddendaINSABIFromIni(inifiles::TMemIniFile& ini,
                                 const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante_Addenda& addenda,
                                 const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root,
                                 kvx::TDateTime day);

}  // namespace cfdi::addenda

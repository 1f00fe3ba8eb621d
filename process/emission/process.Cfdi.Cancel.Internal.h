// What the units of TProcessCfdiCancel (process.Cfdi.Cancel*.cpp) share:
// the statements' reference, the row statement and the column helpers.
//
// Thread safety: constants and pure functions.
#pragma once

#include <string>

namespace kvx {
class TKVXUserSession;
}

namespace kvx::process::emission {

// The provider and account a row's company works with: the entity's key,
// unless the company names its own (other than "Default").
struct TAccount {
  std::string pac, user, password;
};

// A `certificates` row as a request takes it (the key deciphered).
struct TCertificate {
  std::string key_xml_base64, certificate_base64, number;
};

// The reference tag of every statement: a statement's error names the
// process.
inline constexpr char kRef[] = "TProcessCfdiCancel";
// What a document is held in (TDocumentHold): its table, as the emission
// holds it, so that one run at a time works a document.
inline constexpr char kQueueTable[] = "electronic_invoice";
// The types of the queue, as a statement's list.
inline constexpr char kTypes[] = "('ECfdi33In','ECfdi33Eg','ECfdi33Tr','ECfdi33No','ECfdi33Pa')";
// Followed by the row's id as a literal.
inline constexpr char kSelectRow[] = "SELECT * FROM *database*.[electronic_invoice] WHERE [Id]=";

// A status text as the literal of a VARCHAR(255) column.
std::string StatusText(const std::string& text);
// The host's configuration folder ("" without a controller).
std::string ConfigDirectory(TKVXUserSession& session);

}  // namespace kvx::process::emission

// A sales or purchase document made from a CFDI INI text: the header
// (purchases_sales_master), one line per concept section, the related CFDI
// of the company, the counterpart from [Receptor] (found and brought up to
// date, or created), the number from the company's next_numbers row and the
// INI text kept as the document's attachment. The document INI queue
// ('PSCreate' files_inbox rows) calls it with the type named by the text's
// TipoDocumento; the sales invoice made from a CFDI INI of the inbox
// converter is meant to call it with "SI" or "SC".
//
// What a call guarantees:
// - One unit of work (a transaction, or a savepoint inside the caller's):
//   number, related rows, contact, header, lines and attachment land
//   together or not at all. The company's next_numbers row is locked before
//   the duplicate test, so two calls for one company take turns and a
//   refused or failed call spends no number.
// - Every value of the text enters a statement as a literal; texts stay
//   texts whatever they hold (quotes, brackets, SQL).
// - A number the text gives where the table keeps a number ("number" keys:
//   quantities, prices, rates, tax totals) reads as 0 when it is no decimal
//   number; SubTotal, Descuento, Total and TipoCambio, which the header
//   keeps as written, refuse the document when they are not one.
//
// Thread safety: through one session, on that session's thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/KVX.DateTime.h"
#include "process/KVX.DocumentNumbers.h"

namespace kvx {
class TKVXUserSession;
}

namespace kvx::process::cfdis {

// The document kinds an INI text can ask for, and the next_numbers column
// that numbers each. Transfers ("ST") and purchase quotations ("PQ") are
// not made this way.
struct TIniDocumentKind {
  std::string_view type_code;
  TDocumentCounter counter;
};
// The kind of `type_code` ("SQ", "SO", "SS", "SI", "SC", "PO", "PR", "PI",
// "PC", as written); nullptr for any other code.
const TIniDocumentKind* IniDocumentKind(std::string_view type_code);

// Makes the document of `kind` for `company` from the INI text `ini_text`
// (UTF-8). The unique id is [Comprobante] idUnico, else Serie + "-" +
// Folio. Answers "OK " + the new document's Our_Reference (Serie-Folio);
// "Error: El documento ya existe " + type + number when the company has a
// document of that type and unique id (nothing written); "Error: " + the
// reason for a value the document cannot take. Raises like the statements
// do (kvx::EKVXError with the database layer's answer); nothing of the call
// stays then.
//
// `reference` tags the statements; the attachments row gets its own tag,
// `attachment_reference`.
std::string CreateDocumentFromIni(TKVXUserSession& session, const TIniDocumentKind& kind, const std::string& ini_text,
                                  const std::string& company, std::string_view reference,
                                  std::string_view attachment_reference);

// How the inbox's sales documents differ from the document INI queue's.
struct TIniDocumentOptions {
  // The attachment: "In2<id>.In1" kept as a zip entry by default; the
  // inbox's sales documents keep "In133<id>.In1" as the plain text.
  std::string_view attachment_prefix = "In2";
  bool zip_attachment = true;
  // A document that exists already answers its type and number after
  // "Error: El documento ya existe" by default; false answers the bare text.
  bool existing_names_number = true;
  // A client whose CFDI it issues itself (this RFC as [Emisor] RFC) names
  // its customer by code ([Extras] ExtrasTexto01): the contact is found by
  // that code, takes it when it has none, and a contact without mail takes
  // the mail of its xx_contacts_external row. "" (the default): no such
  // issuer.
  std::string fixed_issuer_rfc;
};

// CreateDocumentFromIni with `options`.
std::string CreateDocumentFromIni(TKVXUserSession& session, const TIniDocumentKind& kind, const std::string& ini_text,
                                  const std::string& company, std::string_view reference,
                                  std::string_view attachment_reference, const TIniDocumentOptions& options);

}  // namespace kvx::process::cfdis

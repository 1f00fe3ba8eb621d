// The Halvorin client's issued CFDI: the customer addenda read into the
// invoice's user fields and the delivery notes onto its detail lines (what
// the addenda give is read by HalvorinAddendaFields).
#include <string>
#include <vector>

#include "addons/halvorin/addon_halvorin_processFiles.Run.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.ProcessErrors.h"

namespace kvx::addons {

namespace {

// Reads the stored XML of one issued CFDI and copies what its addenda give into the invoice's user
// fields and its detail lines. HalvorinAddendaFields does the reading. A missing invoice or a
// refused XML raises ELookupFailed before anything is written. The values written depend on the
// XML alone, so a second call on the same invoice writes the same texts again.
constexpr char kReference[] = "Taddon_halvorin_processFiles CFDI_LoadXml_FillUserFields";
constexpr char kLineReference[] = "Taddon_halvorin_processFiles CFDI_LoadXml_FillUserFields B";

}  // namespace

std::string Taddon_halvorin_processFiles::CFDI_Xml_FillUserFields(const std::string& AElecInvoiceId) {
  TKVXUserSession& s = *FKVXUserSession;
  const process::TStatements db(s, kReference, process::TAnswerForm::Plain);
  dac::TUniQuery invoice;
  db.Select(invoice, "SELECT [Id], [XML] FROM *database*.[electronic_invoice] WHERE [Id]=" + SQLLiteral(AElecInvoiceId));
  if (invoice.IsEmpty()) throw process::ELookupFailed("el CFDI " + AElecInvoiceId + " no existe");
  const THalvorinAddendaFields read = HalvorinAddendaFields(process::fields::Text(invoice, "XML"));
  if (!read.refused.empty()) throw process::ELookupFailed("el XML del CFDI " + AElecInvoiceId + " " + read.refused);

  // `User_Field1` takes the kind in either case. The document's values follow from `User_Field2`,
  // so document[0] goes there and document[2] to `User_Field4`; without a document those later
  // fields keep what they held.
  TSQLColumns fields{{"User_Field1", SQLLiteral(read.kind)}};
  if (read.hasDocument)
    for (size_t i = 0; i < read.document.size(); ++i)
      fields.emplace_back("User_Field" + std::to_string(i + 2), SQLLiteral(read.document[i]));
  db.Execute(SQLUpdateStatement("electronic_invoice", fields, "[Id]=" + SQLLiteral(AElecInvoiceId)));

  const process::TStatements lines(s, kLineReference, process::TAnswerForm::Plain);
  for (const auto& [line, value] : read.lines) {
    const std::vector<std::string> ids =
        lines.SelectIds("SELECT [Id] FROM *database*.[electronic_invoice_detail] WHERE [Electronic_Invoice_Id]=" +
                        SQLLiteral(AElecInvoiceId) + " AND [Line]=" + SQLLiteral(line) + " ORDER BY [Id] LIMIT 1");
    // An addenda line without a detail row is passed over and the others still get their value.
    // Where several rows share a line number, the lowest Id alone is written.
    if (ids.empty()) continue;
    lines.Execute(SQLUpdateStatement("electronic_invoice_detail", {{"Detail_User_Field1", SQLLiteral(value)}},
                                     "[Id]=" + SQLLiteral(ids.front())));
  }
  return "OK";
}

}  // namespace kvx::addons

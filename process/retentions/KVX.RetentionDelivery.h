// The retention emission's steps after a row is written: a stamped document
// delivered, a failed one alerted (ProcessCfdiRetentionsPaymentsEmission.h
// calls them; they never change a row's status or stamped XML).
//
// DeliverRetention, for a row at 70 or 71, in this order:
// - The document's name: the whole number of [Retenciones] Folio of its INI
//   text (0 when it has none), [Emisor] RFCEmisor, [Receptor] RFCRecep and
//   the last twelve characters of its UUID, joined by "_", made a safe file
//   name (a tax id such as "../x" leads nowhere).
// - Its working files (process/emission/KVX.DeliveryFiles.h TCfdiWorkFiles:
//   the document's base in the temporary folder, removed whatever happens): the
//   delivered XML (XML_Addenda, else XML) as a delivered file (BOM, CR LF),
//   and the printout (cfdi::pdf::CreateCFDIRetencionesPDFXLS_File with the
//   company's retention template), made once for every road below. A print
//   that fails or raises is noted; the XML is delivered without it. When
//   nothing below takes the document (no switch on, no mail due), neither
//   is made.
// - Settings of section ProcessCfdiRetentionsPaymentsEmission ("true"
//   switches on): AddPDF_to_DB, the PDF into the row's `PDF`;
//   AddPDF_to_DB_Files_Outbox, `files_outbox` rows for the front end (the
//   PDF's first, then the XML's with `File` empty and the XML, without BOM,
//   in `File_Text`), written together with the PDF column in one unit of
//   work; AddPDF_to_OutboxResult, the XML and the PDF into the company's
//   outbox folder <InBox>/<entity>/<company>/<OutboxResult_Folder>
//   ("result\", each part a safe name).
// - The mail to [Extras] Correo of the INI text, unless the entity's [EMail]
//   TurnOFF is "true", by the entity's [EMail] SendEmail_Method, else the
//   global one, else "DIRECT" (upper-cased): "DIRECT" sends it at once over
//   SMTP with the XML and the PDF named by the document's name; "DB" queues
//   an `email_messages` row (Folder "Sent") and its `attachments` (the PDF,
//   then the XML file; stored unchanged, Link_Source "eMail") in one unit
//   of work for the mail program; any other method sends nothing.
//
// SMTP settings: global parameters, section EMail: Host, Username, Password
// (read as stored), Port ("25"), ConnectTimeout ("1000"), UseTLS ("STD" plain,
// "TLS" STARTTLS required, "SSL" TLS from the first byte; the server's
// certificate is always verified), From_Name, From_EMail. A UseTLS of any
// other value, or a Port or ConnectTimeout that is no whole number, is that
// mail's failure, named, never a plain connection nor the end of the run.
//
// Thread safety: functions of the session they are given (its thread).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace inifiles {
class TMemIniFile;
}

namespace kvx {
class TKVXUserSession;
class TKVXeMail;
}  // namespace kvx

namespace kvx::process::retentions {

// The settings' section of the retention emission (entity database).
inline constexpr char kRetentionSection[] = "ProcessCfdiRetentionsPaymentsEmission";

// What a delivery did.
struct TDeliveryResult {
  // The mail's answer ("OK Send", "OK" for a queued one, "Error: ..."), or
  // "OK" when no mail was due.
  std::string answer = "OK";
  // What the row's Last_Status_Info keeps: each step that failed, by name
  // ("SendMail: Error: ..."), and a print that made no PDF.
  std::vector<std::string> notes;
  // A step failed that the operator must hear of (the alert): the document
  // did not reach a place it was meant for.
  bool failed = false;
  // The database failed a step: the delivery is the next run's again, and
  // the steps after that one were not tried.
  bool owed = false;
};

// Delivers the stamped row `id` (see above). A row not found or not
// stamped: nothing. Raises only when the link to the database is lost. A
// step the database failed is noted and sets `owed`; the caller undoes
// what the delivery wrote (it runs inside the caller's unit of work).
TDeliveryResult DeliverRetention(TKVXUserSession& session, const std::string& id);

// Sends an alert about row `id` to the entity's Email_Error_Alert over SMTP:
// subject "ALERTA: CFDI Factura: <Serie>-<Number> Id Único: <Unique_Id>",
// body `headline`, the parties, the document, its UUID (`with_uuid`) and
// "Detalle: " + `detail`. Answers "" when no address is set, else the
// mail's answer ("OK Send" or "Error: ..."). Raises when the row cannot be
// read.
std::string SendRetentionAlert(TKVXUserSession& session, const std::string& id, const std::string& headline,
                               const std::string& detail, bool with_uuid);

// The SMTP settings above onto `mail`: "" when they read, else "Error: " and
// the value that does not.
std::string SetMailServer(TKVXUserSession& session, TKVXeMail& mail);

// The document's file name (see above), from its INI text and UUID.
std::string RetentionFileName(const inifiles::TMemIniFile& ini, std::string_view uuid);

// The leading digits of a text as a whole number; 0 when it has none.
int64_t LeadingNumber(std::string_view text);

}  // namespace kvx::process::retentions

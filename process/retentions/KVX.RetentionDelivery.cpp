/*
 * Delivers a stamped retention document: into its own database row, the `files_outbox` rows, a
 * result folder and a mail, each as the settings ask. DeliverRetention reads the row once, writes
 * the XML working file, has the PDF printed and then runs the roads in turn, each through Step.
 * Step collects failures in one TDeliveryResult; a failure of the database marks it owed, and the
 * steps after it are then skipped. The XML and the printout must come first, because the later
 * steps read those files or depend on whether they exist. SendRetentionAlert is a separate entry
 * that mails a warning about a row and shares the row reading and the mail server settings with
 * the delivery.
 */
#include "process/retentions/KVX.RetentionDelivery.h"

#include <cctype>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <system_error>

#include "base/KVX.Answer.h"
#include "base/KVX.Attachments.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "base/KVX.eMail.h"
#include "cfdi/pdf/cfdi.Pdf.PrintDriver.h"
#include "core/KVX.Error.h"
#include "core/KVX.Paths.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "platform/Files.h"
#include "platform/IniFiles.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.Statements.h"
#include "process/KVX.Status.ElectronicInvoice.h"
#include "process/KVX.UnitOfWork.h"
#include "process/emission/KVX.DeliveryFiles.h"
#include "process/retentions/KVX.Status.Retentions.h"

namespace kvx::process::retentions {

namespace {

namespace em = kvx::process::emission;
using fields::Text;

// Fixed texts: the statements' reference, the values of the rows the front
// end and the mail program read, the mails' texts.
constexpr char kRef[] = "processCfdi";
constexpr char kCrLf[] = "\r\n";
// The same section name is read from the global parameters (server, sender, default method) and
// from the entity's database parameters (TurnOFF, SendEmail_Method).
constexpr char kMailSection[] = "EMail";

// The row as the steps read it.
struct TRow {
  // Stays false when the id has no row; the callers test it before using another field.
  bool found = false;
  int64_t status = 0;
  std::string id, company, unique_id, serie, number, sender, receptor, uuid, xml, xml_addenda, ini;
};

// Reads through the database connection of the session and raises when the statement fails. A
// missing row is no failure: it comes back with `found` false and the other fields empty.
TRow ReadRow(TKVXUserSession& s, const std::string& id) {
  dac::TUniQuery q;
  TStatements(s, kRef, TAnswerForm::Plain)
      .Select(q,
              "SELECT [Id], [Company], [Unique_Id], [Serie], [Number], [Sender_Name], "
              "[Receptor_Name], [UUID], [XML], [XML_Addenda], [Source_Text], [Status] FROM "
              "*database*.[electronic_invoice] WHERE [Id]=" +
                  SQLLiteral(id));
  TRow r;
  if (q.IsEmpty()) return r;
  r.found = true;
  r.status = fields::Whole(q, "Status");
  r.id = id;
  r.company = Text(q, "Company");
  r.unique_id = Text(q, "Unique_Id");
  r.serie = Text(q, "Serie");
  // Kept as text because it is only joined into subjects and bodies.
  r.number = std::to_string(fields::Whole(q, "Number"));
  r.sender = Text(q, "Sender_Name");
  r.receptor = Text(q, "Receptor_Name");
  r.uuid = Text(q, "UUID");
  r.xml = Text(q, "XML");
  r.xml_addenda = Text(q, "XML_Addenda");
  r.ini = Text(q, "Source_Text");
  return r;
}

// Either stamped status counts; DeliverRetention does nothing for a row in another one.
bool IsStamped(int64_t status) {
  return status == StatusValue(TElectronicInvoiceStatus::Stamped) ||
         status == StatusValue(TElectronicInvoiceStatus::StampedAlternate);
}

// Only the exact text "true" switches a road on; a missing setting, "TRUE" or "1" leaves it off.
bool Switch(TKVXUserSession& s, const char* key) {
  return s.ParametersDatabaseRead(kRetentionSection, key, "false") == "true";
}

// A whole number of a setting within [low, high], or none.
std::optional<int> WholeSetting(const std::string& text, long long low, long long high) {
  // The text is parsed as a 64-bit number and checked against the range before it is narrowed to
  // int, so a port of "70000" gives none instead of a wrapped value. Both callers pass bounds that
  // fit an int.
  const auto v = ParseWholeNumber<long long>(TrimControls(text));
  if (!v || *v < low || *v > high) return std::nullopt;
  return static_cast<int>(*v);
}

// Runs one step; its failure becomes a note by the step's name. A lost link
// to the database ends the run. Once the database has failed a step, the
// delivery is owed again and no further step is tried. A step that only
// writes rows (`rows_only`) fails by the database alone, whatever it raises
// (a stored attachment tells a failed statement as plain text).
bool Step(TDeliveryResult& r, const char* name, const std::function<void()>& step, bool rows_only = false) {
  // A step skipped here leaves no note, so the last entry of `notes` may belong to an earlier
  // step.
  if (r.owed) return false;
  return GuardRow(
      [&] {
        // The database handlers stand before the general one, since the first handler that matches
        // wins. Each one only sets `owed` and raises again; the note is written by the second
        // function given to GuardRow.
        try {
          step();
        } catch (const EStatementFailed&) {
          r.owed = true;
          throw;
        } catch (const dac::EDatabaseError&) {
          r.owed = true;
          throw;
        } catch (const std::exception&) {
          // `owed` is still false at this point, so a step that does more than write rows leaves
          // it false and the next steps go on.
          r.owed = rows_only;
          throw;
        }
        return true;
      },
      [&](const std::exception& e) {
        // The form "name: Error: reason" is relied on at the end of DeliverRetention, which cuts
        // the reason out again after "Error: ".
        r.notes.push_back(std::string(name) + ": Error: " + e.what());
        r.failed = true;
        return false;
      });
}

// The text with the addenda wins when there is one. Files, rows and mails take the document
// through here, so they carry the same XML.
std::string Document(const TRow& row) { return row.xml_addenda.empty() ? row.xml : row.xml_addenda; }

// The printed PDF into the row and the two files_outbox rows, together.
void StoreFiles(TKVXUserSession& s, const TRow& row, const std::string& name, const std::string& base, bool have_pdf,
                bool into_row, bool files_outbox) {
  // The file is read before the unit of work is opened, so the transaction does not wait on the
  // disk.
  const std::string pdf = have_pdf ? platform::ReadWholeFile(base + ".pdf").value_or("") : "";
  const TStatements db(s, kRef, TAnswerForm::Plain);
  TUnitOfWork work(s, "retention_files");
  if (into_row && have_pdf) {
    dac::TUniQuery q;
    db.Select(q, "SELECT [Id], [PDF] FROM *database*.[electronic_invoice] WHERE [Id]=" + SQLLiteral(row.id));
    // A row that has gone since ReadRow is passed over; the `files_outbox` rows are still written.
    if (!q.IsEmpty()) {
      q.Edit();
      q.FieldByName("PDF").SetAsBytes(pdf);
      q.Post();
    }
  }
  if (files_outbox) {
    // One reading of the clock, so the PDF and XML rows carry the same upload time.
    const TDateTime now = s.Now();
    if (have_pdf) {
      // The PDF's bytes go in bound, not as a text literal.
      dac::TUniQuery q;
      // The condition matches no row: the query only brings the columns, which Append needs to
      // build the new one.
      db.Select(q, "SELECT * FROM *database*.[files_outbox] WHERE 1=0");
      q.Append();
      q.FieldByName("Id").SetAsString(s.NewId10());
      q.FieldByName("Source").SetAsString("CFDCreate");
      q.FieldByName("Action").SetAsString("Download");
      q.FieldByName("File_Name").SetAsString(name + ".pdf");
      q.FieldByName("File_Layout").SetAsString("CFDI_PDF");
      q.FieldByName("File").SetAsBytes(pdf);
      q.FieldByName("File_Text").SetAsString("");
      q.FieldByName("Upload_DateTime").SetAsDateTime(now);
      q.FieldByName("Status").SetAsInteger(StatusValue(TFilesOutboxStatus::Waiting));
      q.FieldByName("Company").SetAsString(row.company);
      q.Post();
    }
    // The XML row is written with or without a PDF, and its text comes from the row in memory, not
    // from the working file.
    db.Execute(SQLInsertStatement("files_outbox", {{"Id", SQLLiteral(s.NewId10())},
                                                   {"Source", SQLLiteral("CFDCreate")},
                                                   {"Action", SQLLiteral("Download")},
                                                   {"File_Name", SQLLiteral(name + ".xml")},
                                                   {"File_Layout", SQLLiteral("CFDI_XML")},
                                                   {"File_Text", SQLLiteral(Document(row))},
                                                   {"Upload_DateTime", SQLDateTimeLiteral(now)},
                                                   {"Status", SQLLiteral(TFilesOutboxStatus::Waiting)},
                                                   {"Company", SQLLiteral(row.company)}}));
  }
  // Leaving by an exception before this line keeps neither the PDF in the row nor the outbox rows.
  work.Commit();
}

// Series and number run together: "A" and 12 give "A12", where the subject shows "A-12".
std::string Comprobante(const TRow& row) { return row.serie + row.number; }

std::string DeliverySubject(const TRow& row) { return "CFDI Factura: " + row.serie + "-" + row.number; }

std::string DeliveryBody(const TRow& row) {
  return std::string("Anexamos CFDI Factura") + kCrLf + kCrLf + "Emisor: " + row.sender + kCrLf +
         "Receptor: " + row.receptor + kCrLf + "Comprobante: " + Comprobante(row) + kCrLf;
}

std::string SendDirect(TKVXUserSession& s, const TRow& row, const std::string& to, const std::string& name,
                       const std::string& base, bool have_pdf) {
  TKVXeMail mail;
  // An error in the settings is answered before anything is sent; the caller turns it into a
  // failed step.
  if (std::string error = SetMailServer(s, mail); !error.empty()) return error;
  mail.Send_To_email = to;
  mail.Send_Subject = DeliverySubject(row);
  mail.Send_Body = DeliveryBody(row);
  mail.AddMail();
  // The XML is attached from memory, so this road works even when the XML file could not be
  // written. The PDF is attached from its working file, which must still exist when the mail is
  // sent.
  mail.AddAttachmentString(name + ".xml", Document(row), "no-bom-utf-8");
  if (have_pdf) mail.AddAttachmentFile(base + ".pdf", name + ".pdf");
  return mail.SendMail();
}

// The message and its files for the mail program, together.
void QueueMail(TKVXUserSession& s, const TRow& row, const std::string& to, const std::string& name,
               const std::string& base, bool have_pdf) {
  // Unlike the direct mail, this takes the XML from the working file, which is why the caller
  // comes here only when that file was written.
  const std::string xml_file = platform::ReadWholeFile(base + ".xml").value_or("");
  const std::string pdf = have_pdf ? platform::ReadWholeFile(base + ".pdf").value_or("") : "";
  TUnitOfWork work(s, "retention_mail");
  // One id ties the message to its files: it is the Id of the `email_messages` row and the LinkId
  // of each attachment.
  const std::string id = s.NewId10();
  TStatements(s, kRef, TAnswerForm::Plain)
      .Execute(SQLInsertStatement("email_messages",
                                  {{"Id", SQLLiteral(id)},
                                   {"From_Name", SQLLiteral(s.ParametersGlobalRead(kMailSection, "From_Name", ""))},
                                   {"From_email", SQLLiteral(s.ParametersGlobalRead(kMailSection, "From_EMail", ""))},
                                   {"To_email", SQLLiteral(to)},
                                   {"To_cc", SQLLiteral("")},
                                   {"To_Bcc", SQLLiteral("")},
                                   {"Subject", SQLLiteral(DeliverySubject(row))},
                                   {"Body", SQLLiteral(DeliveryBody(row))},
                                   {"Folder", SQLLiteral("Sent")},
                                   {"DateTime", SQLDateTimeLiteral(s.Now())},
                                   {"Status", SQLLiteral(TEmailMessageStatus::Queued)},
                                   {"Company", SQLLiteral(row.company)}}));
  // Stores one file under the message's id; `ext` serves as both the file name's ending and its
  // type.
  auto attach = [&](const std::string& ext, const std::string& bytes) {
    TKVXAttachmentFile f;
    f.LinkId = id;
    f.LinkSource = "eMail";
    f.Company = row.company;
    f.FileName = name + "." + ext;
    f.Description = "CFDI " + name + "." + ext;
    f.Content = bytes;
    f.FileType = ext;
    f.Zipped = false;
    f.FileSize = 0;
    f.Unzipped = "1";
    f.Version = "1";
    StoreAttachment(s, f);
  };
  if (have_pdf) attach("pdf", pdf);
  attach("xml", xml_file);
  // Message and attachments become visible together, so the mail program cannot pick up a message
  // that still lacks its files.
  work.Commit();
}

}  // namespace

// Takes the digits at the start of the text and ignores what follows: "0015-B" gives 15, while
// "B15" and an empty text give 0.
int64_t LeadingNumber(std::string_view text) {
  // Counting stops at 18 digits, a length that always fits in 64 bits; further digits are dropped.
  size_t n = 0;
  while (n < text.size() && n < 18 && std::isdigit(static_cast<unsigned char>(text[n]))) ++n;
  return n == 0 ? 0 : ParseWholeNumber<long long>(text.substr(0, n)).value_or(0);
}

std::string RetentionFileName(const inifiles::TMemIniFile& ini, std::string_view uuid) {
  // A UUID in its usual 36-character form has its last group of 12 characters from position 24 on.
  // The length test is needed because substr raises when it starts past the end; a shorter text
  // just leaves this part empty.
  const std::string_view tail = uuid.size() > 24 ? uuid.substr(24, 12) : std::string_view();
  // With Folio "0015", issuer "AAA" and receiver "BBB" the name is "15_AAA_BBB_" and the UUID's
  // last group. The whole is sanitized because the parts come from the source text and end up as a
  // file name.
  return SanitizeFileName(std::to_string(LeadingNumber(ini.ReadString("Retenciones", "Folio", ""))) + "_" +
                          ini.ReadString("Emisor", "RFCEmisor", "") + "_" +
                          ini.ReadString("Receptor", "RFCRecep", "") + "_" + std::string(tail));
}

// Fills the server and sender of `mail` from the global parameters. Answers "" when done, or an
// error text with `mail` left as it was, since each check comes before the first assignment that
// follows it.
std::string SetMailServer(TKVXUserSession& s, TKVXeMail& mail) {
  const std::string port = s.ParametersGlobalRead(kMailSection, "Port", "25");
  const std::string timeout = s.ParametersGlobalRead(kMailSection, "ConnectTimeout", "1000");
  const std::string tls = UpperAZ(TrimControls(s.ParametersGlobalRead(kMailSection, "UseTLS", "STD")));
  // The number is checked in its trimmed form, but the error quotes the setting as it was read.
  const auto port_value = WholeSetting(port, 0, 65535);
  if (!port_value) return "Error: [EMail] Port no es un número entero: \"" + port + "\"";
  const auto timeout_value = WholeSetting(timeout, 0, std::numeric_limits<int>::max());
  if (!timeout_value) return "Error: [EMail] ConnectTimeout no es un número entero: \"" + timeout + "\"";
  if (tls == "STD")
    mail.Server_UseTLS = TemailTLS::emailSTD;
  else if (tls == "TLS")
    mail.Server_UseTLS = TemailTLS::emailTLS;
  else if (tls == "SSL")
    mail.Server_UseTLS = TemailTLS::emailSSL;
  else
    // Never a plain connection in place of the protection asked for.
    return "Error: [EMail] UseTLS desconocido: \"" + tls + "\" (STD, TLS o SSL)";
  mail.Server_Port = *port_value;
  mail.Server_ConnectTimeout = *timeout_value;
  mail.Server_Host = s.ParametersGlobalRead(kMailSection, "Host", "");
  mail.Server_Username = s.ParametersGlobalRead(kMailSection, "Username", "");
  mail.Server_Password = s.ParametersGlobalReadAsIs(kMailSection, "Password", "");
  mail.Send_From_Name = s.ParametersGlobalRead(kMailSection, "From_Name", "");
  mail.Send_From_email = s.ParametersGlobalRead(kMailSection, "From_EMail", "");
  // Leaves the address the caller sets as the only recipient.
  mail.Send_To_Cc.clear();
  mail.Send_To_Bcc.clear();
  mail.Send_ReplayTo.clear();
  return "";
}

// Answers "" when there is nobody to warn or no such row, otherwise the settings error or the
// mail's own answer. It does not run under Step, so a failed read of the row is raised to the
// caller.
std::string SendRetentionAlert(TKVXUserSession& s, const std::string& id, const std::string& headline,
                               const std::string& detail, bool with_uuid) {
  // The address is read first: without one the row is not even looked up.
  const std::string to(TrimControls(s.ParametersDatabaseRead(kRetentionSection, "Email_Error_Alert", "")));
  if (to.empty()) return "";
  const TRow row = ReadRow(s, id);
  if (!row.found) return "";
  TKVXeMail mail;
  if (std::string error = SetMailServer(s, mail); !error.empty()) return error;
  mail.Send_To_email = to;
  mail.Send_Subject = "ALERTA: CFDI Factura: " + row.serie + "-" + row.number + " Id Único: " + row.unique_id;
  mail.Send_Body = headline + kCrLf + kCrLf + "Emisor: " + row.sender + kCrLf + "Receptor: " + row.receptor +
                   kCrLf + "Comprobante: " + Comprobante(row) + kCrLf +
                   (with_uuid ? "UUID: " + row.uuid + kCrLf : std::string()) + "Id Único: " + row.unique_id +
                   kCrLf + kCrLf + "Detalle: " + detail + kCrLf;
  mail.AddMail();
  return mail.SendMail();
}

TDeliveryResult DeliverRetention(TKVXUserSession& s, const std::string& id) {
  TDeliveryResult r;
  const TRow row = ReadRow(s, id);
  // A missing or unstamped row gives the empty result: not failed, not owed, no notes.
  if (!row.found || !IsStamped(row.status)) return r;
  inifiles::TMemIniFile store;
  store.SetText(row.ini);
  const std::string name = RetentionFileName(store, row.uuid);
  const bool into_row = Switch(s, "AddPDF_to_DB");
  const bool files_outbox = Switch(s, "AddPDF_to_DB_Files_Outbox");
  const bool outbox = Switch(s, "AddPDF_to_OutboxResult");
  std::string to(TrimControls(store.ReadString("Extras", "Correo", "")));
  // Clearing the address is what turns mail off: an empty one leaves `method` empty, and neither
  // mail road is taken.
  if (s.ParametersDatabaseRead(kMailSection, "TurnOFF", "false") == "true") to.clear();
  // The entity's setting comes first, then the global one, then "DIRECT". A method other than
  // DIRECT or DB sends no mail.
  const std::string method =
      to.empty() ? std::string()
                 : UpperAZ(s.ParametersDatabaseRead(
                       kMailSection, "SendEmail_Method",
                       UpperAZ(s.ParametersGlobalRead(kMailSection, "SendEmail_Method", "DIRECT"))));
  const bool mail = method == "DIRECT" || method == "DB";
  // Nothing takes the document: no working file, no printout.
  if (!into_row && !files_outbox && !outbox && !mail) return r;

  const em::TCfdiWorkFiles work(s, id);
  // A reference into `work`, which therefore has to live until the last step is over.
  const std::string& base = work.base;
  // A failure here does not end the delivery: the result folder and the queued mail need this
  // file, while the rows and the direct mail use the text in memory.
  const bool have_xml = Step(r, "WriteCfdiXmlFile", [&] { em::WriteCfdiXmlFile(base + ".xml", Document(row)); });

  // One printout for every road; a document stamped stays stamped and is
  // delivered without it when it fails.
  Step(r, "CreateCFDIRetencionesPDFXLS_File", [&] {
    // The session is set to the row's company before the printing reads anything through it.
    s.SetCompanyId(row.company);
    const std::string printed = cfdi::pdf::CreateCFDIRetencionesPDFXLS_File(s, base, Document(row), row.ini, id);
    // A refusal that comes as an answer adds a note only and leaves `failed` alone; an exception
    // from the printing sets it through Step.
    if (!IsOk(printed)) r.notes.push_back("CreateCFDIRetencionesPDFXLS_File: " + printed);
  });
  std::error_code ec;
  // The file itself decides, not the answer of the printing. With the error code a check that
  // cannot be made counts as no PDF instead of raising.
  const bool have_pdf = std::filesystem::exists(base + ".pdf", ec);

  // The document's own row takes nothing but the PDF, so without one that switch alone gives no
  // work; the outbox still gets its XML.
  if ((into_row && have_pdf) || files_outbox)
    Step(
        r, "files_outbox", [&] { StoreFiles(s, row, name, base, have_pdf, into_row, files_outbox); }, true);
  // Needs the XML working file, because the folder is filled from `base`.
  if (have_xml && outbox)
    Step(r, "OutboxResult", [&] {
      em::FileIntoResultFolder(s, row.company, s.ParametersDatabaseRead(kRetentionSection, "OutboxResult_Folder", "result\\"),
                               name, base, have_pdf);
    });

  if (method == "DIRECT") {
    Step(r, "SendMail", [&] {
      r.answer = SendDirect(s, row, to, name, base, have_pdf);
      // A refused mail comes as text and is raised so that Step notes it. The leading "Error: " is
      // cut off because Step adds its own: "Error: no route" is noted as "SendMail: Error: no
      // route". `answer` keeps the full text, and the delivery is not owed for this.
      if (!IsOk(r.answer)) throw EKVXError(r.answer.substr(r.answer.rfind("Error: ", 0) == 0 ? 7 : 0));
    });
  } else if (method == "DB") {
    // Without the XML file a step that only raises is run in place of the queueing, so the reason
    // reaches `notes` and `failed` in the usual way. It is not marked as writing rows only, so it
    // does not make the delivery owed.
    const bool queued =
        have_xml ? Step(r, "email_messages", [&] { QueueMail(s, row, to, name, base, have_pdf); }, true)
                 : Step(r, "email_messages", [] { throw EKVXError("the XML file was not written"); });
    // When nothing is owed the step did run, so the last note is its own and holds "Error: "; 7 is
    // the length of that prefix. "email_messages: Error: the XML file was not written" becomes
    // "Error: the XML file was not written". An owed delivery gets no answer here.
    if (!queued && !r.owed) r.answer = "Error: " + r.notes.back().substr(r.notes.back().find("Error: ") + 7);
  }
  return r;
}

}  // namespace kvx::process::retentions

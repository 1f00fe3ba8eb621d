// TProcessCfdiCancel's notice of a cancellation to the CFDI's receiver, and
// the notices earlier runs left owed.
#include <filesystem>
#include <functional>
#include <system_error>
#include <vector>

#include "base/KVX.Answer.h"
#include "base/KVX.Base64.h"
#include "base/KVX.RestClient.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerIni.h"
#include "base/KVX.Strings.h"
#include "base/KVX.UserSession.h"
#include "base/KVX.eMail.h"
#include "cfdi/cfdi.Main.CfdiText.h"
#include "core/KVX.Paths.h"
#include "core/KVX.Text.h"
#include "platform/Data.DataSet.h"
#include "platform/Data.UniQuery.h"
#include "platform/IniFiles.h"
#include "process/KVX.EventLog.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.Statements.h"
#include "process/KVX.Status.ElectronicInvoice.h"
#include "process/emission/KVX.DeliveryFiles.h"
#include "process/emission/KVX.DocumentHold.h"
#include "process/emission/KVX.EmissionSteps.h"
#include "process/emission/process.Cfdi.Cancel.Internal.h"
#include "process/emission/process.Cfdi.Cancel.h"

namespace kvx::process::emission {

namespace {

using fields::Text;
using S = TElectronicInvoiceStatus;

constexpr char kSection[] = "ProcessCfdiCancel";
constexpr char kCrLf[] = "\r\n";
// Last_Status_Info is a TEXT column.
constexpr size_t kInfoChars = 16000;
// Owed notices a run makes at most, as many as the requests it works.
constexpr int kOwedRows = 500;
// Notes of Last_Status_Info: a notice made by a later run than its request's,
// and one still owed after a statement the database refused.
constexpr char kNoticeResumed[] = "Aviso de cancelación reanudado: una ejecución anterior terminó antes de hacerlo";
constexpr char kNoticeOwed[] = "Aviso de cancelación pendiente: la base de datos falló (";
constexpr char kNoticeOwedEnd[] = "); se reintenta en la siguiente ejecución";

// The notice of row `CurrentId` when its mark owes it: made, the mark
// cleared with its notes in one statement, then the mail sent. A step that
// fails on its own (print, file, mail) is noted and the notice still ends; a
// statement of its own that the database refuses, or a lost link, raises
// with the mark in place and nothing mailed.
std::string MakeNotice(TKVXUserSession& s, const std::string& CurrentId, bool resumed) {
  dac::TUniQuery row;
  TStatements(s, kRef, TAnswerForm::Plain).Select(row, kSelectRow + SQLLiteral(CurrentId));
  if (row.IsEmpty()) return "";
  const int64_t status = fields::Whole(row, "Status");
  // Only a request the provider took is noticed, and once: its mark. A
  // request taken (65) that the poll found not cancellable (73) since its
  // notice failed still owes the notice it would have had.
  if (fields::Whole(row, "Delivery_Due") != StatusValue(TDeliveryDue::CancelNotice) ||
      (status != StatusValue(S::CancellationPending) && status != StatusValue(S::Cancelled) &&
       status != StatusValue(S::NotCancellable)))
    return "";

  std::vector<std::string> notes;
  if (resumed) {
    notes.push_back(kNoticeResumed);
    eventlog::Write(eventlog::TLogLevel::Info, std::string(kRef) + " " + CurrentId + ": notice resumed");
  }
  // A failed step is noted; the steps after it still run. Answers whether
  // it ended. Without the link no step is done and no note written: the
  // run ends with the notice owed.
  auto step = [&](const char* name, const std::function<void()>& work) {
    try {
      work();
      return true;
    } catch (const dac::EDBConnectionError&) {
      throw;
    } catch (const std::exception& e) {
      notes.push_back(std::string(name) + ": Error: " + e.what());
      eventlog::Write(eventlog::TLogLevel::Error, std::string(kRef) + " " + CurrentId + " " + notes.back());
      return false;
    }
  };

  const std::string ini = Text(row, "Source_Text");
  inifiles::TMemIniFile store;
  store.SetText(ini);
  const std::string company = Text(row, "Company");
  {
    dac::TUniQuery q;
    TStatements(s, kRef, TAnswerForm::Plain)
        .Select(q, "SELECT [Config_File], [Id] FROM *database*.[legal_entities] WHERE [Id]=" + SQLLiteral(company));
    s.ParametersEntitySet(q.IsEmpty() ? std::string() : Text(q, "Config_File"));
  }
  std::string document = Text(row, "XML_Addenda");
  if (document.empty()) document = Text(row, "XML");
  s.SetCompanyId(company);

  const emission::TCfdiWorkFiles work(s, CurrentId);
  const std::string& base = work.base;
  std::string name = "cfdi";
  step("CfdiFileName", [&] {
    name = SanitizeFileName(
        cfdi::CfdiFileName(document, ini, emission::CfdiFileNamePattern(s, Text(row, "Type_Code"))));
  });
  const bool have_xml = step("XML", [&] { emission::WriteCfdiXmlFile(base + ".xml", document); });

  auto& print = emission::EmissionSteps().CreateCFDIPDFXLS_File;
  if (print) {
    step("CreateCFDIPDFXLS_File", [&] {
      const std::string printed = print(s, base, document, ini, CurrentId);
      if (!IsOk(printed)) notes.push_back("CreateCFDIPDFXLS_File: " + printed);
    });
  } else {
    notes.push_back("CreateCFDIPDFXLS_File no disponible: sin PDF");
  }
  std::error_code ec;
  const bool have_pdf = std::filesystem::exists(base + ".pdf", ec);

  // The result folder gets the pair only: never a PDF without its document.
  if (have_xml && have_pdf && s.ParametersDatabaseRead(kSection, "AddPDF_to_OutboxResult", "false") == "true") {
    step("AddPDF_to_OutboxResult", [&] {
      emission::FileIntoResultFolder(s, company, s.ParametersDatabaseRead(kSection, "OutboxResult_Folder", "result\\"),
                                          name, base, true);
    });
  }

  // The mail is made now and sent once the notice's end is written: a mail
  // cannot be taken back, so a statement the database refuses (or a lost
  // link) before that end leaves the whole notice to the next run with
  // nothing sent, and the next run sends it once.
  std::string mail_json;
  if (s.ParametersDatabaseRead("EMail", "TurnOFF", "false") == "false") {
    step("SendMail", [&] {
      const std::string serie = Text(row, "Serie");
      const std::string number = std::to_string(fields::Whole(row, "Number"));
      TKVXEmailSendParams mail;
      mail.Send_From_email = s.ParametersGlobalRead(
          "EMail", "From_EMail", server_ini::ReadFromEMail(server_ini::ServerIniPath(ConfigDirectory(s))));
      mail.Send_Subject = "CANCELACION CFDI Factura: " + serie + "-" + number;
      mail.Send_Body = std::string("Anexamos solicitud CFDI Factura para Cancelación") + kCrLf + kCrLf +
                       "Emisor: " + Text(row, "Sender_Name") + kCrLf + "Receptor: " + Text(row, "Receptor_Name") +
                       kCrLf + "Comprobante: " + serie + number + kCrLf;
      mail.Send_To_Cc = emission::MailCopyFor(s, store.ReadString("Comprobante", "TipoDeComprobante", ""));
      std::string to(TrimControls(store.ReadString("eMail", "SendTo", "")));
      if (to.empty()) to = TrimControls(store.ReadString("Comprobante", "Correo", ""));
      if (to.empty()) to = TrimControls(store.ReadString("Extras", "Correo", ""));
      if (to.empty()) return;
      mail.Send_To_email = to;
      const std::string attachments = EmailAttachmentToJSON(name + ".pdf", FileToBase64(base + ".pdf")) + "," +
                                      EmailAttachmentToJSON(name + ".xml", FileToBase64(base + ".xml"));
      mail_json = EmailSendParamsToJSON(mail, attachments);
    });
  }

  auto write_end = [&](bool with_mark) {
    TSQLColumns set;
    if (with_mark) set.push_back({"Delivery_Due", SQLLiteral(TDeliveryDue::None)});
    if (!notes.empty()) {
      std::string text;
      for (const std::string& n : notes) text += (text.empty() ? "" : kCrLf) + n;
      set.push_back({"Last_Status_Info", SQLLiteral(Utf8Left(text, kInfoChars))});
    }
    TStatements(s, kRef, TAnswerForm::Plain)
        .Execute(SQLUpdateStatement("electronic_invoice", set, "[Id]=" + SQLLiteral(CurrentId)));
  };
  write_end(true);
  if (!mail_json.empty()) {
    const size_t noted = notes.size();
    step("SendMail", [&] { s.RestClient().ServiceEmailSendMail(mail_json); });
    // The notice has ended: a mail the service did not take is told on the
    // row when the database takes the note, in the event log (above) when
    // it does not.
    if (notes.size() > noted) step("Last_Status_Info", [&] { write_end(false); });
  }
  return "OK";
}

// The notice stays owed: why, on the row and in the event log. A note the
// database does not take either stays in the log; the mark still owes the
// notice.
void NoteNoticeOwed(TKVXUserSession& s, const std::string& id, const std::exception& failure) {
  const std::string text = kNoticeOwed + FailureMessage(failure) + kNoticeOwedEnd;
  eventlog::Write(eventlog::TLogLevel::Error, std::string(kRef) + " " + id + " " + text);
  try {
    TStatements(s, kRef, TAnswerForm::Plain)
        .Execute(SQLUpdateStatement("electronic_invoice",
                                    {{"Last_Status_Info", SQLLiteral(Utf8Left(text, kInfoChars))}},
                                    "[Id]=" + SQLLiteral(id)));
  } catch (const EStatementFailed&) {
    // Told in the event log above.
  }
}

}  // namespace

std::string TProcessCfdiCancel::SendCancelNotice(const std::string& CurrentId, bool resumed) {
  TKVXUserSession& s = *FKVXUserSession;
  try {
    return MakeNotice(s, CurrentId, resumed);
  } catch (const dac::EDBConnectionError&) {
    throw;
  } catch (const EStatementFailed& e) {
    NoteNoticeOwed(s, CurrentId, e);
  } catch (const dac::EDatabaseError& e) {
    NoteNoticeOwed(s, CurrentId, e);
  }
  return "";
}

void TProcessCfdiCancel::SendOwedNotices() {
  TKVXUserSession& s = *FKVXUserSession;
  const std::vector<std::string> ids =
      TStatements(s, kRef, TAnswerForm::Plain)
          .SelectIds("SELECT [Id] FROM *database*.[electronic_invoice] WHERE [Delivery_Due]=" +
                     SQLLiteral(TDeliveryDue::CancelNotice) + " AND [Status] IN (" +
                     SQLLiteral(S::CancellationPending) + "," + SQLLiteral(S::NotCancellable) + "," +
                     SQLLiteral(S::Cancelled) + ") AND [Type_Code] IN " + kTypes + " LIMIT " +
                     std::to_string(kOwedRows));
  for (const std::string& id : ids) {
    // A run still working the document (its request or its notice) holds
    // it; the row is read again once held.
    const TDocumentHold hold(s, kQueueTable, id);
    if (!hold.Held()) continue;
    SendCancelNotice(id, true);
  }
}

}  // namespace kvx::process::emission

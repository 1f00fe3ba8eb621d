// TProcessCfdiCancel's notice of a cancellation to the CFDI's receiver.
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
#include "platform/Data.UniQuery.h"
#include "platform/IniFiles.h"
#include "process/KVX.EventLog.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.Statements.h"
#include "process/KVX.Status.ElectronicInvoice.h"
#include "process/emission/KVX.DeliveryFiles.h"
#include "process/emission/KVX.EmissionSteps.h"
#include "process/emission/process.Cfdi.Cancel.Internal.h"
#include "process/emission/process.Cfdi.Cancel.h"

namespace kvx::process::emission {

namespace {

using fields::Text;

constexpr char kSection[] = "ProcessCfdiCancel";
constexpr char kCrLf[] = "\r\n";
// Last_Status_Info is a TEXT column.
constexpr size_t kInfoChars = 16000;

}  // namespace

std::string TProcessCfdiCancel::SendCancelNotice(const std::string& CurrentId) {
  TKVXUserSession& s = *FKVXUserSession;
  dac::TUniQuery row;
  TStatements(s, kRef, TAnswerForm::Plain).Select(row, kSelectRow + SQLLiteral(CurrentId));
  if (row.IsEmpty()) return "";
  const int64_t status = fields::Whole(row, "Status");
  // Only a request the provider took is noticed.
  if (status != StatusValue(TElectronicInvoiceStatus::CancellationPending) &&
      status != StatusValue(TElectronicInvoiceStatus::Cancelled))
    return "";

  std::vector<std::string> notes;
  // A failed step is noted; the steps after it still run. Answers whether
  // it ended.
  auto step = [&](const char* name, const std::function<void()>& work) {
    try {
      work();
      return true;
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
      s.RestClient().ServiceEmailSendMail(EmailSendParamsToJSON(mail, attachments));
    });
  }

  if (!notes.empty()) {
    std::string text;
    for (const std::string& n : notes) text += (text.empty() ? "" : kCrLf) + n;
    TStatements(s, kRef, TAnswerForm::Plain)
        .Execute(SQLUpdateStatement("electronic_invoice",
                                    {{"Last_Status_Info", SQLLiteral(Utf8Left(text, kInfoChars))}},
                                    "[Id]=" + SQLLiteral(CurrentId)));
  }
  return "OK";
}

}  // namespace kvx::process::emission

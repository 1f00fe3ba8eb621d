/*
 * Works through two queues in one pass: first the archives, whose INI files are dropped into an
 * inbox folder, then the INI texts already taken into the inbox table, which become documents. The
 * two halves do not feed each other directly, since the dropped files must first be taken in as
 * rows. A refused text comes back as an answer and is recorded on its row, while a lost connection
 * is raised and stops the loop. The session must be set before the run.
 */
#include "process/cfdis/processPurchasesSalesIniCreate.h"

#include <exception>
#include <vector>

#include "base/KVX.Answer.h"
#include "base/KVX.Base64.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.CodePage.h"
#include "core/KVX.Text.h"
#include "platform/Data.DataSet.h"
#include "platform/Data.UniQuery.h"
#include "platform/IniFiles.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.ProcessContract.h"
#include "process/KVX.Statements.h"
#include "process/KVX.Status.Process.h"
#include "process/KVX.UnitOfWork.h"
#include "process/cfdis/KVX.InboxDrop.h"
#include "process/cfdis/KVX.IniDocument.h"
#include "process/inbox/KVX.Status.FilesInbox.h"

namespace kvx::process::cfdis {

std::string TprocessPurchasesSalesIniCreate::Execute_Bulk() {
  for (const std::string& id : QueuedProcessIds(*FKVXUserSession, queue::kPSCreate, kRowsPerRun,
                                                "TprocessPurchasesSalesIniCreate Execute_Bulk"))
    MovePSInboxIni(id);

  using inbox::TFilesInboxStatus;
  TKVXUserSession& s = *FKVXUserSession;
  struct TRow {
    std::string id, text, company;
  };
  // Read in full before the loop, so no query stays open while the rows are committed one by one.
  std::vector<TRow> rows;
  {
    dac::TUniQuery q;
    TStatements(s, "TprocessPurchasesSalesIniCreate Execute_Bulk", TAnswerForm::Plain)
        .Select(q, "SELECT [Id],[File_Text],[Company] FROM *database*.[files_inbox] WHERE [Action]=" +
                       SQLLiteral(queue::kPSCreate) + " AND [Status]=" + SQLLiteral(TFilesInboxStatus::Queued) +
                       " ORDER BY [Id] LIMIT " + std::to_string(kRowsPerRun));
    for (q.First(); !q.Eof(); q.Next())
      rows.push_back({fields::Text(q, "Id"), fields::Text(q, "File_Text"), fields::Text(q, "Company")});
  }
  for (const TRow& row : rows) {
    // The document (a savepoint inside) and the row's outcome land together.
    TUnitOfWork work(s, "zzz_ps_ini_row");
    // A refusal is returned, not raised, so the code goes on to store it and commit. Rows
    // committed earlier keep their outcome if a later one raises.
    const std::string answer = Ini33ToPS(row.text, row.company);
    const bool ok = IsOk(answer);
    dac::TUniQuery x;
    // The Status condition limits the change to a row that is still queued.
    TStatements(s, "TprocessPurchasesSalesIniCreate Execute_Bulk", TAnswerForm::Plain)
        .Execute(SQLUpdateStatement(
            "files_inbox",
            {{"Status", SQLLiteral(ok ? TFilesInboxStatus::Done : TFilesInboxStatus::Failed)},
             {"Last_Status", SQLLiteral(answer)}},
            "[Id]=" + SQLLiteral(row.id) + " AND [Status]=" + SQLLiteral(TFilesInboxStatus::Queued)));
    work.Commit();
  }
  return "";
}

std::string TprocessPurchasesSalesIniCreate::Ini33ToPS(const std::string& text, const std::string& company) {
  constexpr std::string_view kB64 = "(B64)";
  // Handlers are tried in order, so the one for the lost connection stands before the general one;
  // otherwise a passing outage could be recorded as a refusal of the text.
  try {
    // The five-character mark is cut off before decoding: "(B64)W0Nv" leaves "W0Nv", which decodes
    // to "[Co". An empty or shorter text does not match and is used as it stands.
    const std::string ini_text = text.compare(0, kB64.size(), kB64) == 0
                                     ? DecodeTextFileBytes(Base64DecodeBytes(std::string_view(text).substr(kB64.size())))
                                     : text;
    inifiles::TMemIniFile ini;
    ini.SetText(ini_text);
    // The default "" makes a missing section, a missing key and a blank value end in the same
    // refusal.
    const std::string type = UpperAZ(TrimControls(ini.ReadString("Comprobante", "TipoDocumento", "")));
    if (type.empty()) return "Error: El archivo Ini no indica el tipo de documento a crear";
    // Null means an unknown type, so it has to be tested before the kind is dereferenced below.
    const TIniDocumentKind* kind = IniDocumentKind(type);
    if (kind == nullptr) return "Error: El tipo de documento indicado no es valido " + type;
    return CreateDocumentFromIni(*FKVXUserSession, *kind, ini_text, company, "TProcessInBox_SendToEInvoice Ini33ToPS",
                                 " Ini33ToSI");
  } catch (const dac::EDBConnectionError&) {
    // A lost link ends the pass; the row stays queued for the next one.
    throw;
  } catch (const std::exception& e) {
    // The database layer's answers already begin with "Error"; the row
    // keeps the reason, never the statement.
    return AsErrorAnswer(std::string(WithoutStatement(e.what())));
  }
}

std::string TprocessPurchasesSalesIniCreate::MovePSInboxIni(const std::string& vid) {
  // Only the settings are chosen here; DropInboxArchive does the work. The accepted and the
  // refused extension differ in the last character alone, the digit 1 against the letter I.
  TInboxDrop how;
  how.reference = "TprocessPurchasesSalesIniCreate MovePSInboxIni";
  how.folder = "CreatePurchasesSales";
  how.accepted = {".IN1"};
  how.refused = {".INI"};
  how.not_an_archive = "Error: No se puede abrir el archivo ZIP";
  how.empty_is_invalid = false;
  return DropInboxArchive(*FKVXUserSession, vid, how);
}

}  // namespace kvx::process::cfdis

// Map: the queues; one CFDI's loading (read, decode, bind, duplicates,
// write); one PDF's link.
#include "process/inbox/processInBoxValidation_SendToEInvoice.h"

#include <stdexcept>
#include <vector>

#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "cfdi/cfdi.Main.CfdiText.h"
#include "cfdi/cfdi.Main.Holders.h"
#include "cfdi/cfdi.Main.ReceivedText.h"
#include "core/KVX.CodePage.h"
#include "platform/Data.UniQuery.h"
#include "platform/ZipArchive.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.Statements.h"
#include "process/KVX.Status.ElectronicInvoice.h"
#include "process/KVX.UnitOfWork.h"
#include "process/inbox/KVX.InboxOutcome.h"
#include "process/inbox/KVX.Status.FilesInbox.h"

namespace kvx::process::inbox {

namespace {

const std::string kRef = "TprocessInBoxValidation_SendToEInvoice";
constexpr size_t kUniqueIdColumn = 255;  // electronic_invoice.Unique_Id
constexpr size_t kUuidColumn = 40;       // electronic_invoice.UUID

// Every code a stored CFDI of the company may carry, received or issued: the
// same document under any of them is a duplicate.
const char* const kDuplicateCodes =
    "('ECfdi32InR','ECfdi32EgR','ECfdi32TrR','ECfdi?R','ECfdi33InR','ECfdi33EgR','ECfdi33TrR','ECfdi33In',"
    "'ECfdi33Eg','ECfdi32In','ECfdi32Eg','ECfdi33No','ECfdi33NoR','ECfdi33Pa','ECfdi33PaR','ECfdi33?R','ECfdi32?R')";

size_t Chars(const std::string& text) { return Utf8ToUtf32(text).size(); }

std::vector<std::string> QueuedIds(TKVXUserSession& s, const std::string& action) {
  dac::TUniQuery q;
  TStatements(s, kRef, TAnswerForm::Plain)
      .Select(q, "SELECT [Id] FROM *database*.[files_inbox] WHERE ([Action]=" + SQLLiteral(action) +
                     ") AND ([Status]=" + SQLLiteral(TFilesInboxStatus::Queued) +
                     ") ORDER BY [Upload_DateTime],[Id] LIMIT 100");
  std::vector<std::string> ids;
  for (q.First(); !q.Eof(); q.Next()) ids.push_back(q.FieldByName("Id").AsString());
  return ids;
}

void WriteInboxRow(TKVXUserSession& s, const std::string& id, const std::string& answer) {
  dac::TUniQuery q;
  TStatements(s, kRef, TAnswerForm::Plain)
      .Execute(SQLUpdateStatement(
          "files_inbox",
          {{"Status", SQLLiteral(IsOk(answer) ? TFilesInboxStatus::Done : TFilesInboxStatus::Failed)},
           {"Last_Status", SQLLiteral(FitOutcome(answer))}},
          "[Id]=" + SQLLiteral(id)));
}

struct TInboxRow {
  std::string id, company, file_name, file_text, upload, attachment;
};

// False when the row is not there.
bool ReadInboxRow(TKVXUserSession& s, const std::string& id, TInboxRow& row) {
  dac::TUniQuery q;
  TStatements(s, kRef, TAnswerForm::Plain)
      .Select(q,
              "SELECT [Id],[Company],[File_Name],[File_Text],[Upload_DateTime],[Attachments_id] "
              "FROM *database*.[files_inbox] WHERE [Id]=" +
                  SQLLiteral(id));
  if (q.IsEmpty()) return false;
  row.id = id;
  row.company = fields::Text(q, "Company");
  row.file_name = fields::Text(q, "File_Name");
  row.file_text = fields::Text(q, "File_Text");
  row.attachment = fields::Text(q, "Attachments_id");
  row.upload = q.FieldByName("Upload_DateTime").IsNull()
                   ? std::string("NULL")
                   : SQLDateTimeLiteral(q.FieldByName("Upload_DateTime").AsDateTime());
  return true;
}

// The name the row is known by: the file's, unless another row of the
// company holds it (two suppliers both send "factura.xml"); then the name
// cut to fit with the inbox row's id after it.
std::string UniqueName(TKVXUserSession& s, const TInboxRow& row, const std::string& own_id) {
  dac::TUniQuery q;
  TStatements(s, kRef, TAnswerForm::Plain)
      .Select(q, "SELECT [Id] FROM *database*.[electronic_invoice] WHERE [Company]=" + SQLLiteral(row.company) +
                     " AND [Unique_Id]=" + SQLLiteral(row.file_name) + " AND [Id]<>" + SQLLiteral(own_id));
  if (q.IsEmpty()) return row.file_name;
  const std::string tail = " [" + row.id + "]";
  std::u32string name = Utf8ToUtf32(row.file_name);
  if (name.size() + tail.size() > kUniqueIdColumn) name.resize(kUniqueIdColumn - tail.size());
  return Utf32ToUtf8(name) + tail;
}

// The answer of one CFDI, before the inbox row is written; `work` holds the
// transaction the row and its outcome share.
std::string Load(TKVXUserSession& s, const TInboxRow& row) {
  const cfdi::TReceivedText text = cfdi::ReceivedCfdiText(row.file_text);
  if (!text.ok) return text.error;

  std::string uuid;
  const bool v33 = cfdi::CfdiVersionOf(text.xml) == "3.3";
  if (v33) {
    cfdi::TCfdi33 holder;
    if (!holder.LoadFromString(text.xml))
      return "Error al cargar el documento" + (holder.LoadError().empty() ? "" : ": " + holder.LoadError());
    uuid = holder.UUID;
  } else {
    cfdi::TCfdi32 holder;
    if (!holder.LoadFromString(text.xml)) return "Error al cargar el documento";
    uuid = holder.UUID;
  }
  if (Chars(uuid) > kUuidColumn)
    return "Error: el UUID pasa de " + std::to_string(kUuidColumn) + " caracteres";

  // The duplicate check. An unstamped document has no identity to compare.
  std::string refresh;
  if (!uuid.empty()) {
    dac::TUniQuery q;
    TStatements(s, kRef, TAnswerForm::Plain)
        .Select(q,
                "SELECT [Id],[Status] FROM *database*.[electronic_invoice] WHERE [Company]=" + SQLLiteral(row.company) +
                    " AND [UUID]=" + SQLLiteral(uuid) + " AND [Type_Code] IN " + kDuplicateCodes + " ORDER BY [Id]");
    int found = 0;
    std::string first_status;
    for (q.First(); !q.Eof(); q.Next()) {
      ++found;
      const int64_t status = fields::Whole(q, "Status");
      if (found == 1) first_status = std::to_string(status);
      if (status == StatusValue(TElectronicInvoiceStatus::Refused) && refresh.empty())
        refresh = q.FieldByName("Id").AsString();
    }
    if (found > 0 && refresh.empty()) {
      if (found > 1) return "Error: Ya existe previamente Varios Regs en electronic_invoice";
      const int status = std::stoi(first_status);
      if (status == StatusValue(TElectronicInvoiceStatus::CancellationAsked) ||
          status == StatusValue(TElectronicInvoiceStatus::Stamped) ||
          status == StatusValue(TElectronicInvoiceStatus::Cancelled))
        return "Error: Ya existe previamente Generado";
      if (status == StatusValue(TElectronicInvoiceStatus::Queued)) return "Error: Ya existe previamente EnProceso";
      return "Error: Ya existe previamente";
    }
  }

  const std::string id = refresh.empty() ? s.NewId10() : refresh;
  const TSQLColumns common = {{"Type_Code", SQLLiteral(v33 ? "ECfdi33?R" : "ECfdi32?R")},
                              {"DateTime_Insert_Record", row.upload},
                              {"Unique_Id", SQLLiteral(UniqueName(s, row, id))},
                              {"Source_Type", "'File'"},
                              {"Source_Text", SQLLiteral(row.file_text)},
                              {"Source_Id", SQLLiteral(row.id)},
                              {"Status", SQLLiteral(TElectronicInvoiceStatus::Queued)},
                              {"Last_Status", "NULL"}};
  std::string sql;
  if (refresh.empty()) {
    TSQLColumns inserted = {{"Id", SQLLiteral(id)}, {"Company", SQLLiteral(row.company)}, {"UUID", SQLLiteral(uuid)}};
    inserted.insert(inserted.end(), common.begin(), common.end());
    sql = SQLInsertStatement("electronic_invoice", inserted);
  } else {
    sql = SQLUpdateStatement("electronic_invoice", common, "[Id]=" + SQLLiteral(id));
  }
  const std::string answer = StatementsAnswer([&] { TStatements(s, kRef, TAnswerForm::Plain).Execute(sql); });
  if (!kvx::IsExactlyOk(answer)) return FailureOutcome(answer);
  return "OK";
}

const std::string kRowMark = "zzz_inbox_load_row";

// One CFDI inside `work`, from the savepoint that starts it: its row and
// outcome, or on a failed answer the outcome alone. Raises when the outcome
// cannot be written; the caller then goes back to the savepoint.
std::string LoadRow(TKVXUserSession& s, TUnitOfWork& work, const std::string& id) {
  work.Mark(kRowMark);
  TInboxRow row;
  if (!ReadInboxRow(s, id, row)) return "Error: No recs";
  // A failure raised is kept as "Error: " and its message once; a lost link
  // ends the pass.
  bool answered = false;
  std::string answer = GuardRow(
      [&] {
        std::string loaded = Load(s, row);
        answered = true;
        return loaded;
      },
      kMessageOnly);
  if (!answered) answer = FailureOutcome(answer);
  if (!IsOk(answer)) work.RollbackTo(kRowMark);
  WriteInboxRow(s, id, answer);
  return answer;
}

// The loaded rows are committed some at a time (a commit for each would cost
// as much as a row's loading); each row works from its own savepoint, so a
// failed one is undone alone. What a failure or a crash leaves uncommitted
// is loaded again by the next run: a row and its outcome are only ever kept
// together.
constexpr size_t kRowsPerCommit = 25;

void LoadQueue(TKVXUserSession& s, const std::vector<std::string>& ids) {
  TBatchedWork work(s, "zzz_inbox_load", kRowsPerCommit);
  for (const std::string& id : ids) {
    // A lost link ends the pass: the rows since the last commit wait.
    const std::string failed = GuardRow([&] {
      LoadRow(s, work.Unit(), id);
      work.RowDone();
      return std::string();
    });
    if (!failed.empty()) {
      // The outcome could not be written: the row stays at 10 for the next
      // run, and the others go on. When even its savepoint is gone (the
      // server ended the transaction), so are the rows since the last
      // commit: they wait for the next run as well.
      try {
        if (work.IsOpen()) work.Unit().RollbackTo(kRowMark);
      } catch (const std::exception&) {
        work.Drop();
      }
    }
  }
  try {
    work.Commit();
  } catch (const std::exception&) {
    // Left at 10 for the next run.
  }
}

}  // namespace

// ---- the queues -----------------------------------------------------------

std::string TprocessInBoxValidation_SendToEInvoice::Execute_Bulk() {
  TKVXUserSession& s = *FKVXUserSession;
  for (const char* action : {"CFDValidate", "PDFValidate"}) {
    std::vector<std::string> ids;
    try {
      ids = QueuedIds(s, action);
    } catch (const std::exception&) {
      continue;  // the queue waits for the next run
    }
    if (std::string(action) == "CFDValidate") {
      LoadQueue(s, ids);
      continue;
    }
    for (const std::string& id : ids) {
      // An outcome that could not be written leaves the row at 10 for the
      // next run, and the others go on; a lost link ends the pass.
      GuardRow([&] {
        WriteInboxRow(s, id, LinkInboxPdf(id));
        return std::string();
      });
    }
  }
  return "";
}

// ---- one CFDI -------------------------------------------------------------

std::string TprocessInBoxValidation_SendToEInvoice::LoadInboxCfdi(const std::string& AId) {
  TKVXUserSession& s = *FKVXUserSession;
  TUnitOfWork work(s, "zzz_inbox_load");
  // Raises when the outcome cannot be written or committed: then nothing of
  // the row is kept and it waits at 10 for the next run.
  const std::string answer = LoadRow(s, work, AId);
  work.Commit();
  return answer;
}

// ---- one PDF --------------------------------------------------------------

std::string TprocessInBoxValidation_SendToEInvoice::UuidFromPdf(const std::string&) { return ""; }

std::string TprocessInBoxValidation_SendToEInvoice::LinkInboxPdf(const std::string& AId) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kRef, TAnswerForm::Plain);
  try {
    TInboxRow row;
    if (!ReadInboxRow(s, AId, row)) return "Error: No recs";
    dac::TUniQuery a;
    TStatements(s, kRef, TAnswerForm::Plain)
        .Select(
            a, "SELECT [Id],[File],[File_Type] FROM *database*.[attachments] WHERE [Id]=" + SQLLiteral(row.attachment));
    if (a.IsEmpty() || fields::Text(a, "File_Type") != "pdf") return "Error: el archivo no tiene un PDF adjunto";

    // The PDF is read in memory, within the upload's size limit; its entry
    // name is never used.
    const long long limit_kb = [&] {
      const std::string t = s.ParametersDatabaseRead("processInBox_UploadFiles", "MaxFileSizeKB", "8192");
      try {
        const long long v = std::stoll(t);
        return v > 0 ? v : 8192LL;
      } catch (const std::exception&) {
        return 8192LL;
      }
    }();
    platform::InflateBudget budget = platform::DefaultInflateBudget();
    budget.max_bytes = static_cast<uint64_t>(limit_kb) * 1024;
    auto zip = platform::ZipArchive::OpenMemory(fields::Text(a, "File"), budget);
    if (zip->EntryCount() == 0) return "Error Exception";
    std::string pdf;
    zip->ReadEntry(0, 1 << 16, [&](const char* data, size_t size) { pdf.append(data, size); });

    const std::string uuid = UuidFromPdf(pdf);
    if (LowerAZ(uuid.substr(0, 5)) == "error") return "Error: no se puede leer el PDF";
    // A PDF that names no UUID belongs to no document.
    if (uuid.empty()) return "Error: No se encontró UUID ";

    dac::TUniQuery q;
    TStatements(s, kRef, TAnswerForm::Plain)
        .Select(q, "SELECT [Id] FROM *database*.[electronic_invoice] WHERE [Company]=" + SQLLiteral(row.company) +
                       " AND [UUID]=" + SQLLiteral(uuid) +
                       " AND [Type_Code] IN ('ECfdi33InR','ECfdi33EgR','ECfdi33TrR','ECfdi33?R')");
    if (q.RecordCount() != 1) return "Error: No se encontró UUID " + uuid;
    const std::string invoice = q.FieldByName("Id").AsString();
    TUnitOfWork work(s, "zzz_inbox_pdf");
    dac::TUniQuery x;
    TStatements(s, kRef, TAnswerForm::Plain)
        .Execute(SQLUpdateStatement("electronic_invoice", {{"Attachment_PDF_Id", SQLLiteral(fields::Text(a, "Id"))}},
                                    "[Id]=" + SQLLiteral(invoice)));
    TStatements(s, kRef, TAnswerForm::Plain)
        .Execute(SQLUpdateStatement("attachments",
                                    {{"Link_Id", SQLLiteral(invoice)}, {"Link_Source", "'electronic_invoice'"}},
                                    "[Id]=" + SQLLiteral(fields::Text(a, "Id"))));
    work.Commit();
    return "OK";
  } catch (const dac::EDBConnectionError&) {
    throw;  // no failure of the PDF's: the row waits for the next pass
  } catch (const std::exception&) {
    return "Error Exception";
  }
}

}  // namespace kvx::process::inbox

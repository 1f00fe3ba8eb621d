// Map: the queue pass (Execute_Bulk); one row (Apply_GLJournalsImportDetail:
// period check, company parameters, numbers, the journal ids, the cut and
// the outcome); the batch names' numbers (Assign_GLNumber); one journal
// (Export_Journals, WriteJournal: number, master, lines, documents,
// payments, the staged lines).
#include "process/journals/processExternalAuxiliaries.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Currency.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.LocalTime.h"
#include "process/KVX.ProcessContract.h"
#include "process/KVX.Request.h"
#include "process/KVX.RequestFrame.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.Statements.h"
#include "process/KVX.Status.Process.h"
#include "process/KVX.UnitOfWork.h"
#include "process/importer/processImportLayout.h"
#include "process/journals/KVX.JournalNumbers.h"
#include "process/journals/KVX.LedgerPeriod.h"
#include "process/journals/KVX.Status.Journals.h"

namespace kvx::process::journals {

namespace {

constexpr char kQueueRef[] = "TprocessExternalAuxiliaries ApplyGLExt";
constexpr char kRowRef[] = "TprocessExternalAuxiliaries Apply_GLJournalsImportDetail";
constexpr char kNumbersRef[] = "TprocessExternalAuxiliaries Assign_GLNumber";
constexpr char kJournalRef[] = "TprocessExternalAuxiliaries Export Journals";
// Parameters_0 of the rows this process serves among the "Addons" rows.
constexpr char kApplyKeyword[] = "APPLY_EXTERNALS_AUXILIARIES";
// A staged line waits below this status and is set to it once written.
constexpr int kStagedDone = 10;
// The journal's auxiliaries, ledger and so on that an outside line names not.
constexpr char kNone[] = "#";
// A failed numbering's answer: this opening and the message.
constexpr TRowFailureText kNumbersFailure{"Error: al asignar numeración pólizas: ", false};
// The rows Apply_GLJournalsImportDetail is named: any queued row.
const TRequestSelection kAnyQueued{""};
// Rows per INSERT of a journal's prepared rows.
constexpr size_t kRowsPerInsert = 1000;

// The journal id as the staged lines hold it (a Null id reads as "").
constexpr char kJournalId[] = "COALESCE([NumUnidenPol],'')";

// The condition on a journal's staged lines, through the journal's index
// (a Null id is the empty one).
std::string JournalIdIs(const std::string& vid) {
  // The ids come from a query that reads Null as "", so the empty id has to match both forms here.
  // Otherwise the staged lines with a Null id would be listed as a journal and then not found.
  return vid.empty() ? std::string("([NumUnidenPol] IS NULL OR [NumUnidenPol]='')")
                     : "[NumUnidenPol]=" + SQLLiteral(vid);
}



// A journal id that is a journal number (Number is a 32-bit column).
std::optional<int64_t> JournalNumberOf(std::string_view id) {
  id = TrimControls(id);
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), v);
  // The whole text must be the number: "12a" is refused because parsing stops before its end, and
  // "+5" because from_chars takes no plus sign. 2147483647 passes and 2147483648 does not. Zero
  // and negative numbers pass, so a caller that needs a positive one checks that itself.
  if (id.empty() || ec != std::errc() || end != id.data() + id.size() || v < INT_MIN || v > INT_MAX)
    return std::nullopt;
  return v;
}

// A text, an amount, a date of the staged row as written into a journal row:
// texts and amounts with Null as "" and 0, a date Null as Null.
std::string TextOf(dac::TDataSet& q, std::string_view f) { return SQLLiteral(fields::Text(q, f)); }
std::string AmountOf(dac::TDataSet& q, std::string_view f) { return SQLLiteral(fields::Amount(q, f)); }
std::string DateOf(dac::TDataSet& q, std::string_view f) {
  // NULL goes into the statement as a bare word, so a missing date stays missing instead of
  // becoming a text or a zero date.
  return fields::IsNull(q, f) ? std::string("NULL") : SQLDateLiteral(q.FieldByName(f).AsDateTime());
}
bool Has(dac::TDataSet& q, std::string_view f) { return !TrimControls(fields::Text(q, f)).empty(); }

// The staged columns a journal reads.
constexpr char kStagedColumns[] =
    "[Id],[Tipo_poliza],[Anio],[Mes],[Fecha_Poliza],[Concepto_Poliza],[NumCta],[NumCta_Zelkor],"
    "[Concepto_transaccion],[Debe],[Haber],[UUID_CFDI],[MontoTotal_CFDI],[RFC_CFDI],[Importe_USD],[Moneda_Origen],"
    "[Importe_Origen],[CFD_CBB_NumFol],[CFD_CBB_Serie],[CFD_CBB_MontoTotal],[CFD_CBB_RFC],[CFD_CBB_Moneda],"
    "[CFD_CBB_TipCamb],[NumFactExt],[TaxId_Ext],[MontoTotal_Ext],[Moneda_Ext],[TipCamb_Ext],[Num_Chq],"
    "[BanEmisNal_Chq],[BanEmisExt_Chq],[CtaOri_Chq],[Fecha_Chq],[Benef_Chq],[RFC_Chq],[Monto_Chq],[Moneda_Chq],"
    "[TipCamb_Chq],[BancoOriNal_Transfer],[CtaOri_Transfer],[BancoOriExt_Transfer],[CtaDest_Transfer],"
    "[BancoDestNal_Transfer],[BancoDestExt_Transfer],[Fecha_Transfer],[Benef_Transfer],[RFC_Transfer],"
    "[Monto_Transfer],[Moneda_Transfer],[TipCamb_Transfer],[MetPagoPol_Otro],[Fecha_Otro],[Benef_Otro],[RFC_Otro],"
    "[Monto_Otro],[Moneda_Otro],[TipCamb_Otro]";

// The order is a contract with the values WriteJournal pushes for each line: 26 names, 26 values,
// matched by position only. Adding or moving a column here means doing the same there.
const std::vector<std::string> kLineColumns = {
    "Id", "Id_Journal", "Line", "Account", "Description", "Debit", "Credit", "Auxiliary1", "Auxiliary2",
    "Auxiliary3", "Project", "Item", "Business_Unit", "Date", "Month", "Year", "Status", "SAT_Cfdi_UUID",
    "SAT_Cfdi_Amount", "SAT_Cfdi_Taxid", "Source_Amount_USD", "Source_Currency_Id", "Source_Amount", "Company",
    "Last_Edit_Date", "Last_Edit_Time"};

// Nineteen columns in four groups: 3 keys, 5 for the digital document, 6 for the CFD_CBB one and 5
// for the foreign one. WriteJournal fills or blanks whole groups, so a group's size here must
// match its count of NULLs there.
const std::vector<std::string> kDocumentColumns = {
    "Id", "Id_Detail", "Company", "SAT_Cfdi_UUID", "SAT_Cfdi_Amount", "SAT_Cfdi_TaxId", "SAT_Cfdi_Currency",
    "SAT_Cfdi_Exchange", "CFD_CBB_Serie", "CFD_CBB_Number", "CFD_CBB_Amount", "CFD_CBB_TaxId", "CFD_CBB_Currency",
    "CFD_CBB_Exchange", "Foreign_Invoice_Number", "Foreign_TaxId", "Foreign_Amount", "Foreign_Currency",
    "Foreign_Exchange"};

// Thirty-two columns in four groups: 3 keys, 10 for the check, 12 for the transfer and 7 for the
// other payment. The same sizes stand as NULL counts in WriteJournal.
const std::vector<std::string> kPaymentColumns = {
    "Id", "Id_Detail", "Company", "Check_Number", "Check_National_Bank_Issuer", "Check_Foreign_Bank_Issuer",
    "Check_Origin_Account", "Check_Date", "Check_Beneficiary", "Check_TaxId", "Check_Amount", "Check_Currency",
    "Check_Exchange", "Transfer_Origin_Account", "Transfer_National_Bank_Issuer", "Transfer_Foreign_Bank_Issuer",
    "Transfer_Target_Account", "Transfer_National_Bank_Destination", "Transfer_Foreign_Bank_Destination",
    "Transfer_Date", "Transfer_Beneficiary", "Transfer_TaxId", "Transfer_Amount", "Transfer_Currency",
    "Transfer_Exchange", "Other_Payment", "Other_Date", "Other_Beneficiary", "Other_TaxId", "Other_Amount",
    "Other_Currency", "Other_Exchange"};

// Writes `rows` of `table` in statements of at most kRowsPerInsert rows.
void InsertRows(const TStatements& db, const char* table, const std::vector<std::string>& columns,
                const TSQLRows& rows) {
  // With 2500 rows this sends 1000, 1000 and 500. An empty set sends no statement, so callers need
  // not test for rows first.
  for (size_t i = 0; i < rows.size(); i += kRowsPerInsert) {
    const TSQLRows part(rows.begin() + i, rows.begin() + std::min(rows.size(), i + kRowsPerInsert));
    db.Execute(SQLInsertRowsStatement(table, columns, part));
  }
}

// "'a','b',..." of the ids, for an IN list.
std::string LiteralList(const std::vector<std::string>& ids, size_t from, size_t to) {
  // Takes the ids from `from` up to but not including `to`. An empty range would give an empty
  // text and so an invalid IN (), which the callers avoid by looping only while ids are left.
  std::string out;
  for (size_t i = from; i < to; ++i) out += (i > from ? "," : "") + SQLLiteral(ids[i]);
  return out;
}


}  // namespace

// --- the queue pass --------------------------------------------------------

std::string TprocessExternalAuxiliaries::Execute_Bulk() {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kQueueRef, TAnswerForm::Plain);
  // With the SAP parameter on, the posting keys are updated before the rows as well; the update
  // after the rows runs in either case.
  if (LowerAZ(TrimControls(s.ParametersDatabaseRead("External_auxiliaries", "SAP", "off"))) == "on")
    importer::Update_PostingKeys(s);
  const TRequestSelection rows{
      std::string(queue::kAddons), {TProcessStatus::Queued}, "[Parameters_0]=" + SQLLiteral(kApplyKeyword)};
  // The ids are read once, before the first row is applied, so a row queued during this pass waits
  // for the next one. Each row's answer is dropped here, and one that returns an error does not
  // hold back the others.
  for (const std::string& id : TRequest::Selected(db, rows)) Apply_GLJournalsImportDetail(id);
  importer::Update_PostingKeys(s);
  return "OK";
}

// --- one row ---------------------------------------------------------------

std::string TprocessExternalAuxiliaries::Apply_GLJournalsImportDetail(const std::string& vid) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kRowRef, TAnswerForm::Plain);
  // The row's cycle lands whole with its outcome, or with its telling at
  // the cut; a row no longer queued is left alone.
  waiting_.clear();
  // The frame runs ApplyRow, whose answer is the row's outcome. ApplyRow gives none when the row
  // has to go on in a later cycle, either after a failed setup or at the line limit.
  const std::optional<std::string> answer = RunRequest(s, db, vid, kAnyQueued, TRequestFrame{"external_aux_row"},
                                                       [&](const TRequest& request) { return ApplyRow(request); });
  if (!answer) return "Error: No recs";
  if (!answer->empty()) return *answer;
  // Reached when there is no outcome yet. A failed setup left its reason in waiting_, and that is
  // told to the caller; a cut at the line limit leaves waiting_ empty and counts as "OK".
  return waiting_.empty() ? std::string("OK") : waiting_;
}

std::optional<std::string> TprocessExternalAuxiliaries::ApplyRow(const TRequest& request) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kRowRef, TAnswerForm::Plain);
  const std::string& vid = request.Id();
  const std::string company = request.Company();
  const std::string year = request.Text(1), month = request.Text(2);
  // Year and month are checked before the setup, so a wrong period ends the row with a reason and
  // takes no journal numbers.
  if (!IsFourDigitYear(year)) return "Error: Año inválido: '" + year + "'";
  if (!LedgerMonth(month)) return "Error: Mes inválido: '" + month + "'";

  // Before the first journal: the company's parameters, the numbers, the
  // journal ids. A failure there leaves the row queued with no outcome
  // written, for the next cycle to set up again; the numbers given until
  // then stay given, and are the ones that cycle would give.
  std::string errors;  // with the reasons an earlier cycle met before its line limit
  std::vector<std::string> ids;
  // Runs the setup as one guarded block: a failing statement comes back as an answer that is not
  // OK, in the same form as a refusal by Assign_GLNumber, and both are handled in one place below.
  const std::string setup = StatementAnswer(
      [&]() -> std::string {
        dac::TUniQuery q;
        db.Select(q, "SELECT [Last_Status_Info],[Delivery_DateTime] FROM *database*.[process] WHERE [Id]=" +
                         SQLLiteral(vid));
        if (!q.IsEmpty() && fields::IsNull(q, "Delivery_DateTime")) {
          const std::string kept = fields::Text(q, "Last_Status_Info");
          // Reasons gathered by this method start with "|", since each one is appended behind a
          // bar. That first character, together with an empty Delivery_DateTime, tells an earlier
          // cycle's unfinished list from other status text.
          if (!kept.empty() && kept[0] == '|') errors = kept;
        }
        const TStatements company_db(s, kRowRef, TAnswerForm::Db);
        dac::TUniQuery config;
        company_db.Select(config, "SELECT [Config_File] FROM *database*.[legal_entities] WHERE [Id]=" +
                                      SQLLiteral(company));
        // The company's parameters have to be set before ParametersEntityRead is called below, or
        // GLNumberZelkor would not be read from this company's configuration. A company without a
        // row gets an empty configuration.
        s.ParametersEntitySet(config.IsEmpty() ? std::string() : fields::Text(config, "Config_File"));
        // oracle_ and zelkor_numbers_ are members that WriteJournal reads later to choose where a
        // journal's number comes from. They are set anew for each row, because the next row may
        // belong to another company.
        oracle_ = LowerAZ(TrimControls(s.ParametersDatabaseRead("External_auxiliaries", "Oracle", "off"))) == "on";
        zelkor_numbers_ = LowerAZ(TrimControls(s.ParametersEntityRead("processExternalAuxiliaries",
                                                                      "GLNumberZelkor", "false"))) == "true";
        if (oracle_ &&
            LowerAZ(TrimControls(s.ParametersDatabaseRead("External_auxiliaries", "Assign_GL_Number", "off"))) ==
                "on") {
          // The numbers have to exist before the first journal is written: with oracle_ on,
          // WriteJournal only looks a number up by journal id and refuses a journal that has none.
          const std::string numbered = Assign_GLNumber(vid);
          if (!IsOk(numbered)) return numbered;
        }
        // Null and empty ids fall together into one entry. The status condition leaves out lines
        // already written, which is how a row that was cut goes on in its next cycle with just the
        // journals that remain.
        ids = db.SelectIds(std::string("SELECT DISTINCT ") + kJournalId + " AS [NumUnidenPol] FROM "
                           "*database*.[gl_journals_import_detail] WHERE [Company]=" + SQLLiteral(company) +
                           " AND [Anio]=" + SQLLiteral(year) + " AND [Mes]=" + SQLLiteral(month) +
                           " AND [Status]<" + SQLLiteral(kStagedDone) + " ORDER BY 1");
        return "OK";
      });
  if (!IsOk(setup)) {
    waiting_ = setup;
    return std::nullopt;
  }

  // The limit counts lines for one row and one cycle, so the count starts again here and not in
  // Execute_Bulk.
  vCountJournalDetail = 0;
  for (const std::string& id : ids) {
    // A journal that fails adds its reason and the loop goes on with the next. The bars on both
    // sides make the search match whole reasons: with errors "|AB|C", the reason "C" is found in
    // "|AB|C|", but "A" is not and gets appended.
    const std::string one = Export_Journals(id, company, year, month);
    // A journal that failed before a cut fails again when the row goes on:
    // its reason is named once.
    if (!IsOk(one) && (errors + "|").find("|" + one + "|") == std::string::npos) errors += "|" + one;
    // The count is tested after a whole journal, so a journal is never split between cycles and a
    // single large one may go past the limit. The last journal causes no cut, since nothing would
    // be left for another cycle. The addresses can be compared because the loop variable is a
    // reference into ids.
    if (vCountJournalDetail > kLinesPerCycle && &id != &ids.back()) {
      // The rest waits for the next cycle; the reasons so far wait with it,
      // told as this cycle's.
      request.Progress(db, errors, true);
      return std::nullopt;
    }
  }
  // One failed journal is enough to make the outcome the list of reasons, even when the others
  // were written; those stay written.
  return errors.empty() ? "OK" : errors;
}

// --- the batch names' numbers ----------------------------------------------

std::string TprocessExternalAuxiliaries::Assign_GLNumber(const std::string& vid) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kNumbersRef, TAnswerForm::Plain);
  const std::optional<TRequest> request = TRequest::Read(db, vid);
  if (!request) return "Error: No recs";
  const std::string co = SQLLiteral(request->Company());
  return GuardRow(
      [&] {
        dac::TUniQuery staged;
        // Only company and year limit this query, not the row's month or the lines' status, so one
        // run gives numbers to the journal ids of the whole year.
        db.Select(staged, std::string("SELECT DISTINCT [Anio],[Mes],") + kJournalId +
                              " AS [NumUnidenPol] FROM *database*.[gl_journals_import_detail] WHERE [Company]=" + co +
                              " AND [Anio]=" + SQLLiteral(request->Text(1)) + " ORDER BY 1,2,3");
        for (staged.First(); !staged.Eof(); staged.Next()) {
          const std::string anio = fields::Text(staged, "Anio"), mes = fields::Text(staged, "Mes"),
                            name = fields::Text(staged, "NumUnidenPol");
          // The counter and the name land together, under the name's lock.
          TUnitOfWork work(s, "batch_name");
          dac::TUniQuery named;
          // The locking read comes before the counter is touched, so a name that already has its
          // number does not use up another one.
          db.Select(named, "SELECT [Id] FROM *database*.[gl_journals_import_oracle_batch_name] WHERE [Company]=" + co +
                               " AND [JE_Name]=" + SQLLiteral(name) + " AND [Year]=" + SQLLiteral(anio) +
                               " AND [Month]=" + SQLLiteral(mes) + " LIMIT 1 FOR UPDATE");
          // Leaves the unit of work without a commit, which loses nothing because nothing has been
          // written in it yet.
          if (!named.IsEmpty()) continue;
          const int64_t number = NextJournalNumber(s, db, "*database*.[gr_next_numbers]", request->Company());
          db.Execute(SQLInsertStatement("gl_journals_import_oracle_batch_name", {{"Id", SQLLiteral(s.NewId10())},
                                                                                 {"Company", co},
                                                                                 {"Year", SQLLiteral(anio)},
                                                                                 {"Month", SQLLiteral(mes)},
                                                                                 {"JE_Name", SQLLiteral(name)},
                                                                                 {"GL_Number", SQLLiteral(number)}}));
          // Each name commits by itself, so a failure at a later name does not take back this
          // unit's number.
          work.Commit();
        }
        return std::string("OK");
      },
      kNumbersFailure);
}

// --- one journal -----------------------------------------------------------

std::string TprocessExternalAuxiliaries::Export_Journals(const std::string& vid, const std::string& company,
                                                         const std::string& Year, const std::string& Month) {
  // Each journal has its own unit of work, so one that fails is undone alone and the journals
  // before it keep their rows.
  TUnitOfWork work(*FKVXUserSession, "external_journal");
  // WriteJournal counts its lines here, apart from the row's total, so that a journal rolled back
  // does not count towards the limit.
  written_ = 0;
  const std::string answer = StatementAnswer(
      [&] {
        std::string a = WriteJournal(vid, company, Year, Month);
        // The commit stands inside the guarded call, so its failure is answered in the same way as
        // that of a statement. A refusal returned by WriteJournal skips it and leads to the
        // rollback below.
        if (IsOk(a)) work.Commit();
        return a;
      });
  if (!IsOk(answer)) {
    work.Rollback();
    return answer;
  }
  // Added only after the commit, so the total holds lines that were really written.
  vCountJournalDetail += written_;
  return answer;
}

std::string TprocessExternalAuxiliaries::WriteJournal(const std::string& vid, const std::string& company,
                                                      const std::string& Year, const std::string& Month) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kJournalRef, TAnswerForm::Plain);
  const std::string co = SQLLiteral(company);
  dac::TUniQuery staged;
  // The lines are locked until the unit ends, so a second run cannot write them at the same time.
  // The order by Id decides the line numbers and which line speaks for the journal's header.
  db.Select(staged, std::string("SELECT ") + kStagedColumns + " FROM *database*.[gl_journals_import_detail] WHERE " +
                        "[Company]=" + co + " AND " + JournalIdIs(vid) + " AND [Anio]=" +
                        SQLLiteral(Year) + " AND [Mes]=" + SQLLiteral(Month) + " AND [Status]<" +
                        SQLLiteral(kStagedDone) + " ORDER BY [Id] FOR UPDATE");
  // The id was listed earlier, and its lines may have been written or removed since. There is
  // nothing to do then, and written_ stays 0.
  if (staged.IsEmpty()) return "OK";
  staged.First();
  // Type, year, month, date and description of the journal come from its first staged line, the
  // one with the lowest Id; other values in later lines do not change the master.
  const std::string type = fields::Text(staged, "Tipo_poliza");
  const std::string anio = fields::Text(staged, "Anio"), mes = fields::Text(staged, "Mes");

  // The journal's number.
  int64_t number = 0;
  bool fresh_number = false;
  // The number comes from one of three places: the table of batch names, the company's counter, or
  // the journal id itself. oracle_ wins when both settings are on.
  if (oracle_) {
    dac::TUniQuery named;
    db.Select(named, "SELECT [GL_Number] FROM *database*.[gl_journals_import_oracle_batch_name] WHERE [Company]=" +
                         co + " AND [Year]=" + SQLLiteral(anio) + " AND [Month]=" + SQLLiteral(mes) +
                         " AND [JE_Name]=" + SQLLiteral(vid) + " LIMIT 1");
    if (named.IsEmpty()) return "Error: La póliza " + vid + " no tiene asignado número de póliza";
    number = fields::Whole(named, "GL_Number");
  } else if (zelkor_numbers_) {
    // A new number that no journal of the company has yet.
    for (;;) {
      // The counter may give a number that a journal already carries, for example one taken from
      // its own id. If it gives 41 and 41 is in use, the loop asks again and stops at 42 when that
      // is free.
      number = NextJournalNumber(s, db, "*database*.[gr_next_numbers]", company);
      dac::TUniQuery used;
      db.Select(used, "SELECT [Id] FROM *database*.[gl_journals_master] WHERE [Company]=" + co +
                          " AND [Number]=" + SQLLiteral(number) + " LIMIT 1");
      if (used.IsEmpty()) break;
    }
    // No journal of the company has this number, so the search for an existing master below is
    // left out and a new one is made.
    fresh_number = true;
  } else {
    const std::optional<int64_t> own = JournalNumberOf(vid);
    if (!own) return "Error: La póliza " + vid + " no tiene un número de póliza válido";
    number = *own;
  }

  // The journal's master: the company's of that type, period and number
  // while still at 10, or a new one.
  std::string journal;
  if (!fresh_number) {
    dac::TUniQuery master;
    db.Select(master, "SELECT [Id],[Status] FROM *database*.[gl_journals_master] WHERE [Company]=" + co +
                          " AND [Type_Doc]=" + SQLLiteral(type) + " AND [Year]=" + SQLLiteral(anio) +
                          " AND [Month]=" + SQLLiteral(mes) + " AND [Number]=" + SQLLiteral(number) +
                          " ORDER BY [Id] LIMIT 1 FOR UPDATE");
    if (!master.IsEmpty()) {
      // Lines may only be added while the journal is still at Entered. With any other status the
      // whole staged journal is refused and its lines stay waiting.
      if (fields::Whole(master, "Status") != static_cast<int>(TJournalStatus::Entered))
        return "Error: La póliza " + vid + " (número " + std::to_string(number) + ") ya está en estado " +
               fields::Text(master, "Status") + " y no admite más líneas";
      journal = fields::Text(master, "Id");
    }
  }
  // Taken once, so the master and all the lines of this journal carry the same edit time.
  const std::string now = SQLDateTimeLiteral(LedgerNow(s));
  if (journal.empty()) {
    // Year, month and type make the batch name: "2024", "5" and "D" give "20245-D". Journals of
    // the same company, period and type share it.
    const std::string batch = anio + mes + "-" + type;
    // The batch is opened before the master is inserted, as the master refers to it through
    // Id_Batch.
    OpenJournalBatch(db, "*database*.[gl_batches]", company, batch, {.month = mes, .year = anio});
    journal = s.NewId10();
    db.Execute(SQLInsertStatement("gl_journals_master", {{"Id", SQLLiteral(journal)},
                                                         {"Number", SQLLiteral(number)},
                                                         {"Type_Doc", SQLLiteral(type)},
                                                         {"Date", DateOf(staged, "Fecha_Poliza")},
                                                         {"Month", SQLLiteral(mes)},
                                                         {"Year", SQLLiteral(anio)},
                                                         {"Description", TextOf(staged, "Concepto_Poliza")},
                                                         {"Ledger", SQLLiteral(kNone)},
                                                         {"Reference", SQLLiteral(vid)},
                                                         {"Id_Batch", SQLLiteral(batch)},
                                                         {"Status", SQLLiteral(TJournalStatus::Entered)},
                                                         {"Company", co},
                                                         {"Last_Edit_Date", now},
                                                         {"Last_Edit_Time", now}}));
  }
  dac::TUniQuery counted;
  db.Select(counted, "SELECT COUNT(*) AS [Linea] FROM *database*.[gl_journals_detail] WHERE [Id_Journal]=" +
                         SQLLiteral(journal));
  // New lines continue after those the journal already has. With 7 lines present, ++line gives the
  // first new one 8; a new journal starts at 1.
  int64_t line = fields::Whole(counted, "Linea");

  // The staged lines' documents, by line.
  std::vector<std::string> staged_ids;
  // This list drives both the search for documents and the final status update, so exactly the
  // lines read under the lock are marked as written.
  for (staged.First(); !staged.Eof(); staged.Next()) staged_ids.push_back(fields::Text(staged, "Id"));
  std::map<std::string, std::vector<std::vector<std::string>>> documents;
  for (size_t i = 0; i < staged_ids.size(); i += kRowsPerInsert) {
    dac::TUniQuery d;
    db.Select(d, "SELECT [Id_import_detail],[UUID_CFDI],[MontoTotal_CFDI],[RFC_CFDI],[Moneda_CFDI],[TipCamb_CFDI] "
                 "FROM *database*.[gl_journals_import_detail_documents] WHERE [Id_import_detail] IN (" +
                     LiteralList(staged_ids, i, std::min(staged_ids.size(), i + kRowsPerInsert)) +
                     ") ORDER BY [Id_import_detail],[Id]");
    // The values are stored as finished SQL literals in the order of the five digital document
    // columns, so they can be copied into a row below without further treatment.
    for (d.First(); !d.Eof(); d.Next())
      documents[fields::Text(d, "Id_import_detail")].push_back(
          {TextOf(d, "UUID_CFDI"), AmountOf(d, "MontoTotal_CFDI"), TextOf(d, "RFC_CFDI"), TextOf(d, "Moneda_CFDI"),
           AmountOf(d, "TipCamb_CFDI")});
  }

  std::map<std::string, std::string> accounts;  // NumCta -> the company's account Id
  TSQLRows lines, document_rows, payment_rows;
  const std::string null = "NULL";
  // The query is rewound because collecting the ids has already run it to its end.
  for (staged.First(); !staged.Eof(); staged.Next()) {
    const std::string id = fields::Text(staged, "Id");
    std::string account = fields::Text(staged, "NumCta_Zelkor");
    // An account given in NumCta_Zelkor is taken as it is. Otherwise NumCta is looked up among the
    // company's accounts, once per number: the map also keeps a miss, as an empty text, so an
    // unknown account is not searched again for each line and is written empty.
    if (TrimControls(account).empty()) {
      const std::string number_text = fields::Text(staged, "NumCta");
      auto found = accounts.find(number_text);
      if (found == accounts.end()) {
        dac::TUniQuery a;
        db.Select(a, "SELECT [Id] FROM *database*.[gl_accounts] WHERE [Account]=" + SQLLiteral(number_text) +
                         " AND [Company]=" + co + " ORDER BY [Id] LIMIT 1");
        found = accounts.emplace(number_text, a.IsEmpty() ? std::string() : fields::Text(a, "Id")).first;
      }
      account = found->second;
    }
    ++written_;
    // The staged Id becomes the detail line's own Id, which is what Id_Detail in the document and
    // payment rows below refers to. The braces evaluate from left to right, and ++line stands in
    // them once, so each line moves the number by one. Importe_USD is written without its sign.
    lines.push_back({SQLLiteral(id), SQLLiteral(journal), SQLLiteral(++line), SQLLiteral(account),
                     TextOf(staged, "Concepto_transaccion"), AmountOf(staged, "Debe"), AmountOf(staged, "Haber"),
                     SQLLiteral(kNone), SQLLiteral(kNone), SQLLiteral(kNone), SQLLiteral(kNone), SQLLiteral(kNone),
                     SQLLiteral(kNone), DateOf(staged, "Fecha_Poliza"), TextOf(staged, "Mes"), TextOf(staged, "Anio"),
                     "0", TextOf(staged, "UUID_CFDI"), AmountOf(staged, "MontoTotal_CFDI"), TextOf(staged, "RFC_CFDI"),
                     SQLLiteral(fields::Amount(staged, "Importe_USD").Abs()), TextOf(staged, "Moneda_Origen"),
                     AmountOf(staged, "Importe_Origen"), co, now, now});

    for (const std::vector<std::string>& doc : documents[id]) {
      std::vector<std::string> row = {SQLLiteral(s.NewId10()), SQLLiteral(id), co};
      row.insert(row.end(), doc.begin(), doc.end());
      // Three keys and five values make 8 places; the other 11, for the CFD_CBB and foreign
      // groups, are filled with NULL to reach the 19 of kDocumentColumns.
      row.resize(kDocumentColumns.size(), null);
      document_rows.push_back(std::move(row));
    }
    const std::optional<int64_t> folio = JournalNumberOf(fields::Text(staged, "CFD_CBB_NumFol"));
    // A folio that is missing, not a number, zero or negative means no CFD_CBB document. It is
    // written as the parsed number, not as the staged text.
    const bool paper = folio && *folio > 0, foreign = Has(staged, "NumFactExt");
    if (paper || foreign) {
      // Both kinds share one row: 3 keys and 5 NULLs for the digital document, then 6 places and 5
      // places, filled or NULL, for 19 in all. The digital documents have rows of their own above.
      std::vector<std::string> row = {SQLLiteral(s.NewId10()), SQLLiteral(id), co, null, null, null, null, null};
      if (paper)
        row.insert(row.end(), {TextOf(staged, "CFD_CBB_Serie"), SQLLiteral(*folio),
                               AmountOf(staged, "CFD_CBB_MontoTotal"), TextOf(staged, "CFD_CBB_RFC"),
                               TextOf(staged, "CFD_CBB_Moneda"), AmountOf(staged, "CFD_CBB_TipCamb")});
      else
        row.insert(row.end(), 6, null);
      if (foreign)
        row.insert(row.end(), {TextOf(staged, "NumFactExt"), TextOf(staged, "TaxId_Ext"),
                               AmountOf(staged, "MontoTotal_Ext"), TextOf(staged, "Moneda_Ext"),
                               AmountOf(staged, "TipCamb_Ext")});
      else
        row.insert(row.end(), 5, null);
      document_rows.push_back(std::move(row));
    }

    // One column decides for each kind of payment: the check number, the transfer's national
    // origin bank, or the other payment's method. The remaining columns of that kind are copied
    // only if this one holds text.
    const bool check = Has(staged, "Num_Chq"), transfer = Has(staged, "BancoOriNal_Transfer"),
               other = Has(staged, "MetPagoPol_Otro");
    if (check || transfer || other) {
      // A line has at most one payment row, which can hold all three kinds side by side. The 3
      // keys are followed by 10, 12 and 7 places, filled or NULL, so the row always reaches 32.
      std::vector<std::string> row = {SQLLiteral(s.NewId10()), SQLLiteral(id), co};
      if (check)
        row.insert(row.end(), {TextOf(staged, "Num_Chq"), TextOf(staged, "BanEmisNal_Chq"),
                               TextOf(staged, "BanEmisExt_Chq"), TextOf(staged, "CtaOri_Chq"),
                               DateOf(staged, "Fecha_Chq"), TextOf(staged, "Benef_Chq"), TextOf(staged, "RFC_Chq"),
                               AmountOf(staged, "Monto_Chq"), TextOf(staged, "Moneda_Chq"),
                               AmountOf(staged, "TipCamb_Chq")});
      else
        row.insert(row.end(), 10, null);
      // The transfer takes places 14 to 25 in either case; without the 12 NULLs the other
      // payment's values would land in the transfer columns.
      if (transfer)
        row.insert(row.end(), {TextOf(staged, "CtaOri_Transfer"), TextOf(staged, "BancoOriNal_Transfer"),
                               TextOf(staged, "BancoOriExt_Transfer"), TextOf(staged, "CtaDest_Transfer"),
                               TextOf(staged, "BancoDestNal_Transfer"), TextOf(staged, "BancoDestExt_Transfer"),
                               DateOf(staged, "Fecha_Transfer"), TextOf(staged, "Benef_Transfer"),
                               TextOf(staged, "RFC_Transfer"), AmountOf(staged, "Monto_Transfer"),
                               TextOf(staged, "Moneda_Transfer"), AmountOf(staged, "TipCamb_Transfer")});
      else
        row.insert(row.end(), 12, null);
      if (other)
        row.insert(row.end(), {TextOf(staged, "MetPagoPol_Otro"), DateOf(staged, "Fecha_Otro"),
                               TextOf(staged, "Benef_Otro"), TextOf(staged, "RFC_Otro"), AmountOf(staged, "Monto_Otro"),
                               TextOf(staged, "Moneda_Otro"), AmountOf(staged, "TipCamb_Otro")});
      else
        row.insert(row.end(), 7, null);
      payment_rows.push_back(std::move(row));
    }
  }

  // Lines, payments, documents, then the staged lines marked written.
  InsertRows(db, "gl_journals_detail", kLineColumns, lines);
  InsertRows(db, "gl_journals_detail_payments", kPaymentColumns, payment_rows);
  InsertRows(db, "gl_journals_detail_documents", kDocumentColumns, document_rows);
  // Marking the staged lines in the same unit of work as the inserts keeps the two together: after
  // a rollback the lines are still below kStagedDone and can be taken again, and after the commit
  // the status condition leaves them out.
  for (size_t i = 0; i < staged_ids.size(); i += kRowsPerInsert)
    db.Execute("UPDATE *database*.[gl_journals_import_detail] SET [Status]=" + SQLLiteral(kStagedDone) +
               " WHERE [Id] IN (" + LiteralList(staged_ids, i, std::min(staged_ids.size(), i + kRowsPerInsert)) +
               ")");
  return "OK";
}

}  // namespace kvx::process::journals

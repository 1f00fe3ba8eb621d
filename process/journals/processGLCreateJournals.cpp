// Map: helpers (the fixed answers, the savepoints, plain names); one call
// (Call, the script's keys); the entry (Create_Journals); the journal's
// source rows, period, posting rate, batch, number and master (Run); its
// lines (WriteLines, WriteLine); the summary entries (WriteSummary); the
// adjustment line (Balance); the failure's record (FailJournalAndLog).
#include "process/journals/processGLCreateJournals.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/KVX.Answer.h"
#include "base/KVX.Database0.h"
#include "base/KVX.JournalScript.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.Strings.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.NumberText.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "platform/IniFiles.h"
#include "process/KVX.Statements.h"
#include "process/KVX.UnitOfWork.h"
#include "process/KVX.LocalTime.h"
#include "process/journals/KVX.JournalNumbers.h"
#include "process/journals/KVX.Status.Journals.h"

namespace kvx::process::journals {

using kvx::journal_script::AmountOf;
using kvx::journal_script::EJournalScriptError;
using kvx::journal_script::EvaluateAmount;
using kvx::journal_script::EvaluateCondition;
using kvx::journal_script::EvaluateExpression;
using kvx::journal_script::ExpandDatasetRefs;
using kvx::journal_script::NumberOf;
using kvx::journal_script::ReadScriptDate;
using kvx::journal_script::RoundHalfEven;

namespace {

using fields::Text;

// The script is read as an INI text, and Raw looks up each key in this one section; a key written
// under another section reads as empty.
constexpr std::string_view kSection = "Poliza1";
constexpr std::string_view kRef = "GLCreateJournals";
// Fixed answers (posting processes and operators read them).
constexpr std::string_view kUnknown = "Error desconocido";
// The reason goes into the master's Last_Status, while kClosedAnswer goes back to the caller: a
// closed month gives a refused journal, not a missing one.
constexpr std::string_view kClosedReason = "Error: El periodo se encuentra cerrado";
constexpr std::string_view kClosedAnswer = "OK:Póliza creada Error: El periodo se encuentra cerrado";
constexpr std::string_view kUnbalanced = "OK:Póliza creada Error:No cuadra la póliza";
constexpr std::string_view kUnbalancedReporting = "OK:Póliza creada Error:No cuadra la póliza Multimoneda Reporting_";
// The savepoints of one call: the whole journal, and its lines (a journal
// refused for its size keeps its master alone).
constexpr std::string_view kSavepoint = "zzz_journal";
constexpr std::string_view kLinesSavepoint = "zzz_journal_lines";

std::string Trim(std::string_view s) { return std::string(TrimControls(s)); }

// Empty or non-numeric text counts as 0, so a line whose script has no NetDays or Inventory key
// still gets a number in those columns.
int64_t WholeOrZero(std::string_view text) { return ParseWholeNumber<int64_t>(TrimControls(text)).value_or(0); }

// Database names stand unquoted before a table name: only a plain name.
bool IsPlainName(std::string_view name) {
  // An empty name would leave ".[table]" in the SQL. Create_Journals fills in the entity's
  // database first, so this refuses a name only when that is empty too.
  if (name.empty()) return false;
  for (char ch : name) {
    if (!IsAsciiAlnum(ch) && ch != '_' && ch != '$') return false;
  }
  return true;
}
}  // namespace

// --- one call

struct TProcessGLCreateJournals::Call {
  // One Call is built for each Create_Journals, so the totals, the line count and the contacts
  // already looked up start afresh with each journal.
  explicit Call(TKVXUserSession& session) : s(session), db(session, kRef, TAnswerForm::Plain) {}
  TKVXUserSession& s;
  const TStatements db;  // a failed read raises the answer as it is
  std::string vid, company, code, filter;
  bool revertion = false;
  inifiles::TMemIniFile script;
  std::string source_db, target_db;
  int64_t row_limit = 1000, line_limit = 10000;

  dac::TUniQuery rows{"ds01"}, second{"Query2"}, legal{"legal_entities"}, accounts{"gl_accounts"},
      ledgers{"gl_ledgers"}, master{"gl_journals_master"}, detail{"gl_journals_detail"}, contacts{"gr_contacts"},
      legal_contacts{"contacts_legal_entities"}, rate_query{"currencies_exchanges"}, period{"gl_open_periods"};
  std::unordered_map<std::string, std::string> account_ids;  // lower-cased code -> Id
  std::unordered_set<std::string> contacts_known;

  // Read once per call: the posting date's last fallback, the date of a moved reversal and
  // Last_Edit_Date all take this same moment.
  kvx::TDateTime now = 0;
  std::string journal_id, year, month, batch_id, type_code, reporting_currency, doc_type;
  // Stays zero when no rate is read or found; WriteLine takes zero as "no rate" and then does not
  // divide by it.
  kvx::Currency rate;
  bool closed = false;
  // line_count is the lines written, detail and summary together, and also numbers them; row_count
  // is the Query1 rows visited and serves the limit messages.
  int64_t line_count = 0, row_count = 0;
  // The first two sum amounts as evaluated, before the signs of a reversal or reclassification;
  // the reporting pair sums what the lines finally carry.
  kvx::Currency debit_total, credit_total, reporting_debit_total, reporting_credit_total;
  // The last detail line written with a nonzero AutoAdjustment, and its side. Balance puts small
  // differences there; an empty id means none was marked.
  std::string adjustment_id, adjustment_side;
  kvx::Currency tolerance;
  // State of the current detail entry: 0 is an ordinary line, 1 the reversing line with the old
  // document, 2 the same entry again with the new document.
  int reclassification = 0;
  bool master_written = false;
  // Also the stop signal: FailJournalAndLog fills it, and Run ends as soon as it finds it set.
  std::string note;  // the debug record sent after the commit
  // Points at the unit of work local to Create_Journals, so it is valid only while that call runs.
  TUnitOfWork* work = nullptr;

  // A missing key and an empty one both read as "", which is how the loops over numbered entries
  // find their end.
  std::string Raw(const std::string& key) { return script.ReadString(kSection, key, ""); }
  std::string Expanded(const std::string& key) {
    // References expand from the row where `rows` now stands: the first one for the master and the
    // summary, the loop's row for detail lines. Moving the cursor changes what the same key
    // yields.
    std::string raw = Raw(key);
    if (raw.empty()) return raw;
    return ExpandDatasetRefs(rows, raw, key + "=" + raw);
  }
  // The value as written trimmed, then expanded.
  std::string TrimmedExpanded(const std::string& key) {
    std::string raw = Trim(Raw(key));
    if (raw.empty()) return raw;
    return ExpandDatasetRefs(rows, raw, key + "=" + raw);
  }
  std::string Table(std::string_view table) const { return target_db + ".[" + std::string(table) + "]"; }
  // False until Run has read Type_Doc into doc_type, so that must happen before any line is
  // written.
  bool IsRV() const { return doc_type == "RV"; }
};

namespace {

// Key(2, ".Detail.Account") gives "Asiento.2.Detail.Account".
std::string Key(int n, std::string_view suffix) { return "Asiento." + std::to_string(n) + std::string(suffix); }

// Months take two digits: 3 becomes "03", so March 2024 begins its batch name with "202403" and
// looks up its period as month "03".
std::string Two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

}  // namespace

// Reads and checks the script, then lets Run write the journal under one savepoint. What decides
// between commit and rollback is master_written, not the answer's text: a journal refused for its
// size answers an error and is still kept. Script errors become the answer; other exceptions pass
// on to the caller.
std::string TProcessGLCreateJournals::Create_Journals(const std::string& vid, const std::string& vCompany,
                                                      bool Revertion, const std::string& filter) {
  if (FKVXUserSession == nullptr) throw std::logic_error("TProcessGLCreateJournals: no session");
  TKVXUserSession& s = *FKVXUserSession;
  Call c(s);
  c.vid = vid;
  c.company = vCompany;
  c.code = JournalScriptCode;
  c.revertion = Revertion;
  c.filter = filter;

  // The script (read before anything is written).
  const std::string shown_sql = "SELECT * FROM *database*.[journals_config] WHERE [Type_Code]='" + c.code +
                                "' AND [Company]='" + c.company + "' ";
  // The query that runs takes its values as literals; shown_sql, with the values in plain quotes,
  // serves only for the answer's text.
  dac::TUniQuery config("journals_config");
  const std::string sql = "SELECT * FROM *database*.[journals_config] WHERE [Type_Code]=" + SQLLiteral(c.code) +
                          " AND [Company]=" + SQLLiteral(c.company) + " ";
  if (!c.db.TrySelect(config, sql) || config.IsEmpty()) {
    // The first 43 characters are "SELECT * FROM *database*.[journals_config] ", so the answer
    // shows up to 99 characters starting at WHERE, which tells the type code and company that were
    // looked for.
    return "Error:journals_config " + shown_sql.substr(std::min<size_t>(43, shown_sql.size()), 99);
  }
  c.script.SetText(Text(config, "Config"));
  if (c.Raw("Asiento.Query1").empty()) return std::string(kUnknown);

  // Ten times the row limit must stay a number.
  c.row_limit = std::min<int64_t>(ParseWholeNumber<int64_t>(c.Raw("Asiento.LimitRecords")).value_or(1000),
                                  1'000'000'000'000);
  // With no readable LimitRecords the limits are 1000 rows and 10000 lines. The cap of 10^12 rows
  // gives 10^13 lines, well inside 64 bits.
  c.line_limit = c.row_limit * 10;
  c.source_db = c.Raw("Asiento.SourceDataBase");
  c.target_db = c.Raw("Asiento.TargetDataBase");
  if (c.source_db.empty()) c.source_db = s.EntityDatabase();
  if (c.target_db.empty()) c.target_db = s.EntityDatabase();
  // Both names are joined into SQL as bare text, so they are checked after the defaults are filled
  // in and before the first statement that uses them.
  for (const auto& [key, name] : {std::pair<const char*, std::string&>{"Asiento.SourceDataBase", c.source_db},
                                  {"Asiento.TargetDataBase", c.target_db}}) {
    if (!IsPlainName(name)) return "Error: " + std::string(key) + " no es un nombre de base de datos válido";
  }
  // A journal without a description would be lines without a master.
  if (c.Raw(Key(1, ".Master.Description")).empty()) {
    return "Error: Poliza1 Asiento.1.Master.Description vacío en el script " + c.code;
  }
  c.now = LedgerNow(s);

  // Opened after the script's checks, so the answers returned above leave nothing to undo.
  TUnitOfWork work(s, std::string(kSavepoint));
  c.work = &work;
  std::string answer;
  try {
    answer = Run(c);
    // Run came back before the master was posted, for instance with no source rows or an
    // unreadable rate table: its answer is returned and nothing is kept.
    if (!c.master_written) {
      work.Rollback();
      return answer;
    }
    work.Commit();
  } catch (const EJournalScriptError& e) {
    // A script error can come up halfway, say in a condition of the fifth line. The master and the
    // lines already posted go with the rollback, and the caller gets the error's text.
    work.Rollback();
    return e.what();
  }
  if (!c.note.empty()) {
    try {
      s.RestClient().ServiceDebugLog(s.EntityId(), "TProcessGLCreateJournals.Create_Journals", c.note, false);
    } catch (const std::exception&) {
      // The debug record is a courtesy to the front end; the journal stands.
    }
  }
  return answer;
}

// Returns the answer and leaves the commit to Create_Journals. The source rows, period, dates and
// rate are read before the batch and the number, so the early returns come before either is
// touched.
std::string TProcessGLCreateJournals::Run(Call& c) {
  TKVXUserSession& s = c.s;
  const std::string co = SQLLiteral(c.company);

  // Source rows.
  std::string q1 = c.Raw("Asiento.Query1");
  q1 = ReplaceAll(q1, "*database*", c.source_db);
  // The script's semicolons go so that the caller's filter can continue the statement: "... WHERE
  // a=1;" with the filter "AND b=2" becomes "... WHERE a=1 AND b=2;". The filter must therefore be
  // written to follow the end of Query1.
  q1 = ReplaceAll(q1, ";", "");
  q1 += " " + c.filter + ";";
  if (!c.db.TrySelectFor(c.rows, q1, c.vid)) return "Error: al abrir Query1 ";
  if (c.rows.IsEmpty()) return "Asiento.Query1 sin Registros";
  std::string q2 = c.Raw("Asiento.Query2");
  if (!q2.empty()) {
    q2 = ReplaceAll(q2, "*database*", c.source_db);
    c.db.TrySelectFor(c.second, q2, c.vid);  // its failure does not stop the journal
  }
  // The master's keys expand from the first row, so values that differ between rows reach the
  // master from that one alone.
  c.rows.First();
  // Query1 is the company's own script: it may leave the type out.
  c.type_code = fields::TextIfSelected(c.rows, "Type_code");
  kvx::TDateTime doc_date = 0;
  {
    // A native date is taken as it is and other values are read as text. A missing column, a Null
    // or an unreadable text raises, since the period cannot be told without a date.
    dac::TField* f = c.rows.FindField("DocDateTime");
    std::optional<kvx::TDateTime> d;
    if (f != nullptr && f->Value().Kind() == dac::TValueKind::DateTime) {
      d = f->AsDateTime();
    } else if (f != nullptr && !f->IsNull()) {
      d = ReadScriptDate(f->AsString());
    }
    if (!d) throw EJournalScriptError("Error: Asiento.Query1 sin DocDateTime válido");
    doc_date = *d;
  }

  // Company data.
  c.db.Select(c.legal, "SELECT [GL_Reporting_Currency_Id] FROM " + c.Table("legal_entities") + " WHERE [Id]=" + co);
  // With no reporting currency no rate is read, and lines other than those of "RV" journals leave
  // their reporting columns unset.
  c.reporting_currency = c.legal.IsEmpty() ? "" : Text(c.legal, "GL_Reporting_Currency_Id");
  c.db.Select(c.accounts, "SELECT [Id],[Account] FROM " + c.Table("gl_accounts") + " WHERE [Company]=" + co);
  for (c.accounts.First(); !c.accounts.Eof(); c.accounts.Next()) {
    // Codes are keyed in lower case, so "A-10" and "a-10" are one key; emplace keeps the first
    // account read for it.
    c.account_ids.emplace(LowerAZ(Text(c.accounts, "Account")), Text(c.accounts, "Id"));
  }
  // A company with several ledgers gets the one with the lowest Id; with none the master's Ledger
  // is empty.
  c.db.Select(c.ledgers, "SELECT [Id] FROM " + c.Table("gl_ledgers") + " WHERE [Company]=" + co + " ORDER BY [Id] LIMIT 1");
  const std::string ledger = c.ledgers.IsEmpty() ? "" : Text(c.ledgers, "Id");

  // Accounting period.
  auto is_closed = [&](const std::string& year, const std::string& month) {
    c.db.Select(c.period, "SELECT [Closed] FROM " + c.Table("gl_open_periods") + " WHERE [Company]=" + co +
                         " AND [Year]=" + SQLLiteral(year) + " AND [Month]=" + SQLLiteral(month));
    // A period with no row counts as open; closing takes a row with a nonzero Closed.
    return !c.period.IsEmpty() && c.period.FieldByName("Closed").AsInteger() != 0;
  };
  // The period follows DocDateTime, not the script's Master.Date, so the two may fall in different
  // months.
  DateParts p = DecodeDateTime(doc_date);
  c.year = std::to_string(p.year);
  c.month = Two(p.month);
  c.closed = is_closed(c.year, c.month);
  bool date_now = false;
  if (c.revertion && c.closed) {
    // A reversal of a closed month goes into the current one.
    p = DecodeDateTime(c.now);
    c.year = std::to_string(p.year);
    c.month = Two(p.month);
    // Makes the master's Date the current moment in place of the script's, so that it agrees with
    // the period just chosen. The posting date still follows the script.
    date_now = true;
    // The current month may be closed as well; the reversal is then created as refused like any
    // other journal.
    c.closed = is_closed(c.year, c.month);
  }

  // Posting date and reporting rate, before anything is written.
  const std::string master_date_text = c.Expanded(Key(1, ".Master.Date"));
  std::optional<kvx::TDateTime> master_date;
  // An empty date is allowed and leaves the column unset; a text that is there but is no date
  // fails the journal.
  if (!Trim(master_date_text).empty()) {
    master_date = ReadScriptDate(master_date_text);
    if (!master_date) {
      throw EJournalScriptError("Error: Poliza1 Asiento.1.Master.Date no es una fecha: " +
                                master_date_text.substr(0, 60));
    }
  }
  // Falls back to the master's date, then to now. Unlike Master.Date, an unreadable posting date
  // raises nothing here and just takes the fallback.
  std::optional<kvx::TDateTime> posting = ReadScriptDate(c.Expanded(Key(1, ".Master.DateTime_Posting")));
  if (!posting) posting = master_date;
  if (!posting) posting = c.now;
  // Journals of type "RevD" read no rate, so theirs stays zero.
  if (!c.reporting_currency.empty() && c.type_code != "RevD") {
    // The time is dropped because rates are looked up by day: a posting at 14:30 on 15 March uses
    // the rate dated 15 March.
    const std::string rate_sql = "SELECT [Exchange] FROM " + c.Table("currencies_exchanges") +
                                 " WHERE [Company]=" + co + " AND [Currency]=" + SQLLiteral(c.reporting_currency) +
                                 " AND [Date]=" + SQLDateLiteral(DateOf(*posting));
    if (!c.db.TrySelect(c.rate_query, rate_sql)) {
      return "Error: al abrir la Base de datos currencies_exchanges";
    }
    // No rate for that day is no error: the rate stays zero and WriteLine fills reporting amounts
    // only where the source is already in the reporting currency.
    if (!c.rate_query.IsEmpty() && !c.rate_query.FieldByName("Exchange").IsNull()) {
      c.rate = c.rate_query.FieldByName("Exchange").AsCurrency();
    }
  }

  // Batch.
  c.batch_id = journals::OpenJournalBatch(c.db, c.Table("gl_batches"), c.company, c.year + c.month + c.type_code,
                                          {.month = c.month, .year = c.year})
                   .id;

  // Number: a locking read, so no other writer takes the same.
  const int64_t number = journals::NextJournalNumber(s, c.db, c.Table("gr_next_numbers"), c.company);

  // Master.
  c.journal_id = s.NewId10();
  // The journal id is new, so both selects open empty sets; they are there to append the master
  // and the lines to.
  c.db.Select(c.master, "SELECT * FROM " + c.Table("gl_journals_master") + " WHERE [Id]=" + SQLLiteral(c.journal_id));
  c.db.Select(c.detail,
         "SELECT * FROM " + c.Table("gl_journals_detail") + " WHERE [Id_Journal]=" + SQLLiteral(c.journal_id));
  dac::TUniQuery& m = c.master;
  // The master stays in insert state until Post. The row-limit refusal below relies on that to
  // finish this same record instead of editing a posted one.
  m.Append();
  // The script key carries the column's own name; a key the script leaves out writes an empty
  // text.
  auto put = [&](const char* column) { m.FieldByName(column).SetAsString(c.Expanded(Key(1, ".Master.") + column)); };
  m.FieldByName("Number").SetAsInteger(number);
  // With neither a moved reversal nor a script date, Date is not set.
  if (date_now) {
    m.FieldByName("Date").SetAsDateTime(c.now);
  } else if (master_date) {
    m.FieldByName("Date").SetAsDateTime(*master_date);
  }
  m.FieldByName("DateTime_Posting").SetAsDateTime(*posting);
  put("Description");
  m.FieldByName("Id_Batch").SetAsString(c.batch_id);
  // A closed period does not stop the work: the lines are still written, under a master marked
  // refused with its reason.
  if (c.closed) {
    m.FieldByName("Status").SetAsInteger(StatusValue(TJournalStatus::Refused));
    m.FieldByName("Last_Status").SetAsString(kClosedReason);
  } else {
    m.FieldByName("Status").SetAsInteger(StatusValue(TJournalStatus::Entered));
  }
  put("Type_Doc");
  put("Reference");
  m.FieldByName("Ledger").SetAsString(ledger);
  for (const char* column : {"User_Field1",
                             "User_Field2",
                             "User_Field3",
                             "User_Field4",
                             "User_Field5",
                             "User_Field6",
                             "User_Group_Code1",
                             "User_Group_Code2",
                             "User_Group_Code3",
                             "User_Group_Code4",
                             "User_Group_Code5",
                             "User_Group_Code6",
                             "Treasury_Type",
                             "Treasury_Check_Number",
                             "Treasury_Source_Bank_Id",
                             "Treasury_Source_Bank_Account",
                             "Treasury_Beneficiary",
                             "Treasury_Beneficiary_Tax_Id",
                             "Treasury_Beneficiary_Bank_Id",
                             "Treasury_Beneficiary_Bank_Account",
                             "Check_Contact"}) {
    put(column);
  }
  m.FieldByName("Check_Amount").SetAsCurrency(NumberOf(c.Expanded(Key(1, ".Master.Check_Amount"))));
  put("Check_Number");
  put("Check_Description");
  m.FieldByName("Last_Edit_User").SetAsString(s.UserId());
  m.FieldByName("Last_Edit_Date").SetAsDateTime(c.now);
  for (const char* flag : {"Flag_1", "Flag_2", "Flag_3"}) m.FieldByName(flag).SetAsInteger(1);
  m.FieldByName("Company").SetAsString(c.company);
  m.FieldByName("Id").SetAsString(c.journal_id);
  // Read back from the record just filled; IsRV depends on it, and with it which lines and
  // reporting amounts WriteLines produces.
  c.doc_type = Text(m, "Type_Doc");
  // With a limit of 1000, 1000 rows pass and 1001 are refused. No line exists yet, and the master
  // is posted as refused without the lines' savepoint, which is not set until further down.
  if (static_cast<int64_t>(c.rows.RecordCount()) > c.row_limit) {
    FailJournalAndLog(
        c, "Error 00-1: Query " + c.code + " excede el límite de registros permitidos " + std::to_string(c.row_limit));
    return c.note;
  }
  m.Post();
  c.master_written = true;
  // Must follow the master's Post: going back to this mark then removes the lines and leaves the
  // master.
  c.work->Mark(std::string(kLinesSavepoint));

  WriteLines(c);
  // After a refusal the lines are rolled back, so the summary and the adjustment must not run on
  // what the detail set still holds.
  if (!c.note.empty()) return c.note;
  WriteSummary(c);
  if (!c.note.empty()) return c.note;
  std::string answer = "OK";
  // Runs after the summary, whose lines also enter the totals, and before the comparisons, because
  // it changes both the totals and a line.
  Balance(c);
  // An unbalanced journal is still committed; the answer tells it. A reporting difference replaces
  // the text of a local one, and the closed period is told only if both balance.
  if (c.debit_total != c.credit_total) answer = kUnbalanced;
  if (c.reporting_debit_total != c.reporting_credit_total) answer = kUnbalancedReporting;
  if (c.closed && kvx::IsExactlyOk(answer)) answer = kClosedAnswer;
  return answer;
}

// What one line takes from its entry: the keys differ between detail and
// summary entries, the columns do not.
struct TProcessGLCreateJournals::Line {
  std::string prefix;  // "Asiento.2.Detail." or "Asiento.1.Resumen."
  bool summary = false;
  kvx::Currency amount;     // evaluator A, 2 decimals
  kvx::Currency reporting;  // evaluator B, "RV" journals only
};

// Applies each detail entry to each source row. Entries count from 2 and end at the first without
// an Account key: with 2, 3 and 5 written, 5 is not reached. The loop advances n itself because a
// reclassified entry is taken twice.
void TProcessGLCreateJournals::WriteLines(Call& c) {
  c.reclassification = 0;
  for (c.rows.First(); !c.rows.Eof(); c.rows.Next()) {
    ++c.row_count;
    for (int n = 2; !c.Raw(Key(n, ".Detail.Account")).empty();) {
      const std::string pre = Key(n, ".Detail.");
      // Looked up on the first pass alone; in state 2 the entry is on its second pass, and reading
      // the flag again would repeat it without end.
      if (c.reclassification == 0) {
        // The flag as written is trimmed, not the value it expands to.
        const std::string flag = c.TrimmedExpanded(pre + "VarDocReclassification");
        if (SameTextAZ(flag, "TRUE") || flag == "1") c.reclassification = 1;
      }
      // An "IEPS" entry writes no line for this row but still reaches the step at the foot of the
      // loop, so n moves on.
      bool write = Trim(c.Expanded(pre + "TaxType")) != "IEPS";
      if (write) {
        // Zero amounts are dropped unless the script says FALSE in any case; a missing key means
        // they are dropped.
        const bool zero_rule = UpperAZ(c.Raw(pre + "DeleteIfAmountCero")) != "FALSE";
        bool holds = true;
        // A condition that expands to nothing (none written, or a column
        // left empty) holds.
        for (const char* cond : {"IF", "IF2"}) {
          // IF2 is evaluated only when IF held, so both must hold for the line to be written.
          if (!holds) break;
          const std::string condition = c.TrimmedExpanded(pre + cond);
          if (!condition.empty()) holds = EvaluateCondition(condition);
        }
        // Evaluated even when the conditions failed, so the expression has to make sense for rows
        // they leave out too.
        const kvx::Currency amount = EvaluateAmount(c.Expanded(pre + "Amount"), 2);
        kvx::Currency reporting;
        if (c.IsRV()) reporting = EvaluateAmount(c.Expanded(pre + "AmountReporting"), 2);
        // A line of 0.00 is skipped, except in "RV" journals, where the reporting amount may be
        // the one that counts.
        write = holds && !(zero_rule && amount.IsZero() && !c.IsRV());
        if (write) {
          if (c.line_count > c.line_limit) {
            FailJournalAndLog(c, "Error 00-2: RecordCount " + std::to_string(c.row_count) + " Script " + c.code +
                                     " ha excedido el límite de partidas permitidas - " + std::to_string(c.line_limit) +
                                     " Asiento." + std::to_string(n) + ".Detail ");
            // The refusal has already set the note, which Run tests on return.
            return;
          }
          WriteLine(c, Line{pre, false, amount, reporting});
        }
      }
      // A reclassified entry 3 goes through (n=3, state 1), (n=3, state 2), then (n=4, state 0):
      // first the reversing line with DocumentOld, then the line with Document.
      if (c.reclassification == 1) {
        c.reclassification = 2;  // the same entry again, as the new document's line
      } else {
        c.reclassification = 0;
        ++n;
      }
    }
  }
}

// Writes one line and adds it to the totals. The order inside matters: signs are applied before
// the reporting amounts are derived from them, and the line is posted before its id is kept for
// the adjustment.
void TProcessGLCreateJournals::WriteLine(Call& c, const Line& l) {
  dac::TUniQuery& d = c.detail;
  auto exp = [&](const char* key) { return c.Expanded(l.prefix + key); };
  auto text = [&](const char* column, const std::string& value) { d.FieldByName(column).SetAsString(value); };
  auto none_as_hash = [](std::string v) { return v.empty() ? std::string("#") : v; };

  std::string account = exp("Account");
  // The script may give the account's code, which becomes its Id; text that matches no code is
  // written as it stands.
  if (auto it = c.account_ids.find(LowerAZ(account)); it != c.account_ids.end()) account = it->second;
  const std::string source_currency = exp("Source_Currency_Id");
  // Evaluator C: the source amount (and the summary's exchange).
  kvx::Currency exchange;
  if (l.summary) exchange = EvaluateAmount(exp("Source_Currency_Exchange"), 4);
  const kvx::Currency source = EvaluateAmount(exp("Source_Amount"), 2);
  if (!l.summary) exchange = EvaluateAmount(exp("Source_Currency_Exchange"), 4);

  // Read as written, without expansion: anything but DEBIT in any case, a missing key included,
  // makes a credit line.
  const bool debit_side = UpperAZ(c.Raw(l.prefix + "Type")) == "DEBIT";
  kvx::Currency debit, credit, source_debit, source_credit;
  // Left empty, they mean "do not write the column", which is not the same as a zero amount.
  std::optional<kvx::Currency> reporting_debit, reporting_credit;
  const bool rv_amounts = c.IsRV() && !l.summary;
  if (debit_side) {
    debit = l.amount;
    source_debit = source;
    c.debit_total += l.amount;
    if (rv_amounts) reporting_debit = l.reporting, reporting_credit = kvx::Currency();
  } else {
    credit = l.amount;
    source_credit = source;
    c.credit_total += l.amount;
    if (rv_amounts) reporting_credit = l.reporting, reporting_debit = kvx::Currency();
  }
  // Signs: the reversing line of a reclassification, then a reversal; the
  // totals keep the amounts as evaluated.
  if (!l.summary && c.reclassification == 1) debit = -debit, credit = -credit;
  // A reversal also turns the source amounts, which the reclassification above does not. The debit
  // of a reclassification's reversing line goes from 100 to -100, and inside a reversal back to
  // 100.
  if (c.revertion) {
    debit = -debit, credit = -credit, source_debit = -source_debit, source_credit = -source_credit;
    if (rv_amounts) reporting_debit = -*reporting_debit, reporting_credit = -*reporting_credit;
  }

  // Contact: one copied from the legal entity's list once; each contact is
  // looked up once per journal.
  const std::string contact = exp("Contact");
  // The contact is marked as known before the lookup, so one found in neither table is not
  // searched again; its line is written with it all the same.
  if (!contact.empty() && c.contacts_known.insert(contact).second) {
    const std::string where = " WHERE [Company]=" + SQLLiteral(c.company) + " AND [Id]=" + SQLLiteral(contact);
    c.db.Select(c.contacts, "SELECT * FROM *database*.[gr_contacts]" + where);
    if (c.contacts.IsEmpty()) {
      c.db.Select(c.legal_contacts, "SELECT [Id],[Name],[Tax_Id] FROM *database*.[contacts_legal_entities]" + where);
      if (!c.legal_contacts.IsEmpty()) {
        // Name and tax id as the list holds them, Null kept.
        auto copied = [&](const char* column) {
          return fields::IsNull(c.legal_contacts, column) ? std::string("NULL")
                                                          : SQLLiteral(Text(c.legal_contacts, column));
        };
        c.db.Execute(SQLInsertStatement("gr_contacts", {{"Id", SQLLiteral(Text(c.legal_contacts, "Id"))},
                                                        {"Company", SQLLiteral(c.company)},
                                                        {"Name", copied("Name")},
                                                        {"Tax_Id", copied("Tax_Id")},
                                                        {"Flag_1", "1"},
                                                        {"Flag_2", "1"},
                                                        {"Flag_3", "1"}}));
      }
    }
  }

  // Reporting amounts, derived from the local or source amounts.
  std::string reporting_source = exp("Reporting_Source_Currency_Id");
  // The script can name another currency for this test; without one the line's source currency
  // decides.
  if (reporting_source.empty()) reporting_source = source_currency;
  // "RV" journals are left out because their amounts come from AmountReporting, not from a rate.
  if (!c.IsRV() && !c.reporting_currency.empty() && !reporting_source.empty()) {
    const bool same = reporting_source == c.reporting_currency;
    const kvx::Currency zero;
    if (c.rate <= zero) {
      // Without a usable rate, an amount already in the reporting currency is taken as it is; one
      // in another currency becomes 0.
      reporting_debit = same ? source_debit : zero;
      reporting_credit = same ? source_credit : zero;
    } else if (!same) {
      const double rate = c.rate.ToDouble();
      // The local amount is divided by the rate: a debit of 350.00 at 17.50 gives 20.00. It is
      // already signed, so in a reversal it gives -20.00.
      reporting_debit = AmountOf(RoundHalfEven(debit.ToDouble() / rate, 2), 2);
      reporting_credit = AmountOf(RoundHalfEven(credit.ToDouble() / rate, 2), 2);
    } else if (!l.summary && exchange == kvx::Currency::FromInt(1)) {
      // A detail line in the reporting currency whose own exchange is exactly 1 carries no
      // reporting amount; summary lines do not take this branch.
      reporting_debit = zero;
      reporting_credit = zero;
    } else {
      // The source amount is already in the reporting currency, so it is copied without passing
      // through the rate.
      reporting_debit = source_debit;
      reporting_credit = source_credit;
    }
  }

  // Lines are numbered from 1 across detail and summary, in the order written.
  ++c.line_count;
  const std::string line_id = c.s.NewId10();
  d.Append();
  if (l.summary) {
    d.FieldByName("Flag_3").SetAsInteger(1);
  } else {
    for (const char* flag : {"Flag_1", "Flag_2", "Flag_3"}) d.FieldByName(flag).SetAsInteger(1);
  }
  d.FieldByName("Line").SetAsInteger(c.line_count);
  text("Account", account);
  text("Description", exp("Description"));
  d.FieldByName("Debit").SetAsCurrency(debit);
  d.FieldByName("Credit").SetAsCurrency(credit);
  d.FieldByName("Source_Debit").SetAsCurrency(source_debit);
  d.FieldByName("Source_Credit").SetAsCurrency(source_credit);
  if (reporting_debit) d.FieldByName("Reporting_Debit").SetAsCurrency(*reporting_debit);
  if (reporting_credit) d.FieldByName("Reporting_Credit").SetAsCurrency(*reporting_credit);
  text("Company", c.company);
  // The script's key is spelt Bussines_Unit, unlike the column; changing it here would leave the
  // column empty for scripts that use that key.
  text("Business_Unit", exp("Bussines_Unit"));
  // "#" stands for no value in Contact, Item, Project and Cost_Center; the other text columns are
  // left empty instead.
  text("Contact", none_as_hash(contact));
  text("Item", none_as_hash(exp("Item")));
  text("Project", none_as_hash(exp("Project")));
  text("Cost_Center", none_as_hash(exp("Cost_Center")));
  text("Document", exp(!l.summary && c.reclassification == 1 ? "DocumentOld" : "Document"));
  d.FieldByName("Net_Days").SetAsInteger(WholeOrZero(exp("NetDays")));
  text("User_Field1", exp("User_Field1"));
  text("Auxiliary1", exp("Auxiliary1"));
  text("Auxiliary2", exp("Auxiliary2"));
  text("Auxiliary3", exp("Auxiliary3"));
  d.FieldByName("Units").SetAsCurrency(NumberOf(exp("Units")));
  d.FieldByName("Units2").SetAsCurrency(NumberOf(exp("Units2")));
  text("Warehouse", exp("Warehouse"));
  d.FieldByName("Inventory").SetAsInteger(WholeOrZero(exp("Inventory")));
  // An unreadable or zero date leaves the column unset rather than writing day zero.
  if (auto date = ReadScriptDate(exp("DocumentDate")); date && *date != 0) d.FieldByName("Date").SetAsDateTime(*date);
  text("Id_Journal", c.journal_id);
  text("Id", line_id);
  text("SAT_Cfdi_UUID", exp("SAT_Cfdi_UUID"));
  text("SAT_Cfdi_Taxid", exp("SAT_Cfdi_Taxid"));
  text("SAT_Cfdi_Id", exp("SAT_Cfdi_Id"));
  text("Source_Currency_Id", source_currency);
  d.FieldByName("Source_Currency_Exchange").SetAsCurrency(exchange);
  // Kept as evaluated, without the sign that a reversal gives Source_Debit and Source_Credit.
  d.FieldByName("Source_Amount").SetAsCurrency(source);
  if (!l.summary) {
    for (int i = 1; i <= 3; ++i) {
      const std::string tax = "Tax" + std::to_string(i);
      d.FieldByName(tax + "_Percentage").SetAsFloat(EvaluateExpression(exp((tax + "_Percentage").c_str()), 6));
      d.FieldByName(tax + "_Amount").SetAsCurrency(EvaluateAmount(exp((tax + "_Amount").c_str()), 4));
    }
  }
  const kvx::Currency zero;
  // Detail lines write 0 for a rate that is not above zero; summary lines write the rate as it was
  // read.
  d.FieldByName("Reporting_Currency_Exchange").SetAsCurrency(l.summary || c.rate > zero ? c.rate : zero);
  d.Post();
  c.reporting_debit_total += reporting_debit.value_or(zero);
  c.reporting_credit_total += reporting_credit.value_or(zero);

  // Summary lines cannot take the adjustment. When several detail lines carry a tolerance, the
  // last one written sets both the line and the tolerance.
  if (!l.summary) {
    const kvx::Currency tolerance = EvaluateAmount(exp("AutoAdjustment"), 2);
    if (!tolerance.IsZero()) {
      c.adjustment_id = line_id;
      c.adjustment_side = debit_side ? "DEBIT" : "CREDIT";
      c.tolerance = tolerance;
    }
  }
}

void TProcessGLCreateJournals::WriteSummary(Call& c) {
  // WriteLines left the cursor past the end, so it goes back: summary entries expand from the
  // first row and are written once per journal.
  c.rows.First();
  c.reclassification = 0;
  // Unlike detail entries these count from 1; they too end at the first without an Account key.
  for (int n = 1; !c.Raw(Key(n, ".Resumen.Account")).empty(); ++n) {
    const std::string pre = Key(n, ".Resumen.");
    const kvx::Currency amount = EvaluateAmount(c.Expanded(pre + "Amount"), 2);
    // Zero summary amounts are skipped with no key to keep them, and in "RV" journals as well.
    if (amount.IsZero()) continue;
    if (c.line_count > c.line_limit) {
      FailJournalAndLog(c, "Error 00-3: RecordCount " + std::to_string(c.row_count) + " Script " + c.code +
                               " ha excedido el límite de partidas permitidas - " + std::to_string(c.line_limit) +
                               " Asiento." + std::to_string(n) + ".Resumen ");
      return;
    }
    WriteLine(c, Line{pre, true, amount, {}});
  }
}

// Moves a small rounding difference into the marked line. With debits 100.00, credits 100.01, a
// tolerance of 0.05 and a marked debit line of 40.00, the line becomes 40.01 and the debit total
// 100.01, so Run finds the journal balanced.
void TProcessGLCreateJournals::Balance(Call& c) {
  if (c.adjustment_id.empty()) return;
  auto settle = [&](kvx::Currency& debit_total, kvx::Currency& credit_total, const char* debit_column,
                    const char* credit_column) {
    // The tolerance itself is outside: with 0.05 a difference of 0.04 is settled and one of 0.05
    // stays, and Run then answers that the journal does not balance.
    if (debit_total == credit_total || (debit_total - credit_total).Abs() >= c.tolerance) return;
    if (!c.detail.Locate("Id", dac::TValue(c.adjustment_id), dac::TLocateOptions{true, false})) return;
    c.detail.Edit();
    const bool debit_side = c.adjustment_side == "DEBIT";
    dac::TField& f = c.detail.FieldByName(debit_side ? debit_column : credit_column);
    const kvx::Currency before = fields::Amount(c.detail, f.FieldName());
    if (debit_side) {
      f.SetAsCurrency(before + (credit_total - debit_total));
      // The totals are references into the Call, so this is what Run compares afterwards.
      debit_total = credit_total;
    } else {
      f.SetAsCurrency(before + (debit_total - credit_total));
      credit_total = debit_total;
    }
    c.detail.Post();
  };
  // Local and reporting totals are settled apart, each against the same tolerance and on the same
  // line and side.
  settle(c.debit_total, c.credit_total, "Debit", "Credit");
  settle(c.reporting_debit_total, c.reporting_credit_total, "Reporting_Debit", "Reporting_Credit");
}

// Turns the journal into a refused master with the message and no lines. It is called both before
// the master's first Post (too many rows) and after it (too many lines), so it handles either
// state.
void TProcessGLCreateJournals::FailJournalAndLog(Call& c, const std::string& message) {
  dac::TUniQuery& m = c.master;
  if (c.master_written) {
    // The refused journal keeps its master alone: no partial lines.
    c.work->RollbackTo(std::string(kLinesSavepoint));
  }
  // In the row-limit case the record is still being inserted and is simply completed; once posted
  // it has to be opened for edit again. The rollback above comes first, or it would undo this
  // change.
  if (m.State() != dac::TDataSetState::Edit && m.State() != dac::TDataSetState::Insert) m.Edit();
  m.FieldByName("Status").SetAsInteger(StatusValue(TJournalStatus::Refused));
  m.FieldByName("Last_Status").SetAsString(message);
  m.Post();
  // Makes Create_Journals commit: without it the refused master would be rolled back and its
  // reason lost.
  c.master_written = true;
  c.note = message;  // the debug record goes after the commit
}

}  // namespace kvx::process::journals

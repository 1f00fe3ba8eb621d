// The maintenance commands of the utilities queue: the liveness checks, the
// tax-id clean-up, the process-server line of the entity's parameters, the
// ledger resets, the year-end journals and the copy of a year's journals
// between databases. Each runs inside its row's transaction (see
// processUtilities.h); the destructive ones refuse, changing nothing, when
// an argument they need is missing or does not read as such.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.DateTime.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.Request.h"
#include "process/KVX.Statements.h"
#include "process/KVX.UnitOfWork.h"
#include "process/journals/KVX.Status.Journals.h"
#include "process/journals/processGLEntryJournals.h"
#include "process/utilities/processUtilities.h"

namespace kvx::process::utilities {

namespace {

using journals::TJournalStatus;

// Handed to TStatements by all commands here except CopyJournals, which passes the second
// reference so that its statements go under a name of their own.
constexpr std::string_view kReference = "TProcessUtilities";
constexpr std::string_view kReferenceCopy = "TProcessUtilities.CopyJournals";

// Answers the front end shows: fixed texts.
constexpr std::string_view kBadYear = "Error: Parameters_1 - Año Inválido";
constexpr std::string_view kNoBatch = "Error: Parameters_1 Batch Id";
constexpr std::string_view kCopyMissing =
    "Error: Faltan parámetros (Parameters_1=Año, Parameters_2=Base de datos origen, Parameters_3=Base de datos "
    "destino)";

// "Test-Thread": 13 passes of 5 seconds.
constexpr int kTestThreadPasses = 13;
// The pause is in milliseconds, so 13 passes of 5000 make a full run last at least 65 seconds.
constexpr int kTestThreadPauseMs = 5000;

// A year written with four digits (leading and trailing blanks forgiven).
std::optional<int> FourDigitYear(std::string_view text) {
  text = TrimControls(text);
  // The digit test comes before the parse so that four characters such as "-123" or "+999" are
  // refused instead of being read as a number.
  if (text.size() != 4 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const std::optional<int> year = ParseWholeNumber<int>(text);
  // "0000" passes the digit test and is stopped here. Callers build their SQL from the returned
  // number and not from the text, so " 2023 " reaches the statements as 2023.
  if (!year || *year < 1) return std::nullopt;
  return year;
}

// The refusal of a command whose Company is not one of the entity's legal
// entities; "" when it is.
std::string CompanyRefusal(const TStatements& db, const std::string& company) {
  // A blank company is refused without a query. The callers run this check before their first
  // write, and an empty result is what lets them go on.
  if (!TrimControls(company).empty() &&
      !db.SelectIds("SELECT [Id] FROM *database*.[legal_entities] WHERE [Id]=" + SQLLiteral(company)).empty())
    return {};
  return "Error: Company no es una empresa de la entidad: '" + company + "'";
}

// A tax id as the RFC writes it: no blanks or separators, upper case. "&"
// and "Ñ" are letters of the RFC and stay.
std::string CleanTaxId(std::string_view tax) {
  // Works byte by byte on UTF-8 text: "ñab-010203 xy9" becomes "ÑAB010203XY9". CleanTaxIds
  // compares the result with the stored value to decide whether a row needs writing.
  std::string out;
  for (size_t i = 0; i < tax.size(); ++i) {
    const char c = tax[i];
    if (c == ' ' || c == '/' || c == '_' || c == '\\' || c == '-' || c == '|') continue;
    // "ñ" takes two bytes, C3 B1, and its capital is C3 91, so the pair has to be handled together
    // before the single-byte step below. The length test keeps a lone C3 at the end of the text
    // from reading past it.
    if (c == '\xC3' && i + 1 < tax.size() && tax[i + 1] == '\xB1') {  // "ñ" -> "Ñ"
      out += "\xC3\x91";
      ++i;
      continue;
    }
    out += UpperAZ(c);
  }
  return out;
}

// A database name that goes into a statement as a name: letters, digits and
// "_" only, as the server's plain names are.
bool IsPlainName(std::string_view name) {
  // The names accepted here are joined into SQL between square brackets with no escaping, so a
  // bracket, dot, quote or blank must never get through. An empty name fails too, and 64
  // characters is the longest database or column name MySQL takes.
  return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// The columns of `database`.`table`, in their order (names only plain ones).
std::vector<std::string> TableColumns(const TStatements& db, const std::string& database, std::string_view table) {
  std::vector<std::string> columns;
  // A table that does not exist gives an empty list and not an error; CopyJournals catches that
  // case when it looks for the Id column. Here the database and table names are compared as
  // values, hence the literals.
  for (std::string& c : db.SelectIds("SELECT [COLUMN_NAME] FROM [information_schema].[COLUMNS] WHERE [TABLE_SCHEMA]=" +
                                     SQLLiteral(database) + " AND [TABLE_NAME]=" + SQLLiteral(table) +
                                     " ORDER BY [ORDINAL_POSITION]"))
    if (IsPlainName(c)) columns.push_back(std::move(c));
  return columns;
}

// "[a],[b],..." of the target's columns that the source has too (the copy
// leaves the others alone: target columns keep their defaults).
std::string SharedColumns(const std::vector<std::string>& source, const std::vector<std::string>& target,
                          std::string_view prefix = {}) {
  // Order and spelling come from the target, and names match regardless of case. With source Id,
  // Year, Note and target id, Year, Extra the result is "[id],[Year]", or "d.[id],d.[Year]" with
  // the prefix "d.". No shared column gives an empty string.
  std::string list;
  for (const std::string& c : target)
    if (std::find_if(source.begin(), source.end(), [&](const std::string& s) { return LowerAZ(s) == LowerAZ(c); }) !=
        source.end())
      list += (list.empty() ? "" : ",") + std::string(prefix) + "[" + c + "]";
  return list;
}

}  // namespace

// Proves that the process server takes up rows and that the database answers: it reads the
// entity's own row and reports the session's database, company and entity. Only a failed query
// gives the error; a query that finds no row still answers OK, with the last Id left blank.
std::string TProcessUtilities::TestServerRunning(const TRequest&) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kReference, TAnswerForm::Plain);
  dac::TUniQuery q;
  if (!db.TrySelect(q, "SELECT NOW() AS [MySQLServerDateTime], [Id] FROM *database*.[database_config] WHERE [Id]=" +
                           SQLLiteral(s.EntityId())))
    return "Error:";
  return "OK: Process Server Runing DB:" + s.EntityDatabase() + " Company:" + s.CompanyId() +
         " Entity Id:" + s.EntityId() + " MySQL Answer Id:" + (q.IsEmpty() ? std::string() : fields::Text(q, "Id"));
}

// Keeps a worker busy for a known time while leaving a visible trace: each pass writes the current
// time to the request through Touch and commits it, so progress can be followed from other
// sessions before the command ends.
std::string TProcessUtilities::TestThread(const TRequest& request) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kReference, TAnswerForm::Plain);
  // The server controller's clock is used when the session has one, so the pauses follow the same
  // clock as the server; a session without a controller falls back to the system clock.
  TKVXClock& clock = s.KVXServerController ? s.KVXServerController->Clock() : SystemClock();
  for (int pass = 0; pass < kTestThreadPasses; ++pass) {
    // The pause comes before the unit of work is opened, so that the pass's own unit is not held
    // open for the five seconds.
    clock.Sleep(kTestThreadPauseMs);
    TUnitOfWork work(s, "utilities_test_thread");
    request.Touch(db, "Running " + FormatDateTime("yyyy-mm-dd hh:mm:ss", s.Now()));
    work.Commit();
  }
  return "OK";
}

// Reads all the company's tax ids, works out the clean form of each in memory and then updates
// just the rows that differ. A second run over the same data therefore finds nothing to write.
std::string TProcessUtilities::CleanTaxIds(const TRequest& request) {
  const TStatements db(*FKVXUserSession, kReference, TAnswerForm::Plain);
  if (std::string refusal = CompanyRefusal(db, request.Company()); !refusal.empty()) return refusal;
  const std::string co = SQLLiteral(request.Company());
  dac::TUniQuery q;
  db.Select(q, "SELECT [Id], [Tax_Id] FROM *database*.[contacts_legal_entities] WHERE [Company]=" + co);
  // The changes are gathered first and written after the loop, so no update touches the table
  // while its result is still being walked.
  std::vector<std::pair<std::string, std::string>> changes;
  for (q.First(); !q.Eof(); q.Next()) {
    const std::string tax = fields::Text(q, "Tax_Id");
    std::string clean = CleanTaxId(tax);
    if (clean != tax) changes.emplace_back(fields::Text(q, "Id"), std::move(clean));
  }
  // Adds up the rows of the single-row updates so that the table is reported once, with a total;
  // the total is 0 when all ids were clean already.
  uint64_t rows = 0;
  for (const auto& [id, clean] : changes)
    rows += db.Execute(SQLUpdateStatement("contacts_legal_entities", {{"Tax_Id", SQLLiteral(clean)}},
                                          "[Id]=" + SQLLiteral(id) + " AND [Company]=" + co));
  CountChanged("contacts_legal_entities", rows);
  return "OK";
}

// Switches the entity's process-server line by editing the text of Config_File in place, leaving
// the rest of the parameters as they were. The keyword must match exactly, capitals included, and
// it decides both the text looked for and the text put in its place.
std::string TProcessUtilities::SetProcessServerSwitch(const TRequest& request) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kReference, TAnswerForm::Plain);
  const std::string& keyword = request.Text(0);
  if (keyword != "Process-On" && keyword != "Process-Off") return "Error: Parameters_0 is not valid";
  const bool on = keyword == "Process-On";
  const std::string from = on ? "ProcessServer=off" : "ProcessServer=on";
  const std::string to = on ? "ProcessServer=on" : "ProcessServer=off";
  dac::TUniQuery q;
  db.Select(q, "SELECT [Id], [Config_File] FROM *database*.[database_config] WHERE [Id]=" + SQLLiteral(s.EntityId()));
  if (q.IsEmpty()) return "Error: No existe el renglón de la entidad " + s.EntityId() + " en database_config";
  std::string text = fields::Text(q, "Config_File");
  // Without the opposite setting there is nothing to replace: either the wanted one is there,
  // which makes repeating the command harmless, or the line is missing, which is an error because
  // this command does not add it.
  if (text.find(from) == std::string::npos) {
    if (text.find(to) != std::string::npos) return "OK";  // already as asked
    return "Error: La configuración de la entidad no tiene la línea " + to;
  }
  // Replaces each occurrence, and resumes the search just after the inserted text. Turning on with
  // a match at position 10, the 17 characters of "ProcessServer=off" become 16, and the next
  // search starts at 26.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  CountChanged("database_config",
               db.Execute(SQLUpdateStatement("database_config", {{"Config_File", SQLLiteral(text)}},
                                             "[Id]=" + SQLLiteral(s.EntityId()))));
  return "OK";
}

// Takes a company's year back to the state before posting: its balances are deleted, and its
// posted journals and their lines return to Checked. The year and the company are both verified
// before the first statement, so a refusal leaves the ledger as it was.
std::string TProcessUtilities::ClearBalance(const TRequest& request) {
  const TStatements db(*FKVXUserSession, kReference, TAnswerForm::Plain);
  const std::optional<int> year = FourDigitYear(request.Text(1));
  if (!year) return std::string(kBadYear);
  if (std::string refusal = CompanyRefusal(db, request.Company()); !refusal.empty()) return refusal;
  const std::string co = SQLLiteral(request.Company());
  const std::string yr = SQLLiteral(std::to_string(*year));
  const std::string posted = SQLLiteral(TJournalStatus::Posted);
  const std::string checked = SQLLiteral(TJournalStatus::Checked);
  CountChanged("gl_balances",
               db.Execute("DELETE FROM *database*.[gl_balances] WHERE [Company]=" + co + " AND [Year]=" + yr));
  // Only the lines of posted journals: a journal cancelled by a rate
  // correction keeps its lines at 70 until they are deleted, and they must
  // not be posted again.
  CountChanged("gl_journals_detail",
               db.Execute("UPDATE *database*.[gl_journals_detail] SET [Status]=" + checked + " WHERE [Company]=" + co +
                          " AND [Year]=" + yr + " AND [Status]=" + posted +
                          " AND [Id_Journal] IN (SELECT [Id] FROM *database*.[gl_journals_master] WHERE [Company]=" +
                          co + " AND [Year]=" + yr + " AND [Status]=" + posted + ")"));
  // The masters must change after their lines: the update above finds the lines through masters
  // that are still Posted, and with the order reversed it would match none and leave the lines
  // posted under Checked journals.
  CountChanged("gl_journals_master",
               db.Execute("UPDATE *database*.[gl_journals_master] SET [Status]=" + checked + " WHERE [Company]=" + co +
                          " AND [Year]=" + yr + " AND [Status]=" + posted));
  return "OK";
}

// Deletes the lines of a batch's cancelled journals and leaves the masters in place. The status is
// tested on the master, not on the line, because the lines of a cancelled journal can still carry
// the posted status.
std::string TProcessUtilities::DeleteJETransactions(const TRequest& request) {
  const TStatements db(*FKVXUserSession, kReference, TAnswerForm::Plain);
  // The batch id is what limits the delete to one batch, so a blank one is refused before anything
  // else is looked at.
  if (TrimControls(request.Text(1)).empty()) return std::string(kNoBatch);
  if (std::string refusal = CompanyRefusal(db, request.Company()); !refusal.empty()) return refusal;
  const std::string co = SQLLiteral(request.Company());
  CountChanged("gl_journals_detail",
               db.Execute("DELETE FROM *database*.[gl_journals_detail] WHERE [Company]=" + co +
                          " AND [Id_Journal] IN (SELECT [Id] FROM *database*.[gl_journals_master] WHERE [Id_Batch]=" +
                          SQLLiteral(request.Text(1)) + " AND [Status]=" + SQLLiteral(TJournalStatus::Cancelled) +
                          " AND [Company]=" + co + ")"));
  return "OK";
}

std::string TProcessUtilities::GLYearEnd(const TRequest& request) { return YearEnd(request, false); }

std::string TProcessUtilities::GLYearEndEarning(const TRequest& request) { return YearEnd(request, true); }

// Shared body of the two year-end commands, which differ only in the engine method that makes the
// journal. All arguments are checked here first, so the engine is not started with a bad year, a
// blank account or an unknown company.
std::string TProcessUtilities::YearEnd(const TRequest& request, bool closing) {
  const TStatements db(*FKVXUserSession, kReference, TAnswerForm::Plain);
  const std::optional<int> year = FourDigitYear(request.Text(1));
  if (!year) return std::string(kBadYear);
  const std::string account(TrimControls(request.Text(2)));
  // The engine makes no journal without the earning account: asked for one,
  // that is no success.
  if (account.empty()) return "Error: Falta la cuenta de utilidad (Parameters_2)";
  if (std::string refusal = CompanyRefusal(db, request.Company()); !refusal.empty()) return refusal;
  journals::TprocessGLEntryJournals engine;
  // The engine gets this command's session before it is asked for a journal, so that it works for
  // the same entity and user.
  engine.SetKVXUserSession(FKVXUserSession);
  if (closing)
    engine.CreateYearEndEarningJournalEntry(request.Company(), account, std::to_string(*year));
  else
    engine.CreateYearEndJournalEntry(request.Company(), account, std::to_string(*year));
  return "OK";
}

// Replaces one year of journals in the target database with those of the source. It runs in a
// fixed order: check the arguments and both databases, work out the shared columns, empty the year
// in the target, note the source's count, then copy masters and lines. No statement filters by
// company, so the year is replaced for all companies in the target.
std::string TProcessUtilities::CopyJournals(const TRequest& request) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kReferenceCopy, TAnswerForm::Plain);
  const std::string year_text(TrimControls(request.Text(1)));
  const std::string source(TrimControls(request.Text(2)));
  const std::string target(TrimControls(request.Text(3)));
  if (year_text.empty() || source.empty() || target.empty()) return std::string(kCopyMissing);
  const std::optional<int> year = FourDigitYear(year_text);
  if (!year) return std::string(kBadYear);

  // Both names go into the statements as names: plain, existing, and the
  // entity's own database or one its parameters allow. The server keeps and
  // compares database names in lower case (it runs with lower-case table
  // names), and the parameters are read lower-cased: so are the names here.
  const std::vector<std::string> allowed = SplitList(s.ParametersDatabaseRead("Utilities", "CopyJournals_Databases", ""));
  // The entity's own database is allowed without being listed, so an empty parameter permits no
  // other. Since source and target must differ, at least one of them has to come from the list.
  const auto is_allowed = [&](const std::string& name) {
    const std::string server_name = LowerAZ(name);
    return server_name == LowerAZ(s.EntityDatabase()) ||
           std::any_of(allowed.begin(), allowed.end(), [&](const std::string& a) { return LowerAZ(a) == server_name; });
  };
  for (const std::string& name : {source, target}) {
    // This test comes first because the name later goes into statements unescaped; the permission
    // and existence checks follow, and both names must pass all three before any row is touched.
    if (!IsPlainName(name)) return "Error: Nombre de base de datos no válido: '" + name + "'";
    if (!is_allowed(name))
      return "Error: La base de datos " + name +
             " no está permitida ([Utilities] CopyJournals_Databases de los parámetros de la entidad)";
    if (db.SelectIds("SELECT [SCHEMA_NAME] FROM [information_schema].[SCHEMATA] WHERE [SCHEMA_NAME]=" +
                     SQLLiteral(name))
            .empty())
      return "Error: La base de datos " + name + " no existe";
  }
  // Compared in lower case, since "Main" and "main" are one database on this server. Copying a
  // database onto itself would delete the year first and then find nothing left to copy.
  if (LowerAZ(source) == LowerAZ(target))
    return "Error: La base de datos origen y la de destino son la misma: " + source;

  const std::string src = "[" + source + "].", dst = "[" + target + "].";
  const std::string yr = SQLLiteral(std::to_string(*year));
  // The column lists are built before the deletes, so that tables which cannot be copied are
  // refused while the target still has its rows.
  const std::string master_columns =
      SharedColumns(TableColumns(db, source, "gl_journals_master"), TableColumns(db, target, "gl_journals_master"));
  const std::vector<std::string> source_detail = TableColumns(db, source, "gl_journals_detail");
  const std::vector<std::string> target_detail = TableColumns(db, target, "gl_journals_detail");
  const std::string detail_columns = SharedColumns(source_detail, target_detail);
  // The same columns in the same order as detail_columns, as INSERT ... SELECT pairs them by
  // position. The "d." is needed because the select joins the masters, which also have an Id and a
  // Year.
  const std::string detail_source_columns = SharedColumns(source_detail, target_detail, "d.");
  // An empty list, as from a missing table, fails here as well. The Id has to be copied because
  // the lines refer to their master by it.
  if (master_columns.find("[Id]") == std::string::npos || detail_columns.find("[Id]") == std::string::npos)
    return "Error: Las tablas de pólizas de " + source + " y " + target + " no tienen la columna Id";

  // The year is emptied in both target tables before the inserts, so that repeating the copy does
  // not meet the rows of the previous run.
  CountChanged("gl_journals_master (" + target + ", borradas)",
               db.Execute("DELETE FROM " + dst + "[gl_journals_master] WHERE [Year]=" + yr));
  CountChanged("gl_journals_detail (" + target + ", borradas)",
               db.Execute("DELETE FROM " + dst + "[gl_journals_detail] WHERE [Year]=" + yr));
  dac::TUniQuery count;
  db.Select(count, "SELECT COUNT(*) AS [NumRecords] FROM " + src + "[gl_journals_master] WHERE [Year]=" + yr);
  // Leaves the number of source masters in Parameters_4 of the request's own row, where it can be
  // compared with the number of masters inserted.
  db.Execute(SQLUpdateStatement(
      "process", {{"Parameters_4", SQLLiteral("Total pólizas origen: " + std::to_string(fields::Whole(count, "NumRecords")))}},
      "[Id]=" + SQLLiteral(request.Id())));
  // Masters keep the Ids they had in the source, so the Id_Journal of the copied lines needs no
  // translation.
  CountChanged("gl_journals_master (" + target + ")",
               db.Execute("INSERT INTO " + dst + "[gl_journals_master] (" + master_columns + ") SELECT " +
                          master_columns + " FROM " + src + "[gl_journals_master] WHERE [Year]=" + yr));
  // The lines are chosen by the year of their master, not by their own, and the inner join leaves
  // out a line whose master does not exist in the source.
  CountChanged("gl_journals_detail (" + target + ")",
               db.Execute("INSERT INTO " + dst + "[gl_journals_detail] (" + detail_columns + ") SELECT " +
                          detail_source_columns + " FROM " + src + "[gl_journals_detail] d JOIN " + src +
                          "[gl_journals_master] m ON m.[Id]=d.[Id_Journal] WHERE m.[Year]=" + yr));
  return "OK";
}

}  // namespace kvx::process::utilities

// The Halvorin staged journals whose lines carry the placeholder
// description "...": each takes the description of another of its lines.
#include <string>
#include <vector>

#include "addons/halvorin/addon_halvorin_processFiles.Run.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.UnitOfWork.h"

namespace kvx::addons {

namespace {

// Replaces placeholder descriptions in the staged journals of the company, year and month that a
// request names. Each call takes one batch of journals and handles each in its own unit of work,
// so journals finished before a failure stay done. A handled journal is marked in status_process,
// which keeps it out of the next batch. The method answers "In Process" after any batch and "OK"
// once a call finds no journal left.
constexpr char kReference[] = "Taddon_halvorin_processFiles Fix_Journals_Descriptions";
constexpr char kPlaceholder[] = "...";
// Journals looked at per call; the request stays queued while more remain.
constexpr int kJournalsPerCall = 1000;
// The status_process value of a journal already handled. It is set even when no description was
// found; otherwise such a journal would be selected on every call and the request would never end.
constexpr int kLookedAt = 10;

}  // namespace

std::string Taddon_halvorin_processFiles::Fix_Journals_Descriptions(const std::string& vid, const std::string&) {
  TKVXUserSession& s = *FKVXUserSession;
  const process::TStatements db(s, kReference, process::TAnswerForm::Plain);
  const std::optional<process::TRequest> request = process::TRequest::Read(db, vid);
  if (!request) return "Error: No recs";
  if (!request->Year(1)) return "Error: el año '" + request->Text(1) + "' no es un número entero entre 1 y 9999";
  if (!request->Month(2)) return "Error: el mes '" + request->Text(2) + "' no es un número entero entre 1 y 12";
  const std::string company = SQLLiteral(request->Company());

  // A NULL status is tested separately because NULL<>10 is not true in SQL and would hide the
  // lines never handled. With 2500 journals, three calls take 1000, 1000 and 500, and a fourth
  // finds none and answers "OK".
  const std::vector<std::string> numbers = db.SelectIds(
      "SELECT [NumUnidenPol] FROM *database*.[gl_journals_import_detail] WHERE [Company]=" + company +
      " AND [Anio]=" + SQLLiteral(request->Text(1)) + " AND [Mes]=" + SQLLiteral(request->Text(2)) +
      " AND [Concepto_Poliza]=" + SQLLiteral(kPlaceholder) + " AND ([status_process]<>" + SQLLiteral(kLookedAt) +
      " OR [status_process] IS NULL) GROUP BY [NumUnidenPol] ORDER BY [NumUnidenPol] LIMIT " +
      SQLLiteral(kJournalsPerCall));
  if (numbers.empty()) return "OK";

  for (const std::string& number : numbers) {
    // This condition names no year or month, so both updates below reach the journal's lines in
    // every period, not only the requested one.
    const std::string journal = "[Company]=" + company + " AND [NumUnidenPol]=" + SQLLiteral(number);
    process::TUnitOfWork unit(s, "halvorin_description");
    // Success is told by this flag, cleared only after the commit, and not by the returned text.
    bool failed = true;
    const std::string failure = process::GuardRow([&] {
      // The first other description of the journal's lines, in any period.
      dac::TUniQuery other;
      db.Select(other, "SELECT [Concepto_Poliza] FROM *database*.[gl_journals_import_detail] WHERE " + journal +
                           " AND [Concepto_Poliza]<>" + SQLLiteral(kPlaceholder) + " ORDER BY [Id] LIMIT 1");
      const std::string stored = other.IsEmpty() ? std::string() : process::fields::Text(other, "Concepto_Poliza");
      // Only the first other description is tried. If it is blank once trimmed, the placeholders
      // stay and the journal is still marked as handled.
      const std::string description(TrimControls(stored));
      if (!description.empty())
        db.Execute(SQLUpdateStatement(
            "gl_journals_import_detail",
            {{"Concepto_Poliza", SQLLiteral(description)}, {"Concepto_Transaccion", SQLLiteral(description)}},
            journal + " AND [Concepto_Poliza]=" + SQLLiteral(kPlaceholder)));
      // Looked at, with or without a description found.
      db.Execute(SQLUpdateStatement("gl_journals_import_detail", {{"status_process", SQLLiteral(kLookedAt)}}, journal));
      unit.Commit();
      failed = false;
      return std::string();
    });
    if (failed) {
      unit.Rollback();
      return failure + " (póliza " + number + ")";
    }
  }
  return "In Process";
}

}  // namespace kvx::addons

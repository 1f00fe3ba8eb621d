// Report requests: TProcessReport works the entity's `process` rows of type
// "Report" and TProcessReportExecute produces one report from its definition
// (the entity's `reports` and `reports_config` rows) through the report
// manager (base/KVX.ReportManager.h).
//
// The request row (entity `process`): Parameters_1 the definition's Id,
// Company the company whose "*company*" the SQL sees, Parameters_2 the
// current record id, Parameters_5 the extra condition ("*filterquery*"),
// Long_Parameters_0 the variables text. It gets Status 70 with the zip in
// Delivery_File and "OK" in Last_Status_Info, or 9 with the error text; also
// Delivery_DateTime and Process_Time (days from Request_DateTime; 0 when
// refused). These columns are read by the front end: fixed.
//
// The definition and every dataset statement run on a connection of their
// own, on the entity's own report account (base/KVX.ReportAccount.h: SELECT
// on the entity's database only, each statement bounded by the
// MaxStatementTime of "db.ini"),
// never on the server's account: what the server refuses that account (a
// read of another database, INTO OUTFILE, SET GLOBAL, ...) ends the request
// at 9 with the server's reason. Without a report account configured the
// request ends at 9 with "Error: no report account configured"; when the
// account cannot connect, with "Error: the report account could not
// connect: " and the reason.
//
// The variables text: its first line is not read; every later line
// "name=value" defines a variable (the first definition of a name counts;
// values are cut to 200 characters; a line without "=" or with an empty name
// defines nothing). "##name" in a dataset's SQL stands for the value; names
// are tried longest first ("##cli" never takes the start of "##cliente"), and
// a name may be followed by anything ("##anio0101" is anio's value followed by
// "0101"). A value always enters the SQL as values: inside a quoted text of
// the SQL as a literal made by SQLLiteral (the text split around it with
// CONCAT); outside quotes a plain decimal number, or a list of them
// separated by commas and blanks, as it stands ("IN (##lista)" with
// "1, 2, 3"), a list of quoted texts ("'A','B'") as one literal per item,
// anything else as one literal. Comments ("--", "#", "/* */") and names in
// backticks are copied as they stand, with no variable put into them. The
// same text read as INI may hold section
// [SQL] keys SQL01..SQL03: statements put, unchanged, in place of
// "*InternalSQL01*".."*InternalSQL03*" of datasets 1..3 (SQL composed by the
// front end, run only on the report account and in the report's read-only
// transaction).
//
// Thread safety: one object per report thread, with that thread's session.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/KVX.ReportManager.h"

namespace kvx {
class TKVXUserSession;
}

namespace kvx::process::reports {

class TProcessReportExecute {
 public:
  TKVXReportManager& ReportManager() { return manager_; }
  std::string ReportId;          // the definition's Id
  std::string FilterQueryExtra;  // the extra condition
  std::vector<std::string> VarsValuesList;  // the variables text, by lines

  // Loads the definition and answers the report manager's answer, or the
  // load's error without running anything: the definition or its
  // `reports_config` rows could not be read (the database's answer follows),
  // or a dataset or filter row is numbered outside 0..10.
  std::string Execute();

  // Exposed for tests: the SQL text with the variables ("##name") put in as
  // values (see the top of the file); names in backticks and comments are
  // left as they stand.
  std::string ReplaceReportVariables(const std::string& text) const;
  // The INI value [SQL] SQL0n of the variables text; "" when missing.
  std::string ReadReportInternalSQL(int n) const;

 private:
  // True when a template was loaded. A missing definition or an empty or
  // unreadable template answers false (the manager then ends with its
  // "Template" error).
  bool LoadReport(const std::string& id);

  TKVXReportManager manager_;
  std::string load_error_;
};

class TProcessReport {
 public:
  void SetKVXUserSession(TKVXUserSession* session) { session_ = session; }
  TKVXUserSession* KVXUserSession() const { return session_; }

  // Produces the report of one request row and writes its outcome into the
  // row: true when produced, false when refused; nullopt, with nothing run
  // or written, for a request no longer queued (it ended already). The
  // report runs outside any transaction; its outcome is written in a unit
  // of work (process/KVX.UnitOfWork.h: a savepoint of the caller's
  // transaction when it holds one), under the row's lock and only while the
  // row is still queued, so a request ends once; `with_outcome` runs in that
  // unit right after the outcome, so what it writes lands with it. A report
  // whose file the server cannot take in one statement is refused with
  // PacketRefusal's text (process/KVX.Statements.h). A missing
  // request row raises, and so does a failed statement of the outcome (the
  // unit rolled back). The company of the database connection is set to the
  // row's Company for the run and given back afterwards, also when an
  // exception passes.
  std::optional<bool> RequestReport(const std::string& ProcessId,
                                    const std::function<void(bool produced)>& with_outcome = {});
  // Every queued "Report" row in turn; answers "".
  std::string Execute_Bulk();

 private:
  TKVXUserSession* session_ = nullptr;
};

}  // namespace kvx::process::reports

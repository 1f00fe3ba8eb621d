// The connection on which configured statements and SQL composed outside the
// server run (queued reports, the extra query of a printed document, the
// workbook importer's target statements): the report account of one entity
// database. Each entity database has an account of its own, made when the
// entity is set up (docs/Operating.md, "The report account"; schema/report-account.sql),
// named by the stem of "db.ini" (TKVXReportAccount::UserName, section
// ReportConnection), "_" and the entity database's name, and granted SELECT
// on that database alone. So what an entity's statement is refused (another
// entity's database, the global one, INTO OUTFILE, SET GLOBAL, ...) the
// database server itself refuses, whatever the text of the statement, and no
// statement can change the account of the link it runs on: the account is
// chosen here, by the entity the caller is logged into, before the
// statement is sent. A connection of its own also keeps those statements off
// the caller's link: whatever transaction the caller has open there is
// neither joined, committed nor rolled back by them.
//
// Thread safety: both database objects belong to the calling thread.
#pragma once

#include <string>

#include "base/KVX.Database0.h"

namespace kvx {

// The name of the report account of entity database `entity_database` under
// the stem `stem` of "db.ini": stem + "_" + entity_database ("zzz_report" and
// "zzz_demo" give "zzz_report_zzz_demo").
std::string EntityReportAccountName(const std::string& stem, const std::string& entity_database);

// Connects `report` to the server of `main` on the report account of the
// entity database `main` is logged into (its Params().EntityDatabase), with
// the password of section ReportConnection, `main`'s identity (entity,
// company, ...), its server controller and statement monitor, and bounds
// each of its statements by the account's MaxStatementSeconds, whatever the
// statement or an earlier one on the link says
// (TKVXDBConnectionProperties::StatementTimeLimitSeconds). Answers "OK";
// "Error: no report account configured" when `main`'s properties name none;
// "Error: the report account has no entity database" when `main` is logged
// into none; "Error: the report account could not connect" (followed by ": "
// and the reason when there is one) when the server refuses it. Raises
// nothing. `main` is not touched.
std::string ConnectReportAccount(TKVXDatabase0& main, TKVXDatabase0& report);

}  // namespace kvx

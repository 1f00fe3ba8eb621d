// The utilities queue's day approvals: the rows of a range checked one by
// one (ApproveBulkOP) and the day masters brought up to date
// (ApproveBulkOP_Master with its three levels: the day's lines, its cash
// closing, its documents).
#include "addons/ekvo/addon_ekvo_processUtilities.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "addons/ekvo/KVX.EkvoColumns.h"
#include "addons/ekvo/KVX.Status.Ekvo.h"
#include "addons/ekvo/addon_ekvo_functions.h"
#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.DateTime.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.LocalTime.h"
#include "process/KVX.ProcessErrors.h"
#include "process/KVX.Request.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.Statements.h"
#include "process/KVX.UnitOfWork.h"

namespace kvx::addons::ekvo {

namespace {

using process::TStatements;

constexpr char kBulkReference[] = "Taddon_ekvo_processUtilities.ApproveBulkOP";
constexpr char kMasterReference[] = "Taddon_ekvo_processUtilities.ApproveBulkOP_Master";
constexpr char kNotPawnConcept[] = "Prendarios";  // pawn operations: on the day rows already

// A checked eight-digit day; refused when it is none.
TDateTime Day(const std::string& text) {
  const std::optional<TDateTime> day = process::ReadRequestDay(text, process::TDayForms{{"yyyymmdd"}});
  if (!day) throw process::ERefusal("Error: fecha '" + text + "' inv\xC3\xA1lida");
  return *day;
}

std::string Range(std::string_view column, TDateTime first, TDateTime last) {
  return std::string(column) + ">=" + SQLDateLiteral(first) + " AND " + std::string(column) + "<=" +
         SQLDateLiteral(last);
}

// An approved day row as the master's levels read it.
struct TApprovedRow {
  std::string line;
  int64_t reports = 0, status = 0;
  bool has_document = false;
};

// What the master's levels read, fetched once for the range.
struct TMasterDays {
  std::map<std::string, std::array<bool, kPawnLines.size()>> works;  // by branch
  std::map<std::pair<std::string, TDateTime>, std::vector<TApprovedRow>> approved;
  std::map<std::pair<std::string, TDateTime>, int64_t> cash;
};

// The day's approval level: 9 while a line the branch works has no
// approved row (lines compared without regard to case), else the highest
// STATUS_REPORTES of the rows in line order, a posted row (70) lifting it to
// 70 where it stands.
int64_t ApproveBulkOP_MasterRamos(const TMasterDays& days, TDateTime date, const std::string& branch) {
  static const std::vector<TApprovedRow> kNone;
  auto it = days.approved.find({branch, date});
  const std::vector<TApprovedRow>& rows = it == days.approved.end() ? kNone : it->second;
  auto works = days.works.find(branch);
  if (works != days.works.end()) {
    for (const TPawnLineInfo& l : kPawnLines) {
      if (!works->second[static_cast<size_t>(l.line)]) continue;
      const bool found = std::any_of(rows.begin(), rows.end(), [&](const TApprovedRow& r) {
        if (r.line.size() != l.name.size()) return false;
        for (size_t i = 0; i < r.line.size(); ++i)
          if (LowerAZ(r.line[i]) != LowerAZ(l.name[i])) return false;
        return true;
      });
      if (!found) return StatusValue(TReportsStatus::Refused);
    }
  }
  int64_t level = 0;
  for (const TApprovedRow& r : rows) {
    if (r.reports > level) level = r.reports;
    if (r.status == StatusValue(TDailyOperationStatus::Posted)) level = StatusValue(TDailyOperationStatus::Posted);
  }
  return level;
}

// The day's cash-closing level: the highest status of its lines but the
// pawn ones; 0 when there is none above 0.
int64_t ApproveBulkOP_MasterCierreCaja(const TMasterDays& days, TDateTime date, const std::string& branch) {
  auto it = days.cash.find({branch, date});
  return it == days.cash.end() ? 0 : std::max<int64_t>(it->second, 0);
}

// The day's document level: 70 once an approved row has its sales document.
int64_t ApproveBulkOP_MasterDocumentos(const TMasterDays& days, TDateTime date, const std::string& branch) {
  auto it = days.approved.find({branch, date});
  if (it == days.approved.end()) return 0;
  for (const TApprovedRow& r : it->second)
    if (r.has_document) return StatusValue(TDailyInvoicesStatus::Made);
  return 0;
}

}  // namespace

std::string Taddon_ekvo_processUtilities::ApproveBulkOP(const std::string& branch, const std::string& company,
                                                        const std::string& first_day, const std::string& last_day,
                                                        std::vector<TDayRefusal>& refusals) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kBulkReference, process::TAnswerForm::Plain);
  std::string checking;  // the row being checked, "" between rows
  return process::GuardRow(
      [&]() -> std::string {
        std::string where =
            "[Company]=" + SQLLiteral(company) + " AND " + Range("[Fecha]", Day(first_day), Day(last_day));
        if (!TrimControls(branch).empty()) where += " AND [Unidad_negocio]=" + SQLLiteral(branch);
        std::vector<std::string> ids;
        {
          dac::TUniQuery q;
          db.Select(q, "SELECT [Id],[STATUS_REPORTES] FROM *database*.[" + std::string(table::kDailyOperations) +
                           "] WHERE " + where + " ORDER BY [Unidad_negocio],[Fecha],[Ramo_prendario],[Id]");
          for (q.First(); !q.Eof(); q.Next())
            if (process::fields::Whole(q, "STATUS_REPORTES") < StatusValue(TReportsStatus::Approved))
              ids.push_back(process::fields::Text(q, "Id"));
        }
        TEKVO_Utilities check;
        check.SetKVXUserSession(&s);
        for (const std::string& id : ids) {
          // The row's check and approval commit before the next row's check,
          // which reads this one as its previous day. A refusal waits for the
          // caller: the next day reads a row below 10 alike, refused or not.
          checking = id;
          process::TUnitOfWork work(s, "ekvo_day_approval");
          std::string status, log;
          Currency difference, total;
          const std::string answer = check.ApproveOP(id, false, false, status, log, difference, total);
          const TDateTime now = process::LedgerNow(s);
          if (!IsExactlyOk(answer)) {
            work.Commit();
            refusals.push_back({id, log, now});
            checking.clear();
            continue;
          }
          TSQLColumns columns;
          if (difference > Currency::FromInt(-1) && difference < Currency::FromInt(1))
            columns.emplace_back("DIFERENCIA", SQLLiteral(difference));
          columns.emplace_back("T_DIFERENCIA", SQLLiteral(total));
          columns.emplace_back("TIPO_APROBACION", SQLLiteral("BULK"));
          columns.emplace_back("STATUS_REPORTES", SQLLiteral(TReportsStatus::Approved));
          columns.emplace_back("LAST_EDIT_DATE", SQLDateLiteral(now));
          columns.emplace_back("LAST_EDIT_TIME", SQLDateTimeLiteral(now));
          db.Execute(SQLUpdateStatement(table::kDailyOperations, columns, "[Id]=" + SQLLiteral(id)));
          work.Commit();
          checking.clear();
        }
        return "OK";
      },
      [&](const std::exception& e) {
        // What the database refused (or a value that did not read) ends the
        // run: the row it ended on, its check undone, is refused with the
        // reason as its log; the rows before it keep their outcomes.
        const std::string reason = process::FailureMessage(e);
        if (!checking.empty()) refusals.push_back({checking, reason, process::LedgerNow(s)});
        return "Error: " + reason;
      });
}

void Taddon_ekvo_processUtilities::RefuseDays(const std::vector<TDayRefusal>& refusals) {
  const TStatements db(*FKVXUserSession, kBulkReference, process::TAnswerForm::Plain);
  for (const TDayRefusal& r : refusals) {
    const std::string appended = "\nUsuario... Aprobaci\xC3\xB3n Masiva \nFecha..... " +
                                 FormatDateTime("yyyy-mm-dd hh:nn:ss", r.when) + "\n" + r.log;
    db.Execute(SQLUpdateStatement(table::kDailyOperations,
                                  {{"TIPO_APROBACION", "''"},
                                   {"LOG", "CONCAT(COALESCE([LOG],'')," + SQLLiteral(appended) + ")"},
                                   {"STATUS_REPORTES", SQLLiteral(TReportsStatus::Refused)},
                                   {"LAST_EDIT_DATE", SQLDateLiteral(r.when)},
                                   {"LAST_EDIT_TIME", SQLDateTimeLiteral(r.when)}},
                                  "[Id]=" + SQLLiteral(r.id)));
  }
}

void Taddon_ekvo_processUtilities::ApproveBulkOP_Master(const std::string& branch, const std::string& company,
                                                        const std::string& first_day, const std::string& last_day) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kMasterReference, process::TAnswerForm::Plain);
  const TDateTime first = Day(first_day), last = Day(last_day);
  const bool one_branch = !TrimControls(branch).empty();
  const std::string days_table = "*database*.[" + std::string(table::kDailyOperations) + "]";
  const std::string masters_table = "*database*.[" + std::string(table::kDailyMaster) + "]";
  const std::string branches_table = "*database*.[" + std::string(table::kBranches) + "]";

  // 1. Approved rows still at 0 are approved in their STATUS too (every
  // branch of the company).
  db.Execute("UPDATE " + days_table + " SET [STATUS]=" + SQLLiteral(TDailyOperationStatus::Approved) +
             " WHERE [STATUS]=" + SQLLiteral(TDailyOperationStatus::Loaded) +
             " AND [STATUS_REPORTES]=" + SQLLiteral(TReportsStatus::Approved) + " AND [Company]=" +
             SQLLiteral(company) + " AND " + Range("[Fecha]", first, last));

  // 2. The active branches, with the lines they work.
  TMasterDays days;
  std::vector<std::pair<std::string, std::string>> branches;  // id, company
  {
    std::string columns = "BU.[Id],BU.[Company]";
    for (const TPawnLineInfo& l : kPawnLines) columns += ",BU.[" + std::string(l.branch_flag) + "]";
    dac::TUniQuery q;
    db.Select(q, "SELECT " + columns + " FROM " + branches_table + " BU WHERE BU.[xx_activo]=1 AND BU.[Company]=" +
                     SQLLiteral(company) + (one_branch ? " AND BU.[Id]=" + SQLLiteral(branch) : std::string()) +
                     " ORDER BY BU.[Id]");
    for (q.First(); !q.Eof(); q.Next()) {
      const std::string id = process::fields::Text(q, "Id");
      branches.emplace_back(id, process::fields::Text(q, "Company"));
      auto& works = days.works[id];
      for (const TPawnLineInfo& l : kPawnLines)
        works[static_cast<size_t>(l.line)] = process::fields::Whole(q, l.branch_flag) == 1;
    }
  }

  // 3. Every active branch has its master for each day of the range.
  for (const auto& [id, branch_company] : branches) {
    std::set<TDateTime> existing;
    {
      dac::TUniQuery q;
      db.Select(q, "SELECT [FECHA] FROM " + masters_table + " WHERE [UNIDAD_NEGOCIO]=" + SQLLiteral(id) + " AND " +
                       Range("[FECHA]", first, last));
      for (q.First(); !q.Eof(); q.Next()) existing.insert(q.FieldByName("FECHA").AsDateTime());
    }
    TSQLRows rows;
    for (TDateTime d = first; d <= last; d += 1)
      if (!existing.count(d))
        rows.push_back({SQLLiteral(s.NewId10()), SQLLiteral(id), SQLDateLiteral(d), SQLLiteral(branch_company),
                        "'.'", SQLLiteral(TDailyMasterStatus::Created)});
    if (!rows.empty())
      db.Execute(SQLInsertRowsStatement(table::kDailyMaster,
                                        {"ID", "UNIDAD_NEGOCIO", "FECHA", "COMPANY", "LAST_STATUS", "STATUS"}, rows));
  }

  // What the levels read: the range's approved rows and cash closings of
  // the company's active branches.
  const std::string active = " JOIN " + branches_table + " BU ON BU.[Id]=d.[Unidad_negocio] AND BU.[xx_activo]=1" +
                             " AND BU.[Company]=" + SQLLiteral(company) +
                             (one_branch ? " AND BU.[Id]=" + SQLLiteral(branch) : std::string());
  {
    dac::TUniQuery q;
    db.Select(q, "SELECT d.[Unidad_negocio],d.[Fecha],d.[Ramo_prendario],d.[STATUS_REPORTES],d.[STATUS],"
                 "d.[PURCHASES_SALES_ID] FROM " + days_table + " d" + active + " WHERE d.[STATUS_REPORTES]>=" +
                     SQLLiteral(TReportsStatus::Approved) + " AND " + Range("d.[Fecha]", first, last) +
                     " ORDER BY d.[Unidad_negocio],d.[Fecha],d.[Ramo_prendario],d.[Id]");
    for (q.First(); !q.Eof(); q.Next())
      days.approved[{process::fields::Text(q, "Unidad_negocio"), q.FieldByName("Fecha").AsDateTime()}].push_back(
          {process::fields::Text(q, "Ramo_prendario"), process::fields::Whole(q, "STATUS_REPORTES"),
           process::fields::Whole(q, "STATUS"), !process::fields::Text(q, "PURCHASES_SALES_ID").empty()});
  }
  {
    dac::TUniQuery q;
    db.Select(q, "SELECT d.[unidad_negocio],d.[Fecha],MAX(COALESCE(d.[Status],0)) AS [Level] FROM *database*.[" +
                     std::string(table::kCashClosing) + "] d" + active + " WHERE d.[Concepto]<>" +
                     SQLLiteral(kNotPawnConcept) + " AND " + Range("d.[Fecha]", first, last) +
                     " GROUP BY d.[unidad_negocio],d.[Fecha]");
    for (q.First(); !q.Eof(); q.Next())
      days.cash[{process::fields::Text(q, "unidad_negocio"), q.FieldByName("Fecha").AsDateTime()}] =
          process::fields::Whole(q, "Level");
  }

  // 4. Each master's four levels; one update reaches every master of the
  // branch and day.
  dac::TUniQuery masters;
  db.Select(masters, "SELECT MTR.[UNIDAD_NEGOCIO],MTR.[FECHA],MTR.[STATUS_REPORTES],MTR.[STATUS_CAJA],"
                     "MTR.[STATUS_CFDIs],MTR.[STATUS] FROM " + masters_table + " MTR LEFT JOIN " + branches_table +
                         " BU ON MTR.[UNIDAD_NEGOCIO]=BU.[Id] WHERE MTR.[COMPANY]=" + SQLLiteral(company) + " AND " +
                         Range("MTR.[FECHA]", first, last) + " AND BU.[xx_activo]=1" +
                         (one_branch ? " AND MTR.[UNIDAD_NEGOCIO]=" + SQLLiteral(branch) : std::string()) +
                         " ORDER BY MTR.[UNIDAD_NEGOCIO],MTR.[FECHA]");
  for (masters.First(); !masters.Eof(); masters.Next()) {
    const std::string id = process::fields::Text(masters, "UNIDAD_NEGOCIO");
    const TDateTime date = masters.FieldByName("FECHA").AsDateTime();
    const int64_t reports = ApproveBulkOP_MasterRamos(days, date, id);
    const int64_t cash = ApproveBulkOP_MasterCierreCaja(days, date, id);
    const int64_t documents = ApproveBulkOP_MasterDocumentos(days, date, id);
    const int64_t status = std::min<int64_t>({99, reports, cash});
    TSQLColumns columns;
    if (process::fields::Whole(masters, "STATUS_REPORTES") != reports)
      columns.emplace_back("STATUS_REPORTES", SQLLiteral(reports));
    if (process::fields::Whole(masters, "STATUS_CAJA") != cash) columns.emplace_back("STATUS_CAJA", SQLLiteral(cash));
    if (process::fields::Whole(masters, "STATUS_CFDIs") < documents)
      columns.emplace_back("STATUS_CFDIs", SQLLiteral(documents));
    if (process::fields::Whole(masters, "STATUS") != status) columns.emplace_back("STATUS", SQLLiteral(status));
    if (!columns.empty())
      db.Execute(SQLUpdateStatement(table::kDailyMaster, columns,
                                    "[UNIDAD_NEGOCIO]=" + SQLLiteral(id) + " AND [FECHA]=" + SQLDateLiteral(date)));
  }
}

}  // namespace kvx::addons::ekvo

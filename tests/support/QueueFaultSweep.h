// A queue's pass under a database failure at every one of its statements:
// the sweep seeds the queue, runs one clean pass and counts the statements
// and commits it passes through, then runs the pass again from the same seed
// once for each of them with
//   - that statement failed (the DbExecute and DbCommit fault points), and
//   - the session's link ended by another client (`KILL CONNECTION`) just
//     before that statement is sent,
// and after each such pass runs clean passes until no queued row is due;
// where another process works the same rows in the cycle (`between`), it
// runs after every pass, the clean run's as well. It
// checks what is left against the clean run:
//   - every queued row has a final status;
//   - a row at a done status holds the work the clean run gave it, and a row
//     at a failed status holds none of the work the clean run gave it (no
//     work without its outcome, no outcome without its work);
//   - no row's outcome text shows a statement (" SQL:") or the name of a
//     test database: a user reads the reason only;
//   - after a lost link every row ends as in the clean run and the tables
//     are the clean run's (the row stayed queued and the next pass did its
//     work); after a failed statement the same holds whenever every row ends
//     as in the clean run and none with the failure's text (the queue
//     retried it).
// Tables are compared as sorted lines of text with the columns a queue names
// masked (ids given by the server, times from the clock). A fixture whose
// clean run leaves a row unfinished, or gives no row its work, is refused:
// it would prove nothing. Each queue prints one line: its statements and
// commits, the passes broken, the links ended, the time taken.
//
// A queue is a row of a table (QueueSpec): how to seed it, one pass, the
// SQL that lists its rows and their work, and the tables to compare. In the
// SQL, {E} and {G} stand for the entity and the global test database. A row
// not yet sound is kept in the table with `enabled` false and the reason in
// `waits_for`: the sweep then skips it.
//
//   QueueSpec q;
//   q.name = "inventory transactions";
//   q.seed = [](QueueContext& c) { c.Exec("INSERT INTO {E}.`items` ..."); };
//   q.pass = [](QueueContext& c) { TProcessInventoryTransaction p; ...; p.Execute_Bulk_v2(); };
//   q.rows = "SELECT Id, Status, '' FROM {E}.inventory_transactions";
//   q.work = "SELECT Source_Document, CONCAT_WS('|', ...) FROM {E}.inventory_kardex_detail";
//   q.tables = {{"{E}.inventory_kardex", {"Id"}}};
//   zzz::test::sweep::SweepQueue(q, Db());
//
// Thread safety: the fault points are the program's; one sweep at a time.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "platform/FaultPoints.h"
#include "support/TestDatabase.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace zzz::test::sweep {

// What a queue's seed and pass work with: a worker's session on the test
// databases (entity "E1"), its controller, a folder of the queue's own, and
// a link of the test's own for seeding and reading.
class QueueContext {
 public:
  explicit QueueContext(const TestDatabases& db) : db_(db) {
    TestDatabases::Connect(sql_);
    controller.ConfigDirectory = dir + "/";
    controller.TempDirectory = dir + "/tmp/";
    controller.InBoxDirectory = dir + "/inbox/";
    std::filesystem::create_directories(dir + "/tmp");
    UseTestDatabases(session, db, &controller, "E1");
  }

  const TestDatabases& Db() const { return db_; }
  dac::TUniConnection& Sql() { return sql_; }

  // `sql` with {E} and {G} replaced by the quoted database names.
  std::string Expand(std::string sql) const {
    for (const auto& [mark, name] : {std::pair<std::string, std::string>{"{E}", db_.Entity()}, {"{G}", db_.Global()}}) {
      for (size_t at = sql.find(mark); at != std::string::npos; at = sql.find(mark, at))
        sql.replace(at, mark.size(), dac::QuoteName(name));
    }
    return sql;
  }
  void Exec(const std::string& sql) { sql_.ExecSQL(Expand(sql)); }
  // `sql` in the code's own dialect ("*database*.[table]") on the session;
  // raises when it fails.
  void Do(const std::string& sql) {
    dac::TUniQuery q;
    const std::string answer = session.ExecuteQuery(&q, sql);
    if (answer != "OK") throw std::runtime_error(answer + ": " + sql);
  }
  // Every row of `sql`, each as its columns' texts ("" for null).
  std::vector<std::vector<std::string>> Rows(const std::string& sql) {
    dac::TUniQuery q;
    q.SetConnection(&sql_);
    q.SetSQL(Expand(sql));
    q.Open();
    std::vector<std::vector<std::string>> out;
    for (q.First(); !q.Eof(); q.Next()) {
      std::vector<std::string> row;
      for (int i = 0; i < q.FieldCount(); ++i) row.push_back(q.Fields(i).IsNull() ? "" : q.Fields(i).AsString());
      out.push_back(std::move(row));
    }
    return out;
  }
  std::string Value(const std::string& sql) {
    const auto rows = Rows(sql);
    return rows.empty() || rows[0].empty() ? "" : rows[0][0];
  }

  // Ends the session's link from the test's own, as a server restart or a
  // dropped network would: the session's next statement meets a lost link.
  void KillSessionLink() {
    dac::TUniConnection* link = pass_link ? pass_link() : session.KVXDatabase().DBConnection();
    if (!link || !link->Connected()) return;
    TestDatabases::EndLink(sql_, *link);
    ++kills;
  }

  std::string dir = MakeTempDir("queue-sweep");
  kvx::TKVXServerController controller;
  kvx::TKVXUserSession session;
  // The link a lost link ends when the pass works on one of its own (a host
  // with a session of its own); the session's when not set, none while it
  // answers nullptr.
  std::function<dac::TUniConnection*()> pass_link;
  long kills = 0;  // links ended by KillSessionLink

 private:
  const TestDatabases& db_;
  dac::TUniConnection sql_;
};

// A table the sweep compares, by its name in SQL ("{E}.`journals`") and the
// columns shown as "*".
struct SweptTable {
  std::string name;
  std::vector<std::string> masked;
};

// One queue of the sweep's table.
struct QueueSpec {
  std::string name;
  bool enabled = true;
  std::string waits_for;  // why a row not enabled waits, one line
  // Brings the databases (and files) back to the queue's fixture; runs
  // before every pass the sweep starts from.
  std::function<void(QueueContext&)> seed;
  // One pass of the queue on `session`; may raise (a lost link does).
  std::function<void(QueueContext&)> pass;
  // Another process that works the same rows between two passes, as the
  // cycle runs it (the sales process between emission passes); after every
  // pass, on the same session, never under a fault. None when not given.
  std::function<void(QueueContext&)> between;
  // The queued rows: their id, status and outcome text, one row each (a
  // row whose text names the injected failure ended by it: no retry).
  std::string rows;
  std::set<std::string> done = {"70"}, failed = {"9"};
  // The work the rows leave: the id of the row an item belongs to and the
  // item as text, one row each (masked in the SQL itself).
  std::string work;
  std::vector<SweptTable> tables;
  // Columns that hold a failure's text in the queue's own words, masked too
  // when the tables are compared after a failed statement.
  std::vector<std::string> failure_texts;
  // A failed row may keep part of the work a clean run gives it, where its
  // outcome names what failed and queuing it again does the rest.
  bool failure_keeps_part = false;
  // Work still waiting outside the tables (files in a drop folder): how
  // much; due like a row not final. None when not given.
  std::function<long(QueueContext&)> waiting;
  // Work the rows leave outside the tables (files written): the row and the
  // item, as `work` gives them. None when not given.
  std::function<std::vector<std::pair<std::string, std::string>>(QueueContext&)> files;
  int max_passes = 5;  // clean passes after a broken one, at most
  // Failed statements and commits swept too; a queue swept only under a
  // lost link (waiting for a mend of its failures) sets this false.
  bool fail_statements = true;
};

// Names the row in a test's output.
inline void PrintTo(const QueueSpec& q, std::ostream* os) { *os << q.name; }

namespace detail {

struct Snapshot {
  std::map<std::string, std::string> status;               // by row
  std::map<std::string, std::string> text;                 // by row, its outcome
  std::map<std::string, std::multiset<std::string>> work;  // by row
  std::map<std::string, std::vector<std::string>> tables;  // by table, sorted lines
  bool ended_by_the_fault = false;                         // a row's outcome names the injected failure
};

inline std::vector<std::string> TableLines(QueueContext& c, const SweptTable& t, const std::vector<std::string>& more) {
  dac::TUniQuery q;
  q.SetConnection(&c.Sql());
  q.SetSQL("SELECT * FROM " + c.Expand(t.name));
  q.Open();
  std::vector<bool> hide;
  for (int i = 0; i < q.FieldCount(); ++i)
    hide.push_back(std::find(t.masked.begin(), t.masked.end(), q.Fields(i).FieldName()) != t.masked.end() ||
                   std::find(more.begin(), more.end(), q.Fields(i).FieldName()) != more.end());
  std::vector<std::string> lines;
  for (q.First(); !q.Eof(); q.Next()) {
    std::string line;
    for (int i = 0; i < q.FieldCount(); ++i) {
      line += (i ? "|" : "") + q.Fields(i).FieldName() + "=";
      line += hide[i] ? "*" : q.Fields(i).IsNull() ? "<null>" : q.Fields(i).AsString();
    }
    lines.push_back(std::move(line));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// With `failed_statement` the failure texts are masked as well.
inline Snapshot Take(QueueContext& c, const QueueSpec& q, bool failed_statement) {
  Snapshot s;
  for (const auto& r : c.Rows(q.rows)) {
    s.status[r.at(0)] = r.at(1);
    s.text[r.at(0)] = r.size() > 2 ? r[2] : "";
    s.ended_by_the_fault = s.ended_by_the_fault || (r.size() > 2 && r[2].find("injected failure") != std::string::npos);
  }
  for (const auto& r : c.Rows(q.work)) s.work[r.at(0)].insert(r.at(1));
  if (q.files)
    for (const auto& [row, item] : q.files(c)) s.work[row].insert(item);
  for (const auto& t : q.tables)
    s.tables[t.name] = TableLines(c, t, failed_statement ? q.failure_texts : std::vector<std::string>{});
  return s;
}

inline bool IsFinal(const QueueSpec& q, const std::string& status) {
  return q.done.count(status) || q.failed.count(status);
}

inline bool Due(QueueContext& c, const QueueSpec& q) {
  if (q.waiting && q.waiting(c) > 0) return true;
  for (const auto& r : c.Rows(q.rows))
    if (!IsFinal(q, r.at(1))) return true;
  return false;
}

// Runs a pass; a failure it raises ends the pass, as it ends a worker's.
inline void Pass(QueueContext& c, const QueueSpec& q) {
  try {
    q.pass(c);
  } catch (const std::exception&) {
  }
}

// The process that works the rows between two passes, when there is one.
inline void Between(QueueContext& c, const QueueSpec& q) {
  if (q.between) q.between(c);
}

// The first lines of one side missing from the other.
inline std::string Difference(const std::vector<std::string>& clean, const std::vector<std::string>& now) {
  std::vector<std::string> gone, extra;
  std::set_difference(clean.begin(), clean.end(), now.begin(), now.end(), std::back_inserter(gone));
  std::set_difference(now.begin(), now.end(), clean.begin(), clean.end(), std::back_inserter(extra));
  std::ostringstream o;
  for (size_t i = 0; i < gone.size() && i < 3; ++i) o << "\n      missing: " << gone[i];
  for (size_t i = 0; i < extra.size() && i < 3; ++i) o << "\n      extra:   " << extra[i];
  return o.str();
}

// The rows whose outcome text shows a statement or a database's name.
inline std::vector<std::string> TextsWithStatements(const Snapshot& now, const std::vector<std::string>& databases) {
  std::vector<std::string> out;
  for (const auto& [row, text] : now.text) {
    bool shows = text.find(" SQL:") != std::string::npos;
    for (const std::string& name : databases) shows = shows || text.find(name) != std::string::npos;
    if (shows) out.push_back("row " + row + " shows a statement or a database's name: " + text.substr(0, 160));
  }
  return out;
}

// What is wrong with `now` against the clean run, one text each.
inline std::vector<std::string> Faults(const QueueSpec& q, const Snapshot& clean, const Snapshot& now, bool killed) {
  std::vector<std::string> out;
  bool as_clean = now.status.size() == clean.status.size();
  for (const auto& [row, status] : now.status) {
    const auto c = clean.status.find(row);
    const std::string clean_status = c == clean.status.end() ? "<none>" : c->second;
    as_clean = as_clean && status == clean_status;
    const auto w = now.work.find(row);
    const std::multiset<std::string> work = w == now.work.end() ? std::multiset<std::string>{} : w->second;
    const auto cw = clean.work.find(row);
    const std::multiset<std::string> clean_work = cw == clean.work.end() ? std::multiset<std::string>{} : cw->second;
    if (!IsFinal(q, status)) {
      out.push_back("row " + row + " left at " + status);
    } else if (status == clean_status) {
      if (work != clean_work)
        out.push_back("row " + row + " at " + status + " with " + std::to_string(work.size()) + " of its work where " +
                      std::to_string(clean_work.size()) + " in a clean run");
    } else if (q.failed.count(status)) {
      if (q.failure_keeps_part) {
        if (!std::includes(clean_work.begin(), clean_work.end(), work.begin(), work.end()))
          out.push_back("row " + row + " failed (" + status + ") with work a clean run does not give it");
      } else if (!work.empty())
        out.push_back("row " + row + " failed (" + status + ") but keeps " + std::to_string(work.size()) +
                      " item(s) of work: " + *work.begin());
    } else {
      out.push_back("row " + row + " at " + status + " where a clean run ends it at " + clean_status);
    }
    if (killed && status != clean_status && IsFinal(q, status))
      out.push_back("row " + row + " ends at " + status + " (" + now.text.at(row).substr(0, 120) +
                    ") where a clean run ends it at " + clean_status);
  }
  if (killed && now.status.size() != clean.status.size()) out.push_back("rows come or go where a clean run keeps them");
  if (as_clean && !now.ended_by_the_fault)
    for (const auto& [table, lines] : clean.tables)
      if (now.tables.at(table) != lines)
        out.push_back("table " + table + " differs:" + Difference(lines, now.tables.at(table)));
  return out;
}

}  // namespace detail

// The sweep of one queue, as described above. Fails the test with every
// broken pass: the fault (which statement or commit, failed or with its
// link ended) and what it left wrong.
inline void SweepQueue(const QueueSpec& q, const TestDatabases& db) {
  if (!q.enabled) GTEST_SKIP() << q.name << ": " << q.waits_for;
  QueueContext c(db);

  // Every pass starts on a link of its own, as a worker's first pass does:
  // the clean pass counts the link's opening statements as the broken ones
  // meet them.
  const auto fresh_link = [&c] {
    if (dac::TUniConnection* link = c.session.KVXDatabase().DBConnection()) link->Disconnect();
  };
  q.seed(c);
  fresh_link();
  platform::DisarmAllFaults();
  platform::ResetFaultCounters();
  q.pass(c);
  const long statements = platform::FaultCallCount(platform::FaultPoint::DbExecute);
  const long commits = platform::FaultCallCount(platform::FaultPoint::DbCommit);
  detail::Between(c, q);
  for (int i = 0; i < q.max_passes && detail::Due(c, q); ++i) {
    q.pass(c);
    detail::Between(c, q);
  }
  const detail::Snapshot clean = detail::Take(c, q, false);
  const detail::Snapshot clean_masked = detail::Take(c, q, true);
  ASSERT_FALSE(clean.status.empty()) << q.name << ": the fixture queues no row";
  for (const auto& [row, status] : clean.status) ASSERT_TRUE(detail::IsFinal(q, status)) << row << " at " << status;
  bool worked = false;
  for (const auto& [row, status] : clean.status) worked = worked || (q.done.count(status) && clean.work.count(row));
  std::string outcomes;
  for (const auto& [row, status] : clean.status) outcomes += "\n  " + row + " " + status + " " + clean.text.at(row);
  ASSERT_TRUE(worked) << q.name << ": no row of the clean run ends done with its work:" << outcomes;
  ASSERT_GT(statements, 0);

  enum class How { FailStatement, FailCommit, KillBefore };
  struct Fault {
    How how;
    long k;
  };
  std::vector<Fault> faults;
  if (q.fail_statements) {
    for (long k = 1; k <= statements; ++k) faults.push_back({How::FailStatement, k});
    for (long k = 1; k <= commits; ++k) faults.push_back({How::FailCommit, k});
  }
  for (long k = 1; k <= statements; ++k) faults.push_back({How::KillBefore, k});

  const auto start = std::chrono::steady_clock::now();
  std::vector<std::string> broken;
  for (const Fault& f : faults) {
    q.seed(c);
    fresh_link();
    switch (f.how) {
      case How::FailStatement: platform::ArmFault(platform::FaultPoint::DbExecute, static_cast<int>(f.k)); break;
      case How::FailCommit: platform::ArmFault(platform::FaultPoint::DbCommit, static_cast<int>(f.k)); break;
      case How::KillBefore:
        platform::ArmFaultHook(platform::FaultPoint::DbExecute, static_cast<int>(f.k), [&c] { c.KillSessionLink(); });
        break;
    }
    detail::Pass(c, q);
    platform::DisarmAllFaults();
    detail::Between(c, q);
    for (int i = 0; i < q.max_passes && detail::Due(c, q); ++i) {
      detail::Pass(c, q);
      detail::Between(c, q);
    }
    const std::string what = f.how == How::FailStatement ? "statement " + std::to_string(f.k) + " failed"
                             : f.how == How::FailCommit  ? "commit " + std::to_string(f.k) + " failed"
                                                         : "link ended before statement " + std::to_string(f.k);
    const bool killed = f.how == How::KillBefore;
    const detail::Snapshot now = detail::Take(c, q, !killed);
    for (const std::string& fault : detail::Faults(q, killed ? clean : clean_masked, now, killed))
      broken.push_back(what + ": " + fault);
    for (const std::string& fault : detail::TextsWithStatements(now, {db.Entity(), db.Global()}))
      broken.push_back(what + ": " + fault);
    if (q.waiting && q.waiting(c) > 0) broken.push_back(what + ": " + std::to_string(q.waiting(c)) + " left waiting");
  }
  std::cout << "[ sweep    ] " << q.name << ": " << statements << " statements, " << commits << " commits, "
            << faults.size() << " broken passes (" << c.kills << " links ended), "
            << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() << " s" << std::endl;
  std::ostringstream report;
  for (size_t i = 0; i < broken.size() && i < 40; ++i) report << "\n  " << broken[i];
  EXPECT_TRUE(broken.empty()) << q.name << ": " << statements << " statements, " << commits << " commits, "
                              << broken.size() << " faults" << report.str();
}

}  // namespace zzz::test::sweep

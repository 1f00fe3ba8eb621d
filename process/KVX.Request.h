// A row of the `process` queue as a process works it: found among the
// queued rows of its queue, read with its parameters, and finished once.
//
//   RunRequests(session, db, TRequestSelection{std::string(queue::kTrsyBalv01)},
//               TRequestFrame{"trsy_balance"},
//               [&](const TRequest& request) { return Work(request); });
//
// (process/KVX.RequestFrame.h: each selected row, oldest first, in its unit
// of work, under its lock while it still meets the selection, the work
// guarded, Finish, the commit.)
//
// The parameters are the front end's texts (`Parameters_0` ... `_9`,
// `Long_Parameters_0`); each reader answers nullopt for a text that does not
// read as asked, so the process answers its own message for it.
//
// Finish writes the outcome (process/KVX.ProcessContract.h): `Status` by the
// answer (done when it begins with "OK", else failed), `Last_Status_Info`
// the answer cut to its column, `Delivery_DateTime` the session's now. It
// runs on the caller's link, inside the caller's unit of work, so the row's
// outcome lands with the row's work or not at all.
//
// Thread safety: a request belongs to the thread of its session.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "core/KVX.Currency.h"
#include "core/KVX.DateTime.h"
#include "process/KVX.Status.Process.h"

namespace kvx::process {

class TStatements;

// The written forms of a day a parameter may take: core's date patterns
// ("yyyy-mm-dd", ...) tried in order, and whether the text may stand in
// single or double quotes. Blanks and control characters around are always
// forgiven.
struct TDayForms {
  std::vector<std::string_view> patterns;
  bool quoted = false;
};

// What Finish writes. A process whose outcome never carried the delivery
// time, or carried it for a done request only, keeps it so (its readers
// count on Null there).
enum class TFinishFields {
  All,                  // Status, Last_Status_Info, Delivery_DateTime
  WithoutDeliveryTime,  // Status, Last_Status_Info
  DeliveryTimeWhenDone  // Status, Last_Status_Info, and Delivery_DateTime when the answer is done
};

// The rows a queue works: of `queue` (a queue:: constant; "" for any type,
// a row its caller names), at one of `statuses` (none: any status), meeting
// `condition` (one more condition the program wrote, values through
// SQLLiteral; "" for none), the oldest `limit` of them (0: all).
struct TRequestSelection {
  std::string queue;
  std::vector<TProcessStatus> statuses = {TProcessStatus::Queued};
  std::string condition = {};
  size_t limit = 0;
};

class TRequest {
 public:
  // `Last_Status_Info` is a TEXT column: 65,535 bytes.
  static constexpr size_t kInfoBytes = 65535;

  // The ids of the queued rows of `queue` (a queue:: constant), oldest
  // request first (`Request_DateTime`, then `Id`). `condition` is one more
  // condition the program wrote (values through SQLLiteral), "" for none.
  static std::vector<std::string> QueuedIds(const TStatements& db, std::string_view queue,
                                            std::string_view condition = {});

  // The ids of the rows `selection` names, oldest request first
  // (`Request_DateTime`, then `Id`).
  static std::vector<std::string> Selected(const TStatements& db, const TRequestSelection& selection);
  // Row `id` read under its lock while it still meets `selection` (the
  // database compares it again, as LockQueued); nullopt when it is gone or
  // no longer does. The limit plays no part here.
  static std::optional<TRequest> LockSelected(const TStatements& db, std::string_view id,
                                              const TRequestSelection& selection);

  // Row `id`, which QueuedIds selected with `queue` and `condition`, read
  // under its lock (call inside the unit of work); nullopt when it is gone
  // or no longer meets them. The database compares them
  // again as the selection did (its collation: "createpis" and "CreatePIs "
  // are "CreatePIs"), so a row it answers is one of the queue's, to be
  // finished with an answer, and the program compares no code again.
  static std::optional<TRequest> LockQueued(const TStatements& db, std::string_view id, std::string_view queue,
                                            std::string_view condition = {});
  // Row `id` as it stands, without a lock and whatever its status; nullopt
  // when it is gone.
  static std::optional<TRequest> Read(const TStatements& db, std::string_view id);
  // Read for an operation that answers rather than raises: nullopt with
  // `answer` set to what the operation answers instead: the failed read's
  // own answer as it is, or `missing` when the row is gone. A lost link is
  // no answer: it is raised (dac::EDBConnectionError), the pass ends.
  static std::optional<TRequest> ReadOrAnswer(const TStatements& db, std::string_view id, std::string_view missing,
                                              std::string& answer);

  const std::string& Id() const { return id_; }
  const std::string& Type() const { return type_; }
  const std::string& Company() const { return company_; }
  int64_t Status() const { return status_; }
  // Request_DateTime as stored, 0 for Null.
  TDateTime RequestDateTime() const { return requested_; }

  // Parameters_n (0-9) as stored, "" for Null.
  const std::string& Text(int n) const;
  // Long_Parameters_0 as stored, "" for Null.
  const std::string& LongText() const { return long_text_; }
  // A whole number, blanks around forgiven.
  std::optional<int64_t> Whole(int n) const;
  // The same, for a number that fits an int (nullopt for one beyond it).
  std::optional<int> WholeInt(int n) const;
  // A year (1-9999) and a month (1-12), as whole numbers.
  std::optional<int> Year(int n) const;
  std::optional<int> Month(int n) const;
  // A day in one of `forms`; nullopt when it reads in none or does not exist.
  std::optional<TDateTime> Day(int n, const TDayForms& forms) const;
  // An amount, as the money type reads it ("." decimals); "" is no amount.
  std::optional<Currency> Amount(int n) const;

  // Writes the outcome for `answer` (see above); raises when the statement
  // fails, so the caller's unit of work rolls back with it.
  void Finish(const TStatements& db, const std::string& answer, TFinishFields fields = TFinishFields::All) const;
  // The same for a process that stores more of its outcome: `info` stands
  // in Last_Status_Info for the answer (a longer telling of it; Status still
  // follows `answer`), and `more` are the row's own outcome columns (a
  // report's file, a process time), written in the same statement.
  void Finish(const TStatements& db, const std::string& answer, const std::string& info, const TSQLColumns& more,
              TFinishFields fields = TFinishFields::All) const;

  // The writes of a request that goes on, none of which ends it (its
  // Status stays, but for Step):
  // Progress: Last_Status_Info alone (`info` cut to the column; "" writes
  // Null), what a long request tells while it works or waits for its next
  // cycle; `clear_delivery`: and Delivery_DateTime cleared to Null, so the
  // next cycle knows the telling for its own and not a past delivery's.
  void Progress(const TStatements& db, const std::string& info, bool clear_delivery = false) const;
  // Touch: a standing request's pass, Delivery_DateTime the session's now,
  // and Last_Status_Info when `info` is given.
  void Touch(const TStatements& db, const std::optional<std::string>& info = std::nullopt) const;
  // Step: the row moved to a step status of its queue (`clear_info`: and
  // the telling of the step before it cleared to Null).
  void Step(const TStatements& db, TProcessStatus step, bool clear_info = false) const;

 private:
  TRequest() = default;
  // `condition`: more of the row's WHERE clause, "" for none.
  static std::optional<TRequest> ReadRow(const TStatements& db, std::string_view id, bool lock,
                                         std::string_view condition = {});

  std::string id_, type_, company_;
  int64_t status_ = 0;
  TDateTime requested_ = 0;
  std::array<std::string, 10> parameters_;
  std::string long_text_;
};

// A day read from a request's text in one of `forms` (the reader of
// TRequest::Day, for callers that hold the text alone).
std::optional<TDateTime> ReadRequestDay(std::string_view text, const TDayForms& forms);

}  // namespace kvx::process

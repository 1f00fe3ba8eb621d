// One run of the Halvorin add-on: the state the driver's steps share and
// the frames they work their rows and lines in. Private to the add-on's
// units (addon_halvorin_processFiles*.cpp).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "addons/halvorin/addon_halvorin_processFiles.h"
#include "base/KVX.Database0.h"
#include "process/KVX.Request.h"
#include "process/KVX.Statements.h"

namespace kvx::addons {

// The settings' section and the fixed texts of the run.
inline constexpr std::string_view kHalvorinSection = "HALVORIN";
inline constexpr char kHalvorinReference[] = "Taddon_halvorin_processFiles Execute_Bulk";
inline constexpr char kBatchesFailed[] = "Error: al abrir la tabla gl_batches.";

// A file the loads take once per company and kind (`xx_loaded_files`): its
// content's SHA-256 in hex, whether that content was loaded before, and the
// record of its load by request `vid` (.Loads.cpp).
std::string HalvorinFileDigest(const std::string& path);
bool HalvorinLoadedBefore(const process::TStatements& db, const std::string& kind, const std::string& company,
                          const std::string& digest);
void HalvorinRecordLoad(TKVXUserSession& s, const process::TStatements& db, const std::string& kind,
                        const std::string& company, const std::string& name, const std::string& digest,
                        const std::string& vid);
// The answer for a file loaded before (the front end's text, as written).
std::string HalvorinLoadedBeforeAnswer(const std::string& name);
// The field of a sheet loaded by the road whose name, trimmed and
// lower-cased, is `name`; -1 when none.
int HalvorinFieldOf(dac::TVirtualTable& rows, std::string_view name);

class Taddon_halvorin_processFiles::TRun {
 public:
  explicit TRun(Taddon_halvorin_processFiles& addon);
  ~TRun();

  std::string Go();

  // ---- shared by the steps ----
  TKVXUserSession& Session() { return s_; }
  const process::TStatements& Db() const { return db_; }
  void Log(const std::string& text) const;
  void LogError(const std::string& text) const;
  // A switch of the section, lower-cased, its default when missing.
  std::string Switch(std::string_view key, std::string_view fallback) const;
  bool On(std::string_view key, std::string_view fallback) const { return Switch(key, fallback) == "on"; }
  // The step of table row `row` (1-24).
  static const THalvorinStep& Step(int row);
  // The installed handler, or null (logged once per run and step).
  const THalvorinHandler* HandlerFor(const THalvorinStep& step, THalvorinHandlerId id);
  // The queued rows of a step's `Process_Type`, oldest first.
  std::vector<std::string> Queued(const THalvorinStep& step, std::string_view condition = {}) const;

  // Works queued row `id` in a unit of work of its own: `work` gets the row
  // read under its lock (a row gone or no longer queued is skipped) and
  // writes what it must; an exception rolls it all back and ends the row
  // at 9 with "Error: ", the class and the message (a lost link raises on).
  void WorkRow(const std::string& id, const std::function<void(const process::TRequest&)>& work);
  // A handler's call on one item in a unit of work of its own (a savepoint
  // inside the row's): answers the handler's answer, or, when it raised,
  // the failure text with its work rolled back. `raised` tells which.
  std::string Call(const THalvorinHandler& handler, const THalvorinItem& item, bool* raised = nullptr);

  // The company's `electronic_invoice` rows, opened once per run and company.
  void OpenInvoices(const std::string& company, std::string_view logWhenOpened = {});

  // ---- the steps (addon_halvorin_processFiles.cpp) ----
  void ClientInvoices(int row);
  void References(int row);
  // A step whose handler answers its rows, its company given or not.
  void HandlerStep(int row);

  // ---- the older steps (.OldSteps.cpp) ----
  // False when the run ends at the batches (the driver's error answer).
  bool OlderSteps();
  bool JournalsByNumber();
  bool JournalMasters();
  // The company's batches did not read: `request` (the step's first) waits
  // with kBatchesFailed as its reason. Answers false (the run ends).
  bool BatchesUnread(const process::TRequest& request);
  void JournalDetails();
  void DriverAnsweredStep(int row);

  // ---- the linking run (.Linking.cpp) ----
  void LinkingRun();

 private:
  // The statement of a configured sub-step, "" when it cannot run (logged).
  std::string Configured(const std::string& description, const std::string& reference);
  // Hands each line of `sql` to the handler; `configured` statements run
  // on the report account, read-only. `queried` ("" none) is logged once
  // the list is opened (or cannot be), before any line is handed over.
  void Lines(const std::string& sql, bool configured, const std::string& reference, THalvorinHandlerId handler,
             bool withCompany, const std::string& clearing, const std::string& queried,
             const std::function<std::string(const std::string& id, int n, int count)>& logLine);
  bool ReportAccount();

  Taddon_halvorin_processFiles& addon_;
  TKVXUserSession& s_;
  process::TStatements db_;
  std::string entity_;
  std::set<int> missingLogged_;
  std::optional<std::string> reportAnswer_;
  std::unique_ptr<TKVXDatabase0> report_;
};

}  // namespace kvx::addons

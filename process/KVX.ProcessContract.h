// The contract every batch process follows, and the queue row they share.
//
// A process is a class created for one run and freed after it:
//   1. created with its default constructor (the worker never gives an owner);
//   2. given the caller's session through SetKVXUserSession(TKVXUserSession*),
//      which only stores the pointer: the process never owns or frees it;
//   3. given any settings the caller needs (public members);
//   4. asked to work its queue: one or two operations without arguments
//      (Execute_Bulk as a rule) answering a text;
//   5. freed, also when an operation raised.
// The process uses only that session: its connection for every statement,
// its parameter stores for settings, its controller for folders and ids, and
// its Now (the host's clock, base/KVX.Clock.h) for every date-time it writes.
// Process classes share no base class; RunQueue below is the one place that
// drives the steps, for the entity worker's table (KVX.ProcessRegistry.h).
//
// Answers are texts: "OK", or a text beginning with "OK", is success
// (kvx::IsOk, base/KVX.Answer.h); any other text is an error, as a rule
// beginning with "Error". A queue operation
// answers "OK" or the error answers of its rows joined with "|". Callers of
// the queue operations discard the answers: a process reports through the
// rows it writes.
//
// The entity table `process` is the common queue of one entity database:
// `Process_Type` names the process (codes below), `Status` is queued (10,
// process/KVX.Status.Process.h); a worked row gets done (70) when its answer
// begins with "OK" and failed (9) otherwise,
// the answer in `Last_Status_Info` and the time in `Delivery_DateTime`. A row
// is not marked before it is worked: it stays queued until its outcome is
// written.
//
// Thread safety: the functions and constants here may be used from any
// thread; a process object and a run context belong to the worker thread
// that runs them (not safe from several threads).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "process/KVX.Status.Process.h"

namespace kvx {
class TKVXUserSession;
}

namespace kvx::process {

// The status a worked row takes for its answer: Done when it begins with
// "OK" (kvx::IsOk), else Failed.
TProcessStatus StatusForAnswer(std::string_view answer);

// `process.Process_Type` codes and the processes that work them. Written by
// the front end: fixed texts.
namespace queue {
inline constexpr std::string_view kCfdiCreate = "CFDICreate";      // TprocessCFDIs_Inis
inline constexpr std::string_view kPayVoucher = "PayVoucher";      // TProcessPayroll
inline constexpr std::string_view kUnMarkTrsy = "UnMarkTrsy";      // TProcessTreasury
inline constexpr std::string_view kTrPayReq = "TrPayReq";          // TProcessTreasury, Status 21 or 25
inline constexpr std::string_view kCfdiIns = "CFDI_Ins";           // TProcessCFDIs
inline constexpr std::string_view kUtils = "Utils";                // TProcessUtilities, Status 10-13
inline constexpr std::string_view kGLExport1 = "GLExport1";        // TprocessExportGLTransactions
inline constexpr std::string_view kGLExchRate = "GLExchRate";      // TprocessMultiCurrencies
inline constexpr std::string_view kGLDaybook = "GL_Daybook";       // TprocessGLReports
inline constexpr std::string_view kGLLedger = "GL_Ledger";         // TprocessGLReports
inline constexpr std::string_view kCfdiDown = "CFDI_Down";         // TprocessCFDiDownLoad
inline constexpr std::string_view kCfdiADown = "CFDI_ADown";       // TprocessCFDiDownLoad
inline constexpr std::string_view kLayoutGLJ = "Layout_GLJ";       // TprocessImportLayout
inline constexpr std::string_view kLayoutTrs = "Layout_Trs";       // TprocessImportLayout
inline constexpr std::string_view kGLImpDet = "GL_ImpDet";         // TprocessImportLayout
inline constexpr std::string_view kSATCatCts1 = "SATCatCts1";      // TprocessSATeConta1_3
inline constexpr std::string_view kSATBalanz1 = "SATBalanz1";      // TprocessSATeConta1_3
inline constexpr std::string_view kSATPoliza1 = "SATPoliza1";      // TprocessSATeConta1_3
inline constexpr std::string_view kSATUpTB = "SATUpTB";            // TprocessSATeConta1_3
inline constexpr std::string_view kSATAuxFol1 = "SATAuxFol1";      // TprocessSATeConta1_3
inline constexpr std::string_view kCfdiZ2PS = "CFDIZ2PS";          // TprocessCFDIs_to_SI_PI
inline constexpr std::string_view kImpPayment = "ImpPayment";      // TprocessSatPayments
inline constexpr std::string_view kTrsyBalv01 = "TrsyBalv01";      // TprocessTreasuryStatementsBalance
inline constexpr std::string_view kPSCreate = "PSCreate";          // TprocessPurchasesSalesIniCreate
inline constexpr std::string_view kAddons = "Addons";  // TprocessExternalAuxiliaries, add-ons by Parameters_0
inline constexpr std::string_view kReport = "Report";  // the report host, by row id only
}  // namespace queue

// What a process run gets from the worker that runs it.
class TProcessRunContext {
 public:
  virtual ~TProcessRunContext() = default;
  // The worker's session, logged into the entity with no company chosen.
  virtual TKVXUserSession& Session() = 0;
  // Writes a progress text into the entity's row (operators follow it).
  virtual void Progress(const std::string& text) = 0;
  // The interval gate kept in the entity's remembered timers: true (and the
  // timer restarted) when more than `seconds` whole seconds have passed since
  // the timer `name` last fired.
  virtual bool ProcessTimerElapsed(const std::string& name, int seconds) = 0;
};

// Steps 1, 2, 4 and 5 of the contract for process class P and its queue
// operations Ops, called in order; the answers are discarded. An exception
// from an operation skips the operations after it, frees the process and
// reaches the caller.
template <class P, auto... Ops>
void RunQueue(TProcessRunContext& context) {
  auto process = std::make_unique<P>();
  process->SetKVXUserSession(&context.Session());
  ((void)(process.get()->*Ops)(), ...);
}

}  // namespace kvx::process

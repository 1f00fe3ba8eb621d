// The older steps of a Halvorin run: the client's loads, the journal
// exports with their caps, the linking run, the text cancellations and the
// description fixes.
#include <optional>
#include <string>
#include <vector>

#include "addons/common/KVX.WaitingReason.h"
#include "addons/halvorin/addon_halvorin_processFiles.Run.h"
#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.ProcessContract.h"
#include "process/KVX.ProcessErrors.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.UnitOfWork.h"

namespace kvx::addons {

namespace {

// A walk of journal exports stops once its handlers wrote more lines than
// this since the step began; the journal that crosses it is finished.
constexpr int32_t kJournalsLineCap = 10000;
constexpr int32_t kMastersLineCap = 7000;

// The joined answer of an export walk: every failed answer after a "|".
void Join(std::string& joined, const std::string& answer) {
  if (!IsOk(answer)) joined += "|" + answer;
}

// The period of a journal export request: its year (Parameters_1) and month
// (Parameters_2) as whole numbers in range; the texts themselves are what the
// staged lines and masters keep. An answer when they do not read.
std::optional<std::string> PeriodRefused(const process::TRequest& request) {
  if (!request.Year(1))
    return "Error: el año '" + request.Text(1) + "' no es un número entero entre 1 y 9999";
  if (!request.Month(2)) return "Error: el mes '" + request.Text(2) + "' no es un número entero entre 1 y 12";
  return std::nullopt;
}

// A walk's outcome on its row: the status by the joined answer; the
// information the last answer, or the failures when there were any.
void FinishWalk(const process::TStatements& db, const process::TRequest& request, const std::string& joined,
                const std::string& last) {
  const std::string outcome = joined.empty() ? "OK" : joined;
  request.Finish(db, outcome, joined.empty() ? last : joined, {});
}

}  // namespace

bool Taddon_halvorin_processFiles::TRun::BatchesUnread(const process::TRequest& request) {
  // The request waits for a run that reads them, saying so; a failure to
  // write that is logged, the run ends all the same.
  const std::string failure = process::GuardRow([&] {
    process::TUnitOfWork unit(s_, "halvorin_wait");
    request.Progress(db_, common::WaitingReason(kBatchesFailed));
    unit.Commit();
    return std::string();
  });
  if (!failure.empty()) LogError(request.Id() + " " + failure);
  return false;
}

bool Taddon_halvorin_processFiles::TRun::OlderSteps() {
  HandlerStep(8);   // QMR_CanVen
  HandlerStep(9);   // QMR_BegBal
  HandlerStep(10);  // QMR_EndBal
  HandlerStep(11);  // QMR_MovBal
  Log("Ln 263 Pasó Balanzas");
  HandlerStep(12);  // QMR_Vir
  HandlerStep(13);  // QMR_Bank
  Log("Ln 329 Update_Vendors_Bank");
  HandlerStep(14);  // QMR_Aux1
  HandlerStep(15);  // QMR_Vendor
  HandlerStep(16);  // QMR_CanQMR
  HandlerStep(17);  // QMRCollect
  if (!JournalsByNumber()) return false;
  if (!JournalMasters()) return false;
  JournalDetails();
  HandlerStep(21);  // QMR_GLZlk4
  const THalvorinStep& linking = Step(22);
  if (addon_.vProcess_info || On(linking.switchKey, linking.switchDefault)) LinkingRun();
  Log("Ln 1014 Solicita Query CFDI_Cancel_TXT");
  DriverAnsweredStep(23);
  Log("Ln 1038 Terminó proceso CFDI_Cancel_TXT");
  Log("Ln 1044 Solicita Query Fix_Journals_Descriptions");
  DriverAnsweredStep(24);
  Log("Ln 1075 Terminó proceso Fix_Journals_Descriptions");
  Log("Ln 1076 Final Addon Halvorin");
  return true;
}

// "QMR_GLZlk": the first request's period, journal number by journal
// number, up to the cap; the other requests wait for later runs.
bool Taddon_halvorin_processFiles::TRun::JournalsByNumber() {
  const THalvorinStep& step = Step(18);
  const std::vector<std::string> ids = Queued(step);
  if (ids.empty()) return true;
  const THalvorinHandler* handler = HandlerFor(step, step.handler);
  if (!handler) return true;
  std::optional<process::TRequest> first = process::TRequest::Read(db_, ids.front());
  if (!first) return true;
  if (!addon_.CompanyBatches(first->Company())) return BatchesUnread(*first);

  WorkRow(ids.front(), [&](const process::TRequest& request) {
    if (std::optional<std::string> refused = PeriodRefused(request)) {
      request.Finish(db_, *refused);
      return;
    }
    // The request's own company's staged journals, in number order.
    const std::vector<std::string> numbers = process::TStatements(s_, step.reference, process::TAnswerForm::Plain)
        .SelectIds("SELECT DISTINCT [NumUnidenPol] FROM *database*.[gl_journals_import_detail] WHERE [Anio]=" +
                   SQLLiteral(request.Text(1)) + " AND [Mes]=" + SQLLiteral(request.Text(2)) +
                   " AND [Status]<10 AND [Company]=" + SQLLiteral(request.Company()) + " ORDER BY [NumUnidenPol]");
    std::string joined, last = "OK";
    addon_.vCountJournalDetail = 0;
    for (const std::string& number : numbers) {
      last = Call(*handler, {number, request.Company(), "", request.Text(1), request.Text(2)});
      Join(joined, last);
      if (addon_.vCountJournalDetail > kJournalsLineCap) return;  // the rest in the next run
    }
    FinishWalk(db_, request, joined, last);
  });
  return true;
}

// "QMR_GLZlk2": masters written request by request up to the first that
// made or joined one, which queues its lines' export ("QMR_GLZlk4") with its
// own outcome: a journal refused on the way (a posted master) fails its
// request, naming it, without stranding the masters the request made.
bool Taddon_halvorin_processFiles::TRun::JournalMasters() {
  const THalvorinStep& step = Step(19);
  const std::vector<std::string> ids = Queued(step);
  if (ids.empty()) return true;
  const THalvorinHandler* handler = HandlerFor(step, step.handler);
  if (!handler) return true;
  std::optional<process::TRequest> first = process::TRequest::Read(db_, ids.front());
  if (!first) return true;
  if (!addon_.CompanyBatches(first->Company(), true)) return BatchesUnread(*first);

  for (const std::string& id : ids) {
    bool done = false;
    WorkRow(id, [&](const process::TRequest& request) {
      if (request.Company() != first->Company() && !addon_.CompanyBatches(request.Company(), true))
        throw process::ELookupFailed(kBatchesFailed);
      addon_.vCountJournalMasters = 0;
      const std::string answer = (*handler)({id, request.Company(), ""});
      request.Finish(db_, answer);
      if (!IsOk(answer) && addon_.vCountJournalMasters == 0) return;
      process::TStatements(s_, step.reference, process::TAnswerForm::Plain)
          .Execute(SQLInsertStatement("process", {{"Id", SQLLiteral(s_.NewId10())},
                                                  {"Process_Type", SQLLiteral(Step(21).processType)},
                                                  {"Company", SQLLiteral(request.Company())},
                                                  {"Parameters_0", SQLLiteral("Halvorin")},
                                                  {"Parameters_1", SQLLiteral(request.Text(1))},
                                                  {"Parameters_2", SQLLiteral(request.Text(2))},
                                                  {"Request_DateTime", SQLDateTimeLiteral(s_.Now())},
                                                  {"Status", SQLLiteral(process::TProcessStatus::Queued)}}));
      done = true;
    });
    if (done) break;
  }
  return true;
}

// "QMR_GLZlk3": the lines of the first request's period's masters, master by
// master, up to the cap.
void Taddon_halvorin_processFiles::TRun::JournalDetails() {
  const THalvorinStep& step = Step(20);
  const std::vector<std::string> ids = Queued(step);
  if (ids.empty()) return;
  const THalvorinHandler* handler = HandlerFor(step, step.handler);
  if (!handler) return;
  WorkRow(ids.front(), [&](const process::TRequest& request) {
    if (std::optional<std::string> refused = PeriodRefused(request)) {
      request.Finish(db_, *refused);
      return;
    }
    const std::vector<std::string> masters = process::TStatements(s_, step.reference, process::TAnswerForm::Plain)
        .SelectIds("SELECT [Id] FROM *database*.[gl_journals_master] WHERE [Year]=" + SQLLiteral(request.Text(1)) +
                   " AND [Month]=" + SQLLiteral(request.Text(2)) + " AND [Status]=5 AND [Company]=" +
                   SQLLiteral(request.Company()) + " ORDER BY [Number], [Id]");
    std::string joined, last = "OK";
    addon_.vCountJournalDetail = 0;
    for (const std::string& master : masters) {
      last = Call(*handler, {master, "", ""});
      Join(joined, last);
      if (addon_.vCountJournalDetail > kMastersLineCap) return;
    }
    FinishWalk(db_, request, joined, last);
  });
}

// "QMR_CanTXT" and "QMR_FixDes": the driver answers what the handler
// leaves to it.
void Taddon_halvorin_processFiles::TRun::DriverAnsweredStep(int row) {
  const THalvorinStep& step = Step(row);
  const bool fix = step.answer == THalvorinAnswer::DriverOkOrError;
  const std::vector<std::string> ids = Queued(step);
  Log(fix ? "Ln 1046 Terminó Query Fix_Journals_Descriptions" : "Ln 1017 Terminó Query CFDI_Cancel_TXT");
  if (ids.empty()) return;
  const THalvorinHandler* handler = HandlerFor(step, step.handler);
  if (!handler) return;
  for (const std::string& id : ids) {
    WorkRow(id, [&](const process::TRequest& request) {
      const std::string answer = (*handler)({id, step.withCompany ? request.Company() : "", ""});
      if (IsOk(answer)) {
        // A text cancellation keeps the delivery time its handler wrote and
        // its answer, which counts the CFDI it marked.
        request.Finish(db_, fix ? "OK" : answer,
                       fix ? process::TFinishFields::All : process::TFinishFields::WithoutDeliveryTime);
      } else if (fix && kvx::IsError(answer)) {
        request.Finish(db_, answer, process::TFinishFields::DeliveryTimeWhenDone);
      }
      // Any other answer ("In Process") leaves the row for the next run.
    });
  }
}

}  // namespace kvx::addons

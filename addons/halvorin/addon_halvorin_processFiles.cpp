// Map: the step table; the object and its company lists; the run's frame
// (log, switches, row and item frames); the steps A00-01 to A01-02 and the
// handler-answered steps. The older steps are in .OldSteps.cpp, the linking
// run in .Linking.cpp, the folder intake in .Intake.cpp, its name rules in
// .Rules.cpp.
#include "addons/halvorin/addon_halvorin_processFiles.h"

#include <optional>
#include <utility>

#include "addons/common/KVX.WaitingReason.h"
#include "addons/halvorin/addon_halvorin_processFiles.Run.h"
#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.EventLog.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.ProcessContract.h"
#include "process/KVX.RequestFrame.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.Statements.h"
#include "process/KVX.UnitOfWork.h"

namespace kvx::addons {

namespace {

using H = THalvorinHandlerId;
using A = THalvorinAnswer;

// The steps in run order. Codes, references and switch keys are the
// deployment's fixed texts.
constexpr THalvorinStep kSteps[] = {
    {"Upload_FTP", "", "Taddon_halvorin_processFiles upload_ftp", "", "", H::kCount, A::None, false, false},
    {"A00-01", "QMRCfdiFillUF", "Taddon_halvorin_processFiles Bulk Update Remision",
     "ExecuteProcessCFDI_Xml_FillUserFields", "on", H::CFDI_Xml_FillUserFields, A::DriverDone, false, false},
    {"A00-02", "QMR_Ref", "Taddon_halvorin_processFiles QMR_Ref", "ExecuteProcessXls_LoadAndFill_xx_RefCfdi", "on",
     H::Xls_LoadAndFill_xx_RefCfdi, A::Handler, true, false},
    {"A00-03", "QMR_RefEg", "Taddon_halvorin_processFiles QMR_RefEg", "ExecuteProcessXls_LoadAndFill_xx_RefCfdiEg",
     "on", H::Xls_LoadAndFill_xx_RefCfdiEg, A::Handler, true, false},
    {"A01-01", "QMRLinkCfdi", "Taddon_halvorin_processFiles A01-01",
     "ExecuteProcessCFDI_Emitidos_LinkToGlJournalsImport", "on", H::CFDI_Emitidos_LinkToGlJournalsImport,
     A::DriverDone, false, true},
    {"A01-02", "QMRLinkCfdi", "Taddon_halvorin_processFiles A01-02",
     "ExecuteProcessCFDI_Recibidos_LinkToGlJournalsImport", "on", H::CFDI_Recibidos_LinkToGlJournalsImport,
     A::DriverDone, false, true},
    {"OldProcess", "", "", "ExecuteProcessOldProcess", "off", H::kCount, A::None, false, false},
    {"QMR_CanVen", "QMR_CanVen", "Taddon_halvorin_processFiles QMR_CanVEN", "", "", H::CFDI_Cancel_Vendor, A::Handler,
     true, false},
    {"QMR_BegBal", "QMR_BegBal", "Taddon_halvorin_processFiles QMR_BegBal", "", "", H::Process_BegBalance,
     A::Handler, false, true},
    {"QMR_EndBal", "QMR_EndBal", "Taddon_halvorin_processFiles QMR_EndBal", "", "", H::Process_EndBalance,
     A::Handler, false, true},
    {"QMR_MovBal", "QMR_MovBal", "Taddon_halvorin_processFiles QMR_MovBal", "", "", H::Process_MovBalance,
     A::Handler, false, true},
    {"QMR_Vir", "QMR_Vir", "Taddon_halvorin_processFiles QMR_MovBal", "", "", H::Process_VirtualBalance, A::Handler,
     false, true},
    {"QMR_Bank", "QMR_Bank", "Taddon_halvorin_processFiles QMR_Bank", "", "", H::Update_Vendors_Bank, A::Handler,
     true, true},
    {"QMR_Aux1", "QMR_Aux1", "Taddon_halvorin_processFiles QMR_Aux1", "", "", H::Xls_LoadAndFill_GlJournalsImport,
     A::Handler, true, false},
    {"QMR_Vendor", "QMR_Vendor", "Taddon_halvorin_processFiles QMR_Vendor", "", "", H::Update_Vendors, A::Handler,
     true, true},
    {"QMR_CanQMR", "QMR_CanQMR", "Taddon_halvorin_processFiles QMR_CanQMR", "", "", H::CFDI_Cancel_QMR, A::Handler,
     true, false},
    {"QMRCollect", "QMRCollect", "Taddon_halvorin_processFiles QMR_CanVEN", "", "", H::CFDI_Update_Collect,
     A::Handler, true, false},
    {"QMR_GLZlk", "QMR_GLZlk", "Taddon_halvorin_processFiles Export Journals", "", "", H::Export_Journals,
     A::DriverJoined, false, true},
    {"QMR_GLZlk2", "QMR_GLZlk2", "Taddon_halvorin_processFiles Export Journals", "", "", H::Export_Journal_Master,
     A::DriverJoined, false, true},
    {"QMR_GLZlk3", "QMR_GLZlk3", "Taddon_halvorin_processFiles Export Journals", "", "", H::Export_Journal_Detail,
     A::DriverJoined, false, false},
    {"QMR_GLZlk4", "QMR_GLZlk4", "Taddon_halvorin_processFiles Export Journals", "", "",
     H::Export_Journal_Detail_Script, A::Handler, false, false},
    {"Vinculaciones", "", "Taddon_halvorin_processFiles Vinculaciones", "ExecuteProcess", "off", H::kCount, A::None,
     false, false},
    {"QMR_CanTXT", "QMR_CanTXT", "Taddon_halvorin_processFiles QMR_CanTXT", "", "", H::CFDI_Cancel_TXT,
     A::DriverOkOnly, false, false},
    {"QMR_FixDes", "QMR_FixDes", "Taddon_halvorin_processFiles QMR_FixDes", "", "", H::Fix_Journals_Descriptions,
     A::DriverOkOrError, false, true},
};
// The run reaches its steps by position, as in Step(7), so an entry added or moved shifts the
// numbers used in Go and in the tests on `row`. This check notices a changed count, not a changed
// order.
static_assert(std::size(kSteps) == 24);

// HandlerFor indexes this list with the handler id's number, so the names must stand in the order
// of THalvorinHandlerId. The assert below compares the lengths alone; two names swapped would
// compile and log the wrong handler.
constexpr std::string_view kHandlerNames[] = {
    "CFDI_Xml_FillUserFields", "Xls_LoadAndFill_xx_RefCfdi", "Xls_LoadAndFill_xx_RefCfdiEg",
    "CFDI_Emitidos_LinkToGlJournalsImport", "CFDI_Recibidos_LinkToGlJournalsImport", "CFDI_Cancel_Vendor",
    "Process_BegBalance", "Process_EndBalance", "Process_MovBalance", "Process_VirtualBalance", "Update_Vendors_Bank",
    "Xls_LoadAndFill_GlJournalsImport", "Update_Vendors", "CFDI_Cancel_QMR", "CFDI_Update_Collect", "Export_Journals",
    "Export_Journal_Master", "Export_Journal_Detail", "Export_Journal_Detail_Script", "CFDI_Update_OtherPayment",
    "Update_Foreign_Invoice", "CFDI_Update_UniqueID_Reception", "CFDI_Update_Parts", "CFDI_Update_Banks",
    "CFDI_Cancel_TXT", "Fix_Journals_Descriptions"};
static_assert(std::size(kHandlerNames) == kHalvorinHandlerCount);

}  // namespace

std::span<const THalvorinStep> THalvorinSteps() { return kSteps; }

// ---- the object -------------------------------------------------------------

Taddon_halvorin_processFiles::Taddon_halvorin_processFiles() {
  // The handlers that have landed, each a method of the add-on.
  Handler(H::CFDI_Xml_FillUserFields) = [this](const THalvorinItem& item) { return CFDI_Xml_FillUserFields(item.id); };
  // The lambdas capture `this`, so a handler must not be called after its add-on is gone. Each
  // passes on just the item fields its method takes.
  Handler(H::Update_Foreign_Invoice) = [this](const THalvorinItem& item) { return Update_Foreign_Invoice(item.id); };
  Handler(H::CFDI_Update_OtherPayment) = [this](const THalvorinItem& item) {
    return CFDI_Update_OtherPayment(item.id, item.company);
  };
  Handler(H::CFDI_Update_UniqueID_Reception) = [this](const THalvorinItem& item) {
    // The one handler here that reads `clearing`, so whoever builds its item must fill that field
    // as well as id and company.
    return CFDI_Update_UniqueID_Reception(item.id, item.company, item.clearing);
  };
  Handler(H::CFDI_Update_Parts) = [this](const THalvorinItem& item) {
    return CFDI_Update_Parts(item.id, item.company);
  };
  Handler(H::CFDI_Update_Banks) = [this](const THalvorinItem& item) { return CFDI_Update_Banks(item.id, item.company); };
  Handler(H::CFDI_Emitidos_LinkToGlJournalsImport) = [this](const THalvorinItem& item) {
    return CFDI_Emitidos_LinkToGlJournalsImport(item.id, item.company);
  };
  Handler(H::CFDI_Recibidos_LinkToGlJournalsImport) = [this](const THalvorinItem& item) {
    return CFDI_Recibidos_LinkToGlJournalsImport(item.id, item.company);
  };
  Handler(H::Xls_LoadAndFill_xx_RefCfdi) = [this](const THalvorinItem& item) {
    return Xls_LoadAndFill_xx_RefCfdi(item.id);
  };
  Handler(H::Xls_LoadAndFill_xx_RefCfdiEg) = [this](const THalvorinItem& item) {
    return Xls_LoadAndFill_xx_RefCfdiEg(item.id);
  };
  Handler(H::Xls_LoadAndFill_GlJournalsImport) = [this](const THalvorinItem& item) {
    return Xls_LoadAndFill_GlJournalsImport(item.id);
  };
  Handler(H::Update_Vendors) = [this](const THalvorinItem& item) { return Update_Vendors(item.id, item.company); };
  Handler(H::Update_Vendors_Bank) = [this](const THalvorinItem& item) {
    return Update_Vendors_Bank(item.id, item.company);
  };
  Handler(H::Process_BegBalance) = [this](const THalvorinItem& item) {
    return Process_BegBalance(item.id, item.company);
  };
  Handler(H::Process_EndBalance) = [this](const THalvorinItem& item) {
    return Process_EndBalance(item.id, item.company);
  };
  Handler(H::Process_MovBalance) = [this](const THalvorinItem& item) {
    return Process_MovBalance(item.id, item.company);
  };
  Handler(H::Process_VirtualBalance) = [this](const THalvorinItem& item) {
    return Process_VirtualBalance(item.id, item.company);
  };
  Handler(H::CFDI_Cancel_QMR) = [this](const THalvorinItem& item) { return CFDI_Cancel_QMR(item.id); };
  Handler(H::CFDI_Cancel_Vendor) = [this](const THalvorinItem& item) { return CFDI_Cancel_Vendor(item.id); };
  Handler(H::CFDI_Cancel_TXT) = [this](const THalvorinItem& item) { return CFDI_Cancel_TXT(item.id); };
  Handler(H::CFDI_Update_Collect) = [this](const THalvorinItem& item) { return CFDI_Update_Collect(item.id); };
  Handler(H::Export_Journals) = [this](const THalvorinItem& item) {
    // Year and month are read from the item by this handler alone; an item built from id and
    // company is not enough for it.
    return Export_Journals(item.id, item.company, item.year, item.month);
  };
  Handler(H::Export_Journal_Master) = [this](const THalvorinItem& item) {
    return Export_Journal_Master(item.id, item.company);
  };
  Handler(H::Export_Journal_Detail) = [this](const THalvorinItem& item) { return Export_Journal_Detail(item.id); };
  Handler(H::Export_Journal_Detail_Script) = [this](const THalvorinItem& item) {
    return Export_Journal_Detail_Script(item.id);
  };
  Handler(H::Fix_Journals_Descriptions) = [this](const THalvorinItem& item) {
    return Fix_Journals_Descriptions(item.id, item.company);
  };
}
Taddon_halvorin_processFiles::~Taddon_halvorin_processFiles() = default;

// Opens the company's invoices at the first request and answers the same data set until
// Execute_Bulk clears the map. Its callers share one cursor, so each must place it before reading.
dac::TUniQuery& Taddon_halvorin_processFiles::CompanyInvoices(const std::string& company) {
  std::unique_ptr<dac::TUniQuery>& q = invoices_[company];
  if (!q) {
    // The query is filled apart and stored once Select has returned. If Select raises, the entry
    // stays null and the next call reads again instead of answering a set that never opened.
    auto fresh = std::make_unique<dac::TUniQuery>();
    process::TStatements(*FKVXUserSession, kHalvorinReference, process::TAnswerForm::Plain)
        .Select(*fresh, "SELECT * FROM *database*.[electronic_invoice] WHERE [Company]=" + SQLLiteral(company));
    q = std::move(fresh);
  }
  return *q;
}

// Null tells the caller that the batches did not read. With `reread` the stored set is destroyed
// before the new select, so a pointer from an earlier call must not be used after it. A failed
// read leaves the entry null, and the next call tries again.
dac::TUniQuery* Taddon_halvorin_processFiles::CompanyBatches(const std::string& company, bool reread) {
  std::unique_ptr<dac::TUniQuery>& q = batches_[company];
  if (!q || reread) {
    q.reset();
    auto fresh = std::make_unique<dac::TUniQuery>();
    // A lost link raises and ends the run as everywhere; any other failure
    // is the driver's answer.
    if (!process::TStatements(*FKVXUserSession, "Taddon_halvorin_processFiles Export Journals",
                              process::TAnswerForm::Plain)
             .TrySelect(*fresh, "SELECT * FROM *database*.[gl_batches] WHERE [Company]=" + SQLLiteral(company)))
      return nullptr;
    q = std::move(fresh);
  }
  return q.get();
}

std::string Taddon_halvorin_processFiles::Execute_Bulk() {
  // The company lists live on the add-on and would outlast a run, so they are emptied here;
  // otherwise a second run would work with the invoices and batches of the first.
  invoices_.clear();
  batches_.clear();
  vProcess_info = false;
  vCountJournalDetail = 0;
  // The rest of the run's state sits in this local object and ends with it, so a missing handler
  // is logged anew in the next run.
  TRun run(*this);
  return run.Go();
}

// ---- the run's frame --------------------------------------------------------

Taddon_halvorin_processFiles::TRun::TRun(Taddon_halvorin_processFiles& addon)
    : addon_(addon),
      s_(*addon.FKVXUserSession),
      db_(s_, kHalvorinReference, process::TAnswerForm::Plain),
      entity_(s_.EntityId()) {}

Taddon_halvorin_processFiles::TRun::~TRun() = default;

void Taddon_halvorin_processFiles::TRun::Log(const std::string& text) const {
  eventlog::Log(entity_ + ": " + text);
}
void Taddon_halvorin_processFiles::TRun::LogError(const std::string& text) const {
  eventlog::Log(entity_ + ": " + text, "Err");
}

std::string Taddon_halvorin_processFiles::TRun::Switch(std::string_view key, std::string_view fallback) const {
  return s_.ParametersDatabaseRead(kHalvorinSection, key, fallback);
}

// `row` counts from 1 and is not checked: Step(7) is kSteps[6], the "OldProcess" entry whose
// switch Go reads.
const THalvorinStep& Taddon_halvorin_processFiles::TRun::Step(int row) { return kSteps[row - 1]; }

const THalvorinHandler* Taddon_halvorin_processFiles::TRun::HandlerFor(const THalvorinStep& step,
                                                                      THalvorinHandlerId id) {
  const THalvorinHandler& h = addon_.Handler(id);
  // A handler that was not installed is an empty function, which tests false.
  if (h) return &h;
  // `second` is true just for the first insert of an id, so the notice comes once per run for a
  // handler, even when several steps ask for it. The caller takes the null as a sign to leave its
  // rows queued.
  if (missingLogged_.insert(static_cast<int>(id)).second)
    Log(std::string(step.label) + ": " + std::string(kHandlerNames[static_cast<size_t>(id)]) +
        " no está disponible en este servidor; sus solicitudes quedan en espera");
  return nullptr;
}

std::vector<std::string> Taddon_halvorin_processFiles::TRun::Queued(const THalvorinStep& step,
                                                                   std::string_view condition) const {
  // Just the ids are taken here. A row can change between this list and its turn, which is why
  // WorkRow reads it again under the lock.
  return process::TRequest::QueuedIds(process::TStatements(s_, step.reference, process::TAnswerForm::Plain),
                                      step.processType, condition);
}

void Taddon_halvorin_processFiles::TRun::WorkRow(const std::string& id,
                                                 const std::function<void(const process::TRequest&)>& work) {
  // A row that raised leaves nothing of its work, only its outcome.
  static const process::TRequestSelection kQueued{"", {process::TProcessStatus::Queued}};
  static const process::TRequestFrame kFrame{"halvorin_row", process::TFinishFields::All, {},
                                             process::TOutcomeLanding::AloneAfterRollback};
  const std::optional<std::string> failure =
      process::RunRequest(s_, db_, id, kQueued, kFrame, [&](const process::TRequest& request) {
        work(request);
        // The empty optional reports no failure. `work` ends or postpones the row itself, through
        // Finish, Progress or its handler, and signals a failure by raising.
        return std::optional<std::string>();
      });
  // The failure text is logged and goes no further, so the caller's loop carries on with the next
  // row.
  if (failure && !failure->empty()) LogError(id + " " + *failure);
}

// GuardRow turns an exception into text that looks like any answer, so `failed` tells them apart:
// it becomes false once the handler has returned. A handler that answers "Error: ..." without
// raising therefore has its work committed; its caller has to judge the text.
std::string Taddon_halvorin_processFiles::TRun::Call(const THalvorinHandler& handler, const THalvorinItem& item,
                                                     bool* raised) {
  // The savepoint confines a failure to one item: rolling it back leaves the work of the items
  // before it in the row's unit.
  process::TUnitOfWork unit(s_, "halvorin_item");
  bool failed = true;
  std::string answer = process::GuardRow([&] {
    std::string a = handler(item);
    failed = false;
    return a;
  });
  if (raised) *raised = failed;
  if (failed) {
    unit.Rollback();
    LogError(item.id + " " + answer);
  } else {
    unit.Commit();
  }
  return answer;
}

void Taddon_halvorin_processFiles::TRun::OpenInvoices(const std::string& company, std::string_view logWhenOpened) {
  // The entry is tested before logging, so the text appears at a company's first opening and not
  // again for its later rows.
  if (addon_.invoices_.count(company)) return;
  if (!logWhenOpened.empty()) Log(std::string(logWhenOpened));
  addon_.CompanyInvoices(company);
}

// Runs the steps in a fixed order: the intake, the addenda of the client's invoices, the two
// reference loads, the two linking steps and, if switched on, the older steps. The arguments are
// rows of the step table counted from 1. The answer is empty unless the older steps stop at the
// batches, which gives kBatchesFailed.
std::string Taddon_halvorin_processFiles::TRun::Go() {
  Log("Start addon QMR Bulk");
  Log("Ln 154 Upload_FTP");
  addon_.Upload_FTP();
  // Lowered again after the intake, so that from here on it tells whether a later step took up
  // work.
  addon_.vProcess_info = false;

  ClientInvoices(2);
  References(3);
  References(4);
  ClientInvoices(5);
  ClientInvoices(6);

  const THalvorinStep& older = Step(7);
  // Just "off" skips the older steps, and it is the default for a missing key. Another value, even
  // a mistyped one, runs them, whereas On asks for exactly "on".
  if (Switch(older.switchKey, older.switchDefault) == "off") return "";
  return OlderSteps() ? "" : kBatchesFailed;
}

// ---- the steps A00-01 to A01-02 ----------------------------------------------

namespace {

// What the three steps over the client's CFDI select.
struct TInvoiceStep {
  std::string_view queueCondition;  // "" or the Parameters_0 test
  // Positions among the request's parameters. A00-01 has the year in 0 and the UUID in 1; the two
  // A01 steps have them one place later, because 0 holds the direction.
  int yearParameter, uuidParameter;
  std::string_view taxIdColumn;
  std::string_view more;  // a further condition of the program's own
  // Orders by date with the Id settling ties; otherwise the Id alone gives the order.
  bool oldestFirst;
  bool counterBefore;  // the log shows the counter before it is raised
};

}  // namespace

// Works each queued request by selecting the client's CFDI of one year, or the one with the given
// UUID, and calling the step's handler on each. A refused CFDI is counted and the walk goes on,
// while a database failure stops the request's pass and leaves it waiting. The rows meant are 2, 5
// and 6; the tests below treat another number as 6.
void Taddon_halvorin_processFiles::TRun::ClientInvoices(int row) {
  const THalvorinStep& step = Step(row);
  static const TInvoiceStep kA0001{"", 0, 1, "Sender_TaxId", "", false, true};
  // Steps A01-01 and A01-02 share the process type "QMRLinkCfdi". The test on `Parameters_0`
  // divides that queue, so neither takes up the other's requests.
  static const TInvoiceStep kA0101{"[Parameters_0]='Emitidos'", 1, 2, "Sender_TaxId", "", true, false};
  static const TInvoiceStep kA0102{"[Parameters_0]='Recibidos'", 1, 2, "Receptor_TaxId",
                                   " AND [Type_Code] IN ('ECfdi32InR','ECfdi32EgR','ECfdi33InR','ECfdi33EgR')", true,
                                   false};
  const TInvoiceStep& how = row == 2 ? kA0001 : row == 5 ? kA0101 : kA0102;

  // Off, the requests wait for the switch rather than being used up.
  if (!On(step.switchKey, step.switchDefault)) return;
  const std::vector<std::string> ids = Queued(step, how.queueCondition);
  if (ids.empty()) return;
  const THalvorinHandler* handler = HandlerFor(step, step.handler);
  // Returning before a row is touched keeps the requests queued until a server with the handler
  // takes them.
  if (!handler) return;
  // Read as is, because the read behind Switch lower-cases its value and the RFC is compared with
  // the tax ids as stored.
  const std::string rfc = s_.ParametersDatabaseReadAsIs(kHalvorinSection, "ClientRfc", "");
  // A CFDI whose step a database failure ended is no refusal of that CFDI:
  // the request's pass ends there, queued with the failure as the reason it
  // waits, with what the CFDIs before it got kept; the next run works it
  // again from its first CFDI, whose steps find what they wrote and write it
  // again as it was.
  std::optional<std::string> database_failed;  // the server's reason
  // Call turns an exception into plain text, after which a database failure would look like a
  // refusal. The wrapper notes the reason first and raises again, so Call still rolls the item
  // back.
  const THalvorinHandler watched = [&](const THalvorinItem& item) {
    try {
      return (*handler)(item);
    } catch (const process::EStatementFailed& e) {
      database_failed = process::FailureMessage(e);
      throw;
    } catch (const dac::EDatabaseError& e) {
      database_failed = process::FailureMessage(e);
      throw;
    }
  };

  for (const std::string& id : ids) {
    WorkRow(id, [&](const process::TRequest& request) {
      // Tested inside the row's frame, so each waiting request is ended with this reason. Unlike a
      // switch that is off, a missing RFC uses the request up.
      if (rfc.empty()) {
        request.Finish(db_, "Error: falta el RFC del cliente ([HALVORIN] ClientRfc)");
        return;
      }
      const std::optional<int> year = request.Year(how.yearParameter);
      if (!year) {
        request.Finish(db_, "Error: el año '" + request.Text(how.yearParameter) +
                                "' no es un número entero entre 1 y 9999");
        return;
      }
      const std::string& uuid = request.Text(how.uuidParameter);
      // An empty UUID drops its condition, so the request covers the whole year: 2023 without a
      // UUID selects each CFDI of the client dated in 2023. The texts joined in unquoted come from
      // the constants above, and the request's own values pass through SQLLiteral.
      std::string sql = "SELECT [Id], [Company] FROM *database*.[electronic_invoice] WHERE YEAR([DateTime])=" +
                        SQLLiteral(int64_t{*year}) + " AND [" + std::string(how.taxIdColumn) + "]=" +
                        SQLLiteral(rfc) + (uuid.empty() ? std::string() : " AND [UUID]=" + SQLLiteral(uuid)) +
                        std::string(how.more) + (how.oldestFirst ? " ORDER BY [DateTime], [Id]" : " ORDER BY [Id]");
      dac::TUniQuery items;
      process::TStatements(s_, step.reference, process::TAnswerForm::Plain).Select(items, sql);
      const int count = items.RecordCount();
      int n = 0, failed = 0;
      for (items.First(); !items.Eof(); items.Next()) {
        const std::string invoice = process::fields::Text(items, "Id");
        // With three CFDI, A00-01 logs 0/3, 1/3 and 2/3, the other two steps 1/3 to 3/3. `n` is
        // raised before the call, so the closing count includes the refused ones.
        const std::string counter = how.counterBefore ? std::to_string(n) : std::to_string(n + 1);
        ++n;
        if (row == 2)
          Log("A00-01 CFDI_LoadXml_FillUserFields " + counter + "/" + std::to_string(count));
        else if (row == 5)
          Log("A01-01 CFDI_Emitidos_LinkToGlJournalsImport Id:" + invoice + " " + counter + "/" +
              std::to_string(count));
        else
          Log("A01-02 Id:" + invoice + " " + counter + "/" + std::to_string(count));
        THalvorinItem item{invoice, step.withCompany ? process::fields::Text(items, "Company") : "", ""};
        // The reason outlives a request, as the variable stands outside the loop over them.
        // Without this reset, a failure in one request would stop the next at its first CFDI, even
        // if that one went well.
        database_failed.reset();
        // A refusal in words and a raised exception both count as failed; the first keeps what it
        // wrote, the second was rolled back in Call.
        if (!IsOk(Call(watched, item))) ++failed;
        if (database_failed) {
          // Progress instead of Finish keeps the request queued with its reason. Leaving by a
          // plain return lets the row's unit commit what the earlier CFDI got; raising here would
          // undo it.
          request.Progress(db_, common::WaitingReason("CFDI " + invoice + ": Error: " + *database_failed));
          return;
        }
      }
      // Refused CFDI do not fail the request: five with two refusals end as "OK: 5 CFDI, 2 con
      // error", and an empty selection as "OK: 0 CFDI, 0 con error".
      request.Finish(db_, "OK: " + std::to_string(n) + " CFDI, " + std::to_string(failed) + " con error");
    });
  }
}

// Works rows 3 and 4, where one request is one load. The handler's answer is not read here, so the
// handler has to set the request's outcome itself; WorkRow adds the lock, the unit of work and the
// outcome of a raised failure.
void Taddon_halvorin_processFiles::TRun::References(int row) {
  const THalvorinStep& step = Step(row);
  if (!On(step.switchKey, step.switchDefault)) return;
  const std::vector<std::string> ids = Queued(step);
  if (ids.empty()) return;
  const THalvorinHandler* handler = HandlerFor(step, step.handler);
  if (!handler) return;
  const std::string text = row == 3 ? "A00-02 QMR_Ref (archivo RefCfdiyyyymmddvv):"
                                    : "A00-03 QMR_Ref (archivo RefCfdiEgyyyymmddvv):";
  for (const std::string& id : ids) {
    // Raised before WorkRow locks the row, so it is set even when the row turns out to be gone or
    // no longer queued.
    addon_.vProcess_info = true;
    Log(text + id + " ");
    // Called directly and not through Call: the handler's run is the row's whole work, so an
    // exception has to reach WorkRow, which rolls it back and ends the row with the error.
    WorkRow(id, [&](const process::TRequest&) { (*handler)({id, "", ""}); });
  }
}

// Hands each queued row of the step to its handler, which sets the row's outcome; the answer is
// not read here. No switch is tested, so calling this method is itself the decision to run the
// step. The two cancellation steps also need their company's invoices open before the handler
// starts.
void Taddon_halvorin_processFiles::TRun::HandlerStep(int row) {
  const THalvorinStep& step = Step(row);
  const bool cancelVendor = step.handler == THalvorinHandlerId::CFDI_Cancel_Vendor;
  const bool cancelOwn = step.handler == THalvorinHandlerId::CFDI_Cancel_QMR;
  const std::vector<std::string> ids = Queued(step);
  if (cancelVendor && !ids.empty()) {
    // The first row's company's invoices are opened (and that logged)
    // before the walk; a later row of another company opens its own.
    if (const std::optional<process::TRequest> first = process::TRequest::Read(db_, ids.front()))
      OpenInvoices(first->Company(), "QMR_CanVen open EI");
  }
  // Stands before the test for an empty queue, so the line is logged even when there is nothing to
  // cancel.
  if (cancelVendor) Log("Pre-While QMR_CanVen");
  if (ids.empty()) return;
  const THalvorinHandler* handler = HandlerFor(step, step.handler);
  if (!handler) return;
  for (const std::string& id : ids) {
    // Steps without `takesWork` leave the flag as an earlier step set it; it is not lowered here.
    if (step.takesWork) addon_.vProcess_info = true;
    if (cancelVendor) Log("Pre-While QMR_CanVen" + id);
    // The company comes from the row read under its lock, so the invoices are opened inside the
    // frame. For a company already opened the call returns at once, without logging.
    WorkRow(id, [&](const process::TRequest& request) {
      // The cancellations search the invoices of their own row's company.
      if (cancelVendor || cancelOwn) OpenInvoices(request.Company(), cancelVendor ? "QMR_CanVen open EI" : "");
      (*handler)({id, step.withCompany ? request.Company() : "", ""});
    });
  }
}

}  // namespace kvx::addons

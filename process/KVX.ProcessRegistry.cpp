// The fixed order of the batch processes. To add a process that has landed,
// include its header and put its run function in its row, for instance
//   RunQueue<TProcessSalesInvoices, &TProcessSalesInvoices::Execute_Bulk>
// Rows with more than a queue call get a small function of their own here:
// row 16 first syncs the auxiliaries (progress text
// "TprocessGLEntryJournals.SyncAux", `SyncAllAuxiliaries`) when the database
// parameter `SyncAllAuxiliaries_BeforeGLEntryJornals` of section
// `ProcessGLEntryJournals` (default "off") is "on"; row 17 sets
// `ProcesaCFDIs` to true before `Execute_Bulk`; row 29 calls
// `ExecuteCancelCfdi_Bulk` then `ExecuteConsultaComprobante_Bulk`; row 33
// `Execute_Bulk` then `Execute_EInvoices_Bulk_to_SI_PI`; row 4 calls
// `Execute_Bulk_v2`; row 3's `Execute_Bulk` opens the pending shipments and
// receptions and assigns none.
#include "process/KVX.ProcessRegistry.h"

#include "base/KVX.ServerController.h"
#include "base/KVX.ServerIni.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Text.h"
#include "process/KVX.EventLog.h"
#include "process/cfdis/processCFDIs.h"
#include "process/cfdis/processCFDIs_Inis.h"
#include "process/cfdis/processPurchasesSalesIniCreate.h"
#include "process/importer/processImportDataFiles.h"
#include "process/importer/processImportLayout.h"
#include "process/cfdis/processCFDIs_to_SI_PI.h"
#include "process/emission/process.Cfdi.Cancel.h"
#include "process/emission/process.Cfdi.Emission.h"
#include "process/econta/processSATeConta1_3.h"
#include "process/inbox/processCFDiDownLoad.h"
#include "process/inbox/processInBox_UploadFiles.h"
#include "process/inbox/processInBoxValidation_SendToEInvoice.h"
#include "process/inbox/processInBox_SendToEInvoice.h"
#include "process/inbox/processCfdi32Validation.h"
#include "process/inbox/processCfdi33Validation.h"
#include "process/inventory/processInventoryAssigment.h"
#include "process/inventory/processInventoryTransaction.h"
#include "process/journals/processExportGLTransactions.h"
#include "process/journals/processExternalAuxiliaries.h"
#include "process/journals/processGLEntryJournals.h"
#include "process/journals/processGLReports.h"
#include "process/multicurrency/processMultiCurrencies.h"
#include "process/payments/processSatPayments.h"
#include "process/payroll/processPayroll.h"
#include "process/retentions/ProcessCfdiRetentionsPaymentsEmission.h"
#include "process/retentions/processRetentionsPaymentsInvoices.h"
#include "process/sales/processDocumentStatuses.h"
#include "process/sales/processJournalOnlyRecords.h"
#include "process/sales/processReservedInventory.h"
#include "process/sales/processSalesInvoices.h"
#include "process/treasury/processTreasury.h"
#include "process/treasury/processTreasuryStatementsBalance.h"
#include "process/utilities/processUtilities.h"

namespace kvx::process {

namespace {

// Both texts are empty, so empty() is true and a row holding this has no database parameter to
// meet. The name speaks of that condition alone: the row's own switch key in "server.ini" still
// decides whether it runs.
constexpr TDatabaseSwitch kAlways{};
// Held by row 25 alone. Since the parameter defaults to "off", an entity that never set it does
// not run that row and does not get its progress text. RunReservedInventory relies on this
// condition, because its warning says ReservedSO is on without reading the parameter itself.
constexpr TDatabaseSwitch kReservedSO{"Inventory", "ReservedSO"};

// Row 16: the auxiliaries mirror first when the entity asks for it, then the
// journal checks and the posting.
void RunGLEntryJournals(TProcessRunContext& context) {
  // RunQueue has no place between handing over the session and the first operation, and the sync
  // must go there, so the contract's steps are written out here. The unique_ptr keeps the last of
  // them: the process is freed on return and also when the sync or the queue raises.
  auto process = std::make_unique<journals::TprocessGLEntryJournals>();
  // This must come before SyncAllAuxiliaries as well as Execute_Bulk, since a process works
  // through the session it was given. A bare pointer is enough, because the process is gone by the
  // time this function returns.
  process->SetKVXUserSession(&context.Session());
  // The key's spelling, `Jornals`, is part of the parameter's name: with another spelling the read
  // would fall back to "off" and the sync would silently stop. The value is compared as read, with
  // no change of case here, and anything but "on" goes straight to the queue.
  if (context.Session().ParametersDatabaseRead("ProcessGLEntryJournals", "SyncAllAuxiliaries_BeforeGLEntryJornals",
                                               "off") == "on") {
    // Written before the sync starts, so operators see which step is running while it lasts. It
    // replaces the text the worker wrote before the call, and this function does not put that text
    // back for Execute_Bulk.
    context.Progress("TprocessGLEntryJournals.SyncAux");
    // The journals are to be checked and posted against the mirrored auxiliaries, so this has to
    // finish first. If it raises, the exception leaves the function before Execute_Bulk is reached
    // and this run posts no journals.
    process->SyncAllAuxiliaries();
  }
  // Runs with or without the sync, on the same process object, so anything the sync left in that
  // object is still there. The answer is dropped, as in RunQueue.
  process->Execute_Bulk();
}

// Row 17: the payroll queue, told that CFDI are to be processed.
void RunPayroll(TProcessRunContext& context) {
  // Written out for the same reason as the journals: a setting has to go in between the session
  // and the operation, which RunQueue cannot do. A new object is made for each run, so nothing set
  // here carries over to the next one.
  auto process = std::make_unique<payroll::TProcessPayroll>();
  process->SetKVXUserSession(&context.Session());
  // This is step 3 of the contract, a public member. It must be set before Execute_Bulk, which
  // takes no arguments and so cannot be told at the call; left out, the run would go by the
  // member's default.
  process->ProcesaCFDIs = true;
  process->Execute_Bulk();
}

// Row 25: stock reserved for sales orders. Reservation and the sales-order
// process's committed stock are two alternative mechanisms; with both on an
// order is claimed twice, so each run says so once.
void RunReservedInventory(TProcessRunContext& context) {
  TKVXUserSession& s = context.Session();
  // A session may come without a controller, and the test keeps the null pointer from being
  // followed. The path is then built from an empty directory.
  const std::string dir = s.KVXServerController ? s.KVXServerController->ConfigDirectory : "";
  // Only the sales-order switch is tested, since the table runs this row just when ReservedSO is
  // on. Lower-casing lets "True" or "TRUE" count as "true"; any other text gives no warning. The
  // warning does not change the run: with both switches on, row 6 commits stock, and row 25, later
  // in the same order, still reserves it.
  if (LowerAZ(server_ini::ReadExecuteProcess(server_ini::ServerIniPath(dir), "ExecuteProcess_TProcessSalesOrders")) ==
      "true")
    eventlog::Log("TprocessReservedInventory " + s.EntityId() +
                      ": [Inventory] ReservedSO is on and ExecuteProcess_TProcessSalesOrders too: sales orders "
                      "both reserve and commit their stock; switch ExecuteProcess_TProcessSalesOrders off",
                  "Warn");
  // A local object does here what the unique_ptr does in the other two functions: it is destroyed
  // at the closing brace, or earlier when Execute_Bulk raises. The contract's steps and their
  // order are the same.
  sales::TprocessReservedInventory process;
  process.SetKVXUserSession(&s);
  // Reached whether or not the warning was logged: the clash is reported, and neither mechanism is
  // switched off from here.
  process.Execute_Bulk();
}

// The switch keys, progress texts and class names are read by operators and
// written in "server.ini" files: fixed texts, spelled as the system has them.
constexpr TProcessTableRow kProcessTable[] = {
    {"ExecuteProcess_TProcessCFDIs_Inis", "TprocessCFDIs_Inis", "TprocessCFDIs_Inis", kAlways,
     RunQueue<cfdis::TprocessCFDIs_Inis, &cfdis::TprocessCFDIs_Inis::Execute_Bulk>},
    {"ExecuteProcess_TProcessInBox_UploadFiles", "TprocessInBox_UploadFiles", "TprocessInBox_UploadFiles", kAlways,
     RunQueue<inbox::TprocessInBox_UploadFiles, &inbox::TprocessInBox_UploadFiles::Execute_Bulk>},
    {"ExecuteProcess_TProcessInventoryAssigment", "TprocessInventoryAssigment", "TprocessInventoryAssigment", kAlways,
     RunQueue<inventory::TprocessInventoryAssigment, &inventory::TprocessInventoryAssigment::Execute_Bulk>},
    {"ExecuteProcess_TProcessInventoryTransaction", "TProcessInventoryTransaction", "TProcessInventoryTransaction", kAlways,
     RunQueue<inventory::TProcessInventoryTransaction, &inventory::TProcessInventoryTransaction::Execute_Bulk_v2>},
    {"ExecuteProcess_TProcessSalesQuotation", "TProcessSalesQuotation", "TprocessSalesQuotation", kAlways,
     RunQueue<sales::TprocessSalesQuotation, &sales::TprocessSalesQuotation::Execute_Bulk>},
    {"ExecuteProcess_TProcessSalesOrders", "TProcessSalesOrders", "TProcessSalesOrders", kAlways,
     RunQueue<sales::TProcessSalesOrders, &sales::TProcessSalesOrders::Execute_Bulk>},
    {"ExecuteProcess_TProcessSalesShipments", "TProcessSalesShipments", "TProcessSalesShipments", kAlways,
     RunQueue<sales::TProcessSalesShipments, &sales::TProcessSalesShipments::Execute_Bulk>},
    {"ExecuteProcess_TProcessSalesInvoices", "TProcessSalesInvoices", "TProcessSalesInvoices", kAlways,
     RunQueue<sales::TProcessSalesInvoices, &sales::TProcessSalesInvoices::Execute_Bulk>},
    {"ExecuteProcess_TProcessRetentionsPaymentsInvoices", "TProcessRetentionsPaymentsInvoices", "TProcessRetentionsPaymentsInvoices", kAlways,
     RunQueue<retentions::TProcessRetentionsPaymentsInvoices, &retentions::TProcessRetentionsPaymentsInvoices::Execute_Bulk>},
    {"ExecuteProcess_TProcessCfdiRetentionsPaymentsEmission", "ProcessCfdiRetentionsPaymentsEmission", "TProcessCfdiRetentionsPaymentsEmission", kAlways,
     RunQueue<retentions::TProcessCfdiRetentionsPaymentsEmission, &retentions::TProcessCfdiRetentionsPaymentsEmission::Execute_Bulk>},
    {"ExecuteProcess_TProcessPurchasesQuotation", "TProcessPurhcasesQuotation", "TprocessPurchasesQuotation", kAlways,
     RunQueue<sales::TprocessPurchasesQuotation, &sales::TprocessPurchasesQuotation::Execute_Bulk>},
    {"ExecuteProcess_TProcessPurchasesOrders", "TProcessPurchasesOrders", "TProcessPurchasesOrders", kAlways,
     RunQueue<sales::TProcessPurchasesOrders, &sales::TProcessPurchasesOrders::Execute_Bulk>},
    {"ExecuteProcess_TProcessPurchasesReceptions", "TProcessPurchasesReceptions", "TProcessPurchasesReceptions", kAlways,
     RunQueue<sales::TProcessPurchasesReceptions, &sales::TProcessPurchasesReceptions::Execute_Bulk>},
    {"ExecuteProcess_TProcessPurchasesInvoices", "TProcessPurchasesInvoices", "TProcessPurchasesInvoices", kAlways,
     RunQueue<sales::TProcessPurchasesInvoices, &sales::TProcessPurchasesInvoices::Execute_Bulk>},
    {"ExecuteProcess_TProcessTreasury", "Begin TProcessTreasury", "TProcessTreasury", kAlways,
     RunQueue<treasury::TProcessTreasury, &treasury::TProcessTreasury::Execute_Bulk>},
    {"ExecuteProcess_TProcessGLEntryJournals", "TprocessGLEntryJournals", "TprocessGLEntryJournals", kAlways,
     RunGLEntryJournals},
    {"ExecuteProcess_TProcessPayroll", "TProcessPayroll", "TProcessPayroll", kAlways, RunPayroll},
    {"ExecuteProcess_TProcessSATeConta1_3", "TProcessSATeConta1_3", "TprocessSATeConta1_3", kAlways,
     RunQueue<econta::TprocessSATeConta1_3, &econta::TprocessSATeConta1_3::Execute_Bulk>},
    {"ExecuteProcess_TProcessCFDIs", "TProcessCFDIs", "TProcessCFDIs", kAlways,
     RunQueue<cfdis::TProcessCFDIs, &cfdis::TProcessCFDIs::Execute_Bulk>},
    {"ExecuteProcess_TProcessUtilities", "TProcessUtilities", "TProcessUtilities", kAlways,
     RunQueue<utilities::TProcessUtilities, &utilities::TProcessUtilities::Execute_Bulk>},
    {"ExecuteProcess_TProcessExportGLTransactions", "TprocessExportGLTransactions", "TprocessExportGLTransactions", kAlways,
     RunQueue<journals::TprocessExportGLTransactions, &journals::TprocessExportGLTransactions::Execute_Bulk>},
    {"ExecuteProcess_TProcessMultiCurrencies", "TProcessMultiCurrencies", "TprocessMultiCurrencies", kAlways,
     RunQueue<multicurrency::TprocessMultiCurrencies, &multicurrency::TprocessMultiCurrencies::Execute_Bulk>},
    {"ExecuteProcess_TProcessGLReports", "TprocessGLReports", "TprocessGLReports", kAlways,
     RunQueue<journals::TprocessGLReports, &journals::TprocessGLReports::Execute_Bulk>},
    {"ExecuteProcess_TProcessCFDiDownLoad", "TprocessCFDiDownLoad", "TprocessCFDiDownLoad", kAlways,
     RunQueue<inbox::TprocessCFDiDownLoad, &inbox::TprocessCFDiDownLoad::Execute_Bulk>},
    {"ExecuteProcess_TProcessReservedInventory", "TprocessReservedInventory", "TprocessReservedInventory", kReservedSO,
     RunReservedInventory},
    {"ExecuteProcess_TProcessImportLayout", "TProcessImportLayout", "TprocessImportLayout", kAlways,
     RunQueue<importer::TprocessImportLayout, &importer::TprocessImportLayout::Execute_Bulk>},
    {"ExecuteProcess_TProcessInBox_SendToEInvoice", "TProcessInBox_SendToEInvoice", "TProcessInBox_SendToEInvoice", kAlways,
     RunQueue<inbox::TProcessInBox_SendToEInvoice, &inbox::TProcessInBox_SendToEInvoice::Execute_Bulk>},
    {"ExecuteProcess_TProcessCfdiEmission", "TProcessCfdiEmission", "TProcessCfdiEmission", kAlways,
     RunQueue<emission::TProcessCfdiEmission, &emission::TProcessCfdiEmission::Execute_Bulk>},
    {"ExecuteProcess_TProcessCfdiCancel", "TProcessCfdiCancel", "TProcessCfdiCancel", kAlways,
     RunQueue<emission::TProcessCfdiCancel, &emission::TProcessCfdiCancel::ExecuteCancelCfdi_Bulk,
              &emission::TProcessCfdiCancel::ExecuteConsultaComprobante_Bulk>},
    {"ExecuteProcess_TProcessInBoxValidation_SendToEInvoice", "TprocessInBoxValidation_SendToEInvoice", "TprocessInBoxValidation_SendToEInvoice", kAlways,
     RunQueue<inbox::TprocessInBoxValidation_SendToEInvoice, &inbox::TprocessInBoxValidation_SendToEInvoice::Execute_Bulk>},
    {"ExecuteProcess_TProcessCfdi33Validation", "TProcessCfdi33Validation", "TProcessCfdi33Validation", kAlways,
     RunQueue<inbox::TProcessCfdi33Validation, &inbox::TProcessCfdi33Validation::Execute_Bulk>},
    {"ExecuteProcess_TProcessCfdi32Validation", "TProcessCfdi32Validation", "TProcessCfdi32Validation", kAlways,
     RunQueue<inbox::TProcessCfdi32Validation, &inbox::TProcessCfdi32Validation::Execute_Bulk>},
    {"ExecuteProcess_TProcessCFDIs_to_SI_PI", "TprocessCFDIs_to_SI_PI", "TprocessCFDIs_to_SI_PI", kAlways,
     RunQueue<cfdis::TprocessCFDIs_to_SI_PI, &cfdis::TprocessCFDIs_to_SI_PI::Execute_Bulk,
              &cfdis::TprocessCFDIs_to_SI_PI::Execute_EInvoices_Bulk_to_SI_PI>},
    {"ExecuteProcess_TProcessExternalAuxiliaries", "TprocessExternalAuxiliaries", "TprocessExternalAuxiliaries", kAlways,
     RunQueue<journals::TprocessExternalAuxiliaries, &journals::TprocessExternalAuxiliaries::Execute_Bulk>},
    {"ExecuteProcess_TProcessSatPayments", "TProcessSATPayments", "TprocessSatPayments", kAlways,
     RunQueue<payments::TprocessSatPayments, &payments::TprocessSatPayments::Execute_Bulk>},
    {"ExecuteProcess_TProcessImportDataFiles", "TprocessImportDataFiles", "TprocessImportDataFiles", kAlways,
     RunQueue<importer::TprocessImportDataFiles, &importer::TprocessImportDataFiles::Execute_Bulk>},
    {"ExecuteProcess_TProcessFixedAssetsItems", "TProcessFixedAssetsItems", "TProcessFixedAssetsItems", kAlways,
     RunQueue<sales::TProcessFixedAssetsItems, &sales::TProcessFixedAssetsItems::Execute_Bulk>},
    {"ExecuteProcess_TTreasuryStatementsBalance", "TProcessTreasuryStatementsBalance", "TprocessTreasuryStatementsBalance", kAlways,
     RunQueue<treasury::TprocessTreasuryStatementsBalance, &treasury::TprocessTreasuryStatementsBalance::Execute_Bulk>},
    {"ExecuteProcess_TprocessPurchasesSalesIniCreate", "TprocessPurchasesSalesIniCreate", "TprocessPurchasesSalesIniCreate", kAlways,
     RunQueue<cfdis::TprocessPurchasesSalesIniCreate, &cfdis::TprocessPurchasesSalesIniCreate::Execute_Bulk>},
};

// Pins the number of rows, so a row dropped or added by mistake stops the build until the number
// is changed on purpose. It does not notice two rows swapped, and the order matters: the comments
// count rows from one, so row 16 is element 15 of the array, and a row put in above it would shift
// that number and those after it.
static_assert(std::size(kProcessTable) == 39);

}  // namespace

// Gives a view of the array, not a copy: a pointer and the length 39. The array has static storage
// and its texts point at literals, so the span stays valid for the whole program. Each row now has
// a run function, but the type still allows null, so a caller has to test for it.
std::span<const TProcessTableRow> ProcessTable() { return kProcessTable; }

}  // namespace kvx::process

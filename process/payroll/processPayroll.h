// TProcessPayroll: the payroll process (row 17 of the process table). An
// approved payroll's paychecks become payroll CFDI requests for the
// emission, a "PayVoucher" request gets the payroll's printed vouchers, and
// a payroll set to post gets its journal through the journal engine.
//
// Map: Execute_Bulk (the three queues), CreatePaycheckEInvoiceRequest (one
// paycheck's request), PrintVoucher (one payroll's vouchers), CreateGLJournals
// (one payroll's journal).
//
// The queues, worked once each per run in this order, at most 100 rows each:
//   1. `payroll_paychecks_master` at 10, by Number: each paycheck at 10
//      gets its `electronic_invoice` request (Type_Code "ECfdi33Eg",
//      Source_Type "PYIn1", Unique_Id "PY<Number>-<Paycheck_Number>-<Id>")
//      with the issue date ("**fecha**" in its INI text) the ledger's local
//      time (server.ini TimeZone, Mexican by default); the request and the
//      paycheck's 70 commit together. A failed request leaves the paycheck
//      at 10 with the reason in Last_Status; the payroll reaches 70 only
//      when none of its paychecks is left at 10.
//   2. `process` rows "PayVoucher" at 10, by Request_DateTime: the payroll
//      of the row's Company numbered Parameters_0 gets one voucher PDF per
//      paycheck from 70 to 74, each stored raw as an attachment of the row
//      (File_Type "std"); the row ends at 70 "OK", or at 9 with the reason
//      (no such payroll or several, not approved, no print step installed,
//      a print that failed, "Error: Anexa PDF" and the database's reason for
//      a voucher it refused to store, a refused start of the storing's
//      transaction among them). Nothing of a failed request is stored, and
//      no voucher stays in the temporary folder, whatever ended the
//      request (a lost link too, which leaves it queued).
//   3. `payroll_paychecks_master` at 71, by Number: CreateGLJournals.
// An exception outside one row's unit of work leaves Execute_Bulk to the
// worker, which ends the entity's run. So does a lost database link in any
// queue: the row it met keeps its status, for the next run.
//
// Log lines and stored answers name rows by Id or number, never an
// employee's personal identifiers.
//
// Thread safety: one object per worker and run, on the worker's thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/KVX.Currency.h"
#include "core/KVX.DateTime.h"

namespace kvx {
class TKVXUserSession;
}

namespace kvx::process::payroll {

// The state of one paycheck's calculation (processPayroll.Calc.cpp).
struct TPaycheckCalc;

class TProcessPayroll {
 public:
  // The session is the caller's; it is never owned or freed here.
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // Set by the entity worker before it runs the queue; no operation reads it.
  bool ProcesaCFDIs = false;

  // Works the three queues once (see the top of the file). Answers "OK", or
  // "|" and the answer of each row that did not answer "OK...". Raises
  // kvx::EKVXError "(DBs)" and the database's answer when the first
  // selection of payrolls fails, and whatever a statement outside a row's
  // unit of work raises.
  std::string Execute_Bulk();

  // Prints the vouchers of payroll `Paycheck_Master_Id`: one PDF per
  // paycheck from 70 to 74, written under the temporary folder; their paths
  // are appended to `pdfs` (the caller stores and removes them; every other
  // working file is removed here). The session's company is given back as it
  // was. Answers "OK", or an error text that begins with "Error" (the
  // reason, never a statement); a lost link raises dac::EDBConnectionError,
  // also one the print step answered as a print that failed (its link is
  // gone). Either way the files already printed stay in `pdfs` for the
  // caller to remove.
  std::string PrintVoucher(const std::string& Paycheck_Master_Id, std::vector<std::string>& pdfs);

  // Posts (master at 71) or reverses (at 74) the journal of payroll
  // `CurrentId` by the company's script "PayrollPaychecks", and records the
  // outcome in the master in the same transaction as the journal: 72 or 75
  // with "Post Journals:"/"Cancel Journals:" and the engine's answer, 79
  // when the engine refused it (a reversal without the script is the
  // engine's to refuse), 9 with the reason when a posting has no script or
  // the work failed (nothing of the journal kept). A master at another
  // status is left alone. Answers the text recorded ("" when nothing was
  // done). Never raises for a failure of the work itself; a lost link
  // raises dac::EDBConnectionError and leaves the master as it was.
  std::string CreateGLJournals(const std::string& CurrentId);

  // Completed years of service between two dates (their order aside, times
  // of day ignored): a year completes on its anniversary, a 29 February's on
  // 28 February of a common year.
  static int CompletedYears(TDateTime Start_Date, TDateTime Finish_Date);
  // The years that choose a benefit band: CompletedYears, 1 during the first
  // year.
  static int Calc_Year_Old(TDateTime Start_Date, TDateTime Finish_Date);

  // The integrated daily wage of employee `Contact_Id` on `Finish_Date`: the
  // daily wage times the factor of its plan's band for Calc_Year_Old years,
  // four decimals, halves to even; stored with a `payroll_history_wage` row
  // (the wages as stored, the integrated wage before, the date), in one
  // transaction. An employee's Id is unique within its company: `Company`
  // (empty: any) says whose. Answers "OK", or "Error: " and why nothing was
  // done (no such employee or several, no start date, no plan band). Raises
  // when a statement fails.
  std::string Calc_SDI(const std::string& Contact_Id, TDateTime Finish_Date, const std::string& Company = "");

  // The utilities command "Calcula_SDI" of `process` row `Process_Id`
  // (Company, Parameters_1 the date as YYYYMMDD): Calc_SDI for every
  // employee (Role_Employee 1) of the company. Answers "OK", followed by
  // " Sin fecha de ingreso, plan o banda: " and the codes of the employees
  // left as they were; an error when the row or the date cannot be read.
  std::string Execute_Bulk_Employee_SDI(const std::string& Process_Id);

  // Fills the amounts of settlement detail row `SettlementDetailId` from its
  // settlement (Type, Date_Settlement), the employee (start date, daily wage
  // W, integrated daily wage SDI, benefit plan) and the plan's band for the
  // completed years of service Y (at least 1 for the band). D is the days
  // from the last anniversary to the settlement day, both counted. Every
  // step is rounded to four decimals, halves to even. Type 1 adds three
  // months of SDI, twenty days of SDI a year (and D's share), and the
  // seniority premium: 12 days a year at the daily wage capped at twice
  // Payroll_Minimum_Wage (and D's share). Every type gets the bonus's and the
  // vacations' share of D and the pending vacation days' pay. One
  // transaction; answers "OK", or an error naming the missing row (detail,
  // settlement, employee or start date) with nothing written. Raises when a
  // statement fails (nothing written).
  std::string Execute_Settlement(const std::string& SettlementDetailId);

  // --- social-security movement files (processPayroll.ImssFiles.cpp) -------
  // The utilities commands "ALTA_IMSS", "BAJA_IMSS", "MODIFICACION_IMSS" and
  // "MOVIMIENTOS_SUA_IMSS" of `process` row `processId` (Company;
  // Parameters_1 and Parameters_2 the first and last day, YYYY-MM-DD or
  // YYYYMMDD, quoted or not): the institute's file of the company's
  // employees whose start (registrations, "08"), leaving (terminations,
  // "02") or last wage change ("07") falls within the days, by Code; the SUA
  // file holds the wage changes, then the terminations. 168-character
  // records (49 for SUA) in Windows-1252 ending in CR LF, stored zipped
  // (one Deflate entry) as the row's attachment named "<first>_<last>", the
  // command's part ("_ALTAIMSS_", "_BAJAIMSS_", "_MODIFICACIONIMSS_",
  // "_MODIFICACIONES_SUA_IMSS_"), a new id and ".txt". An empty selection
  // still gives a file. Answers "OK", or an error with no file: a day that
  // does not read, a failed read of the employees, a code (worker type, wage
  // type, reduced week: 0 to 9; cause of leaving: 0 to 10, 10 written "A")
  // or a wage (hundredths, halves away from zero) that does not fit its
  // field, named by the employee's Code, or the store's failure. Nothing
  // is written to a folder.
  std::string AltaIMSS_File(const std::string& processId);
  std::string BajaIMSS_File(const std::string& processId);
  std::string ModificacionIMSS_File(const std::string& processId);
  std::string Modificaciones_SUA_IMSS_File(const std::string& processId);

  // --- wage workbook (processPayroll.Wages.cpp) ----------------------------
  // The utilities command "MODIFICACION_SALARIOS" of `process` row
  // `processId`: the first entry (.xls or .xlsx) of the zip archive attached
  // to it; from row 2 of its first sheet, one employee of the row's Company
  // per row by Code (column 1, blanks removed; the first empty code ends
  // the rows), with the new daily wage, integrated daily wage and base wage
  // (columns 3 to 5; a text that is no amount is 0) and the day of the
  // change (column 6, day first). Each new value that is not 0 and differs
  // from the stored one is stored; a changed employee gets the day in
  // Payroll_Date_Change_Wage and a `payroll_history_wage` row. A code that
  // matches no employee, or several, is passed over. Cells are read as
  // shown ("." decimals, "," thousands dropped). One transaction: a row
  // whose day does not read changes nothing and the answer names the row.
  // Answers "OK", "Archivo ZIP Inválido..." (no zip attached) or "Error: "
  // and the reason; the working files are removed. Raises when a statement
  // fails (nothing kept).
  std::string Wage_modification_process(const std::string& processId);

  // The paycheck calculation (processPayroll.Calc.cpp).
  //
  // Calculates every paycheck of payroll `PayrollId` at 10 or below with
  // Execute_Employee, each in its own transaction. Answers "OK"; "Error: No
  // se encontro registro con Id=" and the Id when there is no such payroll;
  // else "Error: " and, joined by "|", "Empleado " + the employee number +
  // ": " + the reason of each paycheck that failed (the others are stored).
  std::string Calc_Payroll_Employee(const std::string& PayrollId);

  // Calculates the paycheck of employee `EmployeeId` (its
  // contacts_legal_entities Id) in payroll `PayrollId`, in one transaction:
  // lines in the order incomes, deductions, the "SUBSI" then the "ISR" wage
  // types (each by Code), so that the month adjustment and the running
  // totals see the incomes; every line's quantity and amounts by its wage
  // type's formulas (KVX.WageFormula.h) unless its overwrite flags keep
  // them; ISR and subsidy adjusted over the calendar month when the payroll
  // asks for it (the employee's other paychecks of the month, cancelled and
  // refused ones left out); the totals and the payroll CFDI INI text stored
  // in the paycheck with Status 10. Answers "OK", or "Error: " and the
  // reason with nothing written: a payroll, employee or paycheck row that
  // does not exist, a paycheck already past 10 (its CFDI is requested), a
  // statement that failed. A formula that cannot be evaluated is worth 0
  // and is named in Notes_Calc with the evaluator's error.
  std::string Execute_Employee(const std::string& EmployeeId, const std::string& PayrollId);

  // The INI text lines of the last paycheck calculated (kept until the next).
  const std::vector<std::string>& Last_Employee_IN1() const { return vIniEmployee; }

  // The sums behind the formula functions CONIMP and CONCANT: income +
  // exempt income + deduction, or the quantity, of the lines of employee
  // `EmployeeId` in payroll `PaycheckId` whose wage type has code `Code`,
  // as stored (in a calculation: its lines already stored give their new
  // values). Raises kvx::EKVXError "(DBs)..." when the sum cannot be read.
  Currency SumWageTypeAmounts(const std::string& PaycheckId, const std::string& EmployeeId, const std::string& Code);
  Currency SumWageTypeQuantity(const std::string& PaycheckId, const std::string& EmployeeId, const std::string& Code);

  // Replaces the events of payroll `PayrollId` by the rows of the first
  // sheet of workbook `FileName` (processPayroll.Events.cpp): from row 2
  // until the first row whose employee number (column 2, blanks dropped) is
  // empty; columns line number, employee number, wage type code, quantity,
  // taxed income, exempt income, deduction, notes (every "," dropped),
  // overtime days, overwrite flag (1 sets it); numbers read as shown, every
  // "," dropped, a text that is no number read as 0. A row whose employee
  // or wage type of company `CompanyId` is not found is stored with Status 9.
  // One transaction: answers "OK", or "Error: " and the reason with the old
  // events kept.
  std::string FillEventsFromFile(const std::string& FileName, const std::string& PayrollId,
                                 const std::string& CompanyId);

 private:
  // The road of the four institute files; `operation` names the command.
  std::string ImssFile(const std::string& processId, const char* operation, const char* name_part);
  // Queues one paycheck's CFDI request: "OK" or the reason it failed.
  std::string CreatePaycheckEInvoiceRequest(const std::string& UniqueId, const std::string& IniText,
                                            const std::string& Company, const std::string& SourceId);
  // Queue 1 for one payroll; answers "OK" or the failed paychecks' reasons.
  std::string RequestPaychecks(const std::string& MasterId, const std::string& Number);
  // Queue 2 for one `process` row.
  std::string WorkVoucherRequest(const std::string& ProcessId);
  std::string StoreVouchers(const std::string& ProcessId, const std::string& Company,
                            const std::vector<std::string>& pdfs);

  TKVXUserSession* FKVXUserSession = nullptr;

  // The paycheck being calculated: "OK" or the answer of a missing row;
  // raises for any other failure (processPayroll.Calc.cpp).
  std::string CalculatePaycheck(TPaycheckCalc& calc);
  std::vector<std::string> vIniEmployee;
};

}  // namespace kvx::process::payroll

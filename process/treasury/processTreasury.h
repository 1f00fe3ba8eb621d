// TProcessTreasury: the treasury operations on bank statements that the
// utility commands start one at a time, each with the `process` row's Id:
//
//   "Treasury_Statement"      Treasury_Statement_Process: a zip of the bank's
//                             statement files (CSV, XLS, XLSX, fixed-position
//                             TXT) read by the bank's layout into
//                             `treasury_bank_statement` lines
//                             (processTreasury.Statement.cpp)
//   "Statement_Link_Documents"         Treasury_Statement_Contact: the open
//                             lines of an account and date range get their
//                             contact, then the three linking steps
//   "Statement_Link_Amount_Documents"  Treasury_Statement_Amount_Documents:
//                             the third step alone
//                             (processTreasury.Matching.cpp)
//   "Calc_Balance_Statement"  Treasury_Calc_Balance_Statement: the running
//                             balances of an account's lines in a date range
//                             (processTreasury.Balance.cpp)
//   "Treasury_Commissions", "Treasury_Interest_Income",
//   "Treasury_Investment_WithDrawal"  the journals of marked statement
//                             lines (processTreasury.Journals.cpp)
//   "TreasuryPayOffAdjustment"  Treasury_PayOff_Adjustment, given the
//                             row's type, tolerance, account and company
//                             (processTreasury.PayOff.cpp)
//
// the approval of imported records, Treasury_Approve, that the journal and
// treasury import calls for each record it wrote
// (processTreasury.Approve.cpp);
//
// and the treasury step of the entity worker's cycle, Execute_Bulk
// (processTreasury.Queue.cpp): payment ("TrPa") and collection ("TrCo")
// records posted, reversed or applied to the documents they settle,
// paid-off marks cleared, payment requests handed on, and statement lines at
// 10 made into records (processTreasury.Records.cpp).
//
// Reading rules of statement files, the same for every bank:
// - CSV cells are typed as a spreadsheet guesses them: a number written with
//   "." decimals (and "," thousands) becomes a number, a day-first date
//   "dd/mm/yyyy" a date serial, anything else stays text. The file is UTF-8
//   when it is valid UTF-8 (a byte-order mark is skipped), else Windows-1252.
// - A TXT file's byte-order mark decides its encoding (UTF-8, UTF-16);
//   without one it is Windows-1252. Positions count characters of the
//   decoded line.
// - Amount and balance texts take "." decimals; "," thousands separators are
//   dropped; the host's locale plays no part.
//
// Guarantees of the import:
// - One command, one transaction: when any file fails (it cannot be opened,
//   a cell does not convert, the layout lacks a required key, the account or
//   the confirmed balance disagrees) every line the command wrote is rolled
//   back and the answer names the file, the row and the reason. "OK" only
//   when every file was imported.
// - A movement is skipped when a line of the same account already holds its
//   duplicate key (Unique_Id).
// - Archive entry names become file names only through SanitizeFileName and
//   SafeJoinPath; the working files are removed.
// - Statement texts and account numbers are not written to the event log.
//
// Thread safety: one object per worker and command, on the worker's thread.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/KVX.Currency.h"
#include "process/KVX.ProcessErrors.h"

namespace kvx {
class TKVXUserSession;
}
namespace workbook {
class Sheet;
}

namespace kvx::process::treasury {

class TProcessTreasury {
 public:
  // The session is the caller's; it is never owned or freed here.
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // The command "Treasury_Statement" of process row `Process_Id`: the zip
  // archive attached to it (`attachments.Link_Id`) is imported for the
  // account `Parameters_1` (account number) of the row's `Company`;
  // `Parameters_2`, when not blank, is the confirmed closing balance. Runs in
  // one transaction of its own. Answers "OK", "Archivo ZIP Inválido..." or
  // "Error: No se puede cargar el archivo" (both also written to the row with
  // Status 9), "Error desconocido" (no statement file in the archive), or
  // "Error: " with the file and the reason (a conversion failure also names
  // the row). A file beyond the readers' limits (KVX.TreasuryStatementFiles.h)
  // is one that cannot be loaded, its reason after the name. A statement the
  // database refuses answers "Error: " and the server's reason (never the
  // statement), with nothing kept. Raises only when the database link fails
  // (nothing is kept).
  std::string Treasury_Statement_Process(const std::string& Process_Id);

  // Imports one sheet for the account numbered `Treasury_Account_Id` of
  // company `tCompany`. Answers "OK", "Error: La cuenta indicada no existe",
  // "Error: La cuenta del estado no coincide con el archivo a procesar" or
  // "Error: El saldo confirmado no coincide con el saldo final" (the lines of
  // the account in status 30 are deleted). Raises ERowRefused on a value
  // that does not convert or a layout without RenglonInicial, Descripcion or
  // IdUnico; lines inserted before stay for the caller to roll back. Runs in
  // the caller's transaction.
  std::string Treasury_Statement_Upload(const std::string& Treasury_Account_Id, const workbook::Sheet& CsvExcel,
                                        bool ConfirmBalance, Currency BalanceAmount, const std::string& tCompany);

  // The same for a fixed-position text file given as its decoded lines.
  std::string Treasury_Statement_Upload_TXT(const std::string& Treasury_Account_Id,
                                            const std::vector<std::string>& FileText, bool ConfirmBalance,
                                            Currency BalanceAmount, const std::string& tCompany);

  // The trimmed text of `Text` (UTF-8) at a position text "start,end":
  // characters start to end-1, counted from 1 (a start of 0 or less counts
  // as 1). Positions beyond the line give what is there, possibly "".
  static std::string TXTPositionValue(std::string_view Positions, std::string_view Text);

  // --- matching (processTreasury.Matching.cpp) -----------------------------
  // The process row names the company (`Company`), the account row's Id
  // (`Parameters_1`, as the lines' Bank_Account_Id) and the first and last
  // day (`Parameters_2`, `Parameters_3`: YYYY-MM-DD or YYYYMMDD, quoted or
  // not); the open lines (Status empty or below 10) dated within those days
  // are worked. Each answers "OK", "Error: Faltan Parámetros" (a blank
  // parameter, nothing done) or "Error: Fecha inválida " and the text; the
  // two commands also "Error: " and the server's reason for a statement the
  // database refused (never the statement), with nothing of theirs kept,
  // while the two steps they run inside raise it. A line that already has a
  // link gets none more, so a second run adds nothing.
  //
  // Gives each line the contact whose bank details or tags it shows (the
  // contact rows tried in Id order, the first that passes wins; a line
  // without one keeps what it had) and Type_Doc "PI" (a withdrawal) or "SI";
  // then the three linking steps below. One transaction.
  std::string Treasury_Statement_Contact(const std::string& Process_Id);
  // Step 1: a line with a contact is linked to its contact's oldest open
  // invoice of its type for the line's amount.
  std::string Treasury_Statement_Contact_Documents(const std::string& Process_Id);
  // Step 2: a line with a contact whose reference is a whole number is linked
  // to the one open invoice of its contact and type with that number.
  std::string Treasury_Statement_Reference_Documents(const std::string& Process_Id);
  // Step 3: a withdrawal without a contact is linked to the company's oldest
  // open purchase invoice for its amount. Its own transaction when called
  // as a command.
  std::string Treasury_Statement_Amount_Documents(const std::string& Process_Id);

  // --- balances (processTreasury.Balance.cpp) ------------------------------
  // The process row names the company, the account number (`Parameters_1`),
  // the first and last day (`Parameters_2`, `Parameters_3`, as for matching)
  // and the opening and closing balances (`Parameters_4`, `Parameters_5`).
  // The account's lines of the company dated within the days, walked by
  // DateTime and then Id from the opening balance, must end at the closing
  // balance; then each gets its running Balance. One transaction. Answers
  // "OK", "Error: La cuenta indicada no existe", "Error: Faltán parámetros
  // (Rango de fechas, Saldo Inicial y/o Final)" (after the account's text
  // when both apply), "Error: Fecha inválida " and the text, "Error: El
  // saldo final indicado no coincide con los movimientos" (nothing written)
  // or "Error: except " and the failure (a balance that is no number, a
  // statement the database refused: its reason, never the statement; nothing
  // written).
  std::string Treasury_Calc_Balance_Statement(const std::string& Process_Id);

  // --- approval of imported records (processTreasury.Approve.cpp) ---------
  // Checks record `Treasury_Id`, imported at 0, against its company's
  // currencies, contacts, ledger and bank accounts and documents, and its
  // lines against its totals; queues it (10, "OK") or sets it aside (9, every
  // fault in one text: "Error: " and the first, ". " before each next). The
  // verdict goes to Status and Last_Status and is the answer. "Error:
  // Registro no encontrado (Id=...)" for no record, "Error: Registro no
  // pendiente de aprobar (Id=..., Status=...)" for one no longer at 0; both
  // store nothing. One transaction; raises when the database fails (nothing
  // stored).
  std::string Treasury_Approve(const std::string& Treasury_Id);

  // --- journals of statement lines (processTreasury.Journals.cpp) ---------
  // The commands "Treasury_Commissions", "Treasury_Interest_Income" and
  // "Treasury_Investment_WithDrawal" of process row `Process_Id`: the row's
  // Company, the account number (`Parameters_1`) and the first and last day
  // (`Parameters_2`, `Parameters_3`: YYYY-MM-DD or YYYYMMDD, quoted or not).
  // One journal by the company's script ("TreasuryCommissions",
  // "TreasuryInterestIncome", "TreasuryInvestmentWithDrawal") over the
  // account's lines at 11, 12 or 13 within the days; those lines then go to
  // 72 ("OK") or 9 ("Error: " and the engine's answer). The journal and the
  // marks are one transaction. Answers "OK", "Error: Faltan parámetros
  // (...)" (the row is stored at 9 with it), "Error: Fecha inválida " and
  // the text, "Error: La cuenta indicada no existe", "Error: Falta el script
  // de pólizas " and the code, or "Error: " and a database failure (nothing
  // posted or marked); nothing changes on any of these.
  std::string Treasury_GL_Commissions(const std::string& Process_Id);
  std::string Treasury_GL_Interest_Income(const std::string& Process_Id);
  std::string Treasury_GL_Investment_WithDrawal(const std::string& Process_Id);

  // --- pay-off adjustments (processTreasury.PayOff.cpp) -------------------
  // For company `Company`'s posted invoices of `TypeDoc` ("SI" or "PI")
  // whose paid amount is within `Amount` of their total (and not equal to
  // it), and that no unposted record (0, 10, 11) names yet: one record at 0
  // ("TrCo" or "TrPa", numbered from next_numbers) per contact and currency
  // from the bank account `Treasury_Our_Account`, one line per invoice for
  // the difference. One transaction with the counters locked. Answers "OK"
  // (also when nothing qualifies), "Error: Debe indicar el Tipo de Documento
  // (SI/PI)" and/or the account's message, or "Error: " and the failure
  // (nothing written, no number spent).
  std::string Treasury_PayOff_Adjustment(const std::string& TypeDoc, Currency Amount,
                                         const std::string& Treasury_Our_Account, const std::string& Company);

  // --- the treasury queue (processTreasury.Queue.cpp) ----------------------
  // Works four queues, at most 100 rows each per run, in this order; an item
  // that fails never stops its queue, and a queue whose query fails is empty
  // for this run:
  // 1. `treasury_master` records "TrPa"/"TrCo" at 10, 11, 15 or 71, by
  //    Number: Execute;
  // 2. `process` rows "UnMarkTrsy" at 10, by Request_DateTime:
  //    UnMarkTreasuryPaidOff;
  // 3. `process` rows "TrPayReq" at 21 or 25, by Request_DateTime: handed to
  //    TprocessCFDIs_to_SI_PI::Execute_CurrentRec, which closes them;
  // 4. `treasury_bank_statement` lines at 10, by DateTime: the record of
  //    Treasury_Statement_CreateTPTC, and the line at 70 ("OK...") or 9 with
  //    the answer in Last_Status, in the same transaction as the record.
  // Answers "OK"; every outcome stays in its own row. A link lost under a
  // queue's selection empties that queue for the run; one lost while a row
  // is worked ends the run with dac::EDBConnectionError, the row still
  // queued. Raises, too, what the session raises when it cannot reach the
  // database at all.
  std::string Execute_Bulk();

  // Posts record `CurrentId` (queued at 10, 11, 15 or 71) in one transaction
  // of its own, or a savepoint of the caller's:
  // - its lines with an empty or zero Percent_Partial_Payment get 1;
  // - 10 and 11: the journal of the company's script ("TreasuryPayments",
  //   "TreasuryCollects", or "...InAdvance" when Treasury_InAdvance is 1);
  //   "OK" and 70 when the engine's answer begins with "OK", and an advance
  //   raises its contact's balance; else "Post_Journals:" and the answer,
  //   and 9;
  // - 15: the reversing journal; "OK Cancel" and 75 (an advance lowers the
  //   balance), or 9 as above;
  // - 71: no journal; "" and 73, so that it is applied once;
  // - after a journal that succeeded, and for 71, the record is applied to
  //   the documents and credit notes its lines name (ApplyPP_to_PI,
  //   Apply_Credit_Treasury_Paid_Payments).
  // The status and text go to Status and Last_Status, and the answer is the
  // text. A database failure on the way rolls everything back (journal,
  // balance, application) and leaves the record at 9 with "Error: except "
  // and the reason (a refused statement's own server message); a lost link
  // raises dac::EDBConnectionError and leaves the record queued. A record
  // that is missing or no longer queued is left alone and answers "".
  std::string Execute(const std::string& CurrentId);

  // Works the "UnMarkTrsy" request `CurrentId`: Parameters_0 (trimmed) is
  // "SI" or "PI", Parameters_1 the document's number, Company its company;
  // that document's Treasury_Paid_Off becomes 0. The row ends at 70 "OK", or
  // at 9 with "Error: Debe indicar el tipo de documento (SI/PI)" or "Error:
  // Debe indicar el número de documento"; the answer is that text. One
  // transaction; a database failure rolls it back and raises.
  std::string UnMarkTreasuryPaidOff(const std::string& CurrentId);

  // Recomputes the paid amount of document `Purchases_Sales_Id` from the
  // lines of the records that count: posted (70), applied without journal
  // (73) and those whose cancellation is still pending (15), each at rate 1
  // when its currency is the document's, else at the record's rate. The
  // mark Treasury_Paid_Off is 1 when the paid amount plus 1 reaches the
  // total or a user marked it (Treasury_Paid_Off_User_Overwrite 1). The same
  // for a posting and a reversal, so several records may pay one document.
  // Answers "OK" (also for a missing document) or the failure's text, with
  // nothing of the document stored; a lost link raises
  // dac::EDBConnectionError. In the caller's transaction. The
  // utilities' "APPLY-PP-PI" recomputes documents through it too, so both
  // always agree.
  std::string ApplyPP_to_PI(const std::string& Purchases_Sales_Id);
  // The same for credit note `Credit_Note_Id`, from the lines that apply it
  // (Credit_Note_Id), by the same records and rate rule: what the record-by-
  // record additions of Apply_Credit_Treasury_Paid_Payments come to.
  std::string ApplyPP_to_CreditNote(const std::string& Credit_Note_Id);

 private:
  // The body of ApplyPP_to_PI and ApplyPP_to_CreditNote: the lines whose
  // `column` names the document `Id`.
  std::string RecomputePaidPayments(const std::string& Id, const char* column, const char* reference);
  // Adds the line `Id`'s Amount (rate 1 in the credit note's own currency,
  // else the record's rate) to its credit note's paid amount, or subtracts
  // it when `Reversal`; the mark as above. A line or credit note not found
  // exactly once is skipped with "OK". Answers as ApplyPP_to_PI.
  std::string Apply_Credit_Treasury_Paid_Payments(const std::string& Id, bool Reversal);
  // Raises or, when `Reversal`, lowers the advance balance of the record's
  // contact (payments for "TrPa", collections for "TrCo") by its
  // Treasury_Amount; a missing contact changes nothing. Raises on a
  // database failure.
  void Update_Contact_InAdvance_Balance(const std::string& Id, bool Reversal);
  // Leaves record `id` at 9 with `text` in a transaction of its own; logs
  // when even that fails (the record then waits, still queued).
  void WriteRecordFailure(const std::string& id, const std::string& text);

  // --- records from statement lines (processTreasury.Records.cpp) ----------
  // The record of statement line `Id` (see processTreasury.Records.cpp):
  // "OK" when it was written at 10; "OK: " with its type, number and reason
  // when it was written at 9 (no currency or rate for the day, closed
  // month); "Error: except " and the reason when nothing was written (a
  // lost link raises dac::EDBConnectionError instead). The
  // counter, the record and its details are one unit of work (a savepoint
  // of the caller's transaction, or a transaction of its own); the line
  // itself is not changed.
  std::string Treasury_Statement_CreateTPTC(const std::string& Id);
  // Queue 4 of Execute_Bulk for one line.
  void RecordStatementLine(const std::string& Id);

  struct TAccount;
  struct TLine;
  // The account row of number and company, its currency code and bank; false
  // when there is none.
  bool FindAccount(const std::string& number, const std::string& company, TAccount& account);
  bool IsDuplicate(const TAccount& account, const std::string& unique_id);
  void InsertLine(const TAccount& account, TLine& line);
  std::string CheckConfirmedBalance(const TAccount& account, bool sheet_form, Currency sum, double earliest,
                                    Currency confirmed);
  // Treasury_Statement_Process but for its failures, which it raises.
  std::string ImportStatementFiles(const std::string& Process_Id);

  struct TLinkRequest;
  // The request's company, account and days; "OK" or the answer to give.
  std::string ReadLinkRequest(const std::string& Process_Id, TLinkRequest& request);
  enum class TLinkStep { ContactAmount, ContactNumber, AmountOnly };
  std::string LinkDocuments(const std::string& Process_Id, TLinkStep step);
  // Runs `work` as one unit of work (process/KVX.UnitOfWork.h): its own
  // transaction, or a savepoint inside the caller's; a failure undoes it and
  // goes on up.
  std::string InTransaction(const std::function<std::string()>& work);

  struct TStatementJournal;
  std::string StatementJournal(const std::string& Process_Id, const TStatementJournal& kind);

  TKVXUserSession* FKVXUserSession = nullptr;
};

}  // namespace kvx::process::treasury

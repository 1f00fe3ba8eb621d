// TprocessTreasuryStatementsBalance: the entity worker's queue of "TrsyBalv01"
// uploads (row "ExecuteProcess_TTreasuryStatementsBalance"): a workbook in
// the bank's fixed format, zipped onto the `process` row, whose movements
// not there yet become statement lines of the account with the bank's own
// running balance.
//
// The workbook, first sheet: B1 the account number (exactly `Parameters_0`);
// row 2 the titles "Fecha Operación" (a day-first date), "Concepto",
// "Referencia", "Referencia Ampliada", "Cargo", "Abono", "Saldo" (letter
// case aside; amounts as shown, "1,500.00"); one movement per later row.
// A movement's duplicate key is its date, reference, charge, credit and
// balance texts, looked for within the account.
//
// Guarantees: each upload is one transaction with its row's outcome; an
// upload that fails (no zip, no workbook, a missing title column, an amount
// or date that does not convert, a statement the database refused) leaves
// no line and its row at 9 with the reason ("Error: " and the server's
// message for a refused statement, never the statement), and the queue goes
// on. Only a broken database link leaves a row at 10 (raised to the worker).
//
// Thread safety: one object per worker and run, on the worker's thread.
#pragma once

#include <string>

namespace dac {
class TVirtualTable;
}
namespace kvx {
class TKVXUserSession;
}

namespace kvx::process::treasury {

class TprocessTreasuryStatementsBalance {
 public:
  // The session is the caller's; it is never owned or freed here.
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // Works at most 100 queued uploads, oldest request first: each row gets
  // Status 70 ("OK") or 9, its answer in Last_Status_Info and the time in
  // Delivery_DateTime. Answers "OK" or the failed rows' answers joined by "|".
  std::string Execute_Bulk();

  // One upload, inside the caller's transaction. Answers "OK",
  // "Error: No se puede abrir el archivo: " and the attachment's name,
  // "Error: La cuenta del archivo de Excel no coincide con la indicada en el
  // parámetro cero", the sheet reader's answer, or TreasuryUpdateBalance's.
  // Raises on a workbook that cannot be read or a value that does not
  // convert.
  std::string TreasuryOpenFileBalance(const std::string& Process_Id);

  // Appends the table's movements that are new for the account numbered
  // `Treasury_Account_Number` of company `tCompany`. Answers "OK" or
  // "Error: La cuenta indicada no existe". Raises ERowRefused on a
  // missing title column or a value that does not convert.
  std::string TreasuryUpdateBalance(const std::string& Treasury_Account_Number, dac::TVirtualTable& datasetExcel,
                                    const std::string& tCompany);

 private:
  TKVXUserSession* FKVXUserSession = nullptr;
};

}  // namespace kvx::process::treasury

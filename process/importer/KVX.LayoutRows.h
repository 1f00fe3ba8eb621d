// How the sheets of the spreadsheet layouts read: each sheet row made the
// values its import writes, with no database at hand (the imports resolve
// counters, references and existing rows afterwards).
//
// A sheet is the table FillVirtualTable fills: text fields named by row 1
// (found without regard to case), one record per sheet row from row 2 on,
// a field Null where the row has no cell. Cells are read locale-free by the
// importer's readers (KVX.ImportCellText): amounts with "." decimals and
// "," thousands, an empty amount 0 and any other text refused; dates as the
// workbook layer shows them.
//
// A cell that does not read raises ESheetRowRefused whose message names the
// place: "<workbook>, renglón <sheet row>, columna <column>: <reason>"; a
// column the row needs and the sheet lacks is refused the same way.
//
// Thread safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "core/KVX.Currency.h"
#include "core/KVX.DateTime.h"

namespace dac {
class TDataSet;
struct TFieldDef;
}

namespace kvx::process::importer {

// A journal line of the journal layout ("Layout_GLJ").
struct TJournalLayoutLine {
  int sheet_row = 0;
  std::string type;         // Tipo_poliza, trimmed and upper-cased
  std::string number;       // NumUnidenPol, trimmed
  std::string month;        // Mes, two digits ("01" .. "12")
  std::string year;         // Anio, four digits
  TDateTime date = 0;       // Fecha_Poliza, the day
  std::string journal_description;  // Concepto_Poliza
  std::string account;      // NumCta
  std::string description;  // Concepto_transaccion
  Currency debit, credit;   // Debe, Haber
  std::string uuid;         // UUID_CFDI, trimmed ("" for none)
  // The columns of the line's documents row and payments row besides Id,
  // Id_Detail and Company; empty for no row. With `fill_uuid` the invoice's
  // four SAT_Cfdi_ values are left to the import's look-up.
  TSQLColumns documents, payments;

  // The journal's key: one journal is consecutive lines of one key.
  std::string Key() const { return type + number; }
};

// The sheet's lines in order. `fill_uuid`: the database parameter
// Import/fillUUID is "on" (the invoice columns of the sheet are not read).
std::vector<TJournalLayoutLine> ReadJournalLayout(dac::TDataSet& sheet, const std::string& workbook, bool fill_uuid);

// A treasury record's line that applies money to a document.
struct TTreasuryLayoutLine {
  int sheet_row = 0;
  std::string description;  // Detail_Description
  Currency amount;          // Amount
  std::string document;     // Purchases_sales_Id: an id, "DOC(n)" or "DOCSR(n)"
};

// A treasury record of the treasury layout ("Layout_Trs"): consecutive rows
// of one Type_Code and Number; its columns from the first of them.
struct TTreasuryLayoutRecord {
  int sheet_row = 0;
  std::string type;    // "TrPa" or "TrCo" (any case in the sheet)
  std::string number;  // Number, trimmed (the grouping key only)
  std::optional<TDateTime> date_time, treasury_date;  // DateTime, Treasury_Date: the day
  std::string notes, our_reference, your_reference, description;
  std::string currency;  // Currency_Id: an id or "CUR(code)"
  Currency exchange, amount;
  std::string contact;   // an id or "RFC(tax id)"
  std::optional<Currency> in_advance;  // Treasury_InAdvance_Amount_Payment, when the layout has it and it is given
  std::string advance_account;         // Treasury_GL_Account_Receivable_Payable_Id (with an advance)
  std::string our_account;             // an id or "ACT(account number)"
  std::string treasury_type, check_number;
  std::string beneficiary_bank;        // an id, "BNK(bank)" or a text holding "SRCCLE"
  std::string beneficiary_bank_account, beneficiary, beneficiary_tax_id;
  std::vector<TTreasuryLayoutLine> lines;  // none for a record in advance
  // The layout checks' texts, joined (Last_Status until the approval).
  std::string checks;
};

// The sheet's records in order. A Type_Code other than a form of "TrPa" or
// "TrCo" is refused (it takes no number).
std::vector<TTreasuryLayoutRecord> ReadTreasuryLayout(dac::TDataSet& sheet, const std::string& workbook);

// A reference cell: the marker found in it (upper-cased, "" for none) and
// the key: the cell without the marker (in any case) and without any ")",
// trimmed. `markers` are tried in order ("DOCSR(" before "DOC(").
struct TLayoutReference {
  std::string marker;
  std::string key;
};
TLayoutReference ReadReference(std::string_view cell, const std::vector<std::string_view>& markers);

// The part of document total `total` that `amount` pays, as the treasury
// keeps it in Percent_Partial_Payment: "1" when the total is 0 or the amount
// is the total; else the whole part of amount / total, ".", and ten or
// fewer decimals taken from amount x 1,000,000 / total written with 15
// significant digits ("0.500000", "0.3333333333", "1.500000"). A negative
// amount keeps its sign ("-0.500000").
std::string PercentPartialPayment(Currency total, Currency amount);

// The staging rows of the outside lines' layout ("GL_ImpDet"): per sheet row
// the columns of `columns` (the staging table's, by its declared types)
// that a header names, through CellLiteral (amounts strict). Headers
// "Status", "Id", "Company" and "Password" are skipped in any case, as are
// headers that name no column. A row without a cell in column 1 ends the
// sheet: neither it nor any later row of the sheet is staged.
std::vector<TSQLColumns> ReadImportDetailLayout(dac::TDataSet& sheet, const std::vector<dac::TFieldDef>& columns,
                                                const std::string& workbook);

}  // namespace kvx::process::importer

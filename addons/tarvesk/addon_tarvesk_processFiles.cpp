/*
 * Turns queued requests with attached workbooks into purchase invoices, one for each sheet row.
 * Execute_Bulk locks a request and calls CreatePIs, which opens the workbooks, has TWorkbookChecks
 * convert a whole sheet into TPurchaseRow records and only then passes these to CreateDocument.
 * One message in one workbook is enough to drop the documents of all. Two units of work are nested
 * for this: the inner one holds the documents and their numbers, the outer one the request's
 * outcome and its log, which are thus kept when the inner one is rolled back.
 */
#include "addons/tarvesk/addon_tarvesk_processFiles.h"

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <string_view>

#include "addons/common/KVX.AttachmentSheets.h"
#include "base/KVX.Answer.h"
#include "base/KVX.Attachments.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.CodePage.h"
#include "core/KVX.Currency.h"
#include "core/KVX.DateTime.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "platform/Data.VirtualTable.h"
#include "process/KVX.CellLiteral.h"
#include "process/KVX.DocumentNumbers.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.ProcessContract.h"
#include "process/KVX.ProcessErrors.h"
#include "process/KVX.Request.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.Statements.h"
#include "process/KVX.Status.SourceDocuments.h"
#include "process/KVX.UnitOfWork.h"

namespace kvx::addons {

namespace {

using process::TStatements;

constexpr char kQueueReference[] = "Taddon_tarvesk_processFiles";
constexpr char kReference[] = "Taddon_tarvesk_processFiles CreatePIs";
constexpr char kCommand[] = "CreatePIs";
// The answer when sheet rows have problems: it sends the user to the log file that CreatePIs
// attaches to the request under kLogName.
constexpr char kReviewLog[] = "Error: Revisar ProcessLog.txt";
constexpr char kLogName[] = "ProcessLog.txt";
constexpr process::TDocumentCounter kCounter = process::counters::kPurchaseInvoice;

// A sheet cell as text ("" for a missing value); a missing column raises,
// naming it.
std::string Cell(dac::TDataSet& sheet, std::string_view column) { return sheet.FieldByName(column).AsString(); }

std::string Quoted(const std::string& text) { return SQLLiteral(text); }

// Whether a CFDI's currency text names Mexican pesos the way CFDI 3.2 wrote
// them: "MXN", "MXP" (the former code, which the Feltrux add-on still
// writes), "MN", "M.N.", "Pesos", "Peso Mexicano", "PESOS MEXICANOS", in any
// case.
bool IsPesoSpelling(std::string_view code) {
  // Blanks and dots are dropped and letters raised before the comparison: "M.N." becomes MN and
  // "Peso Mexicano" becomes PESOMEXICANO. A spelling added to the list must be in that reduced
  // form.
  std::string plain;
  for (char c : code)
    if (c != ' ' && c != '.') plain += UpperAZ(c);
  for (std::string_view peso : {"MXN", "MXP", "MN", "PESO", "PESOS", "PESOMEXICANO", "PESOSMEXICANOS"})
    if (plain == peso) return true;
  return false;
}
std::string TextOrNull(const std::optional<std::string>& text) { return text ? SQLLiteral(*text) : "NULL"; }

// The first row of `sql`, or nullopt.
std::optional<dac::TUniQuery*> First(const TStatements& db, dac::TUniQuery& q, const std::string& sql) {
  // The LIMIT is added here, so the statement passed in must not end with one. The returned
  // pointer is the caller's own query and is good only as long as that lives.
  db.Select(q, sql + " LIMIT 1");
  if (q.IsEmpty()) return std::nullopt;
  return &q;
}

// A retention slot's tax: its id as the sheet names it, its amount and the
// tax row's SAT values.
struct TRetention {
  std::string id;
  Currency amount;
  std::optional<std::string> impuesto, tipo_factor, percentage;
};

// One sheet row, checked and converted: everything its document needs.
struct TPurchaseRow {
  // The line as the spreadsheet shows it: the headings are 1, the first record 2.
  int row = 0;
  std::string supplier_id, supplier_name, supplier_tax_id;
  // An empty cfdi_id means that the CFDI was not found; CheckRow then does not ask for a rate.
  std::string cfdi_id, cfdi_uuid, cfdi_tax_id;
  std::optional<std::string> currency_id;
  Currency rate;
  // bank_id is the Id of our account's record, bank_bank_id the bank that this record names.
  std::string bank_id, bank_bank_id, bank_account;
  std::string business_unit, project, payable_account_id, expense_account_id;
  std::string item_id;
  std::optional<std::string> measure_id, vat_tax_id;
  TDateTime date = 0;
  std::optional<TDateTime> payment_date;
  std::string reference, description, payment_type, payment_reference;
  Currency subtotal, vat, total, payment_amount;
  std::vector<TRetention> retentions;  // slot 1, then slot 2
};

// The company's records a sheet row names, as its look-ups read them.
struct TContact {
  std::string id, name, tax_id;
};
struct TItem {
  std::string id;
  std::optional<std::string> measure_id;
};
struct TOurAccount {
  std::string id, bank_id, account_number;
};
struct TTaxSat {
  std::optional<std::string> impuesto, tipo_factor, percentage;
};
struct TCurrency {
  std::string id;
  // 1 marks the company's own currency, which needs no exchange rate.
  int64_t local = 0;
};

// Checks the sheets of one request against the company's records. One object serves all its
// workbooks, so that the kept answers are shared between them. It must not outlive the request's
// transaction, since the answers are only known to hold for that. A problem is added to the log
// and the check goes on, so one run shows as many as it can.
class TWorkbookChecks {
 public:
  TWorkbookChecks(TKVXUserSession& session, std::string company)
      : db_(session, kReference, process::TAnswerForm::Plain), company_(std::move(company)) {}

  // Checks and converts every record of `sheet`; answers the rows when no
  // line was added to `log`.
  std::vector<TPurchaseRow> Check(dac::TDataSet& sheet, std::vector<std::string>& log, int& row) {
    std::vector<TPurchaseRow> rows;
    const size_t before = log.size();
    row = 1;
    for (sheet.First(); !sheet.Eof(); sheet.Next()) {
      // `row` belongs to the caller, who names it in the message when a check raises; it must
      // therefore be raised before the record is read.
      ++row;
      TPurchaseRow r = CheckRow(sheet, row, log);
      // After the first problem rows are still checked for their messages but no longer collected.
      if (log.size() == before) rows.push_back(std::move(r));
    }
    // Rows gathered before the first problem are dropped too, so the caller gets a whole sheet or
    // nothing.
    if (log.size() != before) rows.clear();
    return rows;
  }

 private:
  std::string Company() const { return "[Company]=" + Quoted(company_); }
  bool Exists(const std::string& table, const std::string& column, const std::string& value) {
    dac::TUniQuery q;
    return First(db_, q,
                 "SELECT [Id] FROM *database*.[" + table + "] WHERE [" + column + "]=" + Quoted(value) + " AND " +
                     Company())
        .has_value();
  }
  std::string IdOf(const std::string& table, const std::string& column, const std::string& value) {
    // Answers of different tables can share ids_, because the table and column are part of the
    // key. A missing record gives an empty text, which the callers report.
    return Once(ids_,
                "SELECT [Id] FROM *database*.[" + table + "] WHERE [" + column + "]=" + Quoted(value) + " AND " +
                    Company(),
                [](dac::TUniQuery& q) { return process::fields::Text(q, "Id"); })
        .value_or("");
  }

  // The first row of look-up `sql` as `read` takes it, or nullopt. A
  // request's sheets name the same few records on thousands of rows, so each
  // statement runs once per request and its answer, a missing row included,
  // is kept under the statement's exact text (company and values in it).
  // The request's transaction reads one snapshot of the records, and what it
  // writes (documents, numbers, its log) is none of them: the kept answer is
  // the one the statement would give again.
  template <class T, class Read>
  const std::optional<T>& Once(std::map<std::string, std::optional<T>>& kept, const std::string& sql, Read read) {
    // A kept nullopt is a hit as well, so a missing record is not asked for again on each row that
    // names it.
    if (auto found = kept.find(sql); found != kept.end()) return found->second;
    dac::TUniQuery q;
    std::optional<T> answer;
    if (First(db_, q, sql)) answer = read(q);
    // The returned reference stays good while later look-ups add entries: a std::map does not move
    // its elements.
    return kept.emplace(sql, std::move(answer)).first->second;
  }

  // Logs a cell that is no amount and returns nullopt. The callers go on with zero, merely to
  // check the rest of the row: the log line already keeps the sheet from being written.
  std::optional<Currency> Amount(dac::TDataSet& sheet, const char* column, int row, std::vector<std::string>& log) {
    const std::string shown = Cell(sheet, column);
    std::optional<std::string> text = process::StrictAmountCellText(shown);
    std::optional<Currency> value;
    if (text) value = Currency::Parse(*text, RoundingMode::HalfAwayFromZero);
    if (!value)
      log.push_back("Renglón " + std::to_string(row) + ": " + column + " '" + shown + "' NO es un importe");
    return value;
  }
  std::optional<TDateTime> Day(dac::TDataSet& sheet, const char* column, int row, bool required,
                               std::vector<std::string>& log, bool& failed) {
    const std::string shown = Cell(sheet, column);
    // A blank optional date is a valid answer without a message; a blank required one goes on to
    // the conversion.
    if (!required && std::string_view(TrimControls(shown)).empty()) return std::nullopt;
    std::optional<TDateTime> day = process::DateCellText(shown);
    if (!day) {
      log.push_back("Renglón " + std::to_string(row) + ": " + column + " '" + shown + "' NO es una fecha");
      // The flag is set here but not cleared, so one flag can gather the result of several dates.
      failed = true;
    }
    return day;
  }

  std::optional<TRetention> Retention(dac::TDataSet& sheet, const char* id_column, const char* amount_column, int row,
                                      std::vector<std::string>& log) {
    const std::string shown = Cell(sheet, amount_column);
    // The amount decides whether there is a retention: a tax id beside an empty amount is ignored.
    if (shown.empty()) return std::nullopt;
    TRetention r;
    r.id = Cell(sheet, id_column);
    r.amount = Amount(sheet, amount_column, row, log).value_or(Currency());
    if (r.id.empty()) {
      // An amount without its tax would leave its slot without an id.
      log.push_back("Renglón " + std::to_string(row) + ": " + amount_column + " " + shown + " sin " + id_column);
      return r;
    }
    const std::optional<TTaxSat>& tax =
        Once(taxes_,
             "SELECT [SAT_Impuesto_Id],[SAT_TipoFactor],[SAT_TasaOCuota_ValorMaximo] FROM *database*.[taxes] "
             "WHERE [Id]=" +
                 Quoted(r.id) + " AND " + Company(),
             [](dac::TUniQuery& q) {
               // Keeps NULL apart from an empty text, so that the document line repeats what the
               // tax row holds.
               auto text = [&](const char* c) -> std::optional<std::string> {
                 return process::fields::IsNull(q, c) ? std::nullopt : std::optional(process::fields::Text(q, c));
               };
               return TTaxSat{text("SAT_Impuesto_Id"), text("SAT_TipoFactor"), text("SAT_TasaOCuota_ValorMaximo")};
             });
    if (tax) {
      r.impuesto = tax->impuesto;
      r.tipo_factor = tax->tipo_factor;
      r.percentage = tax->percentage;
    }
    return r;
  }

  // The order of the steps matters: the contact comes before the CFDI, whose sender is compared
  // with it, and the CFDI and the dates come before Rate, which uses both.
  TPurchaseRow CheckRow(dac::TDataSet& sheet, int row, std::vector<std::string>& log) {
    const std::string n = "Renglón " + std::to_string(row) + ": ";
    TPurchaseRow r;
    r.row = row;
    const std::string contact = Cell(sheet, "Contacto");
    const std::string uuid = Cell(sheet, "UUID");
    // An unknown contact leaves the supplier fields empty, and the comparison below then sets an
    // empty tax id against the CFDI's sender.
    if (const std::optional<TContact>& c =
            Once(contacts_,
                 "SELECT [Id],[Name],[Tax_Id] FROM *database*.[contacts_legal_entities] WHERE [Id]=" +
                     Quoted(contact) + " AND " + Company(),
                 [](dac::TUniQuery& q) {
                   return TContact{process::fields::Text(q, "Id"), process::fields::Text(q, "Name"),
                                   process::fields::Text(q, "Tax_Id")};
                 })) {
      r.supplier_id = c->id;
      r.supplier_name = c->name;
      r.supplier_tax_id = c->tax_id;
    }
    {
      dac::TUniQuery q;
      if (!First(db_, q,
                 "SELECT [Id],[UUID],[Sender_TaxId],[Currency_Id] FROM *database*.[electronic_invoice] WHERE [UUID]=" +
                     Quoted(uuid) + " AND " + Company())) {
        log.push_back(n + "CFDI " + uuid + " NO se ha cargado");
      } else {
        r.cfdi_id = process::fields::Text(q, "Id");
        r.cfdi_uuid = process::fields::Text(q, "UUID");
        r.cfdi_tax_id = process::fields::Text(q, "Sender_TaxId");
        if (r.cfdi_tax_id != r.supplier_tax_id)
          log.push_back(n + "RFC del UUID (" + r.cfdi_tax_id + ")" + uuid + " NO Coincide con el RFC del Contacto (" +
                        r.supplier_tax_id + ")");
        // Handed to Rate through the member. It is set only when a CFDI was found; otherwise it
        // still holds the code of an earlier row, which is why Rate is called only with a cfdi_id.
        currency_code_ = process::fields::Text(q, "Currency_Id");
      }
    }
    const std::string item = Cell(sheet, "Producto");
    if (const std::optional<TItem>& i =
            Once(items_,
                 "SELECT [Id],[Measurement_Id] FROM *database*.[items] WHERE [Id]=" + Quoted(item) + " AND " +
                     Company(),
                 [](dac::TUniQuery& q) {
                   TItem found{process::fields::Text(q, "Id"), std::nullopt};
                   if (!process::fields::IsNull(q, "Measurement_Id"))
                     found.measure_id = process::fields::Text(q, "Measurement_Id");
                   return found;
                 })) {
      r.item_id = i->id;
      r.measure_id = i->measure_id;
    } else {
      log.push_back(n + "Producto con número " + item + " NO existe");
    }
    const std::string unit = Cell(sheet, "U.Negocio");
    // What is kept is the Id read from the record, not the cell's text.
    r.business_unit = IdOf("business_units", "Id", unit);
    if (r.business_unit.empty()) log.push_back(n + "Unidad de negocio con código " + unit + " NO existe");
    const std::string project = Cell(sheet, "Proyecto");
    r.project = IdOf("projects", "Id", project);
    if (r.project.empty()) log.push_back(n + "Proyecto con código " + project + " NO existe");
    const std::string expense = Cell(sheet, "Cuenta");
    // The sheet gives the account's number, the document needs its Id; so the search is by Account
    // and the result is the Id. The payable account below works alike.
    r.expense_account_id = IdOf("gl_accounts", "Account", expense);
    if (r.expense_account_id.empty()) log.push_back(n + "Cuenta " + expense + " NO existe");
    const std::string payable = Cell(sheet, "Cuenta_por_pagar");
    r.payable_account_id = IdOf("gl_accounts", "Account", payable);
    if (r.payable_account_id.empty()) log.push_back(n + "Cuenta por Pagar " + payable + " NO existe");
    const std::string bank = Cell(sheet, "Cuenta_de_banco");
    if (const std::optional<TOurAccount>& a =
            Once(our_accounts_,
                 "SELECT [Id],[Bank_Id],[Account_Number] FROM *database*.[treasury_our_account] WHERE "
                 "[Account_Number]=" +
                     Quoted(bank) + " AND " + Company(),
                 [](dac::TUniQuery& q) {
                   return TOurAccount{process::fields::Text(q, "Id"), process::fields::Text(q, "Bank_Id"),
                                      process::fields::Text(q, "Account_Number")};
                 })) {
      r.bank_id = a->id;
      r.bank_bank_id = a->bank_id;
      r.bank_account = a->account_number;
    } else {
      log.push_back(n + "Cuenta de Banco " + bank + " NO existe");
    }

    // The values the document takes, each converted before anything is
    // written.
    bool bad_date = false;
    // The 0 only fills the field: a date that failed has logged its line, so the row is not
    // written.
    r.date = Day(sheet, "Fecha_Póliza", row, true, log, bad_date).value_or(0);
    r.payment_date = Day(sheet, "Fecha_pago", row, false, log, bad_date);
    r.reference = Cell(sheet, "Referencia");
    r.description = Cell(sheet, "Descripción");
    r.payment_type = Cell(sheet, "Tipo_pago");
    r.payment_reference = Cell(sheet, "Referencia_Pago");
    r.subtotal = Amount(sheet, "Subtotal", row, log).value_or(Currency());
    r.vat = Amount(sheet, "IVA", row, log).value_or(Currency());
    r.total = Amount(sheet, "Total", row, log).value_or(Currency());
    r.payment_amount = Amount(sheet, "Monto_pago", row, log).value_or(Currency());
    // ISR is read before IVA, and the document's retention slots follow this order.
    for (auto [id, amount] : {std::pair{"ISRId", "ISRMonto"}, std::pair{"IVARetId", "IVARetMonto"}})
      if (std::optional<TRetention> t = Retention(sheet, id, amount, row, log)) r.retentions.push_back(*t);

    if (!r.cfdi_id.empty()) Rate(r, bad_date, n, log);
    // The statement is the same for each row, so it runs once per request. A company without a 16
    // percent IVA record gets NULL as the tax of the line.
    r.vat_tax_id = Once(ids_, "SELECT [Id] FROM *database*.[taxes] WHERE [Tax_Type]='IVA' AND [Percentage]=16 AND " +
                                  Company(),
                        [](dac::TUniQuery& q) { return process::fields::Text(q, "Id"); });
    return r;
  }

  // The CFDI's currency and its rate on the document's day: 1 in the
  // company's own currency; a foreign one must have its day's rate. A peso
  // CFDI whose code the company's currencies lack (a CFDI 3.2 writes its
  // currency as free text: "MN", "Pesos") is a document with no currency
  // and rate 0, which the purchase-invoice process books in the company's
  // own currency. Any other code the company's currencies lack is no
  // currency of the company: no rate could be recorded for it.
  void Rate(TPurchaseRow& r, bool bad_date, const std::string& n, std::vector<std::string>& log) {
    const std::optional<TCurrency>& currency =
        Once(currencies_,
             "SELECT [Id],[Local_Currency] FROM *database*.[currencies] WHERE [Code]=" + Quoted(currency_code_) +
                 " AND " + Company(),
             [](dac::TUniQuery& q) {
               return TCurrency{process::fields::Text(q, "Id"), process::fields::Whole(q, "Local_Currency")};
             });
    if (!currency) {
      if (IsPesoSpelling(currency_code_))
        r.rate = Currency();
      else
        log.push_back(n + "Moneda " + currency_code_ + " NO existe");
      return;
    }
    r.currency_id = currency->id;
    if (currency->local == 1) {
      r.rate = Currency::FromInt(1);
      return;
    }
    // Without a valid day there is no rate to look for, and a message about day 0 would only hide
    // the real cause. The flag is set by either of the sheet's two dates.
    if (bad_date) return;
    // The rate must be of exactly the document's day; an earlier day's rate is not taken.
    const std::optional<Currency>& exchange =
        Once(exchanges_,
             "SELECT [Exchange] FROM *database*.[currencies_exchanges] WHERE [Currency]=" + Quoted(currency->id) +
                 " AND " + Company() + " AND [Date]=" + SQLDateLiteral(r.date) + " AND [Exchange] IS NOT NULL",
             [](dac::TUniQuery& q) { return process::fields::Amount(q, "Exchange"); });
    // A stored rate of zero counts as missing. In a document, 0 is the mark of a peso CFDI without
    // a currency record.
    if (exchange && *exchange != Currency()) {
      r.rate = *exchange;
      return;
    }
    log.push_back(n + "Tipo de cambio de " + currency_code_ + " del " + FormatDateTime("dd/mm/yyyy", r.date) +
                  " NO existe");
  }

  TStatements db_;
  std::string company_;
  std::string currency_code_;
  // The look-ups' answers for this request, by statement.
  std::map<std::string, std::optional<std::string>> ids_;
  std::map<std::string, std::optional<TContact>> contacts_;
  std::map<std::string, std::optional<TItem>> items_;
  std::map<std::string, std::optional<TOurAccount>> our_accounts_;
  std::map<std::string, std::optional<TTaxSat>> taxes_;
  std::map<std::string, std::optional<TCurrency>> currencies_;
  std::map<std::string, std::optional<Currency>> exchanges_;
};

// The purchase invoice of one checked row, numbered `number`: its master and
// line.
void CreateDocument(TKVXUserSession& s, const TStatements& db, const std::string& company, const TPurchaseRow& r,
                    int64_t number) {
  const std::string master = s.NewId10();
  // Starts at zero, so a row without retentions writes 0; an ISR of 100 and an IVA of 106.67 give
  // 206.67.
  Currency retentions;
  for (const TRetention& t : r.retentions) retentions = retentions + t.amount;
  const std::string paid_date = r.payment_date ? SQLDateTimeLiteral(*r.payment_date) : "NULL";
  // Values are SQL text, so a constant brings its own quotes. The document is entered as released
  // and paid from the start, whether or not the row has a payment date.
  db.Execute(SQLInsertStatement(
      "purchases_sales_master",
      {{"Id", Quoted(master)},
       {"Company", Quoted(company)},
       {"Type_Code", "'PI'"},
       {"Number", SQLLiteral(number)},
       {"DateTime", SQLDateTimeLiteral(r.date)},
       {"Our_Reference", Quoted(r.reference)},
       {"Your_Reference", Quoted(r.reference)},
       {"Description", Quoted(r.description)},
       {"Customer_Supplier_Contact_Legal_Entity_Id", Quoted(r.supplier_id)},
       {"Currency_Id", TextOrNull(r.currency_id)},
       {"Currency_Exchange", SQLLiteral(r.rate)},
       {"Total_Subtotal", SQLLiteral(r.subtotal)},
       {"Total_Tax_Sales", SQLLiteral(r.vat)},
       {"Total_Tax_Retentions", SQLLiteral(retentions)},
       {"Total_Amount", SQLLiteral(r.total)},
       {"Treasury_Paid", "1"},
       {"Treasury_Type", Quoted(r.payment_type)},
       {"Treasury_Check_Number", Quoted(r.payment_reference)},
       {"Treasury_Source_Bank_Id", Quoted(r.bank_bank_id)},
       {"Treasury_Source_Bank_Account", Quoted(r.bank_account)},
       {"Treasury_Source_Our_Account_Id", Quoted(r.bank_id)},
       {"Treasury_Date", paid_date},
       {"Treasury_Amount", SQLLiteral(r.payment_amount)},
       {"Treasury_Beneficiary", Quoted(r.supplier_name)},
       {"Treasury_Beneficiary_Tax_Id", Quoted(r.supplier_tax_id)},
       {"GL_Account_Receivable_Payable_Id", Quoted(r.payable_account_id)},
       {"Status", SQLLiteral(process::TSalesDocumentStatus::Released)}}));

  // One line of quantity 1 carries the whole document, so its unit cost equals the subtotal.
  TSQLColumns line = {{"Id", Quoted(s.NewId10())},
                      {"Company", Quoted(company)},
                      {"Purchases_Sales_Id", Quoted(master)},
                      {"Line", "1"},
                      {"Item_Id", Quoted(r.item_id)},
                      {"Description", Quoted(r.description)},
                      {"Measure_Id", TextOrNull(r.measure_id)},
                      {"Quantity", "1"},
                      {"BaseItem_Currency_Id", TextOrNull(r.currency_id)},
                      {"BaseItem_Currency_Exchange", SQLLiteral(r.rate)},
                      {"BaseItem_Unit_Cost_Price", SQLLiteral(r.subtotal)},
                      {"Document_Unit_Cost_Price", SQLLiteral(r.subtotal)},
                      {"Document_Subtotal", SQLLiteral(r.subtotal)},
                      {"Document_Discount_Amount", "0"},
                      {"Document_Total_Amount", SQLLiteral(r.total)},
                      {"Local_Unit_Cost_Price", SQLLiteral(r.subtotal)},
                      {"Document_Tax_Sales1_Id", TextOrNull(r.vat_tax_id)},
                      {"Document_Tax_Sales1_Amount", SQLLiteral(r.vat)},
                      {"Document_Tax_Sales_Total", SQLLiteral(r.vat)},
                      {"Auxiliary_Account_Id", Quoted(r.expense_account_id)},
                      {"Auxiliary_Business_Unit_Id", Quoted(r.business_unit)},
                      {"Auxiliary_Project_Id", Quoted(r.project)},
                      {"Auxiliary_Contact_Id", Quoted(r.supplier_id)},
                      {"SAT_Cfdi_UUID", Quoted(r.cfdi_uuid)},
                      {"SAT_Cfdi_TaxId", Quoted(r.cfdi_tax_id)},
                      {"SAT_Cfdi_Id", Quoted(r.cfdi_id)}};
  // Slots are numbered by position in the list, not by tax: with both retentions ISR is 1 and IVA
  // 2; with IVA alone, IVA takes slot 1. The base is the subtotal in either case.
  for (size_t i = 0; i < r.retentions.size(); ++i) {
    const TRetention& t = r.retentions[i];
    const std::string slot = "Document_Tax_Retention" + std::to_string(i + 1) + "_";
    line.insert(line.end(), {{slot + "Id", Quoted(t.id)},
                             {slot + "Amount", SQLLiteral(t.amount)},
                             {slot + "Base", SQLLiteral(r.subtotal)},
                             {slot + "Impuestos", TextOrNull(t.impuesto)},
                             {slot + "TipoFactor", TextOrNull(t.tipo_factor)},
                             {slot + "Percentage", TextOrNull(t.percentage)}});
  }
  db.Execute(SQLInsertStatement("purchases_sales_detail", line));
}

}  // namespace

// Reads the queued ids first, then takes the requests one at a time, each in its own unit. One
// that fails is finished with its error and committed like the others, so the next still runs.
std::string Taddon_tarvesk_processFiles::Execute_Bulk() {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kQueueReference, process::TAnswerForm::Plain);
  std::string failed;
  const std::string ours = "[Parameters_0]=" + SQLLiteral(kCommand);
  for (const std::string& id : process::TRequest::QueuedIds(db, process::queue::kAddons, ours)) {
    // The request's documents, counter, log and outcome land together.
    process::TUnitOfWork work(s, "tarvesk_request");
    // Locking applies the same filter again, since the id list may be out of date by now.
    std::optional<process::TRequest> request = process::TRequest::LockQueued(db, id, process::queue::kAddons, ours);
    if (!request) continue;  // taken meanwhile: not locked
    const std::string answer = process::GuardRow([&] { return CreatePIs(id); });
    request->Finish(db, answer);
    work.Commit();
    if (!IsOk(answer)) failed += "|" + answer;
  }
  return failed.empty() ? "OK" : failed;
}

// Returns "OK" or the reason, and saves documents only for "OK". It opens a unit for the documents
// but leaves the request's outcome to Execute_Bulk.
std::string Taddon_tarvesk_processFiles::CreatePIs(const std::string& vid) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kReference, process::TAnswerForm::Plain);
  // The log is a member and would otherwise carry the lines of the previous request into this
  // one's file.
  log_.clear();
  std::string answer;
  std::optional<process::TRequest> request = process::TRequest::ReadOrAnswer(db, vid, "Error", answer);
  if (!request) return answer;
  const std::string& company = request->Company();

  common::TAttachmentSheets road(s);
  std::vector<common::TAttachmentWorkbook> workbooks;
  try {
    workbooks = road.ExtractAttachmentSheets(vid, common::kWorkbookExtensions, kReference);
  } catch (const process::ERefusal& e) {
    return e.what();
  }

  // Every workbook's documents, or none of them.
  std::string running = "OK";
  // Declared outside the guarded work because the error text below names it.
  int row = 0;
  {
    process::TUnitOfWork documents(s, "tarvesk_documents");
    TWorkbookChecks checks(s, company);
    running = process::GuardRow(
        [&] {
          for (const common::TAttachmentWorkbook& book : workbooks) {
            // Back to 0 for each workbook, so a failure while it is being opened is not blamed on
            // a row of the one before.
            row = 0;
            if (!road.ConnectXLS(book.path)) {
              running = "No se puede abrir el archivo de Excel " + book.name;
              // Unlike problems in rows, a workbook that cannot be opened ends the loop; those
              // after it are not checked.
              break;
            }
            dac::TVirtualTable sheet;
            const std::string read = road.FillDatasetXLS(true, sheet, "", 5);
            if (!IsExactlyOk(read)) {
              running = read;
              break;
            }
            // A workbook after a failed one is still checked, so that the log
            // tells every problem at once; nothing of it is created.
            std::vector<std::string> lines;
            std::vector<TPurchaseRow> rows = checks.Check(sheet, lines, row);
            if (!lines.empty()) {
              if (workbooks.size() > 1) log_.push_back("Archivo " + book.name + ":");
              log_.insert(log_.end(), lines.begin(), lines.end());
              // From here on `running` is no longer OK, so the test below keeps this and later
              // workbooks from creating anything, and the unit is rolled back.
              running = kReviewLog;
            }
            // A sheet without records is no error; it takes no numbers.
            if (!kvx::IsExactlyOk(running) || rows.empty()) continue;
            // The workbook's numbers in one step: the counter rises by its
            // documents, and with them only, as they commit together.
            row = rows.front().row;
            // Returns the first number of a block as long as the list: three rows starting at 120
            // get 120, 121 and 122.
            int64_t number = process::NextDocumentNumber(db, company, kCounter, static_cast<int64_t>(rows.size()));
            for (const TPurchaseRow& r : rows) {
              row = r.row;
              CreateDocument(s, db, company, r, number++);
            }
          }
          return running;
        },
        [&](const std::exception& e) {
          // For example, an insert failing on the sheet's seventh line answers "Error desconocido
          // en la línea: 7. " with class and message.
          return "Error desconocido en la línea: " + std::to_string(row) + ". " + ExceptionClassName(e) + " " +
                 e.what();
        });
    // Rolling back also returns the numbers taken from the counter, so a failed request uses none
    // up.
    if (kvx::IsExactlyOk(running))
      documents.Commit();
    else
      documents.Rollback();
  }

  // Done after the documents' unit has ended, so the rollback does not take the log with it.
  if (!log_.empty() && !IsOk(running)) {
    TKVXAttachmentFile file;
    file.LinkId = vid;
    file.Company = company;
    file.FileName = kLogName;
    file.Content = Utf8ToAnsi(LinesCrLf(log_));
    file.FileType = "txt";
    StoreAttachment(s, file);
  }
  return running;
}

}  // namespace kvx::addons

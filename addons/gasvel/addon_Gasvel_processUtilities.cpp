/*
 * Turns each queued request's attached workbook into sales invoices. Execute_Bulk lists the
 * request ids and hands each to CreateSI, which locks the row, runs CreateDocuments and writes the
 * answer to the request in the same outer unit of work. CreateDocuments opens an inner unit, reads
 * settings and sheet, and has TSheetRows convert every row into a TInvoiceRow before
 * CreateDocument inserts the first one. A refusal travels as an ERefusal or as an "Error: ..."
 * text and leaves the inner unit uncommitted, so the outer one can still commit the outcome alone.
 */
#include "addons/gasvel/addon_Gasvel_processUtilities.h"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "addons/common/KVX.AttachmentSheets.h"
#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Currency.h"
#include "core/KVX.DateTime.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "platform/Data.VirtualTable.h"
#include "process/KVX.CellLiteral.h"
#include "process/KVX.DocumentNumbers.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.LocalTime.h"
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

constexpr char kQueueReference[] = "Taddon_Gasvel_processUtilities ";
constexpr char kReference[] = "Taddon_Gasvel_processUtilities CreateSI";
constexpr char kCommand[] = "CreateSI";
// The queue's requests, selected and locked alike.
std::string Ours() { return "[Parameters_0]=" + SQLLiteral(kCommand); }
constexpr process::TDocumentCounter kCounter = process::counters::kSalesInvoice;
constexpr char kSection[] = "GASVEL";
constexpr char kMissingColumns[] = "Error: El Layout no tiene las columnas necesarias para realiza la carga";

// The sheet's headings, as matched (trimmed, lower case).
constexpr std::string_view kReferenceColumn = "invoice application no.";
constexpr std::string_view kAmountColumn = "invoiced amount";
constexpr std::string_view kCurrencyColumn = "currency";
constexpr std::string_view kTaxIdColumn = "vat no";
// The order is part of the contract: CreateDocuments picks positions 0, 1, 2 and 4 for
// TSheetRows::Row, so a heading inserted or moved here must be followed there. Positions 3 and 5
// must exist in the sheet, but their cells are not read.
constexpr std::array<std::string_view, 6> kRequiredColumns = {
    kReferenceColumn, kAmountColumn, kCurrencyColumn, "payment terms", kTaxIdColumn, "tax type-tax rate(1)"};

// A rate is read to six decimals, as taxes stores it.
constexpr int64_t kRateScale = 1000000;

// Headings go through this before the comparison, so " VAT NO " matches "vat no"; the constants
// above must therefore stay trimmed and in lower case.
std::string Folded(std::string_view heading) { return LowerAZ(TrimControls(heading)); }

// Scales whole cents up to Currency's raw units: with a kScale of 10000, 8621 cents become raw
// 862100, which is 86.21.
Currency FromCents(int64_t cents) { return Currency::FromRaw(cents * (Currency::kScale / 100)); }

// The client's fixed records, from the entity database's parameters.
struct TGasvelSettings {
  std::string receivable_account, business_unit, item, auxiliary_account;
};

// Reads the settings; answers the missing one's name, or "".
std::string ReadSettings(TKVXUserSession& s, TGasvelSettings& out) {
  // Each key is paired with the field it fills. The order decides which name is reported when
  // several are missing, since the loop stops at the first.
  const std::pair<const char*, std::string*> keys[] = {{"ReceivableAccountId", &out.receivable_account},
                                                       {"BusinessUnitId", &out.business_unit},
                                                       {"InvoiceItemId", &out.item},
                                                       {"AuxiliaryAccountId", &out.auxiliary_account}};
  for (const auto& [key, value] : keys) {
    *value = std::string(TrimControls(s.ParametersDatabaseReadAsIs(kSection, key, "")));
    // A parameter that is absent or holds just blanks counts as missing. The fields after it stay
    // unfilled, so `out` is usable only when the answer is "".
    if (value->empty()) return key;
  }
  return "";
}

// What every document of the request shares.
struct TRequestValues {
  // The tax's id and SAT codes are read once per request and copied to the line of each invoice.
  std::string tax_id, tax_impuesto, tax_tipo_factor;
  int64_t rate = 0;  // in kRateScale units
  std::string clave_prod_serv, clave_unidad;
  TDateTime now = 0;
};

// One sheet row, converted and looked up.
struct TInvoiceRow {
  int row = 0;
  std::string reference, customer_id, currency_id;
  // Stays at 1 for the company's local currency; Row replaces it with the day's exchange for
  // others.
  Currency rate = Currency::FromInt(1);
  // `shown_total` is the sheet's figure, kept for comparison; `subtotal`, `tax` and `total` are
  // what gets invoiced. `local_price` is the subtotal converted to local currency.
  Currency shown_total, subtotal, tax, total, local_price;
};

// The lookup half of the work: it selects and converts but writes nothing, and reports whatever it
// can't resolve by raising ERefusal. RequestValues comes first, because Row needs its tax rate and
// its date.
class TSheetRows {
 public:
  TSheetRows(TKVXUserSession& s, std::string company) : db_(s, kReference, process::TAnswerForm::Plain), company_(std::move(company)) {}

  TRequestValues RequestValues(const TGasvelSettings& settings, TDateTime now) {
    TRequestValues v;
    v.now = now;
    dac::TUniQuery tax;
    db_.Select(tax,
               "SELECT [Id],[SAT_TasaOCuota_ValorMaximo],[SAT_Impuesto_Id],[SAT_TipoFactor] FROM *database*.[taxes] "
               "WHERE [Tax_Type]='IVA' AND [Percentage]=16 AND [Company]=" +
                   SQLLiteral(company_) + " ORDER BY [Id] LIMIT 1");
    // Stays empty when the tax row is missing, its rate is NULL or the text can't be parsed, so
    // one check below refuses all three cases.
    std::optional<int64_t> rate;
    if (!tax.IsEmpty() && !process::fields::IsNull(tax, "SAT_TasaOCuota_ValorMaximo"))
      rate = ParseFixedPoint(process::fields::Text(tax, "SAT_TasaOCuota_ValorMaximo"), 6,
                             RoundingMode::HalfAwayFromZero);
    // The rate must be a fraction between 0 and 1, both excluded. 0.16 reads as 160000 and passes;
    // a rate stored as 16 reads as 16000000 and is refused, before it can distort the division in
    // Row.
    if (!rate || *rate <= 0 || *rate >= kRateScale)
      throw process::ERefusal("Error: la empresa " + company_ + " no tiene el IVA de 16 % con su tasa (taxes)");
    v.rate = *rate;
    v.tax_id = process::fields::Text(tax, "Id");
    v.tax_impuesto = process::fields::Text(tax, "SAT_Impuesto_Id");
    v.tax_tipo_factor = process::fields::Text(tax, "SAT_TipoFactor");

    dac::TUniQuery item;
    db_.Select(item, "SELECT [SAT_ClaveProdServ_Id],[Measurement_Id] FROM *database*.[items] WHERE [Id]=" +
                         SQLLiteral(settings.item) + " AND [Company]=" + SQLLiteral(company_) + " LIMIT 1");
    if (item.IsEmpty())
      throw process::ERefusal("Error: el producto " + settings.item + " ([GASVEL] InvoiceItemId) no existe en la empresa " +
                              company_);
    v.clave_prod_serv = process::fields::Text(item, "SAT_ClaveProdServ_Id");
    dac::TUniQuery measure;
    db_.Select(measure, "SELECT [SAT_ClaveUnidad_Id] FROM *database*.[measurements] WHERE [Id]=" +
                            SQLLiteral(process::fields::Text(item, "Measurement_Id")) + " LIMIT 1");
    // A missing measurement does not refuse the request, unlike a missing tax or item: the unit
    // key just stays empty.
    if (!measure.IsEmpty()) v.clave_unidad = process::fields::Text(measure, "SAT_ClaveUnidad_Id");
    return v;
  }

  // The row of the current record; raises ERefusal naming the row.
  TInvoiceRow Row(dac::TDataSet& sheet, const std::vector<int>& columns, int row, const TRequestValues& v) {
    TInvoiceRow r;
    r.row = row;
    // Every refusal below starts with this prefix. Checks run in the order amount, currency,
    // exchange, customer, and the first to fail is the one the user sees.
    const std::string n = "Error: renglón " + std::to_string(row) + ": ";
    // `i` is a position in the four-column list built by CreateDocuments, not a sheet column.
    auto cell = [&](size_t i) { return sheet.Fields(columns[i]).AsString(); };
    r.reference = std::string(TrimControls(cell(0)));

    const std::string amount = cell(1);
    std::optional<std::string> text = process::StrictAmountCellText(amount);
    std::optional<Currency> total;
    // A blank cell is kept away from the parser, so `total` stays empty and the row is refused
    // along with text, zero and negative amounts.
    if (text && !std::string_view(TrimControls(amount)).empty()) total = Currency::Parse(*text);
    if (!total || *total <= Currency())
      throw process::ERefusal(n + "Invoiced Amount '" + amount + "' NO es un importe");
    r.shown_total = *total;

    const std::string code(TrimControls(cell(2)));
    dac::TUniQuery currency;
    db_.Select(currency, "SELECT [Id],[Local_Currency] FROM *database*.[currencies] WHERE [Code]=" + SQLLiteral(code) +
                             " AND [Company]=" + SQLLiteral(company_) + " ORDER BY [Id] LIMIT 1");
    if (currency.IsEmpty()) throw process::ERefusal(n + "la moneda '" + code + "' no existe");
    r.currency_id = process::fields::Text(currency, "Id");
    // A NULL flag is treated like 0: the currency counts as foreign and needs an exchange for the
    // date of `v.now`. An earlier day's exchange does not serve.
    if (process::fields::IsNull(currency, "Local_Currency") || process::fields::Whole(currency, "Local_Currency") == 0) {
      dac::TUniQuery rate;
      db_.Select(rate, "SELECT [Exchange] FROM *database*.[currencies_exchanges] WHERE [Currency]=" +
                           SQLLiteral(r.currency_id) + " AND [Company]=" + SQLLiteral(company_) +
                           " AND [Date]=" + SQLDateLiteral(v.now) + " AND [Exchange] IS NOT NULL LIMIT 1");
      if (rate.IsEmpty() || process::fields::Amount(rate, "Exchange") <= Currency())
        throw process::ERefusal(n + "no hay tipo de cambio de " + code + " del " + FormatDateTime("dd/mm/yyyy", v.now));
      r.rate = process::fields::Amount(rate, "Exchange");
    }

    const std::string rfc(TrimControls(cell(3)));
    dac::TUniQuery customer;
    // When several customers of the company share the RFC, the one with the lowest Id is taken, so
    // repeated runs choose alike.
    db_.Select(customer, "SELECT [Id] FROM *database*.[contacts_legal_entities] WHERE [Tax_Id]=" + SQLLiteral(rfc) +
                             " AND [Company]=" + SQLLiteral(company_) + " ORDER BY [Id] LIMIT 1");
    if (customer.IsEmpty()) throw process::ERefusal(n + "no hay cliente con el RFC '" + rfc + "'");
    r.customer_id = process::fields::Text(customer, "Id");

    // The amounts the tax authority checks: each to cents, the total their sum.
    const int64_t subtotal = DivRound(static_cast<__int128>(r.shown_total.Raw()) * kRateScale,
                                      static_cast<__int128>(kRateScale + v.rate) * (Currency::kScale / 100),
                                      RoundingMode::HalfAwayFromZero);
    // The tax comes from the rounded subtotal, not from the sheet's total. At 16 %, 100.00 gives
    // 86.21 + 13.79 = 100.00, but 100.01 gives 86.22 + 13.80 = 100.02, since no subtotal in whole
    // cents reaches 100.01. The products are widened to 128 bits because a raw amount times the
    // rate scale can exceed 64.
    const int64_t tax = DivRound(static_cast<__int128>(subtotal) * v.rate, kRateScale, RoundingMode::HalfAwayFromZero);
    r.subtotal = FromCents(subtotal);
    r.tax = FromCents(tax);
    r.total = FromCents(subtotal + tax);
    // Cents times the raw exchange, divided by kScale, is cents again: 8621 cents at 17.50 is
    // 150867.5, rounded to 150868, or 1508.68.
    r.local_price = FromCents(DivRound(static_cast<__int128>(subtotal) * r.rate.Raw(), Currency::kScale,
                                       RoundingMode::HalfAwayFromZero));
    return r;
  }

 private:
  TStatements db_;
  std::string company_;
};

// Writes the scaled rate back as a decimal: 160000 becomes 0.160000.
std::string RateLiteral(int64_t rate) { return FormatFixedPoint(rate, 6); }

// Writes one invoice as a header and a single line, from values already checked. It opens no unit
// of work itself, so it must run inside the caller's for number, header and line to stand or fall
// together.
void CreateDocument(TKVXUserSession& s, const TStatements& db, const std::string& company,
                    const TGasvelSettings& settings, const TRequestValues& v, const TInvoiceRow& r) {
  const int64_t number = process::NextDocumentNumber(db, company, kCounter);
  // Generated before the insert because the detail row must carry the same id in
  // Purchases_Sales_Id.
  const std::string master = s.NewId10();
  db.Execute(SQLInsertStatement(
      "purchases_sales_master",
      {{"Id", SQLLiteral(master)},
       {"Company", SQLLiteral(company)},
       {"Type_Code", "'SI'"},
       {"Number", SQLLiteral(number)},
       {"DateTime", SQLDateTimeLiteral(v.now)},
       {"Status", SQLLiteral(process::TSalesDocumentStatus::Released)},
       {"Our_Reference", SQLLiteral(r.reference)},
       {"Customer_Supplier_Contact_Legal_Entity_Id", SQLLiteral(r.customer_id)},
       {"Currency_Id", SQLLiteral(r.currency_id)},
       {"Currency_Exchange", SQLLiteral(r.rate)},
       {"Total_Subtotal", SQLLiteral(r.subtotal)},
       {"Total_Tax_Sales", SQLLiteral(r.tax)},
       {"Total_Amount", SQLLiteral(r.total)},
       {"GL_Account_Receivable_Payable_Id", SQLLiteral(settings.receivable_account)},
       {"Business_Unit_Id", SQLLiteral(settings.business_unit)},
       {"SAT_MetodoPago_Id", "'PPD'"},
       {"SAT_FormaPago_Id", "'03'"},
       {"SAT_UsoCFDI_Id", "'G03'"}}));
  // With quantity 1 and no discount, unit price, line subtotal and tax base are all the header's
  // subtotal. A change to one of these amounts has to be made in the others and in the header too.
  db.Execute(SQLInsertStatement("purchases_sales_detail",
                                {{"Id", SQLLiteral(s.NewId10())},
                                 {"Company", SQLLiteral(company)},
                                 {"Purchases_Sales_Id", SQLLiteral(master)},
                                 {"Line", "1"},
                                 {"Item_Id", SQLLiteral(settings.item)},
                                 {"Quantity", "1"},
                                 {"BaseItem_Currency_Id", SQLLiteral(r.currency_id)},
                                 {"BaseItem_Currency_Exchange", SQLLiteral(r.rate)},
                                 {"BaseItem_Unit_Cost_Price", SQLLiteral(r.subtotal)},
                                 {"Document_Unit_Cost_Price", SQLLiteral(r.subtotal)},
                                 {"Document_Subtotal", SQLLiteral(r.subtotal)},
                                 {"Document_Discount_Amount", "0"},
                                 {"Document_Total_Amount", SQLLiteral(r.total)},
                                 {"Local_Unit_Cost_Price", SQLLiteral(r.local_price)},
                                 {"Document_Tax_Sales1_Id", SQLLiteral(v.tax_id)},
                                 {"Document_Tax_Sales1_Percentage", RateLiteral(v.rate)},
                                 {"Document_Tax_Sales1_Amount", SQLLiteral(r.tax)},
                                 {"Document_Tax_Sales1_Base", SQLLiteral(r.subtotal)},
                                 {"Document_Tax_Sales1_Impuestos", SQLLiteral(v.tax_impuesto)},
                                 {"Document_Tax_Sales1_TipoFactor", SQLLiteral(v.tax_tipo_factor)},
                                 {"Document_Tax_Sales_Total", SQLLiteral(r.tax)},
                                 {"Auxiliary_Account_Id", SQLLiteral(settings.auxiliary_account)},
                                 {"Auxiliary_Business_Unit_Id", SQLLiteral(settings.business_unit)},
                                 {"Auxiliary_Contact_Id", SQLLiteral(r.customer_id)},
                                 {"SAT_ClaveProdServ", SQLLiteral(v.clave_prod_serv)},
                                 {"SAT_ClaveUnidad", SQLLiteral(v.clave_unidad)}}));
}

}  // namespace

std::string Taddon_Gasvel_processUtilities::Execute_Bulk() {
  const TStatements db(*FKVXUserSession, kQueueReference, process::TAnswerForm::Plain);
  std::string failed;
  for (const std::string& id : process::TRequest::QueuedIds(db, process::queue::kAddons, Ours())) {
    const std::string answer = CreateSI(id);
    // An empty answer means the request was no longer queued when its lock was tried; it is passed
    // over, not reported as a failure.
    if (!answer.empty() && !IsOk(answer)) failed += "|" + answer;
  }
  return failed.empty() ? "OK" : failed;
}

std::string Taddon_Gasvel_processUtilities::CreateSI(const std::string& vid) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kReference, process::TAnswerForm::Plain);
  // The request's numbers, documents and outcome land together.
  process::TUnitOfWork work(s, "gasvel_request");
  std::optional<process::TRequest> request = process::TRequest::LockQueued(db, vid, process::queue::kAddons, Ours());
  if (!request) return "";  // taken meanwhile: not locked
  // The company is read from the locked request, and whatever answer comes back, refusals
  // included, is recorded by Finish and committed.
  const std::string answer = process::GuardRow([&] { return CreateDocuments(vid, request->Company()); });
  request->Finish(db, answer);
  work.Commit();
  return answer;
}

std::string Taddon_Gasvel_processUtilities::CreateDocuments(const std::string& vid, const std::string& company) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kReference, process::TAnswerForm::Plain);
  TGasvelSettings settings;
  // Checked before the inner unit opens and before the attachment is read, so a request without
  // its settings ends early.
  if (const std::string missing = ReadSettings(s, settings); !missing.empty())
    return "Error: falta el parámetro [" + std::string(kSection) + "] " + missing;

  // Undone whole when anything below raises.
  process::TUnitOfWork documents(s, "gasvel_documents");
  // Just ERefusal becomes an answer here; other exceptions leave the method for the GuardRow call
  // in CreateSI. Each early return skips Commit, which discards the documents.
  try {
    common::TAttachmentSheets road(s);
    const std::vector<common::TAttachmentWorkbook> workbooks =
        road.ExtractAttachmentSheets(vid, common::kWorkbookExtensions, kReference);
    // The invoicing sheet is the archive's first workbook.
    const common::TAttachmentWorkbook& book = workbooks.front();
    if (!road.ConnectXLS(book.path)) return "Error: No se puede abrir el archivo: " + book.name;
    dac::TVirtualTable sheet;
    const std::string read = road.FillDatasetXLS(true, sheet, "", 0);
    if (!IsExactlyOk(read)) return read;

    // -1 marks a heading not found yet. Since a filled position is not overwritten, the leftmost
    // of two equal headings wins.
    std::vector<int> columns(kRequiredColumns.size(), -1);
    for (int f = 0; f < sheet.FieldCount(); ++f) {
      const std::string name = Folded(sheet.Fields(f).FieldName());
      for (size_t i = 0; i < kRequiredColumns.size(); ++i)
        if (columns[i] < 0 && name == kRequiredColumns[i]) columns[i] = f;
    }
    for (int c : columns)
      if (c < 0) return kMissingColumns;
    // Reorder to the four used: reference, amount, currency, RFC.
    const std::vector<int> used = {columns[0], columns[1], columns[2], columns[4]};

    TSheetRows rows(s, company);
    // One clock reading serves the whole request, so all its invoices carry the same time and take
    // exchanges of the same date.
    const TRequestValues values = rows.RequestValues(settings, process::CfdiNow(s));
    std::vector<TInvoiceRow> invoices;
    // Starts at the heading row and is raised before use, so the first record is reported as row
    // 2, as the user sees it in the sheet.
    int row = 1;
    // All rows are converted in this separate pass, so a bad last row refuses the request before
    // any invoice number is taken.
    for (sheet.First(); !sheet.Eof(); sheet.Next()) invoices.push_back(rows.Row(sheet, used, ++row, values));

    std::string notes;
    for (const TInvoiceRow& r : invoices) {
      CreateDocument(s, db, company, settings, values, r);
      // Compares the full amounts, not the two decimals printed, so a sheet amount with fractions
      // of a cent gets a note as well.
      if (r.total != r.shown_total)
        notes += "|Renglón " + std::to_string(r.row) + ": Invoiced Amount " + r.shown_total.ToString(2) +
                 " facturado en " + r.total.ToString(2) + " (subtotal " + r.subtotal.ToString(2) + " + IVA " +
                 r.tax.ToString(2) + ")";
    }
    // Closes the inner unit; the documents become final with the outer commit in CreateSI,
    // together with the request's outcome.
    documents.Commit();
    return "OK" + notes;
  } catch (const process::ERefusal& e) {
    return e.what();
  }
}

}  // namespace kvx::addons

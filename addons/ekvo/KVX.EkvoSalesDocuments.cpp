/*
 * Prepares and stores sales documents in purchases_sales_master and purchases_sales_detail.
 * TSaleLookups resolves the ids a document needs from the company's catalogues, keeping some
 * answers in an optional cache that the caller owns. WriteSaleDocument looks nothing up: it
 * expects the ids, number and date already in the TSaleDocument, adds up the lines and inserts the
 * header before the detail. A missing currency or tax stops the work with a refusal, while a
 * missing general-public contact is created.
 */
#include "addons/ekvo/KVX.EkvoSalesDocuments.h"

#include <cmath>
#include <utility>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.ProcessErrors.h"
#include "process/KVX.Statements.h"
#include "process/inbox/processInBox_SendToEInvoice.FillSat.h"

namespace kvx::addons::ekvo {

namespace {

using process::fields::Text;

// For optional columns: an empty text is stored as SQL NULL, not as an empty string.
std::string TextOrNull(const std::string& text) { return text.empty() ? "NULL" : SQLLiteral(text); }

// The spans of 30.4375 days within which a document keeps its operations'
// month.
constexpr double kApproximateMonth = 30.4375;
// Compared with a truncated count, so the limit is only passed at three full spans: 91 days back
// still counts as 2, while 92 days gives 3.
constexpr int kMonthsKept = 2;

}  // namespace

// Ties go to the even cent: 0.125 becomes 0.12 and 0.135 becomes 0.14.
Currency RoundCents(Currency amount) { return amount.Round(2, RoundingMode::HalfEven); }

// Gives `now` unless the operations fall in another, recent month; then it gives the end of that
// month. With now on 10 May and day on 20 March the gap is 51 days, which truncates to 1, so the
// document is dated 31 March at 23:57:59.999.
TDateTime DocumentDate(TDateTime now, TDateTime day) {
  const double months = std::trunc(std::fabs(now - day) / kApproximateMonth);
  const DateParts n = DecodeDateTime(now), d = DecodeDateTime(day);
  // Comparing month numbers without the year is enough, because the first test has already
  // excluded gaps long enough to reach the same month of another year.
  if (months > kMonthsKept || n.month == d.month) return now;
  // Stepping back one day from the first of the next month finds the last day without knowing the
  // month's length or leap years. December has to roll over to January of the next year.
  const TDateTime next_month = d.month == 12 ? EncodeDate(d.year + 1, 1, 1) : EncodeDate(d.year, d.month + 1, 1);
  return next_month - 1 + EncodeTime(23, 57, 59, 999);
}

TSaleLookups::TSaleLookups(const process::TStatements& db, std::string company, TSaleLookupCache* cache)
    : db_(db), company_(std::move(company)), cache_(cache) {
  // Cached ids belong to one company, so a cache last used for another is emptied and relabelled
  // before any look-up can read it. The member is used because the parameter has been moved from.
  // A null cache is allowed and means every look-up queries.
  if (cache_ && cache_->company != company_) *cache_ = {company_, {}, {}, {}, {}};
}

std::string TSaleLookups::CurrencyId() const {
  if (cache_ && cache_->currency_id) return *cache_->currency_id;
  dac::TUniQuery q;
  db_.Select(q, "SELECT [Id] FROM *database*.[currencies] WHERE [Code]='MXN' AND [Company]=" + SQLLiteral(company_) +
                    " ORDER BY [Id] LIMIT 1");
  // Thrown before anything is cached, so a currency added later is found by the next call.
  if (q.IsEmpty()) throw process::ERefusal("No existe currencies  con Code \"MXN\". Darlo de alta.");
  if (cache_) cache_->currency_id = Text(q, "Id");
  return Text(q, "Id");
}

// The cache holds one branch at a time: consecutive calls for the same branch share a query, while
// alternating between two branches queries each time. The LEFT JOIN keeps a branch that has no
// series, so its name is still returned.
TBranchSeries TSaleLookups::BranchSeries(const std::string& branch) const {
  if (cache_ && cache_->series && cache_->series->first == branch) return cache_->series->second;
  dac::TUniQuery q;
  db_.Select(q,
             "SELECT BU.[Serie], BU.[Name], SR.[Serie] AS SerieTxt FROM *database*.[business_units] BU LEFT JOIN "
             "*database*.[series] SR ON BU.[Serie]=SR.[Id] WHERE BU.[Id]=" +
                 SQLLiteral(branch));
  const TBranchSeries found =
      q.IsEmpty() ? TBranchSeries{} : TBranchSeries{Text(q, "Serie"), Text(q, "SerieTxt"), Text(q, "Name")};
  // emplace replaces the branch held before. A branch that was not found is remembered too, as
  // empty values.
  if (cache_) cache_->series.emplace(branch, found);
  return found;
}

TSalesTax TSaleLookups::SalesTax() const {
  if (cache_ && cache_->tax) return *cache_->tax;
  dac::TUniQuery q;
  db_.Select(q, "SELECT [Id],[SAT_Impuesto_Id],[SAT_TipoFactor] FROM *database*.[taxes] WHERE [Company]=" +
                    SQLLiteral(company_) + " AND [Description]=" + SQLLiteral(kSalesTaxDescription) +
                    " ORDER BY [Id] LIMIT 1");
  // The tax is found by its exact description within the company, so renaming that row in the
  // catalogue leads to this refusal.
  if (q.IsEmpty())
    throw process::ERefusal("No existe taxes con description \"" + std::string(kSalesTaxDescription) +
                            "\". Darlo de alta.");
  const TSalesTax tax{Text(q, "Id"), Text(q, "SAT_Impuesto_Id"), Text(q, "SAT_TipoFactor")};
  if (cache_) cache_->tax = tax;
  return tax;
}

// Unlike the currency and the tax, a missing item is no refusal: the caller gets nullopt and
// decides. This look-up is not cached, so each call runs a query.
std::optional<std::string> TSaleLookups::ItemId(std::string_view description) const {
  dac::TUniQuery q;
  db_.Select(q, "SELECT [Id] FROM *database*.[items] WHERE [Description]=" + SQLLiteral(description) +
                    " AND [Company]=" + SQLLiteral(company_) + " ORDER BY [Id] LIMIT 1");
  if (q.IsEmpty()) return std::nullopt;
  return Text(q, "Id");
}

int64_t TSaleLookups::NextNumber(process::TDocumentCounter counter) const {
  return process::NextDocumentNumber(db_, company_, counter);
}

std::string TSaleLookups::GeneralPublicContact() const {
  if (cache_ && cache_->contact_id) return *cache_->contact_id;
  dac::TUniQuery q;
  db_.Select(q,
             "SELECT [Id] FROM *database*.[contacts_legal_entities] WHERE [Tax_Id]=" + SQLLiteral(kGeneralPublicTaxId) +
                 " AND [Company]=" + SQLLiteral(company_) + " ORDER BY [Id] LIMIT 1");
  if (!q.IsEmpty()) {
    if (cache_) cache_->contact_id = Text(q, "Id");
    return Text(q, "Id");
  }
  // The new id is not put in the cache; the next call finds the row by its tax id and caches it
  // then. If the insert is rolled back, no id of a vanished contact stays behind.
  const std::string id = db_.Session().NewId10();
  db_.Execute(SQLInsertStatement("contacts_legal_entities", {{"Id", SQLLiteral(id)},
                                                             {"Company", SQLLiteral(company_)},
                                                             {"Name", SQLLiteral(kGeneralPublicName)},
                                                             {"Tax_Id", SQLLiteral(kGeneralPublicTaxId)}}));
  return id;
}

// Amounts are stored as the lines give them, with no rounding or tax calculation here; the caller
// must have made each line's subtotal, tax and total agree.
std::string WriteSaleDocument(const process::TStatements& db, const TSaleDocument& d) {
  TKVXUserSession& s = db.Session();
  const std::string id = s.NewId10();
  // The header totals are summed from the same lines that are inserted, so header and detail
  // cannot differ.
  Currency subtotal, tax, total;
  TSQLRows rows;
  int line = 0;
  for (const TSaleLine& l : d.lines) {
    subtotal += l.subtotal;
    tax += l.tax;
    total += l.total;
    // Quantity and exchange rate are both 1, so this one amount serves as the unit prices, the
    // subtotal and the tax base.
    const std::string sub = SQLLiteral(l.subtotal);
    // Values are matched to the column list of the detail insert below by position alone, so a
    // column must be added or moved in both places alike. Line numbers start at 1. A rate given in
    // rate_micros takes the place of kVatRate, but it only fills the percentage column: the tax
    // amount still comes from the line.
    rows.push_back({SQLLiteral(s.NewId10()),
                    SQLLiteral(id),
                    SQLLiteral(++line),
                    l.item_id.empty() ? "NULL" : SQLLiteral(l.item_id),
                    SQLLiteral(l.description),
                    "1",
                    SQLLiteral(d.branch),
                    SQLLiteral(d.contact_id),
                    SQLLiteral(d.currency_id),
                    "1",
                    sub,
                    sub,
                    sub,
                    sub,
                    SQLLiteral(l.total),
                    SQLLiteral(d.tax.id),
                    sub,
                    d.rate_micros ? process::inbox::ini33::RateText(*d.rate_micros) : SQLLiteral(kVatRate),
                    SQLLiteral(d.tax.sat_tax),
                    SQLLiteral(d.tax.factor_type),
                    SQLLiteral(l.tax),
                    SQLLiteral(l.tax),
                    SQLLiteral(d.company),
                    SQLLiteral(l.user_field1),
                    SQLLiteral(l.user_field2),
                    SQLLiteral(l.user_field3),
                    TextOrNull(d.clave_prod_serv),
                    TextOrNull(d.clave_unidad)});
  }
  // Has to follow the loop, which completes the totals. The detail rows already carry this
  // header's id, generated at the start.
  db.Execute(SQLInsertStatement("purchases_sales_master",
                                {{"Id", SQLLiteral(id)},
                                 {"Company", SQLLiteral(d.company)},
                                 {"Type_Code", SQLLiteral(d.type_code)},
                                 {"Number", SQLLiteral(d.number)},
                                 {"DateTime", SQLDateTimeLiteral(d.date)},
                                 {"Serie_Id", d.serie_id.empty() ? "NULL" : SQLLiteral(d.serie_id)},
                                 {"Our_reference", SQLLiteral(d.our_reference)},
                                 {"Your_reference", SQLLiteral(d.your_reference)},
                                 {"Description", SQLLiteral(d.description)},
                                 {"Business_Unit_Id", SQLLiteral(d.branch)},
                                 {"Customer_Supplier_Contact_Legal_Entity_Id", SQLLiteral(d.contact_id)},
                                 {"Currency_Id", SQLLiteral(d.currency_id)},
                                 {"Currency_Exchange", "1"},
                                 {"Total_Subtotal", SQLLiteral(subtotal)},
                                 {"Total_Tax_Sales", SQLLiteral(tax)},
                                 {"Total_Amount", SQLLiteral(total)},
                                 {"Payment_Method", SQLLiteral(d.payment_method)},
                                 {"Payment_Form", SQLLiteral("Pago en una sola exhibición")},
                                 {"SAT_FormaPago_Id", TextOrNull(d.sat_forma_pago)},
                                 {"SAT_MetodoPago_Id", TextOrNull(d.sat_metodo_pago)},
                                 {"SAT_UsoCFDI_Id", TextOrNull(d.sat_uso_cfdi)},
                                 {"Status", SQLLiteral(d.status)}}));
  // An INSERT needs at least one row, so a document without lines is stored as a header alone,
  // with zero totals.
  if (!rows.empty())
    db.Execute(SQLInsertRowsStatement("purchases_sales_detail",
                                      {"Id",
                                       "Purchases_Sales_Id",
                                       "Line",
                                       "Item_Id",
                                       "Description",
                                       "Quantity",
                                       "Auxiliary_Business_Unit_Id",
                                       "Auxiliary_Contact_Id",
                                       "BaseItem_Currency_Id",
                                       "BaseItem_Currency_Exchange",
                                       "BaseItem_Unit_Cost_Price",
                                       "Document_Unit_Cost_Price",
                                       "Document_Subtotal",
                                       "Local_Unit_Cost_Price",
                                       "Document_Total_Amount",
                                       "Document_Tax_Sales1_Id",
                                       "Document_Tax_Sales1_Base",
                                       "Document_Tax_Sales1_Percentage",
                                       "Document_Tax_Sales1_Impuestos",
                                       "Document_Tax_Sales1_TipoFactor",
                                       "Document_Tax_Sales1_Amount",
                                       "Document_Tax_Sales_Total",
                                       "Company",
                                       "Detail_User_Field1",
                                       "Detail_User_Field2",
                                       "Detail_User_Field3",
                                       "SAT_ClaveProdServ",
                                       "SAT_ClaveUnidad"},
                                      rows));
  return id;
}

}  // namespace kvx::addons::ekvo

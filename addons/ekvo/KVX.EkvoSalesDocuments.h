// The Ekvo add-on's sales documents: invoices (and credit notes) to the
// general public, in Mexican pesos with the company's "IVA 16", stored for
// the landed sales process to take once they are released (Status 10).
//
// The look-ups every builder of the add-on makes, and the one writer of a
// document with its lines. All of them work on the caller's statements and
// unit of work: a builder runs them inside its row's locked unit
// (process/KVX.LockedRecord.h), so a number, a contact, a document and the
// marks of its source rows are written together or not at all.
//
// A look-up that finds nothing the document needs raises process::ERefusal
// with the text the row stores; a failed statement raises as TStatements
// does (a dac::EDatabaseError class).
//
// Thread safety: on the session's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/KVX.Currency.h"
#include "core/KVX.DateTime.h"
#include "process/KVX.DocumentNumbers.h"
#include "process/KVX.Status.SourceDocuments.h"

namespace kvx::process {
class TStatements;
}

namespace kvx::addons::ekvo {

// The tax authority's generic receiver, and the name a company's contact of
// it is made with.
inline constexpr std::string_view kGeneralPublicTaxId = "XAXX010101000";
inline constexpr std::string_view kGeneralPublicName = "VENTA AL PUBLICO EN GENERAL";
// The company's tax every line carries, and the add-on's fixed VAT rate.
inline constexpr std::string_view kSalesTaxDescription = "IVA 16";
inline constexpr Currency kVatRate = Currency::FromRaw(1600);  // 0.16

// An amount rounded to cents, ties to even: the rounding of every amount of
// the add-on's documents.
Currency RoundCents(Currency amount);

// A document's date for the operations of `day` made `now` (the CFDI's
// local time, process::CfdiNow): the last day of `day`'s month at
// 23:57:59.999 when `now` falls in another month less than three spans of
// 30.4375 days later, else `now`.
TDateTime DocumentDate(TDateTime now, TDateTime day);

// The branch's series (`business_units.Serie`, a `series` id, and its text)
// and the branch's name; empty texts for what is missing.
struct TBranchSeries {
  std::string serie_id;
  std::string serie_text;
  std::string name;
};

// The sales tax a line names, with what its tax slot is filled from.
struct TSalesTax {
  std::string id;
  std::string sat_tax;      // SAT_Impuesto_Id ("002")
  std::string factor_type;  // SAT_TipoFactor ("Tasa")
};

// What a builder's look-ups found, kept for the documents it makes next
// (one master's, say) so that each is read once: found rows only, never a
// contact made inside a unit that may still be undone.
struct TSaleLookupCache {
  std::string company;
  std::optional<std::string> currency_id;
  std::optional<TSalesTax> tax;
  std::optional<std::string> contact_id;
  std::optional<std::pair<std::string, TBranchSeries>> series;  // branch, its series
};

// The look-ups of one company, on the caller's statements; with a cache,
// what it holds for the company is taken from it.
class TSaleLookups {
 public:
  TSaleLookups(const process::TStatements& db, std::string company, TSaleLookupCache* cache = nullptr);

  // The company's "MXN" currency; ERefusal "No existe currencies  con Code
  // "MXN". Darlo de alta." when it has none.
  std::string CurrencyId() const;
  TBranchSeries BranchSeries(const std::string& branch) const;
  // The company's "IVA 16"; ERefusal "No existe taxes con description "IVA
  // 16". Darlo de alta." when it has none.
  TSalesTax SalesTax() const;
  // The company's item of the description; nullopt when it has none.
  std::optional<std::string> ItemId(std::string_view description) const;
  // The company's next number of `counter` (process::counters::kSalesInvoice
  // or kSalesCreditNote), as process/KVX.DocumentNumbers.h takes it: the
  // numbering row's lock is held until the caller's unit ends, so two
  // connections never take one number.
  int64_t NextNumber(process::TDocumentCounter counter) const;
  // The company's general-public contact, made when it has none. Call after
  // NextNumber: the numbering row's lock keeps a second from being made.
  std::string GeneralPublicContact() const;

  const std::string& Company() const { return company_; }

 private:
  const process::TStatements& db_;
  std::string company_;
  TSaleLookupCache* cache_;
};

// One line of a document: its amounts already rounded (RoundCents).
struct TSaleLine {
  std::string item_id;  // empty: no item
  std::string description;
  Currency subtotal, tax, total;
  std::string user_field1, user_field2, user_field3;
};

// A document to the general public as the add-on stores it.
struct TSaleDocument {
  std::string type_code = "SI";
  process::TSalesDocumentStatus status = process::TSalesDocumentStatus::EkvoDailyInvoice;
  int64_t number = 0;
  TDateTime date = 0;
  std::string serie_id;
  std::string our_reference, your_reference, description;
  std::string branch;
  std::string contact_id;
  std::string currency_id;
  std::string company;
  TSalesTax tax;
  std::vector<TSaleLine> lines;
  std::string payment_method = "No Identificado";
  // The catalogue keys a release needs, where the builder has them (the
  // monthly invoices' settings); each empty one is left Null.
  std::string sat_forma_pago, sat_metodo_pago, sat_uso_cfdi;
  std::string clave_prod_serv, clave_unidad;  // every line's
  // The rate each line's tax slot names, in millionths; nullopt: 0.16.
  std::optional<int64_t> rate_micros;
};

// Writes the document and its lines (numbered from 1, each with the tax's
// slot filled whole: base, rate 0.16, code, factor, amount); its totals are
// the sums of the lines. Answers the document's new id.
std::string WriteSaleDocument(const process::TStatements& db, const TSaleDocument& document);

}  // namespace kvx::addons::ekvo

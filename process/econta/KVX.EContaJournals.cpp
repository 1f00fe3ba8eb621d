// Map: shared readers (value forms, dates, progress), the journals file
// (JournalsRefusal, the month's rows: LoadLines, LoadCfdiCurrencies,
// LoadDocuments, LoadPayments; a line's children: AddLineChildren;
// JournalsText), the folio auxiliary (FolioAuxiliaryRefusal, the currency
// rule, FolioAuxiliaryText).
#include "process/econta/KVX.EContaJournals.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Currency.h"
#include "core/KVX.DateTime.h"
#include "core/KVX.Error.h"
#include "core/KVX.NumberText.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "platform/IniFiles.h"
#include "process/KVX.EntityHeartbeat.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.ProcessErrors.h"
#include "process/KVX.Request.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.Statements.h"
#include "process/econta/KVX.EContaFile.h"
#include "process/econta/bindings/econta.Auxiliar_Folios_Intf.h"
#include "process/econta/bindings/econta.Polizas_Intf_13.h"
#include "process/econta/processSATeConta1_3.h"
#include "process/journals/KVX.Status.Journals.h"

namespace kvx::process::econta {

// A failure after the last journal names the step the journals were
// released at, as the front end has always shown it.
const TEContaFileKind kJournalsFile{"PL", "", "Polizas", {}, {}, false, false, false, "Se ejecutaron Frees"};
// Initialisation is positional and stops after the fifth member, so the members that kJournalsFile
// sets beyond that one keep their defaults here.
const TEContaFileKind kFolioAuxiliaryFile{
    "XF", "RepAux", "RepAuxFol", {"DetAuxFol", "ComprNal", "ComprExt"}, {"DetAuxFol"}};

namespace {

using fields::IsNull;
using fields::Text;
using fields::Whole;
using journals::TJournalStatus;

// The tax authority's published namespaces and the schema instance's.
constexpr std::string_view kXsiUri = "http://www.w3.org/2001/XMLSchema-instance";
// Used twice in each file's schemaLocation: once as the namespace and once, with
// "/PolizasPeriodo_1_3.xsd" appended, as the place of the schema. The root's version is a separate
// literal, so a move to another schema version has to change both.
constexpr std::string_view kJournalsUri = "http://www.sat.gob.mx/esquemas/ContabilidadE/1_3/PolizasPeriodo";
constexpr std::string_view kFolioUri = "http://www.sat.gob.mx/esquemas/ContabilidadE/1_3/AuxiliarFolios";

// Progress reaches the request row and the entity every this many journals.
constexpr int kProgressEvery = 100;
constexpr char kHeartbeatTag[] = "CreateXMLPolizas";
constexpr char kFolioHeartbeatTag[] = "CreateXMLAuxiliarFolios";

// The database compares ids and UUIDs without regard to case; so do the
// maps that stand in for its joins.
std::string Key(std::string_view id) { return UpperAZ(TrimControls(id)); }

// Money form: four decimals, shortest ("1500", "17.25"); Null is 0.
std::string Money(dac::TDataSet& q, std::string_view field) { return fields::Amount(q, field).ToString(); }

// Float form: the number to 15 significant digits, "." always, no exponent;
// Null is 0.
std::string Float(dac::TDataSet& q, std::string_view field) {
  return IsNull(q, field) ? std::string("0") : FormatDoublePlain(q.FieldByName(field).AsFloat());
}

// Rate form (the folio auxiliary's TipCamb): the stored rate rounded half
// away from zero to the five decimals the tax authority's schema takes,
// shortest ("17.123456" gives "17.12346", "17.500000" "17.5"); Null is 0.
std::string Rate(dac::TDataSet& q, std::string_view field) {
  constexpr int kRateDecimals = 5;
  // Millionths carry six decimals, so one division by 10 leaves units of the fifth decimal.
  // 17.123456 is 17123456 millionths, which rounds to 1712346 units and prints as "17.12346".
  const int64_t units = DivRound(fields::Millionths(q, field), 10, RoundingMode::HalfAwayFromZero);
  std::string text = FormatFixedPoint(units, kRateDecimals);
  // Stripping zeros relies on the fixed-point text having its decimal point: "20.00000" becomes
  // "20." and then "20". Without the point the zero of 20 itself would be eaten. A zero rate goes
  // from "0.00000" to "0." to "0".
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
  return text;
}

// Keeps a Null date apart from a real one. The refusal is left to DayText, so a missing date in a
// row part that is never written does no harm.
std::optional<TDateTime> Day(dac::TDataSet& q, std::string_view field) {
  if (IsNull(q, field)) return std::nullopt;
  return q.FieldByName(field).AsDateTime();
}

// "yyyy-mm-dd"; a missing date is no date of 1899: the file is refused,
// naming the element and the journal.
std::string DayText(const std::optional<TDateTime>& day, std::string_view element, const std::string& journal) {
  // The last word is split into two literals because the "a" after \xAD is itself a hexadecimal
  // digit and would otherwise be read as part of the escape.
  if (!day)
    throw ERowRefused("la fecha de " + std::string(element) + " de la p\xC3\xB3liza " + journal +
                      " est\xC3\xA1 vac\xC3\xAD" "a");
  return FormatDateTime("yyyy-mm-dd", *day);
}

// Text with nothing left after TrimControls becomes "...", so a Concepto built through here is
// never empty. Any other text also comes back trimmed.
std::string Blanked(std::string_view text) {
  const std::string_view trimmed = TrimControls(text);
  return trimmed.empty() ? std::string("...") : std::string(trimmed);
}

std::string YearLiteral(const TEContaPeriod& period) { return SQLLiteral(std::to_string(period.year)); }

// The progress of journal `n` of `total`: the heartbeat, then the request's
// Last_Status_Info (its Status stays queued).
void Progress(TKVXUserSession& s, const TEContaRequest& r, std::string_view tag, const std::string& text) {
  // Both loops call this from inside their guarded body, so a failure here is reported through
  // FailedAt like any failure of the writing itself.
  EntityHeartbeat(s, tag);
  r.request.Progress(r.db, text);
}

// A file's failure told by where it was (`at`: the journal, the stage); a
// failed statement keeps its own answer.
[[noreturn]] std::string FailedAt(const std::string& at, const std::exception& e) {
  // The bare throw rethrows the exception being handled, with its type intact, so this function
  // may only be called while a handler is active; outside one the program would terminate. The
  // std::string return type is there only so that the failure lambdas can return the call and
  // match the type of the lambdas that build the text.
  if (dynamic_cast<const EStatementFailed*>(&e) != nullptr) throw;
  throw EKVXError(at + " " + e.what());
}

// --- the journals file --------------------------------------------------

const std::string kNoJournals =
    "Error: No hay p\xC3\xB3lizas afectadas que reportar en el periodo; el archivo de p\xC3\xB3lizas no se "
    "gener\xC3\xB3";
const std::string kInvalidType = "Error:Tipo de Solicitud Inv\xC3\xA1lido. Valores permitidos AF,FC,DE,CO.";
// "Error: La póliza N no tiene movimientos que reportar; el archivo de
// pólizas no se generó".
std::string NoLines(const std::string& number) {
  return "Error: La p\xC3\xB3liza " + number +
         " no tiene movimientos que reportar; el archivo de p\xC3\xB3lizas no se gener\xC3\xB3";
}

// The one row of the company that `sql` finds, or why there is none.
std::string SingleRow(const TStatements& db, const std::string& sql, const std::string& what,
                      const std::string& value, std::string& id) {
  // An empty result means success. With no row, id is left untouched; with two or more, id already
  // holds the first row's Id when the error text is returned. Callers must therefore test the
  // result before they use id.
  dac::TUniQuery q;
  db.Select(q, sql);
  if (q.IsEmpty()) return "Error: " + what + " \"" + value + "\" no existe en la empresa.";
  id = Text(q, "Id");
  // Stepping once past the first row is enough to tell one match from several, since the count
  // itself is not needed.
  q.Next();
  if (!q.Eof()) return "Error: " + what + " \"" + value + "\" est\xC3\xA1 m\xC3\xA1s de una vez en la empresa.";
  return {};
}

// The condition of the request's journals (alias jm), filter included.
std::string JournalsWhere(const TEContaRequest& r, const TJournalsFilter& filter) {
  const std::string company = SQLLiteral(r.request.Company());
  // Only journals exactly at Posted qualify here, whereas the folio auxiliary takes a range of
  // statuses. The text refers to the alias jm, so any statement that embeds it must give
  // gl_journals_master that alias.
  std::string where = "jm.[Company]=" + company +
                      " AND jm.[Status]=" + std::to_string(static_cast<int>(TJournalStatus::Posted)) +
                      " AND jm.[Year]=" + YearLiteral(r.period) + " AND " + MonthCondition("jm.[Month]", r.period);
  // The filter selects whole journals, not lines: one matching line in the period is enough, and
  // LoadLines then reads every line of that journal. filter.column is spliced in as a bare column
  // name, "Account" or "Contact" as JournalsRefusal sets it, while filter.id goes in as a literal.
  if (!filter.column.empty())
    where += " AND jm.[Id] IN (SELECT fd.[Id_Journal] FROM *database*.[gl_journals_detail] fd WHERE fd.[" +
             filter.column + "]=" + SQLLiteral(filter.id) + " AND fd.[Company]=" + company +
             " AND fd.[Year]=" + YearLiteral(r.period) + " AND " + MonthCondition("fd.[Month]", r.period) + ")";
  return where;
}

// Each text is searched for a currency code as a substring, so it can list several spellings. The
// codes are lower-cased before the search, which is why the texts must be lower case too.
struct TCurrencyTexts {
  std::string mxn, usd;  // lower-cased by the reader
};

// Moneda of the journals file: "MXN" when the code occurs in the MXN text,
// "USD" when in the USD text (both: USD), "MXN" for no code, else as stored.
std::string Normalised(const std::string& code, const TCurrencyTexts& texts) {
  // The empty code has to be settled first, because searching for an empty string succeeds at
  // position 0 of any text and would give "USD".
  if (code.empty()) return "MXN";
  const std::string lower = LowerAZ(code);
  std::string moneda = code;
  // The USD test comes second and overwrites the first, which is what makes USD win when both
  // match. With an MXN text of "mxn,pesos" and a USD text of "usd,dolares", "Pesos" gives "MXN",
  // "Dolares" gives "USD" and "EUR" stays "EUR".
  if (texts.mxn.find(lower) != std::string::npos) moneda = "MXN";
  if (texts.usd.find(lower) != std::string::npos) moneda = "USD";
  return moneda;
}

// A detail row with its values already in the form the file takes, so the writing code only copies
// them. The id is in Key form because it is looked up directly in the document and payment maps.
struct TLine {
  std::string id, num_cta, des_cta, concepto, debe, haber, company, uuid, tax_id, amount, override_rate;
};

// The default value, an empty code and a default rate, stands for a UUID without an invoice row;
// AddLineChildren turns it into "MXN" at a rate of "1".
struct TCfdiCurrency {
  std::string code;
  Currency rate;
};

// One row can hold up to three vouchers side by side: a CFDI, present when uuid is set; a CBB one,
// present when cbb_number is not 0; and a foreign invoice, present when foreign_number is set.
// Each part present becomes its own element.
struct TDocument {
  std::string uuid, tax_id, amount, currency, exchange;
  int64_t cbb_number = 0;
  std::string cbb_serie, cbb_tax_id, cbb_amount, cbb_currency, cbb_exchange;
  std::string foreign_number, foreign_tax_id, foreign_amount, foreign_currency, foreign_exchange;
};

// Like TDocument, one row with up to three parts: a check, present when check_number is set; a
// transfer, present when transfer_origin is set; and another payment, present when other_payment
// is set. The dates are optional because only the parts that are present need one.
struct TPayment {
  std::string check_number, check_national, check_foreign, check_origin, check_beneficiary, check_tax_id,
      check_amount, check_currency, check_exchange;
  std::optional<TDateTime> check_date;
  std::string transfer_origin, transfer_national, transfer_foreign, transfer_target, transfer_destination_national,
      transfer_destination_foreign, transfer_beneficiary, transfer_tax_id, transfer_amount, transfer_currency,
      transfer_exchange;
  std::optional<TDateTime> transfer_date;
  std::string other_payment, other_beneficiary, other_tax_id, other_amount, other_currency, other_exchange;
  std::optional<TDateTime> other_date;
};

// Rows grouped by the id of their parent, in the order they were read, so each statement's ORDER
// BY decides the order in the file. Keys must pass through Key both when stored and when looked
// up, or ids that differ only in case would not meet.
template <class T>
using TByKey = std::unordered_map<std::string, std::vector<T>>;

// The lines of the month's journals, by journal, in line order.
TByKey<TLine> LoadLines(const TEContaRequest& r, const std::string& journals) {
  // `journals` is itself a SELECT of ids, nested into the IN condition. The LEFT JOIN keeps a line
  // whose account has no row in gl_accounts; an inner join would drop it and leave the journal's
  // debits and credits incomplete. The final sort on Id settles the order of lines that share a
  // line number.
  dac::TUniQuery q;
  r.db.Select(q,
              "SELECT jd.[Id], jd.[Id_Journal], jd.[Description], jd.[Debit], jd.[Credit], jd.[Company], "
              "jd.[SAT_Cfdi_UUID], jd.[SAT_Cfdi_Taxid], jd.[SAT_Cfdi_Amount], "
              "jd.[Source_Currency_Exchange_USD_To_Local], ac.[Account] AS [Number_Account], "
              "ac.[Description] AS [Description_Account] FROM *database*.[gl_journals_detail] jd "
              "LEFT JOIN *database*.[gl_accounts] ac ON jd.[Account]=ac.[Id] WHERE jd.[Id_Journal] IN (" +
                  journals + ") ORDER BY jd.[Id_Journal], jd.[Line], jd.[Id]");
  TByKey<TLine> lines;
  for (q.First(); !q.Eof(); q.Next()) {
    TLine l;
    l.id = Key(Text(q, "Id"));
    l.num_cta = Text(q, "Number_Account");
    l.des_cta = Text(q, "Description_Account");
    l.concepto = Blanked(Text(q, "Description"));
    // Debit and credit use the float form, up to 15 significant digits, while the CFDI amount and
    // the override rate below use the four-decimal money form.
    l.debe = Float(q, "Debit");
    l.haber = Float(q, "Credit");
    l.company = Text(q, "Company");
    l.uuid = Text(q, "SAT_Cfdi_UUID");
    l.tax_id = Text(q, "SAT_Cfdi_Taxid");
    l.amount = Money(q, "SAT_Cfdi_Amount");
    l.override_rate = Money(q, "Source_Currency_Exchange_USD_To_Local");
    // A journal without lines gets no entry at all, and JournalsText takes the missing entry as
    // its sign to refuse the file.
    lines[Key(Text(q, "Id_Journal"))].push_back(std::move(l));
  }
  return lines;
}

// The currency and rate of the first electronic_invoice row of each UUID
// the month's lines carry.
std::unordered_map<std::string, TCfdiCurrency> LoadCfdiCurrencies(const TEContaRequest& r,
                                                                  const std::string& journals) {
  dac::TUniQuery q;
  r.db.Select(q,
              "SELECT ei.[UUID], ei.[Currency_Id], ei.[Currency_Exchange] FROM *database*.[electronic_invoice] ei "
              "WHERE ei.[UUID] IN (SELECT jd.[SAT_Cfdi_UUID] FROM *database*.[gl_journals_detail] jd WHERE "
              "jd.[Id_Journal] IN (" +
                  journals + ") AND jd.[SAT_Cfdi_UUID]<>'') ORDER BY ei.[UUID], ei.[Id]");
  std::unordered_map<std::string, TCfdiCurrency> found;
  // try_emplace ignores a key that is already there, so with rows sorted by UUID and Id the row
  // with the lowest Id wins. LoadFolioInvoices differs in keeping all the distinct rows of a UUID.
  for (q.First(); !q.Eof(); q.Next())
    found.try_emplace(Key(Text(q, "UUID")), TCfdiCurrency{Text(q, "Currency_Id"), fields::Amount(q, "Currency_Exchange")});
  return found;
}

// The month's lines' ids, for the document and payment statements.
std::string LineIds(const std::string& journals) {
  return "SELECT jd.[Id] FROM *database*.[gl_journals_detail] jd WHERE jd.[Id_Journal] IN (" + journals + ")";
}

// Reads the document rows of all the lines in one statement and groups them under the line's id. A
// line without documents has no entry, and the caller passes kNoDocuments in its place.
TByKey<TDocument> LoadDocuments(const TEContaRequest& r, const std::string& journals) {
  dac::TUniQuery q;
  r.db.Select(q,
              "SELECT dd.[Id_Detail], dd.[SAT_Cfdi_UUID], dd.[SAT_Cfdi_TaxId], dd.[SAT_Cfdi_Amount], "
              "dd.[SAT_Cfdi_Currency], dd.[SAT_Cfdi_Exchange], dd.[CFD_CBB_Serie], dd.[CFD_CBB_Number], "
              "dd.[CFD_CBB_TaxId], dd.[CFD_CBB_Amount], dd.[CFD_CBB_Currency], dd.[CFD_CBB_Exchange], "
              "dd.[Foreign_Invoice_Number], dd.[Foreign_TaxId], dd.[Foreign_Amount], dd.[Foreign_Currency], "
              "dd.[Foreign_Exchange] FROM *database*.[gl_journals_detail_documents] dd WHERE dd.[Id_Detail] IN (" +
                  LineIds(journals) + ") ORDER BY dd.[Id_Detail], dd.[Id]");
  TByKey<TDocument> documents;
  for (q.First(); !q.Eof(); q.Next()) {
    TDocument d;
    d.uuid = Text(q, "SAT_Cfdi_UUID");
    d.tax_id = Text(q, "SAT_Cfdi_TaxId");
    d.amount = Money(q, "SAT_Cfdi_Amount");
    d.currency = Text(q, "SAT_Cfdi_Currency");
    d.exchange = Money(q, "SAT_Cfdi_Exchange");
    d.cbb_number = Whole(q, "CFD_CBB_Number");
    d.cbb_serie = Text(q, "CFD_CBB_Serie");
    d.cbb_tax_id = Text(q, "CFD_CBB_TaxId");
    d.cbb_amount = Money(q, "CFD_CBB_Amount");
    d.cbb_currency = Text(q, "CFD_CBB_Currency");
    d.cbb_exchange = Money(q, "CFD_CBB_Exchange");
    d.foreign_number = Text(q, "Foreign_Invoice_Number");
    d.foreign_tax_id = Text(q, "Foreign_TaxId");
    d.foreign_amount = Money(q, "Foreign_Amount");
    d.foreign_currency = Text(q, "Foreign_Currency");
    d.foreign_exchange = Money(q, "Foreign_Exchange");
    documents[Key(Text(q, "Id_Detail"))].push_back(std::move(d));
  }
  return documents;
}

// Works as LoadDocuments does, for the payment rows; a line without payments is given kNoPayments
// by the caller.
TByKey<TPayment> LoadPayments(const TEContaRequest& r, const std::string& journals) {
  dac::TUniQuery q;
  r.db.Select(q,
              "SELECT dp.[Id_Detail], dp.[Check_Number], dp.[Check_National_Bank_Issuer], "
              "dp.[Check_Foreign_Bank_Issuer], dp.[Check_Origin_Account], dp.[Check_Date], dp.[Check_Beneficiary], "
              "dp.[Check_TaxId], dp.[Check_Amount], dp.[Check_Currency], dp.[Check_Exchange], "
              "dp.[Transfer_Origin_Account], dp.[Transfer_National_Bank_Issuer], dp.[Transfer_Foreign_Bank_Issuer], "
              "dp.[Transfer_Target_Account], dp.[Transfer_National_Bank_Destination], "
              "dp.[Transfer_Foreign_Bank_Destination], dp.[Transfer_Date], dp.[Transfer_Beneficiary], "
              "dp.[Transfer_TaxId], dp.[Transfer_Amount], dp.[Transfer_Currency], dp.[Transfer_Exchange], "
              "dp.[Other_Payment], dp.[Other_Date], dp.[Other_Beneficiary], dp.[Other_TaxId], dp.[Other_Amount], "
              "dp.[Other_Currency], dp.[Other_Exchange] FROM *database*.[gl_journals_detail_payments] dp "
              "WHERE dp.[Id_Detail] IN (" +
                  LineIds(journals) + ") ORDER BY dp.[Id_Detail], dp.[Id]");
  TByKey<TPayment> payments;
  for (q.First(); !q.Eof(); q.Next()) {
    TPayment p;
    p.check_number = Text(q, "Check_Number");
    p.check_national = Text(q, "Check_National_Bank_Issuer");
    p.check_foreign = Text(q, "Check_Foreign_Bank_Issuer");
    p.check_origin = Text(q, "Check_Origin_Account");
    p.check_date = Day(q, "Check_Date");
    p.check_beneficiary = Text(q, "Check_Beneficiary");
    p.check_tax_id = Text(q, "Check_TaxId");
    p.check_amount = Money(q, "Check_Amount");
    p.check_currency = Text(q, "Check_Currency");
    p.check_exchange = Money(q, "Check_Exchange");
    p.transfer_origin = Text(q, "Transfer_Origin_Account");
    p.transfer_national = Text(q, "Transfer_National_Bank_Issuer");
    p.transfer_foreign = Text(q, "Transfer_Foreign_Bank_Issuer");
    p.transfer_target = Text(q, "Transfer_Target_Account");
    p.transfer_destination_national = Text(q, "Transfer_National_Bank_Destination");
    p.transfer_destination_foreign = Text(q, "Transfer_Foreign_Bank_Destination");
    p.transfer_date = Day(q, "Transfer_Date");
    p.transfer_beneficiary = Text(q, "Transfer_Beneficiary");
    p.transfer_tax_id = Text(q, "Transfer_TaxId");
    p.transfer_amount = Money(q, "Transfer_Amount");
    p.transfer_currency = Text(q, "Transfer_Currency");
    p.transfer_exchange = Money(q, "Transfer_Exchange");
    p.other_payment = Text(q, "Other_Payment");
    p.other_date = Day(q, "Other_Date");
    p.other_beneficiary = Text(q, "Other_Beneficiary");
    p.other_tax_id = Text(q, "Other_TaxId");
    // Unlike the check and transfer parts, this one takes its amount in float form, and its
    // exchange below is the stored text rather than a money form.
    p.other_amount = Float(q, "Other_Amount");
    p.other_currency = Text(q, "Other_Currency");
    p.other_exchange = Text(q, "Other_Exchange");
    payments[Key(Text(q, "Id_Detail"))].push_back(std::move(p));
  }
  return payments;
}

// The journal's own payment ("Ch" or "Tr"), reported under each line.
struct TJournalPayment {
  // Only type is filled for a journal that is neither "Ch" nor "Tr"; AddLineChildren looks at the
  // other members for those two types alone.
  std::string type, check_number, bank, account, beneficiary, tax_id, beneficiary_bank, beneficiary_account, amount;
  std::optional<TDateTime> date;
};

using namespace ::econta::Polizas_Intf_13;

// Named empty vectors let the caller's conditional expressions yield a reference in both branches,
// so a line's rows are passed on without a copy.
const std::vector<TDocument> kNoDocuments;
const std::vector<TPayment> kNoPayments;

// The line's children, kind by kind in the order the schema lays them out
// (CompNal, CompNalOtr, CompExt, Cheque, Transferencia, OtrMetodoPago); within
// a kind, in the order they come: the line's own CFDI or the journal's own
// payment first, then its documents' or payments'.
void AddLineChildren(const IXMLPolizas_Poliza_Transaccion& t, const TLine& line, const TJournalPayment& journal,
                     const std::string& number, const std::vector<TDocument>& documents,
                     const std::vector<TPayment>& payments,
                     const std::unordered_map<std::string, TCfdiCurrency>& cfdi, const TCurrencyTexts& texts,
                     const std::string& override_company) {
  // The company of eConta/ExchangeOverrideCompany reports its rates from the line.
  const bool overridden = !override_company.empty() && line.company == override_company;
  // Returns a string by value, so temporaries such as the "1" for an invoice without a rate can be
  // passed in. When the line's company is the override company, the line's own rate replaces
  // whatever is given.
  auto rate = [&](const std::string& own) { return overridden ? line.override_rate : own; };

  if (!line.uuid.empty()) {
    // The stored UUID goes into the file as it is, while its Key form is used only to find the
    // invoice row.
    const auto found = cfdi.find(Key(line.uuid));
    const TCfdiCurrency invoice = found == cfdi.end() ? TCfdiCurrency{} : found->second;
    IXMLPolizas_Poliza_Transaccion_CompNal c = t->CompNal()->Add();
    c->SetUUID_CFDI(line.uuid);
    c->SetRFC(line.tax_id);
    c->SetMontoTotal(line.amount);
    c->SetMoneda(Normalised(invoice.code, texts));
    // An invoice rate equal to a default Currency is written as "1", and a stored rate of 17.25 as
    // "17.25". The override is applied last and replaces either of them.
    c->SetTipCamb(rate(invoice.rate == Currency() ? std::string("1") : invoice.rate.ToString()));
  }
  // The document rows are walked once for each kind instead of once in all, because the schema
  // wants the kinds grouped. Two rows that each hold a CFDI and a foreign invoice give CompNal,
  // CompNal, CompExt, CompExt; a single pass would add them alternately.
  for (const TDocument& d : documents) {
    if (d.uuid.empty()) continue;
    IXMLPolizas_Poliza_Transaccion_CompNal c = t->CompNal()->Add();
    c->SetUUID_CFDI(d.uuid);
    c->SetRFC(d.tax_id);
    c->SetMontoTotal(d.amount);
    c->SetMoneda(Normalised(d.currency, texts));
    c->SetTipCamb(rate(d.exchange));
  }
  for (const TDocument& d : documents) {
    // A folio number of 0 marks a row without a CBB voucher, whatever its other CBB columns hold.
    if (d.cbb_number == 0) continue;
    IXMLPolizas_Poliza_Transaccion_CompNalOtr c = t->CompNalOtr()->Add();
    if (!d.cbb_serie.empty()) c->SetCFD_CBB_Serie(d.cbb_serie);
    c->SetCFD_CBB_NumFol(static_cast<int32_t>(d.cbb_number));
    c->SetMontoTotal(d.cbb_amount);
    c->SetRFC(d.cbb_tax_id);
    // The code is written as stored here, as it is for the checks and transfers of payment rows;
    // Normalised is applied only to CompNal, CompExt and OtrMetodoPago.
    c->SetMoneda(d.cbb_currency);
    c->SetTipCamb(rate(d.cbb_exchange));
  }
  for (const TDocument& d : documents) {
    if (d.foreign_number.empty()) continue;
    IXMLPolizas_Poliza_Transaccion_CompExt c = t->CompExt()->Add();
    c->SetNumFactExt(d.foreign_number);
    // The tax id is optional for a foreign invoice, so the attribute is left out instead of being
    // written empty.
    if (!d.foreign_tax_id.empty()) c->SetTaxID(d.foreign_tax_id);
    c->SetMontoTotal(d.foreign_amount);
    c->SetMoneda(Normalised(d.foreign_currency, texts));
    c->SetTipCamb(rate(d.foreign_exchange));
  }

  // The journal's own payment is in pesos; its rate is never overridden.
  if (journal.type == "Ch") {
    // This runs for every line of the journal, so a check journal with three lines shows the same
    // check three times, each with the full amount.
    IXMLPolizas_Poliza_Transaccion_Cheque c = t->Cheque()->Add();
    c->SetNum(journal.check_number);
    c->SetBanEmisNal(journal.bank);
    c->SetCtaOri(journal.account);
    c->SetFecha(DayText(journal.date, "Cheque", number));
    c->SetBenef(journal.beneficiary);
    c->SetRFC(journal.tax_id);
    c->SetMonto(journal.amount);
    c->SetMoneda("MXN");
    c->SetTipCamb("1.0");
  }
  for (const TPayment& p : payments) {
    // A row without a check number is passed over before its date is read, so a Null Check_Date
    // matters only for a real check.
    if (p.check_number.empty()) continue;
    IXMLPolizas_Poliza_Transaccion_Cheque c = t->Cheque()->Add();
    c->SetNum(p.check_number);
    // The national and the foreign bank are tested separately: a row may write either, both or
    // neither.
    if (!p.check_national.empty()) c->SetBanEmisNal(p.check_national);
    if (!p.check_foreign.empty()) c->SetBanEmisExt(p.check_foreign);
    c->SetCtaOri(p.check_origin);
    c->SetFecha(DayText(p.check_date, "Cheque", number));
    c->SetBenef(p.check_beneficiary);
    c->SetRFC(p.check_tax_id);
    c->SetMonto(p.check_amount);
    c->SetMoneda(p.check_currency);
    c->SetTipCamb(rate(p.check_exchange));
  }
  if (journal.type == "Tr") {
    IXMLPolizas_Poliza_Transaccion_Transferencia c = t->Transferencia()->Add();
    c->SetCtaOri(journal.account);
    c->SetBancoOriNal(journal.bank);
    c->SetCtaDest(journal.beneficiary_account);
    c->SetBancoDestNal(journal.beneficiary_bank);
    c->SetFecha(DayText(journal.date, "Transferencia", number));
    c->SetBenef(journal.beneficiary);
    c->SetRFC(journal.tax_id);
    c->SetMonto(journal.amount);
    c->SetMoneda("MXN");
    c->SetTipCamb("1.0");
  }
  for (const TPayment& p : payments) {
    // The origin account is what marks a transfer; a row without one writes no Transferencia, even
    // if its other transfer columns are filled.
    if (p.transfer_origin.empty()) continue;
    IXMLPolizas_Poliza_Transaccion_Transferencia c = t->Transferencia()->Add();
    c->SetCtaOri(p.transfer_origin);
    if (!p.transfer_national.empty()) c->SetBancoOriNal(p.transfer_national);
    if (!p.transfer_foreign.empty()) c->SetBancoOriExt(p.transfer_foreign);
    c->SetCtaDest(p.transfer_target);
    if (!p.transfer_destination_national.empty()) c->SetBancoDestNal(p.transfer_destination_national);
    if (!p.transfer_destination_foreign.empty()) c->SetBancoDestExt(p.transfer_destination_foreign);
    c->SetFecha(DayText(p.transfer_date, "Transferencia", number));
    c->SetBenef(p.transfer_beneficiary);
    c->SetRFC(p.transfer_tax_id);
    c->SetMonto(p.transfer_amount);
    c->SetMoneda(p.transfer_currency);
    c->SetTipCamb(rate(p.transfer_exchange));
  }
  for (const TPayment& p : payments) {
    if (p.other_payment.empty()) continue;
    IXMLPolizas_Poliza_Transaccion_OtrMetodoPago c = t->OtrMetodoPago()->Add();
    c->SetMetPagoPol(p.other_payment);
    // A Null date stops the whole file, not just this element: DayText throws, and nothing here
    // catches it.
    c->SetFecha(DayText(p.other_date, "OtrMetodoPago", number));
    c->SetBenef(p.other_beneficiary);
    c->SetRFC(p.other_tax_id);
    c->SetMonto(p.other_amount);
    c->SetMoneda(Normalised(p.other_currency, texts));
    c->SetTipCamb(rate(p.other_exchange));
  }
}

}  // namespace

std::string JournalsRefusal(const TRequest& request, const TEContaPeriod& period, const TStatements& db,
                            TJournalsFilter& filter) {
  // The checks that need no lookup, request type and period, come before the ones that query the
  // database. An empty result means the request may go on, with `filter` ready for JournalsText;
  // after a refusal the filter may be partly filled and must not be used.
  const std::string type = UpperAZ(request.Text(2));
  if (type != "AF" && type != "FC" && type != "DE" && type != "CO") return kInvalidType;
  std::string refusal = PeriodRefusal(request, period);
  if (!refusal.empty()) return refusal;
  const std::string company = SQLLiteral(request.Company());
  if (const std::string& account = request.Text(4); !account.empty()) {
    refusal = SingleRow(db,
                        "SELECT [Id] FROM *database*.[gl_accounts] WHERE [Account]=" + SQLLiteral(account) +
                            " AND [Company]=" + company,
                        "La cuenta", account, filter.id);
    if (!refusal.empty()) return refusal;
    filter.column = "Account";
  }
  // With both, the contact decides.
  if (const std::string& contact = request.Text(5); !contact.empty()) {
    // The account, when given, has been checked by now, so an unknown account refuses the request
    // even if a contact is given too. On success the contact's id and column replace the
    // account's, and the account no longer restricts anything.
    refusal = SingleRow(db,
                        "SELECT [Id] FROM *database*.[contacts_legal_entities] WHERE [Tax_Id]=" + SQLLiteral(contact) +
                            " AND [Company]=" + company,
                        "El contacto", contact, filter.id);
    if (!refusal.empty()) return refusal;
    filter.column = "Contact";
  }
  return {};
}

std::string JournalsText(TKVXUserSession& s, const TEContaRequest& r, const TJournalsFilter& filter) {
  // The same condition selects the journals and, as a nested SELECT of ids, restricts all four
  // loaders. It must stay identical in both uses, or journals would appear without their lines and
  // children.
  const std::string where = JournalsWhere(r, filter);
  const std::string journal_ids = "SELECT jm.[Id] FROM *database*.[gl_journals_master] jm WHERE " + where;

  // The company's parameters, read from its row without touching the
  // session's.
  dac::TUniQuery company;
  r.db.Select(company,
              "SELECT [Config_File] FROM *database*.[legal_entities] WHERE [Id]=" + SQLLiteral(r.request.Company()));
  inifiles::TMemIniFile config;
  // A company without a row counts as one with an empty configuration, so the default given to
  // ReadString applies.
  config.SetText(company.IsEmpty() ? std::string() : Text(company, "Config_File"));
  const bool number_is_reference =
      LowerAZ(config.ReadString("processSATeConta1_3", "GLNumberYourReference", "false")) == "true";
  const bool include_reference = s.ParametersDatabaseRead("eConta", "includeReference", "off") == "on";
  // This value is compared with a line's company character by character, so it is read by the
  // variant that leaves its case alone; the other reader lower-cases its values.
  const std::string override_company = s.ParametersDatabaseReadAsIs("eConta", "ExchangeOverrideCompany", "");
  const TCurrencyTexts texts{s.ParametersDatabaseRead("Currencies", "MXN", ""),
                             s.ParametersDatabaseRead("Currencies", "USD", "")};

  dac::TUniQuery journals;
  r.db.Select(journals,
              "SELECT jm.[Id], jm.[Number], jm.[Date], jm.[Description], jm.[Reference], jm.[Treasury_Type], "
              "jm.[Treasury_Check_Number], jm.[Treasury_Source_Bank_Id], jm.[Treasury_Source_Bank_Account], "
              "jm.[Treasury_Beneficiary], jm.[Treasury_Beneficiary_Tax_Id], jm.[Treasury_Beneficiary_Bank_Id], "
              "jm.[Treasury_Beneficiary_Bank_Account], jm.[Treasury_Date], jm.[Treasury_Amount] "
              "FROM *database*.[gl_journals_master] jm WHERE " +
                  where + " ORDER BY jm.[Type_Doc], jm.[Number], jm.[Id]");
  // The tax authority's schema takes no journals file without a journal.
  if (journals.IsEmpty()) throw EStatementFailed(std::string(kNoJournals));
  // Four statements fetch everything below the journals in advance, instead of several queries for
  // each line. They run before GuardRow, so a failure here is not labelled with a journal number.
  const TByKey<TLine> lines = LoadLines(r, journal_ids);
  const std::unordered_map<std::string, TCfdiCurrency> cfdi = LoadCfdiCurrencies(r, journal_ids);
  const TByKey<TDocument> documents = LoadDocuments(r, journal_ids);
  const TByKey<TPayment> payments = LoadPayments(r, journal_ids);

  IXMLPolizas root = NewPolizas();
  root->SetAttribute("xmlns:xsi", kXsiUri);
  // schemaLocation holds pairs of namespace and location separated by a space, which is why the
  // URI appears twice.
  root->SetAttribute("xsi:schemaLocation",
                     std::string(kJournalsUri) + " " + std::string(kJournalsUri) + "/PolizasPeriodo_1_3.xsd");
  root->SetVersion("1.3");
  root->SetRFC(r.tax_id);
  root->SetMes(r.period.month);
  root->SetAnio(r.period.year);
  // Upper-cased again because JournalsRefusal checks its own copy and leaves the request as it
  // was: "af" is accepted there and written as "AF" here.
  const std::string type = UpperAZ(r.request.Text(2));
  root->SetTipoSolicitud(type);
  // Request text 3 serves two purposes: it is the order number for AF and FC, and the procedure
  // number for the two other accepted types.
  if (type == "AF" || type == "FC")
    root->SetNumOrden(r.request.Text(3));
  else
    root->SetNumTramite(r.request.Text(3));

  const int total = journals.RecordCount();
  // Counts the journals started. Progress is told at 100, 200 and so on, for example "100/250"; a
  // month with fewer than 100 journals tells none.
  int counted = 0;
  // Empty until the first journal's number has been read. It keeps the last number after the loop,
  // so a failure while root->XML() builds the text is told under the last journal.
  std::string step;  // the journal being written, named by a failure
  return GuardRow(
      [&] {
        for (journals.First(); !journals.Eof(); journals.Next()) {
          IXMLPolizas_Poliza poliza = root->Add();
          if (++counted % kProgressEvery == 0)
            Progress(s, r, kHeartbeatTag, std::to_string(counted) + "/" + std::to_string(total));
          const std::string number = std::to_string(Whole(journals, "Number"));
          step = number;
          const std::string reference = Text(journals, "Reference");
          // GLNumberYourReference decides which column identifies the journal in the file. Error
          // messages use the number in either case.
          poliza->SetNumUnIdenPol(number_is_reference ? reference : number);
          poliza->SetFecha(DayText(Day(journals, "Date"), "Poliza", number));
          const std::string description = Text(journals, "Description");
          poliza->SetConcepto(Blanked(include_reference ? reference + " " + description : description));

          TJournalPayment own;
          own.type = Text(journals, "Treasury_Type");
          // The comparison is exact. For any other treasury type the remaining columns are not
          // read, and no payment of the journal's own is written.
          if (own.type == "Ch" || own.type == "Tr") {
            own.check_number = Text(journals, "Treasury_Check_Number");
            own.bank = Text(journals, "Treasury_Source_Bank_Id");
            own.account = Text(journals, "Treasury_Source_Bank_Account");
            own.beneficiary = Text(journals, "Treasury_Beneficiary");
            own.tax_id = Text(journals, "Treasury_Beneficiary_Tax_Id");
            own.beneficiary_bank = Text(journals, "Treasury_Beneficiary_Bank_Id");
            own.beneficiary_account = Text(journals, "Treasury_Beneficiary_Bank_Account");
            own.amount = Money(journals, "Treasury_Amount");
            own.date = Day(journals, "Treasury_Date");
          }
          // The tax authority's schema takes no journal without a line.
          const auto journal_lines = lines.find(Key(Text(journals, "Id")));
          // EStatementFailed is chosen because FailedAt lets that type through unchanged; any
          // other type would have the journal number put in front of a message that already names
          // it.
          if (journal_lines == lines.end()) throw EStatementFailed(NoLines(number));
          for (const TLine& line : journal_lines->second) {
            IXMLPolizas_Poliza_Transaccion t = poliza->Add();
            t->SetNumCta(line.num_cta);
            t->SetDesCta(line.des_cta);
            t->SetConcepto(line.concepto);
            t->SetDebe(line.debe);
            t->SetHaber(line.haber);
            // line.id went through Key in LoadLines, so it is used here as it is.
            const auto line_documents = documents.find(line.id);
            const auto line_payments = payments.find(line.id);
            AddLineChildren(
                t, line, own, number, line_documents == documents.end() ? kNoDocuments : line_documents->second,
                line_payments == payments.end() ? kNoPayments : line_payments->second, cfdi, texts, override_company);
          }
        }
        // The text is produced inside the guarded body so that a failure while serialising is also
        // reported through FailedAt.
        return root->XML();
      },
      [&](const std::exception& e) { return FailedAt(step, e); });
}

// --- the folio auxiliary ------------------------------------------------

std::string FolioAuxiliaryRefusal(const TRequest& request, const TEContaPeriod& period) {
  return PeriodRefusal(request, period, true);
}

namespace {

using namespace ::econta::Auxiliar_Folios_Intf;

// The currency rule of the folio auxiliary: Moneda and TipCamb are written
// together or not at all; pesos are never written.
template <class Node>
void ApplyCurrencyRule(const Node& node, const std::string& code, const std::string& rate,
                       const TCurrencyTexts& texts) {
  // A template because ComprNal and ComprExt nodes are separate types that share only the two
  // setters used here. This first test is exact and needs no configuration; other spellings of the
  // peso are caught only through the MXN text.
  if (code == "MXN") return;
  const std::string lower = LowerAZ(code);
  // The test for an empty code matters: an empty string is found in any text, so a missing code
  // would otherwise count as pesos.
  auto occurs = [&](const std::string& text) { return !code.empty() && text.find(lower) != std::string::npos; };
  // The order of the branches is the rule. An empty MXN text writes the code as stored without
  // consulting the USD text. With "mxn,pesos" and "usd,dolares" configured, "Pesos" writes
  // nothing, "Dolares" writes "USD", and a code found in neither text leaves both attributes out.
  if (texts.mxn.empty()) {
    node->SetMoneda(code);
  } else if (occurs(texts.mxn)) {
    return;
  } else if (texts.usd.empty()) {
    node->SetMoneda(code);
  } else if (occurs(texts.usd)) {
    node->SetMoneda("USD");
  } else {
    return;
  }
  // Reached only by the branches that have set Moneda; the others have returned, which is what
  // keeps the two attributes together.
  node->SetTipCamb(rate);
}

// The defaulted comparison covers all five texts and serves to remove repeated entries. It works
// on values already in written form, so two entries are equal exactly when they would look the
// same in the file.
struct TFolioCfdi {
  std::string uuid, amount, tax_id, currency, rate;
  bool operator==(const TFolioCfdi&) const = default;
};

// An invoice row's currency and rate (rate form).
struct TFolioInvoice {
  // A default-constructed value, with an empty code and a rate of "0", stands for a UUID that has
  // no invoice row.
  std::string code, rate = "0";
  bool operator==(const TFolioInvoice&) const = default;
};

// The distinct currencies and rates of the invoice rows of each UUID that
// `uuids` (a statement) selects, in UUID and row order.
TByKey<TFolioInvoice> LoadFolioInvoices(const TEContaRequest& r, const std::string& uuids) {
  dac::TUniQuery q;
  r.db.Select(q,
              "SELECT ei.[UUID], ei.[Currency_Id], ei.[Currency_Exchange] FROM *database*.[electronic_invoice] ei "
              "WHERE ei.[UUID] IN (" +
                  uuids + ") ORDER BY ei.[UUID], ei.[Id]");
  TByKey<TFolioInvoice> found;
  for (q.First(); !q.Eof(); q.Next()) {
    std::vector<TFolioInvoice>& list = found[Key(Text(q, "UUID"))];
    TFolioInvoice invoice{Text(q, "Currency_Id"), Rate(q, "Currency_Exchange")};
    // Duplicates are judged after rounding: 17.123456 and 17.123459 both become "17.12346", so
    // with the same currency they leave one entry. The search is linear over the rows of a single
    // UUID.
    if (std::find(list.begin(), list.end(), invoice) == list.end()) list.push_back(std::move(invoice));
  }
  return found;
}

// Needs no comparison operator, because the GROUP BY of its statement does the grouping and the
// rows are taken as they come.
struct TFolioForeign {
  std::string number, tax_id, amount, currency, rate;
};

}  // namespace

// Runs in three steps: select the journals, gather their vouchers into maps keyed by journal, then
// walk the journals again to write them. Company and month are tested on the lines here, whereas
// JournalsWhere tests them on the journal itself.
std::string FolioAuxiliaryText(TKVXUserSession& s, const TEContaRequest& r) {
  const std::string company = SQLLiteral(r.request.Company());
  // Journals of 70-74 with a line of the company and month that carries a
  // UUID, or a document row of such a line with a UUID or a foreign invoice.
  const std::string where =
      "jm.[Status]>=" + std::to_string(static_cast<int>(TJournalStatus::Posted)) +
      " AND jm.[Status]<" + std::to_string(static_cast<int>(TJournalStatus::Cancelled)) +
      " AND jm.[Id] IN (SELECT jd.[Id_Journal] FROM *database*.[gl_journals_detail] jd "
      "LEFT JOIN *database*.[gl_journals_detail_documents] dd ON dd.[Id_Detail]=jd.[Id] WHERE jd.[Company]=" +
      company + " AND jd.[Year]=" + YearLiteral(r.period) + " AND " + MonthCondition("jd.[Month]", r.period) +
      " AND (jd.[SAT_Cfdi_UUID]<>'' OR dd.[SAT_Cfdi_UUID]<>'' OR dd.[Foreign_Invoice_Number]<>''))";
  dac::TUniQuery journals;
  r.db.Select(journals, "SELECT jm.[Id], jm.[Number], jm.[Date] FROM *database*.[gl_journals_master] jm WHERE " +
                            where + " ORDER BY jm.[Number], jm.[Id]");
  // The selected journals' ids as values: the selection above joins lines
  // and documents, which the optimizer would redo under every statement
  // below. NULL stands for none (an empty list is no SQL).
  std::string journal_ids;
  // This pass leaves the data set at its end; the writing loop further down calls First again to
  // go back to the start.
  for (journals.First(); !journals.Eof(); journals.Next())
    journal_ids += (journal_ids.empty() ? "" : ",") + SQLLiteral(Text(journals, "Id"));
  if (journal_ids.empty()) journal_ids = "NULL";

  // The distinct CFDI of each journal's lines, then those of its document
  // rows; each once per distinct currency and rate of its invoice rows.
  // The invoices are read on their own and matched here: a join on a UUID
  // the table has no index for costs a scan per line.
  const std::string line_uuids = "SELECT jd.[SAT_Cfdi_UUID] FROM *database*.[gl_journals_detail] jd WHERE "
                                 "jd.[Id_Journal] IN (" + journal_ids + ") AND jd.[SAT_Cfdi_UUID]<>''";
  const std::string document_uuids =
      "SELECT dd.[SAT_Cfdi_UUID] FROM *database*.[gl_journals_detail_documents] dd JOIN "
      "*database*.[gl_journals_detail] jd ON dd.[Id_Detail]=jd.[Id] WHERE jd.[Id_Journal] IN (" +
      journal_ids + ") AND dd.[SAT_Cfdi_UUID]<>''";
  const TByKey<TFolioInvoice> line_invoices = LoadFolioInvoices(r, line_uuids);
  const TByKey<TFolioInvoice> document_invoices = LoadFolioInvoices(r, document_uuids);
  // Holds one default entry rather than none, so the loop over invoices still runs once and a CFDI
  // without an invoice row is kept. An empty list would drop it from the file.
  static const std::vector<TFolioInvoice> kNoInvoice = {TFolioInvoice{}};

  TByKey<TFolioCfdi> cfdi;
  // Records, for each journal, the UUIDs its lines carry. The pass over the lines must finish
  // before the pass over the documents, which uses this set to skip what is already written.
  std::unordered_map<std::string, std::unordered_set<std::string>> journal_uuids;
  {
    dac::TUniQuery q;
    r.db.Select(q,
                "SELECT jd.[Id_Journal], jd.[SAT_Cfdi_UUID], jd.[SAT_Cfdi_Amount], jd.[SAT_Cfdi_Taxid], "
                "MIN(jd.[Line]) AS [First_Line] FROM *database*.[gl_journals_detail] jd WHERE jd.[Id_Journal] IN (" +
                    journal_ids +
                    ") AND jd.[SAT_Cfdi_UUID]<>'' GROUP BY jd.[Id_Journal], jd.[SAT_Cfdi_UUID], "
                    "jd.[SAT_Cfdi_Amount], jd.[SAT_Cfdi_Taxid] "
                    "ORDER BY jd.[Id_Journal], [First_Line], jd.[SAT_Cfdi_UUID]");
    for (q.First(); !q.Eof(); q.Next()) {
      const std::string journal = Key(Text(q, "Id_Journal"));
      const std::string uuid = Text(q, "SAT_Cfdi_UUID");
      journal_uuids[journal].insert(Key(uuid));
      // Each invoice variant adds an entry: a UUID with invoice rows of MXN at 1 and USD at 17.5
      // is written twice, with the same amount and tax id.
      const auto found = line_invoices.find(Key(uuid));
      // No invoice row: an empty currency and a rate of 0.
      for (const TFolioInvoice& invoice : found == line_invoices.end() ? kNoInvoice : found->second)
        cfdi[journal].push_back({uuid, Float(q, "SAT_Cfdi_Amount"), Text(q, "SAT_Cfdi_Taxid"), invoice.code,
                                 invoice.rate});
    }
  }
  // A document's CFDI that one of the journal's lines carries is written
  // once, from the line; the rate is the invoice's, or the document's own
  // when the UUID has no invoice row.
  TByKey<TFolioCfdi> document_cfdi;
  {
    dac::TUniQuery q;
    r.db.Select(q,
                "SELECT jd.[Id_Journal], dd.[SAT_Cfdi_UUID], dd.[SAT_Cfdi_Amount], dd.[SAT_Cfdi_TaxId], "
                "dd.[SAT_Cfdi_Currency], dd.[SAT_Cfdi_Exchange], MIN(jd.[Line]) AS [First_Line], "
                "MIN(dd.[Id]) AS [First_Document] FROM *database*.[gl_journals_detail_documents] dd "
                "JOIN *database*.[gl_journals_detail] jd ON dd.[Id_Detail]=jd.[Id] WHERE jd.[Id_Journal] IN (" +
                    journal_ids +
                    ") AND dd.[SAT_Cfdi_UUID]<>'' GROUP BY jd.[Id_Journal], dd.[SAT_Cfdi_UUID], "
                    "dd.[SAT_Cfdi_Amount], dd.[SAT_Cfdi_TaxId], dd.[SAT_Cfdi_Currency], dd.[SAT_Cfdi_Exchange] "
                    "ORDER BY jd.[Id_Journal], [First_Line], [First_Document]");
    for (q.First(); !q.Eof(); q.Next()) {
      const std::string journal = Key(Text(q, "Id_Journal"));
      const std::string uuid = Text(q, "SAT_Cfdi_UUID");
      // The match is by UUID within the same journal, whatever the amounts are. A UUID carried
      // only by another journal's line does not hold the document back.
      if (const auto lines = journal_uuids.find(journal);
          lines != journal_uuids.end() && lines->second.contains(Key(uuid)))
        continue;
      const auto found = document_invoices.find(Key(uuid));
      // Only the rates are taken from the invoice rows; the currency stays the document's own.
      // Invoice rows that differ just in currency therefore count once: USD at 17.5 and MXN at
      // 17.5 leave the single rate "17.5".
      std::vector<std::string> rates;
      if (found == document_invoices.end()) {
        rates.push_back(Rate(q, "SAT_Cfdi_Exchange"));
      } else {
        for (const TFolioInvoice& invoice : found->second)
          if (std::find(rates.begin(), rates.end(), invoice.rate) == rates.end()) rates.push_back(invoice.rate);
      }
      for (const std::string& rate : rates)
        document_cfdi[journal].push_back({uuid, Float(q, "SAT_Cfdi_Amount"), Text(q, "SAT_Cfdi_TaxId"),
                                          Text(q, "SAT_Cfdi_Currency"), rate});
    }
    // Two document rows of one CFDI that differ only in their own rate give
    // one entry when the invoice decides the rate.
    for (auto& [journal, list] : document_cfdi) {
      // The list is rebuilt keeping the first of each set of equal entries, so the document order
      // survives. Two rows with own rates of 17.1 and 17.2 whose invoice says 17.5 have become
      // equal by now, and one remains. An entry is compared before it is moved, so no emptied
      // entry is ever compared.
      std::vector<TFolioCfdi> unique;
      for (TFolioCfdi& c : list)
        if (std::find(unique.begin(), unique.end(), c) == unique.end()) unique.push_back(std::move(c));
      list = std::move(unique);
    }
  }
  // And the distinct foreign invoices of its documents.
  TByKey<TFolioForeign> foreign;
  {
    // The rate here comes from the document row itself, because the invoice rows are matched by
    // UUID and a foreign invoice is identified by its number.
    dac::TUniQuery q;
    r.db.Select(q,
                "SELECT jd.[Id_Journal], dd.[Foreign_Invoice_Number], dd.[Foreign_Amount], dd.[Foreign_TaxId], "
                "dd.[Foreign_Currency], dd.[Foreign_Exchange], MIN(jd.[Line]) AS [First_Line], "
                "MIN(dd.[Id]) AS [First_Document] FROM *database*.[gl_journals_detail_documents] dd "
                "JOIN *database*.[gl_journals_detail] jd ON dd.[Id_Detail]=jd.[Id] WHERE jd.[Id_Journal] IN (" +
                    journal_ids +
                    ") AND dd.[Foreign_Invoice_Number]<>'' GROUP BY jd.[Id_Journal], dd.[Foreign_Invoice_Number], "
                    "dd.[Foreign_Amount], dd.[Foreign_TaxId], dd.[Foreign_Currency], dd.[Foreign_Exchange] "
                    "ORDER BY jd.[Id_Journal], [First_Line], [First_Document]");
    for (q.First(); !q.Eof(); q.Next())
      foreign[Key(Text(q, "Id_Journal"))].push_back({Text(q, "Foreign_Invoice_Number"), Text(q, "Foreign_TaxId"),
                                                     Float(q, "Foreign_Amount"), Text(q, "Foreign_Currency"),
                                                     Rate(q, "Foreign_Exchange")});
  }
  const TCurrencyTexts texts{s.ParametersDatabaseRead("Currencies", "MXN", ""),
                             s.ParametersDatabaseRead("Currencies", "USD", "")};

  // Tells FailedAt where the writing was: 1 creating the root, 2 its attributes, 3 the journals, 4
  // the lines' CFDI, 5 the documents' CFDI, 6 the foreign invoices. It changes only when one of
  // these is entered, so it holds the last one entered.
  int stage = 1;
  return GuardRow(
      [&] {
        IXMLRepAuxFol root = NewRepAuxFol();
        root->SetAttribute("xmlns:xsi", kXsiUri);
        root->SetAttribute("xsi:schemaLocation",
                           std::string(kFolioUri) + " " + std::string(kFolioUri) + "/AuxiliarFolios_1_3.xsd");
        stage = 2;
        root->SetVersion("1.3");
        // A missing tax id is written as kMissingMark instead of stopping the file, and the year
        // and the request type below are treated alike.
        root->SetRFC(r.tax_id.empty() ? std::string(kMissingMark) : r.tax_id);
        root->SetMes(r.period.month);
        // A year that is not one makes an error file, as for the catalogue.
        if (r.period.year == 0)
          root->SetAttribute("Anio", kMissingMark);
        else
          root->SetAnio(r.period.year);
        const std::string& type = r.request.Text(2);
        root->SetTipoSolicitud(type.empty() ? std::string(kMissingMark) : type);
        // Order and procedure numbers come from separate request texts here and are written
        // independently of the type, so both may appear. The journals file draws on a single text
        // and writes one of the two.
        if (!r.request.Text(3).empty()) root->SetNumOrden(r.request.Text(3));
        if (!r.request.Text(4).empty()) root->SetNumTramite(r.request.Text(4));
        stage = 3;

        const int total = journals.RecordCount();
        int counted = 0;
        // With no journals selected the body never runs and the file consists of the root alone;
        // unlike JournalsText, nothing here refuses an empty month.
        for (journals.First(); !journals.Eof(); journals.Next()) {
          if (++counted % kProgressEvery == 0)
            Progress(s, r, kFolioHeartbeatTag, std::to_string(counted) + " / " + std::to_string(total));
          const std::string number = std::to_string(Whole(journals, "Number"));
          IXMLRepAuxFol_DetAuxFol detail = root->Add();
          detail->SetNumUnIdenPol(number);
          detail->SetFecha(DayText(Day(journals, "Date"), "DetAuxFol", number));
          // The Key form is needed only to look up the three maps; the file itself shows the
          // journal's number.
          const std::string journal = Key(Text(journals, "Id"));
          // The two maps are visited by address in a fixed order, the lines' CFDI before the
          // documents', and the address also tells which stage to record.
          for (const auto* list : {&cfdi, &document_cfdi}) {
            const auto found = list->find(journal);
            if (found == list->end()) continue;
            stage = list == &cfdi ? 4 : 5;
            for (const TFolioCfdi& c : found->second) {
              IXMLRepAuxFol_DetAuxFol_ComprNal node = detail->ComprNal()->Add();
              node->SetUUID_CFDI(c.uuid);
              node->SetMontoTotal(c.amount);
              node->SetRFC(c.tax_id);
              ApplyCurrencyRule(node, c.currency, c.rate, texts);
            }
          }
          // A journal without foreign invoices has no entry in the map, so no ComprExt node is
          // added for it.
          if (const auto found = foreign.find(journal); found != foreign.end()) {
            stage = 6;
            for (const TFolioForeign& f : found->second) {
              IXMLRepAuxFol_DetAuxFol_ComprExt node = detail->ComprExt()->Add();
              node->SetNumFactExt(f.number);
              // The schema takes no empty tax id: an empty one is left out.
              if (!f.tax_id.empty()) node->SetTaxID(f.tax_id);
              node->SetMontoTotal(f.amount);
              ApplyCurrencyRule(node, f.currency, f.rate, texts);
            }
          }
        }
        return root->XML();
      },
      [&](const std::exception& e) { return FailedAt("(" + std::to_string(stage) + ")", e); });
}

}  // namespace kvx::process::econta

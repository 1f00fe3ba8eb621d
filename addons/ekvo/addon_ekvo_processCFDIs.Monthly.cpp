// Map: the requests' passes (marking, building, the outcome written); what
// both journals share (the request's month, the marks, the groups and their
// unit of work, the document's settings); the operations journals (pawn
// line, income concepts, the marking step, the sums, lines, invoice and
// credit note of a group); the cash-closing journals (concepts, branch, the
// marking step, a branch's invoice).
#include "addons/ekvo/addon_ekvo_processCFDIs.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "addons/ekvo/KVX.EkvoColumns.h"
#include "addons/ekvo/KVX.EkvoSalesDocuments.h"
#include "addons/ekvo/KVX.Status.Ekvo.h"
#include "addons/ekvo/addon_ekvo_processPolizas_OP_CC.h"
#include "base/KVX.Answer.h"
#include "base/KVX.DateUtils.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.EventLog.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.LocalTime.h"
#include "process/KVX.ProcessContract.h"
#include "process/KVX.ProcessErrors.h"
#include "process/KVX.Request.h"
#include "process/KVX.RequestFrame.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.Statements.h"
#include "process/KVX.UnitOfWork.h"
#include "process/inbox/processInBox_SendToEInvoice.FillSat.h"
#include "process/journals/KVX.Status.Journals.h"

namespace kvx::addons::ekvo {

namespace {

using process::TRequest;
using process::TStatements;
using process::fields::Amount;
using process::fields::Text;
using process::fields::Whole;
using process::journals::TJournalStatus;
using TMark = TJournalInvoiceStatus;

constexpr char kReference[] = "TprocessEKVOCreateOP_CFDIs";
// The journals one request takes at most.
constexpr int kJournalsPerRequest = 100000;
// Ids per statement where a list of them is written into one.
constexpr size_t kIdsPerStatement = 500;
constexpr char kCashClosingLine[] = "CC";  // the pawn line of every cash-closing line

TStatements Db(TKVXUserSession& s) { return TStatements(s, kReference, process::TAnswerForm::Plain); }

// ---- What both journals share ----

struct TPeriod {
  int year = 0, month = 0;
};

// The request's month: a year of four digits and a month 1 to 12.
std::optional<TPeriod> RequestPeriod(const TRequest& r) {
  const std::optional<int> year = r.Year(1), month = r.Month(2);
  if (!year || !month || *year < 1000) return std::nullopt;
  return TPeriod{*year, *month};
}

// "07-2024": the month of two digits, the year as a number.
std::string PeriodText(int64_t month, int64_t year) {
  return (month < 10 ? "0" : "") + std::to_string(month) + "-" + std::to_string(year);
}

// A posted journal: of the ledger's balances, not cancelled.
std::string PostedJournal(const std::string& alias) {
  return alias + "[Status]>=" + SQLLiteral(TJournalStatus::Posted) + " AND " + alias + "[Status]<" +
         SQLLiteral(TJournalStatus::Cancelled);
}

// `ids` as SQL literal lists of at most kIdsPerStatement each.
std::vector<std::string> LiteralLists(const std::vector<std::string>& ids) {
  std::vector<std::string> lists;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i % kIdsPerStatement == 0) lists.emplace_back();
    lists.back() += (lists.back().empty() ? "" : ",") + SQLLiteral(ids[i]);
  }
  return lists;
}

// A column equal to `value`, an empty value meaning Null or "".
std::string Matches(const std::string& column, const std::string& value) {
  return value.empty() ? "COALESCE(" + column + ",'')=''" : column + "=" + SQLLiteral(value);
}

// A taken line's marks: what the marking step writes into each line of a
// set of lines sharing pawn line, concept, branch and mark.
struct TLineMarks {
  std::string line, concept_text, branch;  // branch: cash closings only
  TMark mark;
  bool operator<(const TLineMarks& o) const {
    return std::tie(line, concept_text, branch, mark) < std::tie(o.line, o.concept_text, o.branch, o.mark);
  }
};

// Writes the marks of the taken lines and journals of request `id`.
void WriteMarks(const TStatements& db, const std::string& id,
                const std::map<TLineMarks, std::vector<std::string>>& lines,
                const std::map<std::string, std::vector<std::string>>& journals, bool cash) {
  for (const auto& [m, ids] : lines)
    for (const std::string& list : LiteralLists(ids)) {
      TSQLColumns columns = {{"xx_factura_id", SQLLiteral(id)},
                             {"xx_factura_ramo", SQLLiteral(m.line)},
                             {"xx_factura_status", SQLLiteral(m.mark)},
                             {"xx_factura_concepto", SQLLiteral(m.concept_text)}};
      if (cash) columns.emplace_back("detail_user_field6", SQLLiteral(m.branch));
      db.Execute(SQLUpdateStatement("gl_journals_detail", columns, "[Id] IN (" + list + ")"));
    }
  for (const auto& [line, ids] : journals)
    for (const std::string& list : LiteralLists(ids))
      db.Execute(SQLUpdateStatement("gl_journals_master",
                                    {{"xx_ramo", SQLLiteral(line)},
                                     {"xx_factura_status", SQLLiteral(TMark::Taken)},
                                     {"xx_factura_id", SQLLiteral(id)}},
                                    "[Id] IN (" + list + ")"));
}

// A journal line as the marking steps read it.
struct TTakenLine {
  std::string id, journal, description, concept_text, business_unit, branch;
  int64_t line = 0, mark = 0;
  Currency credit;
};

// The lines of `journals`, by journal, in line order.
std::map<std::string, std::vector<TTakenLine>> JournalLines(const TStatements& db,
                                                            const std::vector<std::string>& journals) {
  std::map<std::string, std::vector<TTakenLine>> lines;
  for (const std::string& list : LiteralLists(journals)) {
    dac::TUniQuery q;
    db.Select(
        q,
        "SELECT [Id],[Id_Journal],[Line],[Description],[Credit],[Business_Unit],[xx_factura_status],"
        "[xx_factura_concepto],[detail_user_field6] FROM *database*.[gl_journals_detail] WHERE [Id_Journal] IN (" +
            list + ") ORDER BY [Id_Journal],[Line],[Id] FOR UPDATE");
    for (q.First(); !q.Eof(); q.Next()) {
      TTakenLine l;
      l.id = Text(q, "Id");
      l.journal = Text(q, "Id_Journal");
      l.line = Whole(q, "Line");
      l.description = Text(q, "Description");
      l.credit = Amount(q, "Credit");
      l.business_unit = Text(q, "Business_Unit");
      l.mark = Whole(q, "xx_factura_status");
      l.concept_text = Text(q, "xx_factura_concepto");
      l.branch = Text(q, "detail_user_field6");
      lines[l.journal].push_back(std::move(l));
    }
  }
  return lines;
}

// Whether the journal's writer recorded the income concepts of its lines:
// this server's journal writer names on every master the line it is
// invoiced under (`xx_ramo`), and records a concept on each income line it
// writes, so a journal of it without any concept has no income. A journal
// of an earlier server carries neither until it is taken: its lines are
// known by number.
bool RecordsConcepts(const std::string& master_line, const std::vector<TTakenLine>& lines) {
  return !master_line.empty() ||
         std::any_of(lines.begin(), lines.end(), [](const TTakenLine& l) { return !l.concept_text.empty(); });
}

// A line still free for a request: at most Taken (Null as 0).
bool IsFree(const TTakenLine& l) { return l.mark <= StatusValue(TMark::Taken); }

TMark MarkOf(const TTakenLine& l) { return l.credit.IsZero() ? TMark::TakenZero : TMark::Taken; }

// The outcome of the groups of one building step.
struct TGroupOutcomes {
  std::string failures;
  void Fail(const std::string& group, const std::string& reason) {
    failures += (failures.empty() ? "" : " | ") + group + ": " + reason;
  }
};

// Runs one group's unit of work: `build` writes its documents and closes
// its lines; committed whole, or rolled back and the reason kept. A lost
// link is raised (the rest waits for the next run).
template <class F>
void BuildGroup(TKVXUserSession& s, const std::string& name, TGroupOutcomes& outcomes, F&& build) {
  const std::string answer = process::GuardRow([&]() -> std::string {
    process::TUnitOfWork work(s, "ekvo_month_group");
    try {
      build();
    } catch (const process::ERefusal& e) {
      return e.what();  // rolled back
    }
    work.Commit();
    return "OK";
  });
  if (!IsOk(answer)) outcomes.Fail(name, answer);
}

// The request's other taken lines (Credit 0, or in no group) and its
// journals closed once every group is built.
void CloseRequest(TKVXUserSession& s, const TStatements& db, const std::string& id) {
  process::TUnitOfWork work(s, "ekvo_month_close");
  db.Execute(SQLUpdateStatement("gl_journals_detail", {{"xx_factura_status", SQLLiteral(TMark::Invoiced)}},
                                "[xx_factura_id]=" + SQLLiteral(id) + " AND [xx_factura_status] IN (" +
                                    SQLLiteral(TMark::Taken) + "," + SQLLiteral(TMark::TakenZero) + ")"));
  db.Execute(
      SQLUpdateStatement("gl_journals_master", {{"xx_factura_status", SQLLiteral(TMark::Invoiced)}},
                         "[xx_factura_id]=" + SQLLiteral(id) + " AND [xx_factura_status]=" + SQLLiteral(TMark::Taken)));
  work.Commit();
}

// The group's taken lines closed with its documents.
void CloseGroup(const TStatements& db, const std::string& where) {
  db.Execute(SQLUpdateStatement("gl_journals_detail", {{"xx_factura_status", SQLLiteral(TMark::Invoiced)}},
                                where + " AND [xx_factura_status]=" + SQLLiteral(TMark::Taken)));
}

// A group's concept sums: each income concept of its lines at Taken.
std::map<std::string, Currency> ConceptSums(const TStatements& db, const std::string& where) {
  dac::TUniQuery q;
  db.Select(
      q,
      "SELECT [xx_factura_concepto] AS Concepto, SUM([Credit]) AS Credit FROM *database*.[gl_journals_detail] WHERE " +
          where + " AND [xx_factura_status]=" + SQLLiteral(TMark::Taken) + " GROUP BY [xx_factura_concepto]");
  std::map<std::string, Currency> sums;
  for (q.First(); !q.Eof(); q.Next()) sums[Text(q, "Concepto")] = Amount(q, "Credit");
  return sums;
}

// The settings every monthly document and line carries.
void ApplySettings(TSaleDocument& d, const process::inbox::TSatKeyDefaults& k, bool uso_upper) {
  d.sat_forma_pago = k.FormaPago;
  d.sat_metodo_pago = UpperAZ(k.MetodoPago);
  d.sat_uso_cfdi = uso_upper ? UpperAZ(k.UsoCFDI) : k.UsoCFDI;
  d.clave_prod_serv = k.ClaveProdServ;
  d.clave_unidad = k.ClaveUnidad;
  // The tax slot names the settings' tax where they give one, else the
  // company's "IVA 16" as its row states it: a line never names a rate of
  // 0 for a tax of 16 %.
  if (k.TrasladoTasaOCuota) d.rate_micros = k.TrasladoTasaOCuota;
  if (!k.TrasladoImpuestos.empty()) d.tax.sat_tax = k.TrasladoImpuestos;
  if (!k.TrasladoTipoFactor.empty()) d.tax.factor_type = k.TrasladoTipoFactor;
  d.payment_method = "NA";
  d.status = process::TSalesDocumentStatus::EkvoMonthlyInvoice;
}

// The tax of a line: 16 % to four decimals, then to cents, ties to even.
Currency LineTax(Currency amount) { return RoundCents(Currency::Mul(amount, kVatRate, RoundingMode::HalfEven)); }

// ---- The operations journals ----

// The income concepts of an operations journal's lines, and the line that
// carries each in a journal written without them.
struct TLineConcept {
  int line;
  const char* concept_text;
};

constexpr std::array<TLineConcept, 14> kOperationConcepts = {{
    {4, "Liq Nor Rendimiento"},
    {5, "Liq Nor IVA"},
    {12, "Ref Nor Rendimiento"},
    {13, "Ref Nor IVA"},
    {17, "Ref Ext Rendimiento"},
    {18, "Ref Ext Cargo Extemporaneo"},
    {19, "Ref Ext IVA"},
    {23, "Ref Aut Rendimiento"},
    {24, "Ref Aut IVA"},
    {29, "Ventas"},
    {30, "Ventas IVA"},
    {38,
     "Ventas 1 d\xC3\xAD"
     "a"},
    {39,
     "Ventas 1 d\xC3\xAD"
     "a IVA"},
    {58, "Ventas Certificados"},
}};
// Line 9 of such a journal: its concept by its description.
constexpr int kLateRedemptionLine = 9;
constexpr std::array<std::pair<const char*, const char*>, 3> kLateRedemptionConcepts = {{
    {"Cargo Extemporaneo", "Liq Ext Cargo Extemporaneo"},
    {"Rendimiento", "Liq Ext Rendimiento"},
    {"IVA", "Liq Ext IVA"},
}};

bool IsOperationConcept(const std::string& c) {
  for (const TLineConcept& k : kOperationConcepts)
    if (c == k.concept_text) return true;
  for (const auto& [description, concept_text] : kLateRedemptionConcepts)
    if (c == concept_text) return true;
  return false;
}

// The concept a line of a journal without recorded concepts takes by its
// number; nullopt for a line that is no income line.
std::optional<std::string> ConceptOfLine(const TTakenLine& l) {
  if (l.line == kLateRedemptionLine) {
    for (const auto& [description, concept_text] : kLateRedemptionConcepts)
      if (l.description == description) return std::string(concept_text);
    return std::string();  // taken, in no sum
  }
  for (const TLineConcept& k : kOperationConcepts)
    if (l.line == k.line) return std::string(k.concept_text);
  return std::nullopt;
}

// A journal's pawn line: the one its writer recorded (User_Field1), else
// the pawn line written last in its description ("OP. Plata Centro -
// Alhajas" is "Alhajas"); "" when it names none.
std::string JournalPawnLine(const std::string& recorded, const std::string& description) {
  for (const TPawnLineInfo& l : kPawnLines)
    if (TrimControls(recorded) == l.name) return std::string(l.name);
  std::string found;
  size_t at = 0;
  for (const TPawnLineInfo& l : kPawnLines) {
    const size_t p = description.rfind(l.name);
    if (p != std::string::npos && (found.empty() || p >= at)) {
      found = std::string(l.name);
      at = p;
    }
  }
  return found;
}

// The sums of an operations group.
struct TOperationSums {
  Currency certificates, sales, returned, liq_nor, liq_ext, ref_nor, ref_ext, ref_aut;
};

TOperationSums OperationSums(const std::map<std::string, Currency>& concepts) {
  TOperationSums s;
  auto sum = [&](const char* c) {
    auto it = concepts.find(c);
    return it == concepts.end() ? Currency() : it->second;
  };
  s.certificates = sum("Ventas Certificados");
  for (const char* c : {"Ventas",
                        "Ventas 1 d\xC3\xAD"
                        "a"})
    (sum(c) < Currency() ? s.returned : s.sales) += sum(c);
  s.liq_nor = sum("Liq Nor Rendimiento");
  s.liq_ext = sum("Liq Ext Rendimiento") + sum("Liq Ext Cargo Extemporaneo");
  s.ref_nor = sum("Ref Nor Rendimiento");
  s.ref_ext = sum("Ref Ext Rendimiento") + sum("Ref Ext Cargo Extemporaneo");
  s.ref_aut = sum("Ref Aut Rendimiento");
  return s;
}

// The invoice lines after the certificates, in their order.
struct TOperationLineKind {
  Currency TOperationSums::*sum;
  const char* tail;
  bool rounded;  // the amount and total rounded to cents
  const char* kind;
};

constexpr std::array<TOperationLineKind, 6> kOperationLineKinds = {{
    {&TOperationSums::sales,
     " que ampara ventas de prendas usadas efectuadas a p\xC3\xBA"
     "blico en general del ",
     false, "VENTAS"},
    {&TOperationSums::liq_nor, " que ampara operaciones de desempe\xC3\xB1o del ", true, "LIQ_NOR_CFDI"},
    {&TOperationSums::liq_ext, " que ampara operaciones de desempe\xC3\xB1o extempor\xC3\xA1neo del ", true,
     "LIQ_EXT_CFDI"},
    {&TOperationSums::ref_nor, " que ampara operaciones de refrendo del  ", true, "REF_NOR_CFDI"},
    {&TOperationSums::ref_ext, " que ampara operaciones de refrendo extempor\xC3\xA1neo del ", true, "REF_EXT_CFDI"},
    {&TOperationSums::ref_aut, " que ampara operaciones de refrendo autom\xC3\xA1tico del ", true, "REF_AUT_CFDI"},
}};

TSaleLine PricedLine(Currency sum, bool rounded) {
  TSaleLine l;
  l.tax = LineTax(sum);
  l.subtotal = rounded ? RoundCents(sum) : sum;
  l.total = rounded ? RoundCents(l.subtotal + l.tax) : l.subtotal + l.tax;
  return l;
}

// A group of taken lines: its branch, pawn line and period.
struct TGroup {
  std::string branch, name, line;
  int64_t month = 0, year = 0;
};

std::vector<TGroup> Groups(const TStatements& db, const std::string& id, const std::string& branch_column) {
  dac::TUniQuery q;
  db.Select(q, "SELECT jd.[" + branch_column +
                   "] AS Branch, MAX(bu.[Name]) AS Name, jd.[xx_factura_ramo] AS Ramo, "
                   "MAX(CAST(jd.[Month] AS SIGNED)) AS Month, MAX(CAST(jd.[Year] AS SIGNED)) AS Year FROM "
                   "*database*.[gl_journals_detail] jd LEFT JOIN *database*.[business_units] bu ON jd.[" +
                   branch_column + "]=bu.[Id] WHERE jd.[xx_factura_id]=" + SQLLiteral(id) +
                   " AND jd.[xx_factura_status]=" + SQLLiteral(TMark::Taken) + " GROUP BY jd.[" + branch_column +
                   "], jd.[xx_factura_ramo] ORDER BY MAX(bu.[Name]), jd.[" + branch_column + "], jd.[xx_factura_ramo]");
  std::vector<TGroup> groups;
  for (q.First(); !q.Eof(); q.Next())
    groups.push_back({Text(q, "Branch"), Text(q, "Name"), Text(q, "Ramo"), Whole(q, "Month"), Whole(q, "Year")});
  return groups;
}

std::string GroupName(const TGroup& g) {
  return (g.name.empty() ? g.branch : g.name + " (" + g.branch + ")") + " " + g.line;
}

// ---- The cash-closing journals ----

// The income concepts of a cash-closing journal's lines and the lines that
// carry them in a journal written without them; the commissions are on 26
// and 27 for the first company of the client's table, 24 and 25 for the rest.
constexpr std::array<TLineConcept, 8> kCashConcepts = {{
    {2, "Recargas"},
    {3, "Recargas IVA"},
    {5, "Servicios"},
    {6, "Servicios IVA"},
    {8, "Telemedic"},
    {9, "Telemedic IVA"},
    {11, "Certificados"},
    {12, "Certificados IVA"},
}};
constexpr char kCommissions[] = "Comisiones";
constexpr char kCommissionsTax[] = "Comisiones IVA";
constexpr int kBranchLine = 2;  // its business unit is the journal's branch
constexpr int kCommissionCompanySlot = 1;

bool IsCashConcept(const std::string& c) {
  for (const TLineConcept& k : kCashConcepts)
    if (c == k.concept_text) return true;
  return c == kCommissions || c == kCommissionsTax;
}

std::optional<std::string> CashConceptOfLine(int64_t line, bool commission_company) {
  for (const TLineConcept& k : kCashConcepts)
    if (line == k.line) return std::string(k.concept_text);
  const int first = commission_company ? 26 : 24;
  if (line == first) return std::string(kCommissions);
  if (line == first + 1) return std::string(kCommissionsTax);
  return std::nullopt;
}

// A branch invoice's lines: the concept, its item and its kind.
struct TCashLineKind {
  const char* concept_text;
  const char* item;
  const char* kind;
};

constexpr std::array<TCashLineKind, 5> kCashLineKinds = {{
    {"Recargas", "Recargas de Tiempo Aire", "Recargas"},
    {"Servicios", "Cobro de Servicios", "Servicios"},
    {"Telemedic", "Venta de Seguros de Vida y Comisiones", "Seguros"},
    {"Certificados",
     "Certificados de Garant\xC3\xAD"
     "a",
     "Certificados"},
    {"Comisiones", "Comisiones de Autos", "Comisiones"},
}};

}  // namespace

// ---- The requests' passes ----

void TprocessEKVOCreateOP_CFDIs::InvoiceRequests(std::string_view command,
                                                 std::string (TprocessEKVOCreateOP_CFDIs::*mark)(const std::string&),
                                                 std::string (TprocessEKVOCreateOP_CFDIs::*build)(const std::string&)) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db = Db(s);
  for (const std::string& id :
       TRequest::QueuedIds(db, process::queue::kAddons, "[Parameters_0]=" + SQLLiteral(command))) {
    cfdi_now_.reset();
    const std::string marked = process::GuardRow([&] { return (this->*mark)(id); });
    std::string answer = marked;
    if (IsOk(marked)) {
      const std::optional<TRequest> r = TRequest::Read(db, id);
      vCompany_SI = r ? r->Company() : std::string();
      answer = process::GuardRow([&] { return (this->*build)(id); });
      // The journals the marking left out, named after the outcome.
      if (marked.size() > 2) answer += marked.substr(2);
    }
    FinishRequest(id, answer);
  }
}

void TprocessEKVOCreateOP_CFDIs::CheckRequests() {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db = Db(s);
  const process::TRequestSelection checks{std::string(process::queue::kAddons),
                                          {process::TProcessStatus::Queued},
                                          "[Parameters_0]=" + SQLLiteral(kCheckCommand)};
  static const process::TRequestFrame kFrame{"ekvo_check", process::TFinishFields::WithoutDeliveryTime};
  for (const std::string& id : TRequest::Selected(db, checks)) {
    // The result rows and the request's outcome land together; a check
    // that raised leaves no row behind and its request says why.
    const std::string failure = process::GuardRow([&] {
      process::RunRequest(s, db, id, checks, kFrame, [&](const TRequest&) { return Check_GLDetail_SI(id); });
      return std::string("OK");
    });
    if (IsOk(failure)) continue;
    FinishRequest(id, failure);
  }
}

void TprocessEKVOCreateOP_CFDIs::FinishRequest(const std::string& id, const std::string& answer) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db = Db(s);
  // A failed write leaves the request queued for the next run.
  static const process::TRequestSelection kNamedRow{""};
  static const process::TRequestFrame kFrame{"ekvo_month_request", process::TFinishFields::WithoutDeliveryTime};
  const std::string written = process::GuardRow([&] {
    process::RunRequest(s, db, id, kNamedRow, kFrame, [&](const TRequest&) { return answer; });
    return std::string("OK");
  });
  if (!IsOk(written))
    eventlog::Log(std::string(kReference) + " request " + id + ": outcome not written, it waits: " + written, "Err");
}

// ---- The operations journals ----

std::string TprocessEKVOCreateOP_CFDIs::Genera_SI_GlDetail(const std::string& id) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db = Db(s);
  const std::optional<TRequest> r = TRequest::Read(db, id);
  if (!r) return "Error: no existe la solicitud " + id;
  const std::optional<TPeriod> period = RequestPeriod(*r);
  if (!period) return std::string(kPeriodMissing);

  process::TUnitOfWork work(s, "ekvo_op_marking");
  struct TJournal {
    std::string id, line, written_line;
  };
  std::vector<TJournal> journals;
  std::vector<std::string> ids, left_out;
  {
    dac::TUniQuery q;
    db.Select(q,
              "SELECT [Id],[Description],[User_Field1],[xx_ramo] FROM *database*.[gl_journals_master] WHERE "
              "[Type_Doc]='OP'"
              " AND [Company]=" +
                  SQLLiteral(r->Company()) + " AND [Year]=" + SQLLiteral(period->year) +
                  " AND [Month]=" + SQLLiteral(period->month) + " AND " + PostedJournal("") +
                  " AND [xx_factura_status]<" + SQLLiteral(TMark::Taken) + " ORDER BY [Id] LIMIT " +
                  std::to_string(kJournalsPerRequest) + " FOR UPDATE");
    for (q.First(); !q.Eof(); q.Next()) {
      const std::string line = JournalPawnLine(Text(q, "User_Field1"), Text(q, "Description"));
      if (line.empty()) {
        left_out.push_back(Text(q, "Id"));  // no pawn line: not taken
        continue;
      }
      journals.push_back({Text(q, "Id"), line, Text(q, "xx_ramo")});
      ids.push_back(Text(q, "Id"));
    }
  }
  const std::map<std::string, std::vector<TTakenLine>> lines = JournalLines(db, ids);
  std::map<TLineMarks, std::vector<std::string>> line_marks;
  std::map<std::string, std::vector<std::string>> journal_marks;
  for (const TJournal& j : journals) {
    journal_marks[j.line].push_back(j.id);
    const auto found = lines.find(j.id);
    if (found == lines.end()) continue;
    const bool recorded = RecordsConcepts(j.written_line, found->second);
    for (const TTakenLine& l : found->second) {
      std::optional<std::string> concept_text;
      if (recorded) {
        if (IsOperationConcept(l.concept_text)) concept_text = l.concept_text;
      } else {
        concept_text = ConceptOfLine(l);
      }
      if (!concept_text || !IsFree(l)) continue;
      line_marks[{j.line, *concept_text, "", MarkOf(l)}].push_back(l.id);
    }
  }
  WriteMarks(db, id, line_marks, journal_marks, false);
  work.Commit();

  std::string answer = "OK";
  if (!left_out.empty()) {
    answer += " | P\xC3\xB3lizas OP sin ramo, no tomadas:";
    for (const std::string& j : left_out) answer += " " + j;
  }
  return answer;
}

std::string TprocessEKVOCreateOP_CFDIs::Genera_SI_GlDetail_Ramo(const std::string& id) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db = Db(s);
  const std::string company = vCompany_SI;
  const process::inbox::TSatKeyDefaults settings = process::inbox::ReadSatKeyDefaults(s);
  TSaleLookupCache cache;
  TGroupOutcomes outcomes;
  if (!cfdi_now_) cfdi_now_ = process::CfdiNow(s);
  const TDateTime now = *cfdi_now_;

  for (const TGroup& g : Groups(db, id, "Business_Unit")) {
    BuildGroup(s, GroupName(g), outcomes, [&] {
      const std::string where = "[xx_factura_id]=" + SQLLiteral(id) + " AND " + Matches("[Business_Unit]", g.branch) +
                                " AND " + Matches("[xx_factura_ramo]", g.line);
      const TOperationSums sums = OperationSums(ConceptSums(db, where));
      const std::string period = PeriodText(g.month, g.year);
      const std::string day_key = DateToYYYYMMDD(now);

      std::vector<TSaleLine> lines;
      TSaleLookups look(db, company, &cache);
      if (sums.certificates > Currency()) {
        TSaleLine l = PricedLine(sums.certificates, false);
        l.item_id = look.ItemId(
                            "Certificados de Garant\xC3\xAD"
                            "a")
                        .value_or("");
        l.description = "del  " + period;
        l.user_field1 = "Otros Ingresos";
        l.user_field2 = "Certificados";
        l.user_field3 = day_key;
        lines.push_back(std::move(l));
      }
      for (const TOperationLineKind& k : kOperationLineKinds) {
        if (!(sums.*k.sum > Currency())) continue;
        TSaleLine l = PricedLine(sums.*k.sum, k.rounded);
        l.description = "Factura global del ramo " + g.line + k.tail + period;
        l.user_field1 = g.line;
        l.user_field2 = k.kind;
        l.user_field3 = day_key;
        lines.push_back(std::move(l));
      }
      const bool credit_note = sums.returned < Currency();
      if (!lines.empty() || credit_note) {
        TSaleDocument d;
        d.currency_id = look.CurrencyId();
        d.tax = look.SalesTax();
        ApplySettings(d, settings, false);
        const TBranchSeries series = look.BranchSeries(g.branch);
        d.date = now;
        d.serie_id = series.serie_id;
        d.your_reference = series.serie_text;
        d.our_reference = "OP " + period + " " + g.line;
        d.branch = g.branch;
        d.company = company;
        if (!lines.empty()) {
          d.number = look.NextNumber(process::counters::kSalesInvoice);
          d.contact_id = look.GeneralPublicContact();
          d.description = series.name + " - Factura Global del Ramo " + g.line + " del " + period;
          d.lines = std::move(lines);
          WriteSaleDocument(db, d);
        }
        if (credit_note) {
          TSaleDocument n = d;
          n.type_code = "SC";
          n.status = process::TSalesDocumentStatus::EkvoCreditNote;
          n.number = look.NextNumber(process::counters::kSalesCreditNote);
          n.contact_id = look.GeneralPublicContact();
          n.description = series.name +
                          " - Nota de cr\xC3\xA9"
                          "dito Global del Ramo " +
                          g.line + " del " + period;
          TSaleLine l = PricedLine(-sums.returned, false);
          l.description =
              "Nota de cr\xC3\xA9"
              "dito global del ramo " +
              g.line +
              " que ampara ventas de prendas usadas efectuadas a p\xC3\xBA"
              "blico en general del " +
              period;
          l.user_field1 = g.line;
          l.user_field2 = "VENTAS";
          l.user_field3 = day_key;
          n.lines = {std::move(l)};
          WriteSaleDocument(db, n);
        }
      }
      CloseGroup(db, where);
    });
  }
  if (!outcomes.failures.empty()) return "Error: " + outcomes.failures;
  CloseRequest(s, db, id);
  return "OK";
}

// ---- The cash-closing journals ----

std::string TprocessEKVOCreateOP_CFDIs::Genera_SI_CC_GlDetail(const std::string& id) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db = Db(s);
  const std::optional<TRequest> r = TRequest::Read(db, id);
  if (!r) return "Error: no existe la solicitud " + id;
  const std::optional<TPeriod> period = RequestPeriod(*r);
  if (!period) return std::string(kPeriodMissing);
  const std::string commission_company = CompanyTableId(s, kCommissionCompanySlot);
  const bool commissions_late = !commission_company.empty() && commission_company == r->Company();
  const TDateTime first = EncodeDate(period->year, period->month, 1);
  const TDateTime next =
      period->month == 12 ? EncodeDate(period->year + 1, 1, 1) : EncodeDate(period->year, period->month + 1, 1);

  process::TUnitOfWork work(s, "ekvo_cc_marking");
  std::vector<std::string> ids, left_out;
  std::map<std::string, std::string> written_lines;  // journal: the line its writer named
  {
    dac::TUniQuery q;
    db.Select(q, "SELECT [Id],[xx_ramo] FROM *database*.[gl_journals_master] WHERE [Type_Doc]='CC' AND [Company]=" +
                     SQLLiteral(r->Company()) + " AND [Date]>=" + SQLDateLiteral(first) + " AND [Date]<" +
                     SQLDateLiteral(next) + " AND " + PostedJournal("") + " AND [xx_factura_status]<" +
                     SQLLiteral(TMark::Taken) + " ORDER BY [Id] LIMIT " + std::to_string(kJournalsPerRequest) +
                     " FOR UPDATE");
    for (q.First(); !q.Eof(); q.Next()) {
      ids.push_back(Text(q, "Id"));
      written_lines[ids.back()] = Text(q, "xx_ramo");
    }
  }
  const std::map<std::string, std::vector<TTakenLine>> lines = JournalLines(db, ids);
  std::map<TLineMarks, std::vector<std::string>> line_marks;
  std::map<std::string, std::vector<std::string>> journal_marks;
  for (const std::string& j : ids) {
    static const std::vector<TTakenLine> kNone;
    const auto found = lines.find(j);
    const std::vector<TTakenLine>& own = found == lines.end() ? kNone : found->second;
    const bool recorded = RecordsConcepts(written_lines[j], own);
    // The journal's branch: the one its writer recorded on its income
    // lines, else the business unit of its own line 2.
    std::string branch;
    for (const TTakenLine& l : own)
      if (branch.empty() && recorded && IsCashConcept(l.concept_text)) branch = l.branch;
    for (const TTakenLine& l : own)
      if (branch.empty() && l.line == kBranchLine) branch = l.business_unit;
    if (branch.empty()) {
      left_out.push_back(j);  // no branch: not taken
      continue;
    }
    journal_marks[kCashClosingLine].push_back(j);
    for (const TTakenLine& l : own) {
      std::optional<std::string> concept_text;
      if (recorded) {
        if (IsCashConcept(l.concept_text)) concept_text = l.concept_text;
      } else {
        concept_text = CashConceptOfLine(l.line, commissions_late);
      }
      if (!concept_text || !IsFree(l)) continue;
      const std::string line_branch = recorded && !l.branch.empty() ? l.branch : branch;
      line_marks[{kCashClosingLine, *concept_text, line_branch, MarkOf(l)}].push_back(l.id);
    }
  }
  WriteMarks(db, id, line_marks, journal_marks, true);
  work.Commit();

  std::string answer = "OK";
  if (!left_out.empty()) {
    answer += " | P\xC3\xB3lizas CC sin sucursal, no tomadas:";
    for (const std::string& j : left_out) answer += " " + j;
  }
  return answer;
}

std::string TprocessEKVOCreateOP_CFDIs::Genera_SI_CC_GlDetail_Ramo(const std::string& id) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db = Db(s);
  const std::string company = vCompany_SI;
  const process::inbox::TSatKeyDefaults settings = process::inbox::ReadSatKeyDefaults(s);
  TSaleLookupCache cache;
  TGroupOutcomes outcomes;
  if (!cfdi_now_) cfdi_now_ = process::CfdiNow(s);
  const TDateTime now = *cfdi_now_;

  for (const TGroup& g : Groups(db, id, "detail_user_field6")) {
    BuildGroup(s, GroupName(g), outcomes, [&] {
      const std::string where = "[xx_factura_id]=" + SQLLiteral(id) + " AND " +
                                Matches("[detail_user_field6]", g.branch) + " AND " +
                                Matches("[xx_factura_ramo]", g.line);
      const std::map<std::string, Currency> sums = ConceptSums(db, where);
      const std::string period = PeriodText(g.month, g.year);
      const std::string day_key = DateToYYYYMMDD(now);
      TSaleLookups look(db, company, &cache);
      std::vector<TSaleLine> lines;
      for (const TCashLineKind& k : kCashLineKinds) {
        const auto sum = sums.find(k.concept_text);
        if (sum == sums.end() || !(sum->second > Currency())) continue;
        TSaleLine l = PricedLine(sum->second, false);
        l.item_id = look.ItemId(k.item).value_or("");
        l.description = "del  " + period;
        l.user_field1 = "Otros Ingresos";
        l.user_field2 = k.kind;
        l.user_field3 = day_key;
        lines.push_back(std::move(l));
      }
      if (!lines.empty()) {
        TSaleDocument d;
        d.currency_id = look.CurrencyId();
        d.tax = look.SalesTax();
        ApplySettings(d, settings, true);
        const TBranchSeries series = look.BranchSeries(g.branch);
        d.number = look.NextNumber(process::counters::kSalesInvoice);
        d.contact_id = look.GeneralPublicContact();
        d.date = now;
        d.serie_id = series.serie_id;
        d.your_reference = series.serie_text;
        d.our_reference = "CC " + period + " Otros Ingresos";
        d.description = series.name + " - Venta Mostrador del " + period;
        d.branch = g.branch;
        d.company = company;
        d.lines = std::move(lines);
        WriteSaleDocument(db, d);
      }
      CloseGroup(db, where);
    });
  }
  if (!outcomes.failures.empty()) return "Error: " + outcomes.failures;
  CloseRequest(s, db, id);
  return "OK";
}

}  // namespace kvx::addons::ekvo

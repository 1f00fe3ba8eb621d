// Map: the masters' pass (Execute_Bulk); a day row's global invoice (its
// lines, Genera_SI_OP and what its unit left); the day's services invoice
// (Genera_SI_CierreCaja).
#include "addons/ekvo/addon_ekvo_processCFDIs.h"

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "addons/common/KVX.WaitingReason.h"
#include "addons/ekvo/KVX.EkvoColumns.h"
#include "addons/ekvo/KVX.EkvoSalesDocuments.h"
#include "addons/ekvo/KVX.Status.Ekvo.h"
#include "base/KVX.Answer.h"
#include "base/KVX.DateUtils.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.EventLog.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.LocalTime.h"
#include "process/KVX.LockedRecord.h"
#include "process/KVX.ProcessErrors.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.Statements.h"
#include "process/KVX.UnitOfWork.h"

namespace kvx::addons::ekvo {

namespace {

// A read or write of an outcome that failed as this system's error is
// logged and the row waits; any other failure is raised on. Called inside
// the row guard's handler.
void RaiseUnlessKVXError(const std::exception& e) {
  if (dynamic_cast<const EKVXError*>(&e) == nullptr) throw;
}

// A locked record's step whose failure, raised for the frame to log and
// leave the record as it was, is also noted as `failure`: the server's
// reason, for the master that waits on it.
std::function<std::optional<std::string>(dac::TUniQuery&)> NotingFailure(
    std::string& failure, std::function<std::optional<std::string>(dac::TUniQuery&)> step) {
  return [&failure, step = std::move(step)](dac::TUniQuery& record) -> std::optional<std::string> {
    try {
      return step(record);
    } catch (const dac::EDBConnectionError&) {
      throw;
    } catch (const std::exception& e) {
      failure = process::FailureMessage(e);
      throw;
    }
  };
}

// Why a row waits when its failure was the frame's own (its lock, its
// commit, the read of what it left): the event log holds the rest.
constexpr char kUnnamedFailure[] = "falla de la base de datos (ver el registro de eventos)";

using process::TStatements;
using process::fields::Amount;
using process::fields::Text;
using process::fields::Whole;

constexpr char kReference[] = "TprocessEKVOCreateOP_CFDIs";

// A failed day row opens again for its invoice; a failed master waits with
// its services' reason.
process::TLockedRecordFrame Frame(std::string_view table, const char* savepoint, const char* noun) {
  static const std::string day_table(table::kDailyOperations), master_table(table::kDailyMaster);
  const bool day = table == table::kDailyOperations;
  return {day ? day_table.c_str() : master_table.c_str(),
          savepoint,
          kReference,
          kReference,
          noun,
          false,
          day ? StatusValue(TDailyOperationStatus::InvoiceFailed) : StatusValue(TDailyMasterStatus::ServicesFailed)};
}

TStatements Db(TKVXUserSession& s) { return TStatements(s, kReference, process::TAnswerForm::Plain); }

// ---- A day row's global invoice ----

// The amount columns of a day row's lines: the kind (Detail_User_Field2),
// the amount with VAT and its VAT, and the line's text.
struct TDayLineKind {
  const char* kind;
  const char* amount;
  const char* vat;
  const char* text;
};

constexpr std::array<TDayLineKind, 6> kDayLineKinds = {{
    {"DESEMPENO_CONTRATO_LP_CFDI", "DESEMPENO_CONTRATO_LP_CFDI", "DESEMPENO_CONTRATO_LP_IVA",
     " que ampara operaciones de desempeño a largo plazo efectuadas a público en general"},
    {"LIQ_NOR_CFDI", "LIQ_NOR_CFDI", "LIQ_NOR_IVA", " que ampara operaciones de desempeño"},
    {"LIQ_EXT_CFDI", "LIQ_EXT_CFDI", "LIQ_EXT_IVA", " que ampara operaciones de desempeño extemporáneo"},
    {"REF_NOR_CFDI", "REF_NOR_CFDI", "REF_NOR_IVA", " que ampara operaciones de refrendo"},
    {"REF_EXT_CFDI", "REF_EXT_CFDI", "REF_EXT_IVA", " que ampara operaciones de refrendo extemporáneo"},
    {"REF_AUT_CFDI", "REF_AUT_CFDI", "REF_AUT_IVA", " que ampara operaciones de refrendo automático"},
}};

// The lines of a day row of pawn line `line`, in their order: the sales of
// forfeited pledges first, then each kind with an amount above 0.
std::vector<TSaleLine> DayLines(dac::TUniQuery& row, const std::string& line, TDateTime day) {
  const std::string head = "Factura global del ramo " + line;
  const std::string tail = " del día " + DateToDDMMYYYY(day);
  const std::string day_key = DateToYYYYMMDD(day);
  std::vector<TSaleLine> lines;
  auto add = [&](const char* kind, const std::string& text, Currency subtotal, Currency tax) {
    TSaleLine l;
    l.description = head + text;
    l.subtotal = subtotal;
    l.tax = tax;
    l.total = RoundCents(subtotal + tax);
    l.user_field1 = line;
    l.user_field2 = kind;
    l.user_field3 = day_key;
    lines.push_back(std::move(l));
  };

  const Currency earned = Amount(row, "VENTAS_COMISION") + Amount(row, "VENTAS_INTERES") +
                          Amount(row, "VENTAS_COMISION_UN_DIA") + Amount(row, "VENTAS_INTERES_UN_DIA");
  if (earned > Currency()) {
    const Currency vat = Amount(row, "VENTAS_IVA") + Amount(row, "VENTAS_IVA_UN_DIA");
    const Currency capital = RoundCents(Amount(row, "VENTAS_CAPITAL") + Amount(row, "VENTAS_CAPITAL_UN_DIA"));
    add("VENTAS",
        " que ampara ventas de prendas usadas efectuadas a público en general" + tail +
            " Capital:" + capital.ToString(),
        RoundCents(Currency::Div(vat, kVatRate, RoundingMode::HalfEven)), RoundCents(vat));
  }
  for (const TDayLineKind& k : kDayLineKinds) {
    const Currency amount = Amount(row, k.amount);
    if (amount <= Currency()) continue;
    const Currency vat = Amount(row, k.vat);
    add(k.kind, k.text + tail, RoundCents(amount - vat), RoundCents(vat));
  }
  return lines;
}

// Whether the day row is to be invoiced at all: the format-23 sales, the
// contract replacements and the six amounts to invoice add up above 0 (any
// positive amount passes). A row that passes still gets no invoice without
// a line.
bool PassesInvoiceGate(dac::TUniQuery& row) {
  Currency sum = Amount(row, "TOTAL_VENTAS_F23") + Amount(row, "REP_CONTRATO_CFDI");
  for (const TDayLineKind& k : kDayLineKinds) sum = sum + Amount(row, k.amount);
  return sum > Currency();
}

// The day row's Last_Status with `message` added on a line of its own (a
// row without one takes the message).
std::string AppendedStatus(dac::TUniQuery& row, const std::string& message) {
  if (process::fields::IsNull(row, day::kLastStatus)) return message;
  return Text(row, day::kLastStatus) + "\r" + message;
}

// ---- The day's services invoice ----

// A cash-desk concept, the item it is invoiced with and the name its
// missing-item message gives.
struct TServiceConcept {
  const char* service;
  const char* item;
  const char* missing_name;
};

// In the order the items are looked up.
constexpr std::array<TServiceConcept, 5> kServiceConcepts = {{
    {"Recargas", "Recargas de Tiempo Aire", "Recargas de Tiempo Aire"},
    {"Certificados", "Certificados de Garantía", "Certificados de Garantía"},
    {"Servicios", "Cobro de Servicios", "Cobro de Servicios"},
    {"Comisiones de Autos", "Comisiones de Autos", "Comisiones de Autos"},
    {"Telemedic", "Venta de Seguros de Vida y Comisiones", "Seguros de Vida y Comisiones"},
}};

struct TServiceRow {
  std::string id, service;
  Currency total;  // the income rounded to cents
};

}  // namespace

std::string TprocessEKVOCreateOP_CFDIs::Execute_Bulk() {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db = Db(s);
  dac::TUniQuery masters;
  db.Select(masters, "SELECT [ID],[UNIDAD_NEGOCIO],[COMPANY],[FECHA] FROM *database*.[" +
                         std::string(table::kDailyMaster) +
                         "] WHERE [STATUS_CFDIs]=" + SQLLiteral(TDailyInvoicesStatus::Asked) +
                         " ORDER BY [FECHA],[ID] LIMIT " + std::to_string(kMastersPerRun));
  struct TMaster {
    std::string id, branch, company;
    TDateTime day;
  };
  std::vector<TMaster> list;
  for (masters.First(); !masters.Eof(); masters.Next())
    list.push_back({Text(masters, "ID"), Text(masters, "UNIDAD_NEGOCIO"), Text(masters, "COMPANY"),
                    masters.FieldByName("FECHA").AsDateTime()});

  for (const TMaster& m : list) {
    // The master's look-ups, read once for its invoices, and its "now".
    cfdi_now_.reset();
    TSaleLookupCache cache;
    lookups_ = &cache;
    struct TCacheInUse {
      TSaleLookupCache*& slot;
      ~TCacheInUse() { slot = nullptr; }
    } in_use{lookups_};
    const TBuildAnswer services = Genera_SI_CierreCaja(m.branch, m.company, m.day, m.id);
    const TBuildAnswer days = Genera_SI_OP_Dia(m.branch, m.company, m.day);
    TSQLColumns columns;
    if (services.waits || days.waits) {
      // Taken again on the next run, saying why it waits.
      std::string why;
      for (const TBuildAnswer* a : {&services, &days})
        if (a->waits) why += (why.empty() ? "" : "\r") + a->why;
      columns = {{"LAST_STATUS", SQLLiteral(common::WaitingReason(why))}};
    } else {
      std::string reasons;
      for (const TBuildAnswer* a : {&services, &days})
        if (!IsOk(a->text)) reasons += (reasons.empty() ? "" : "\r") + a->text;
      if (reasons.empty()) {
        // A reason it waited on before is done with: back to ".", the mark
        // of a master with nothing to tell (as the approvals make it).
        columns = {{"STATUS_CFDIs", SQLLiteral(TDailyInvoicesStatus::Made)},
                   {"LAST_STATUS", "CASE WHEN [LAST_STATUS] LIKE " +
                                       SQLLikePattern(common::kWaitingOpening, TLikeMatch::StartsWith) +
                                       " THEN '.' ELSE [LAST_STATUS] END"}};
      } else {
        columns = {{"STATUS_CFDIs", SQLLiteral(TDailyInvoicesStatus::Failed)}, {"LAST_STATUS", SQLLiteral(reasons)}};
      }
    }
    process::GuardRow(
        [&] {
          process::TUnitOfWork work(s, "ekvo_master_invoices");
          db.Execute(SQLUpdateStatement(
              table::kDailyMaster, columns,
              "[ID]=" + SQLLiteral(m.id) + " AND [STATUS_CFDIs]=" + SQLLiteral(TDailyInvoicesStatus::Asked)));
          work.Commit();
        },
        [&](const std::exception& e) {
          RaiseUnlessKVXError(e);
          eventlog::Log(std::string(kReference) + " master " + m.id + ": outcome not written, it waits: " + e.what(),
                        "Err");
        });
  }
  lookups_ = nullptr;
  InvoiceRequests(kOperationsInvoiceCommand, &TprocessEKVOCreateOP_CFDIs::Genera_SI_GlDetail,
                  &TprocessEKVOCreateOP_CFDIs::Genera_SI_GlDetail_Ramo);
  InvoiceRequests(kCashClosingInvoiceCommand, &TprocessEKVOCreateOP_CFDIs::Genera_SI_CC_GlDetail,
                  &TprocessEKVOCreateOP_CFDIs::Genera_SI_CC_GlDetail_Ramo);
  CheckRequests();
  return "";
}

TDateTime TprocessEKVOCreateOP_CFDIs::CfdiNowOfRun() {
  if (!cfdi_now_) cfdi_now_ = process::CfdiNow(*FKVXUserSession);
  return *cfdi_now_;
}

TprocessEKVOCreateOP_CFDIs::TBuildAnswer TprocessEKVOCreateOP_CFDIs::Genera_SI_OP_Dia(const std::string& branch,
                                                                                      const std::string& company,
                                                                                      TDateTime date) {
  // A row at 70 is invoiced like one at 11, once: one that holds its
  // invoice is not taken again.
  const std::vector<std::string> ids =
      Db(*FKVXUserSession)
          .SelectIds("SELECT [Id] FROM *database*.[" + std::string(table::kDailyOperations) +
                     "] WHERE ([Status]=" + SQLLiteral(TDailyOperationStatus::InvoicePending) + " OR [Status]=" +
                     SQLLiteral(TDailyOperationStatus::Posted) + ") AND [Fecha]=" + SQLDateLiteral(date) +
                     " AND [Unidad_negocio]=" + SQLLiteral(branch) + " AND [Company]=" + SQLLiteral(company) +
                     " AND COALESCE([PURCHASES_SALES_ID],'')='' ORDER BY [Id]");
  std::vector<TDayProposal> proposals;
  for (const std::string& id : ids) proposals.push_back(ProposeDayInvoice(id));
  const std::vector<TBuildAnswer> rows = CheckDayRows(proposals);
  TBuildAnswer answer;
  std::string reasons;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].waits) {
      answer.waits = true;
      answer.why += (answer.why.empty() ? "" : "\r") + ids[i] + ": " + rows[i].why;
    }
    if (!IsOk(rows[i].text)) reasons += (reasons.empty() ? "" : "\r") + ids[i] + ": " + rows[i].text;
  }
  if (!reasons.empty()) answer.text = reasons;
  return answer;
}

TprocessEKVOCreateOP_CFDIs::TBuildAnswer TprocessEKVOCreateOP_CFDIs::Genera_SI_OP(const std::string& id) {
  std::vector<TDayProposal> proposal = {ProposeDayInvoice(id)};
  return CheckDayRows(proposal)[0];
}

TprocessEKVOCreateOP_CFDIs::TDayProposal TprocessEKVOCreateOP_CFDIs::ProposeDayInvoice(const std::string& id) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db = Db(s);
  // What the step proposed; checked against the row once its unit ended.
  TDayProposal p;
  p.id = id;
  TOutcome& outcome = p.outcome;
  std::string& message = p.message;
  std::string& invoice_id = p.invoice_id;
  process::RunLockedRecord(
      s, Frame(table::kDailyOperations, "ekvo_day_invoice", "day row"), id,
      NotingFailure(p.failure, [&](dac::TUniQuery& row) -> std::optional<std::string> {
        const int64_t status = Whole(row, day::kStatus);
        const bool posted = status == StatusValue(TDailyOperationStatus::Posted);
        if ((status != StatusValue(TDailyOperationStatus::InvoicePending) && !posted) ||
            !Text(row, "PURCHASES_SALES_ID").empty()) {
          outcome = TOutcome::Skipped;  // handled meanwhile
          return std::nullopt;
        }
        const std::string company = Text(row, day::kCompany);
        const std::string branch = Text(row, day::kBranch);
        const std::string line = Text(row, day::kLine);
        const TDateTime day = row.FieldByName(day::kDay).AsDateTime();
        auto fail = [&](const std::string& text) {
          outcome = TOutcome::Failed;
          message = text;
          return std::optional<std::string>(AppendedStatus(row, text));
        };
        if (line.empty()) return fail("Falta Ramo Prendario");

        TSQLColumns marks;
        if (!posted) marks.emplace_back(std::string(day::kStatus), SQLLiteral(TDailyOperationStatus::Invoiced));
        std::vector<TSaleLine> lines;
        if (PassesInvoiceGate(row)) lines = DayLines(row, line, day);
        if (!lines.empty()) {
          TSaleLookups look(db, company, lookups_);
          TSaleDocument d;
          try {
            d.currency_id = look.CurrencyId();
            d.tax = look.SalesTax();
          } catch (const process::ERefusal& e) {
            return fail(e.what());
          }
          const TBranchSeries series = look.BranchSeries(branch);
          d.number = look.NextNumber(process::counters::kSalesInvoice);
          d.contact_id = look.GeneralPublicContact();
          d.date = DocumentDate(CfdiNowOfRun(), day);
          d.serie_id = series.serie_id;
          d.our_reference = "OP" + DateToYYYYMMDD(day) + " " + line;
          d.your_reference = series.serie_text;
          d.description = series.name + " - Factura Global del Ramo " + line + " del día " + DateToDDMMYYYY(day);
          d.branch = branch;
          d.company = company;
          d.lines = std::move(lines);
          invoice_id = WriteSaleDocument(db, d);
          marks.emplace_back("PURCHASES_SALES_ID", SQLLiteral(invoice_id));
        }
        if (!marks.empty()) db.Execute(SQLUpdateStatement(table::kDailyOperations, marks, "[Id]=" + SQLLiteral(id)));
        outcome = TOutcome::Handled;
        return std::nullopt;
      }));

  return p;
}

std::vector<TprocessEKVOCreateOP_CFDIs::TBuildAnswer> TprocessEKVOCreateOP_CFDIs::CheckDayRows(
    const std::vector<TDayProposal>& proposals) {
  // The unit committed what the step proposed, or a database failure left
  // the row as it was (logged by the frame): the rows tell, read at once.
  std::vector<TBuildAnswer> answers(proposals.size());
  std::string ids;
  for (size_t i = 0; i < proposals.size(); ++i) {
    const TDayProposal& p = proposals[i];
    if (p.outcome == TOutcome::NotReached) answers[i] = {"OK", true, p.failure.empty() ? kUnnamedFailure : p.failure};
    if (p.outcome == TOutcome::Handled || p.outcome == TOutcome::Failed)
      ids += (ids.empty() ? "" : ",") + SQLLiteral(p.id);
  }
  if (ids.empty()) return answers;
  std::map<std::string, std::pair<int64_t, std::string>> rows;  // id: status, invoice
  process::GuardRow(
      [&] {
        dac::TUniQuery q;
        Db(*FKVXUserSession)
            .Select(q, "SELECT [Id],[Status],[PURCHASES_SALES_ID] FROM *database*.[" +
                           std::string(table::kDailyOperations) + "] WHERE [Id] IN (" + ids + ")");
        for (q.First(); !q.Eof(); q.Next())
          rows[Text(q, day::kId)] = {Whole(q, day::kStatus), Text(q, "PURCHASES_SALES_ID")};
      },
      [&](const std::exception& e) {
        RaiseUnlessKVXError(e);
        eventlog::Log(std::string(kReference) + " day rows: " + e.what(), "Err");
      });
  for (size_t i = 0; i < proposals.size(); ++i) {
    const TDayProposal& p = proposals[i];
    if (p.outcome != TOutcome::Handled && p.outcome != TOutcome::Failed) continue;
    const auto row = rows.find(p.id);
    const int64_t status = row == rows.end() ? -1 : row->second.first;
    bool landed;
    if (p.outcome == TOutcome::Failed)
      landed = status == StatusValue(TDailyOperationStatus::InvoiceFailed);
    else if (p.invoice_id.empty())
      landed = status == StatusValue(TDailyOperationStatus::Invoiced) ||
               status == StatusValue(TDailyOperationStatus::Posted);
    else
      landed = row != rows.end() && row->second.second == p.invoice_id;
    if (!landed)
      answers[i] = {"OK", true, kUnnamedFailure};
    else if (p.outcome == TOutcome::Failed)
      answers[i].text = p.message;
  }
  return answers;
}

TprocessEKVOCreateOP_CFDIs::TBuildAnswer TprocessEKVOCreateOP_CFDIs::Genera_SI_CierreCaja(
    const std::string& branch, const std::string& company, TDateTime date, const std::string& master_id) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db = Db(s);
  TOutcome outcome = TOutcome::NotReached;
  std::string message, invoice_id, failure;
  int64_t master_mark = 0;

  process::RunLockedRecord(
      s, Frame(table::kDailyMaster, "ekvo_services_invoice", "master"), master_id,
      NotingFailure(failure, [&](dac::TUniQuery& master) -> std::optional<std::string> {
        std::string concepts;
        for (const TServiceConcept& c : kServiceConcepts)
          concepts += (concepts.empty() ? "" : ",") + SQLLiteral(c.service);
        dac::TUniQuery q;
        // A row at 70 is taken like one at 11, once: one that holds its
        // invoice is not taken again.
        db.Select(q, "SELECT [Id],[Concepto],[Ingreso] FROM *database*.[" + std::string(table::kCashClosing) +
                         "] WHERE [unidad_negocio]=" + SQLLiteral(branch) + " AND [Company]=" + SQLLiteral(company) +
                         " AND [Fecha]=" + SQLDateLiteral(date) + " AND [Concepto] IN (" + concepts +
                         ") AND ([Status]=" + SQLLiteral(TCashClosingStatus::ToInvoice) +
                         " OR [Status]=" + SQLLiteral(TCashClosingStatus::Posted) +
                         ") AND COALESCE([Purchases_sales_Id],'')='' ORDER BY [LINEA],[Id] FOR UPDATE");
        if (q.IsEmpty()) {
          outcome = TOutcome::Skipped;  // no services this day
          return std::nullopt;
        }
        std::vector<TServiceRow> rows;
        for (q.First(); !q.Eof(); q.Next())
          rows.push_back({Text(q, "Id"), Text(q, "Concepto"), RoundCents(Amount(q, "Ingreso"))});

        const bool closed = Whole(master, "STATUS_CAJA") == StatusValue(TCashClosingStatus::Posted);
        master_mark = StatusValue(closed ? TDailyMasterStatus::Posted : TDailyMasterStatus::ServicesInvoiced);
        // A row's own state decides its mark, never the master's (read
        // before this cycle's journals ran): a row its journal took keeps 70,
        // a row still at 11 goes to 12 and waits for its journal.
        auto mark_invoiced = [&](const std::string& ids) {
          db.Execute("UPDATE *database*.[" + std::string(table::kCashClosing) +
                     "] SET [Status]=" + SQLLiteral(TCashClosingStatus::Invoiced) + " WHERE [Id] IN (" + ids +
                     ") AND [Status]=" + SQLLiteral(TCashClosingStatus::ToInvoice));
        };
        auto fail = [&](const std::string& text) {
          outcome = TOutcome::Failed;
          message = text;
          return std::optional<std::string>(text);
        };
        const std::string table(table::kCashClosing);
        TSQLColumns master_columns = {{"STATUS", SQLLiteral(master_mark)}};

        std::vector<const TServiceRow*> lined, unlined;
        for (const TServiceRow& r : rows) (r.total > Currency() ? lined : unlined).push_back(&r);
        if (lined.empty()) {
          // Nothing to invoice: the day's rows are done with.
          std::string ids;
          for (const TServiceRow& r : rows) ids += (ids.empty() ? "" : ",") + SQLLiteral(r.id);
          mark_invoiced(ids);
        } else {
          TSaleLookups look(db, company, lookups_);
          TSaleDocument d;
          std::array<std::string, kServiceConcepts.size()> items;
          try {
            d.currency_id = look.CurrencyId();
            for (size_t i = 0; i < kServiceConcepts.size(); ++i) {
              const TServiceConcept& c = kServiceConcepts[i];
              bool used = false;
              for (const TServiceRow* r : lined) used = used || r->service == c.service;
              if (!used) continue;
              std::optional<std::string> item = look.ItemId(c.item);
              if (!item)
                throw process::ERefusal("No existe item con descripcion \"" + std::string(c.missing_name) +
                                        "\". Darlo de alta.");
              items[i] = *item;
            }
            d.tax = look.SalesTax();
          } catch (const process::ERefusal& e) {
            return fail(e.what());
          }
          const TBranchSeries series = look.BranchSeries(branch);
          d.number = look.NextNumber(process::counters::kSalesInvoice);
          d.contact_id = look.GeneralPublicContact();
          d.date = DocumentDate(CfdiNowOfRun(), date);
          d.serie_id = series.serie_id;
          d.our_reference = "OP" + DateToYYYYMMDD(date) + " Otros Ingresos";
          d.your_reference = series.serie_text;
          d.description = series.name + " - Venta Mostrador del día " + DateToDDMMYYYY(date);
          d.branch = branch;
          d.company = company;
          for (const TServiceRow* r : lined) {
            TSaleLine l;
            for (size_t i = 0; i < kServiceConcepts.size(); ++i)
              if (r->service == kServiceConcepts[i].service) l.item_id = items[i];
            l.description = " del día " + DateToDDMMYYYY(date);
            l.total = r->total;
            l.subtotal = RoundCents(Currency::Div(r->total, Currency::FromRaw(11600), RoundingMode::HalfEven));
            l.tax = RoundCents(l.total - l.subtotal);
            l.user_field1 = "Otros Ingresos";
            l.user_field2 = r->service;
            l.user_field3 = DateToYYYYMMDD(date);
            d.lines.push_back(std::move(l));
          }
          invoice_id = WriteSaleDocument(db, d);
          std::string ids;
          for (const TServiceRow* r : lined) ids += (ids.empty() ? "" : ",") + SQLLiteral(r->id);
          db.Execute("UPDATE *database*.[" + table + "] SET [Purchases_sales_Id]=" + SQLLiteral(invoice_id) +
                     " WHERE [Id] IN (" + ids + ")");
          mark_invoiced(ids);
          if (!unlined.empty()) {
            // Rows of no income keep their status; the master names them.
            std::string names;
            for (const TServiceRow* r : unlined) names += (names.empty() ? "" : ", ") + r->service + " (" + r->id + ")";
            master_columns.emplace_back("LAST_STATUS", SQLLiteral("Sin partida en la factura de servicios, "
                                                                  "ingreso 0 o menor: " +
                                                                  names));
          }
        }
        db.Execute(SQLUpdateStatement(table::kDailyMaster, master_columns, "[ID]=" + SQLLiteral(master_id)));
        outcome = TOutcome::Handled;
        return std::nullopt;
      }));

  if (outcome == TOutcome::Skipped) return {};
  if (outcome == TOutcome::NotReached) return {"OK", true, failure.empty() ? kUnnamedFailure : failure};
  // What the rows tell; nothing when they tell no end (the day waits).
  const std::optional<TBuildAnswer> told = process::GuardRow(
      [&]() -> std::optional<TBuildAnswer> {
        dac::TUniQuery q;
        if (!invoice_id.empty()) {
          db.Select(q, "SELECT [Id] FROM *database*.[purchases_sales_master] WHERE [Id]=" + SQLLiteral(invoice_id));
          if (!q.IsEmpty()) return TBuildAnswer{};
        } else {
          db.Select(q, "SELECT [STATUS] FROM *database*.[" + std::string(table::kDailyMaster) +
                           "] WHERE [ID]=" + SQLLiteral(master_id));
          const int64_t status = q.IsEmpty() ? -1 : Whole(q, "STATUS");
          if (outcome == TOutcome::Failed && status == StatusValue(TDailyMasterStatus::ServicesFailed))
            return TBuildAnswer{message, false, ""};
          if (outcome == TOutcome::Handled && status == master_mark) return TBuildAnswer{};
        }
        return std::nullopt;
      },
      [&](const std::exception& e) -> std::optional<TBuildAnswer> {
        RaiseUnlessKVXError(e);
        eventlog::Log(std::string(kReference) + " master " + master_id + ": " + e.what(), "Err");
        return std::nullopt;
      });
  if (told) return *told;
  return {"OK", true, kUnnamedFailure};
}

}  // namespace kvx::addons::ekvo

// Map: the stimulus of one concept (StimulusColumns, ConceptStimulus); the
// complement refresh ("CFDIsUpdateCombustibles"); the yearly totals
// ("CFDIsUpdateSumarizadoCombustibles": TotalsRowId, AddToTotals); the
// concepts from a CFDI's lines ("CFDIsUpdateCombustibleInvoiceDetail"); the
// month's diesel steps ("Calcula_Cuotas_Combustibles": the step machine,
// CFDIs_Calcula_Cuotas_Conceptos, CFDIs_Sumariza_Periodos_Diesel).
//
// The fuel stimulus of received CFDI: litres times the reduced quota per
// litre of the purchase's day. A concept's amounts count once in its
// month's totals, when its stimulus is computed: the batch (stimuli, totals,
// concept states) is the command's unit of work inside the row's
// transaction, so it lands whole or not at all.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "cfdi/cfdi.Main.CfdiText.h"
#include "cfdi/cfdi.Main.Holders.h"
#include "core/KVX.Currency.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "platform/Xml.XMLDoc.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.Request.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.Statements.h"
#include "process/KVX.UnitOfWork.h"
#include "process/cfdis/KVX.Status.CfdiContents.h"
#include "process/cfdis/processCFDIs.h"
#include "process/utilities/processUtilities.h"

namespace kvx::process::utilities {

namespace {

using cfdis::TCfdiContentsMark;
using cfdis::TFuelConceptMark;

// Turns the fuel lines of received CFDI into concept rows, computes their stimulus and sums them
// into one row per company, year and group, with columns for each month. Two routes share the
// concepts table and its Status_Process mark. The yearly totals take waiting concepts in batches
// and add their amounts to the month's columns. The diesel steps follow Parameters_9 from pass to
// pass and overwrite the month's columns with a new sum. Both answer with a working text until a
// later pass finds nothing left, so a batch has to change the mark of the rows it takes.
constexpr std::string_view kRefConcept = "TProcessUtilities.Calcula CFDIs_Update_SumarizadoComplementoGasolina";
constexpr std::string_view kRefTotals = "TProcessUtilities.CFDIs_Update_SumarizadoComplementoGasolina";
constexpr std::string_view kRefComplement = "TProcessUtilities.CFDIs_Update_Taxes";
constexpr std::string_view kRefLines = "TProcessUtilities.CFDIs_Update_SumarizadoGasolinaInvoiceDetail";
constexpr std::string_view kRefSteps = "TProcessUtilities.CFDIs_Calcula_Cuotas_Combustibles";

const std::string kConcepts = "*database*.[electronic_invoice_combustibles_conceptos]";
const std::string kWhiteList = "*database*.[electronic_invoice_whitelist]";
const std::string kQuotas = "*database*.[sat_estimulos_fiscales_cuotas]";
const std::string kTotals = "*database*.[electronic_invoice_combustibles_acumulado]";

// Batches, so that one pass stays short.
constexpr int kCfdiBatch = 1000;
constexpr int kConceptBatch = 7000;
// How many concepts without quota an answer names.
constexpr size_t kNamed = 10;

// The front end's texts: the white list's type, the diesel group, the
// received CFDI types, the steps of the month's computation and the
// answers.
constexpr std::string_view kStimulusType = "ESTIMULO";
constexpr std::string_view kDiesel = "DIESEL";
constexpr std::string_view kReceivedTypes = "('ECfdi32InR','ECfdi32EgR','ECfdi33InR','ECfdi33EgR')";
// The step names are stored in Parameters_9 between passes. A request already under way with a
// name that is changed here would end in the unknown-step error.
constexpr std::string_view kStepDetail = "Combustibles_detail";
constexpr std::string_view kStepWaiting = "Cambia_status_Calcula_Cuotas";
constexpr std::string_view kStepQuotas = "Calcula_Cuotas";
constexpr std::string_view kStepTotals = "Sumariza_periodos";
constexpr std::string_view kWorking = "PROCESANDO REGISTROS";
constexpr std::string_view kPending = "Pending";
constexpr std::string_view kNoQuota = "Error: No recs sat_estimulos_fiscales_cuotas";
constexpr std::string_view kNoWhiteList = "Error: Falta lista blanca";
constexpr std::string_view kFuelElement = "EstadoDeCuentaCombustible";

// The five amounts a concept adds to its month.
struct TMonthSums {
  Currency importe, traslados1, traslados2, cantidad, estimulo;
};

// The stimulus is computed for litres only: "litros", "01" (the unit key
// of the litre in the suppliers' old documents) or no unit.
bool InLitres(const std::string& unit) {
  // The comparison ignores case but wants the whole text: "LITROS" passes, "litro" does not.
  const std::string u = LowerAZ(unit);
  return u.empty() || u == "litros" || u == "01";
}

// A concept's Cuota and Estimulo for `quota`, the stimulus added to
// `*stimulus`; nothing for another unit.
TSQLColumns StimulusColumns(const std::string& unit, Currency litres, Currency quota, Currency* stimulus = nullptr) {
  // 40 litres at a quota of 0.35 give a stimulus of 14.00. For another unit the set is empty and
  // `*stimulus` stays as it was, so callers test the set before they add columns that belong to a
  // stimulus.
  if (!InLitres(unit)) return {};
  const Currency estimulo = Currency::Mul(litres, quota, RoundingMode::HalfAwayFromZero);
  if (stimulus != nullptr) *stimulus += estimulo;
  return {{"Cuota", SQLLiteral(quota)}, {"Estimulo", SQLLiteral(estimulo)}};
}

// The month's columns: "03_Importe" and so on.
std::string MonthColumn(int month, std::string_view suffix) {
  return (month < 10 ? "0" : "") + std::to_string(month) + "_" + std::string(suffix);
}

// An empty vector gives an empty text, and "IN ()" is no valid condition, so callers check that
// there are ids first.
std::string IdList(const std::vector<std::string>& ids) {
  std::string list;
  for (const std::string& id : ids) list += (list.empty() ? "" : ",") + SQLLiteral(id);
  return list;
}

// The totals row of a company, year and group: found, or made with its
// month columns empty.
std::string TotalsRowId(TKVXUserSession& s, const TStatements& db, const std::string& company, int year,
                        const std::string& group) {
  dac::TUniQuery q;
  db.Select(q, "SELECT [Id] FROM " + kTotals + " WHERE [Company]=" + SQLLiteral(company) +
                   " AND [Año]=" + SQLLiteral(year) + " AND [NombreCombustible]=" + SQLLiteral(group));
  // An existing row is reused, so the amounts of later batches and months gather in the same row.
  if (!q.IsEmpty()) return fields::Text(q, "Id");
  const std::string id = s.NewId10();
  db.Execute(SQLInsertStatement("electronic_invoice_combustibles_acumulado",
                                {{"Id", SQLLiteral(id)},
                                 {"Company", SQLLiteral(company)},
                                 {"Año", SQLLiteral(year)},
                                 {"NombreCombustible", SQLLiteral(group)}}));
  return id;
}

// Adds `sums` to the month's five columns of totals row `id`.
void AddToTotals(const TStatements& db, const std::string& id, int month, const TMonthSums& sums) {
  const std::pair<std::string_view, Currency> parts[] = {{"Importe", sums.importe},
                                                         {"Traslados1Importe", sums.traslados1},
                                                         {"Traslados2Importe", sums.traslados2},
                                                         {"Cantidad", sums.cantidad},
                                                         {"Estimulo", sums.estimulo}};
  // All five columns go into one UPDATE, computed by the database from their stored values. The
  // COALESCE is needed because a new totals row has NULL months and NULL plus a number is NULL. A
  // first batch of 14.00 makes the column 14.00, and a second of 6.00 makes it 20.00.
  TSQLColumns set;
  for (const auto& [suffix, value] : parts) {
    const std::string column = MonthColumn(month, suffix);
    set.emplace_back(column, "COALESCE([" + column + "],0)+" + SQLLiteral(value));
  }
  db.Execute(SQLUpdateStatement("electronic_invoice_combustibles_acumulado", set, "[Id]=" + SQLLiteral(id)));
}

// The period of a request: a year and a month, both numbers.
std::string ReadPeriod(const TRequest& request, int& year, int& month) {
  // Success is an empty text here, not "OK", and callers test for that. `year` and `month` are
  // written only when both values are valid.
  const std::optional<int> y = request.Year(1), m = request.Month(2);
  if (!y) return "Error: Parameters_1 no es un año: '" + request.Text(1) + "'";
  if (!m) return "Error: Parameters_2 no es un mes (1 a 12): '" + request.Text(2) + "'";
  year = *y;
  month = *m;
  return {};
}

// Whether a CFDI 3.2 or 3.3 carries the fuel statement complement (a child
// of its Complemento whose name holds "EstadoDeCuentaCombustible").
bool HasFuelComplement(const std::string& text) {
  const std::string version = cfdi::CfdiVersionOf(text);
  // Both documents are declared outside the ifs so that they live as long as the node taken from
  // one of them. Another version, or a text that does not load, leaves the node empty and counts
  // as having no complement.
  cfdi::TCfdi32 doc32;
  cfdi::TCfdi33 doc33;
  xml::IXMLNode complemento;
  if (version == "3.2" && doc32.LoadFromString(text)) complemento = doc32.Datos()->Complemento();
  if (version == "3.3" && doc33.LoadFromString(text)) complemento = doc33.Datos()->Complemento();
  if (!complemento) return false;
  for (int i = 0; i < complemento->ChildCount(); ++i) {
    const xml::IXMLNode child = complemento->ChildAt(i);
    // Searching inside the name accepts the element with any namespace prefix.
    if (child->IsElement() && child->NodeName().find(kFuelElement) != std::string::npos) return true;
  }
  return false;
}

void WriteRequest(const TStatements& db, const TRequest& request, const TSQLColumns& set) {
  db.Execute(SQLUpdateStatement("process", set, "[Id]=" + SQLLiteral(request.Id())));
}

}  // namespace

// --- the stimulus of one concept --------------------------------------------

std::string TProcessUtilities::ConceptStimulus(const std::string& id, bool diesel) {
  // Computes a single concept on request: it writes the quota and the stimulus, but neither the
  // concept's Status_Process nor the totals. The two statement objects differ in their reference
  // text.
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements concepts(s, kRefConcept, TAnswerForm::Plain);
  const TStatements db(s, kRefTotals, TAnswerForm::Plain);
  dac::TUniQuery c;
  concepts.Select(c, "SELECT [Company],[Fecha],[Unidad],[Cantidad] FROM " + kConcepts + " WHERE [Id]=" +
                         SQLLiteral(id));
  if (c.IsEmpty()) return "Error: No recs";
  // The quota is looked up by the concept's date, so a concept without a date gets the same answer
  // as a day without a quota.
  if (fields::IsNull(c, "Fecha")) return std::string(kNoQuota);
  dac::TUniQuery q;
  db.Select(q, "SELECT [Cuota_Disminuida] FROM " + kQuotas + " WHERE [Company]=" +
                   SQLLiteral(fields::Text(c, "Company")) + " AND [Fecha]=" +
                   SQLDateLiteral(c.FieldByName("Fecha").AsDateTime()) + " ORDER BY [Id] LIMIT 1");
  if (q.IsEmpty() || fields::IsNull(q, "Cuota_Disminuida")) return std::string(kNoQuota);
  const std::string unit = fields::Text(c, "Unidad");
  // A unit other than litres gives an empty set; nothing is written and the answer is still "OK".
  // The DIESEL group goes in only together with a stimulus.
  TSQLColumns set = StimulusColumns(unit, fields::Amount(c, "Cantidad"), fields::Amount(q, "Cuota_Disminuida"));
  if (diesel && !set.empty()) set.emplace_back("Agrupador", SQLLiteral(kDiesel));
  if (!set.empty())
    concepts.Execute(SQLUpdateStatement("electronic_invoice_combustibles_conceptos", set, "[Id]=" + SQLLiteral(id)));
  return "OK";
}

std::string TProcessUtilities::Calcula_Estimulo_Concepto(const std::string& id) { return ConceptStimulus(id, false); }

std::string TProcessUtilities::Calcula_Estimulo_Concepto_Agrupador(const std::string& id) {
  return ConceptStimulus(id, true);
}

// --- the complement refresh -------------------------------------------------

std::string TProcessUtilities::CFDIs_Update_Combustibles(const TRequest& request) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kRefComplement, TAnswerForm::Plain);
  // The CFDI taken here lose the waiting mark, either through the reader or through the UPDATE
  // below, so the next pass starts with others. With 2300 waiting, three passes take 1000, 1000
  // and 300, and the fourth answers "OK".
  const std::vector<std::string> ids =
      db.SelectIds("SELECT [Id] FROM *database*.[electronic_invoice] WHERE [Company]=" +
                   SQLLiteral(request.Company()) + " AND [Status_Process]=" +
                   SQLLiteral(TCfdiContentsMark::WaitingFuel) + " ORDER BY [Id] LIMIT " + std::to_string(kCfdiBatch));
  if (ids.empty()) return "OK";
  cfdis::TProcessCFDIs contents;
  contents.SetKVXUserSession(&s);
  for (const std::string& id : ids) {
    // The answer is not used. What counts afterwards is the mark: a CFDI still waiting after its
    // reader ran is set to failed.
    GuardRow([&] { return contents.CFDIs_Update_ComplementoGasolina(id); });
    // A reader that raised left the CFDI waiting: it must not be taken again
    // by every later batch.
    db.Execute("UPDATE *database*.[electronic_invoice] SET [Status_Process]=" +
               SQLLiteral(TCfdiContentsMark::Failed) + " WHERE [Id]=" + SQLLiteral(id) +
               " AND [Status_Process]=" + SQLLiteral(TCfdiContentsMark::WaitingFuel));
  }
  return std::string(kWorking);
}

// --- the yearly totals ------------------------------------------------------

std::string TProcessUtilities::CFDIs_Update_SumarizadoComplementoGasolina(const TRequest& request) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kRefTotals, TAnswerForm::Plain);
  const std::string company = SQLLiteral(request.Company());
  // Only concepts whose fuel is white-listed: one without an entry would be
  // taken by every batch and keep the request pending for ever.
  const std::string listed = "FROM " + kWhiteList + " w WHERE w.[Company]=c.[Company] AND w.[Type]=" +
                             SQLLiteral(kStimulusType) + " AND w.[Description]=c.[NombreCombustible] AND " +
                             "w.[White_List]=1";
  dac::TUniQuery c;
  // The `listed` condition is used twice, to pick the group and to select the concept, so a
  // selected concept has an entry to take its group from. Where several entries or quotas match,
  // the lowest Id decides.
  db.Select(c, "SELECT c.[Id], c.[Unidad], c.[Cantidad], c.[Importe], c.[Traslados1Importe], "
               "c.[Traslados2Importe], YEAR(c.[Fecha]) AS [Year], MONTH(c.[Fecha]) AS [Month], "
               "(SELECT w.[Grouper] " + listed + " ORDER BY w.[Id] LIMIT 1) AS [Grouper], "
               "(SELECT q.[Cuota_Disminuida] FROM " + kQuotas + " q WHERE q.[Company]=c.[Company] AND "
               "q.[Fecha]=DATE(c.[Fecha]) ORDER BY q.[Id] LIMIT 1) AS [Cuota_Disminuida] FROM " + kConcepts +
               " c WHERE c.[Company]=" + company + " AND c.[Status_Process]=" +
               SQLLiteral(TFuelConceptMark::Waiting) + " AND EXISTS (SELECT 1 " + listed + ") ORDER BY c.[Id] LIMIT " +
               std::to_string(kConceptBatch));

  // Nothing left to add, so this is the closing answer. It begins with "OK" even when concepts
  // were left out, and the notes say how many and why.
  if (c.IsEmpty()) {
    dac::TUniQuery n;
    db.Select(n, "SELECT COUNT(*) AS [Waiting] FROM " + kConcepts + " WHERE [Company]=" + company +
                     " AND [Status_Process]=" + SQLLiteral(TFuelConceptMark::Waiting));
    // The query above would have taken a waiting concept with a white-listed fuel, so those still
    // waiting here have no such entry.
    const int64_t unlisted = fields::Whole(n, "Waiting");
    const std::vector<std::string> no_quota =
        db.SelectIds("SELECT [Id] FROM " + kConcepts + " WHERE [Company]=" + company + " AND [Status_Process]=" +
                     SQLLiteral(TFuelConceptMark::NoQuota) + " ORDER BY [Id]");
    std::string notes;
    if (!no_quota.empty()) {
      notes = std::to_string(no_quota.size()) + " conceptos sin cuota del día (Status_Process 9):";
      for (size_t i = 0; i < no_quota.size() && i < kNamed; ++i) notes += (i == 0 ? " " : ", ") + no_quota[i];
      if (no_quota.size() > kNamed) notes += ", ...";
    }
    if (unlisted > 0)
      notes += (notes.empty() ? "" : "; ") + std::to_string(unlisted) + " conceptos sin lista blanca esperan";
    return notes.empty() ? "OK" : "OK: " + notes;
  }

  // Remembers the totals row of each year and group, so the table is asked once per pair in a
  // batch and a missing row is made once.
  std::map<std::pair<int, std::string>, std::string> rows;               // (year, group) -> totals row
  // Sums in memory first: 500 concepts of the same group and month cost one UPDATE of the totals
  // instead of 500.
  std::map<std::pair<std::string, int>, TMonthSums> sums;                  // (totals row, month) -> sums
  std::vector<std::string> no_quota;
  for (; !c.Eof(); c.Next()) {
    const std::string id = fields::Text(c, "Id");
    // Decided before anything is added, so a concept without a quota or a date stays out of all
    // five sums. It is marked after the loop, and that mark keeps it out of the next batch, which
    // asks for waiting concepts.
    if (fields::IsNull(c, "Cuota_Disminuida") || fields::IsNull(c, "Year")) {
      no_quota.push_back(id);
      continue;
    }
    const int year = static_cast<int>(fields::Whole(c, "Year"));
    const int month = static_cast<int>(fields::Whole(c, "Month"));
    const std::string group = fields::Text(c, "Grouper");
    // An empty text means the pair was not looked up yet. The reference stays valid while the map
    // grows, as std::map does not move its elements.
    std::string& row = rows[{year, group}];
    if (row.empty()) row = TotalsRowId(s, db, request.Company(), year, group);
    const Currency litres = fields::Amount(c, "Cantidad");
    TMonthSums& month_sums = sums[{row, month}];
    // The stimulus sum grows for litres only. Importe, both taxes and the quantity are added below
    // whatever the unit is.
    TSQLColumns set = StimulusColumns(fields::Text(c, "Unidad"), litres, fields::Amount(c, "Cuota_Disminuida"),
                                      &month_sums.estimulo);
    month_sums.importe += fields::Amount(c, "Importe");
    month_sums.traslados1 += fields::Amount(c, "Traslados1Importe");
    month_sums.traslados2 += fields::Amount(c, "Traslados2Importe");
    month_sums.cantidad += litres;
    set.emplace_back("Agrupador", SQLLiteral(group));
    set.emplace_back("Electronic_Invoice_Acumulado_Id", SQLLiteral(row));
    // This mark keeps the next batch from adding the same amounts again. It has to be saved
    // together with the totals written after the loop: with one and not the other, the concept
    // would count twice or not at all.
    set.emplace_back("Status_Process", SQLLiteral(TFuelConceptMark::Done));
    db.Execute(SQLUpdateStatement("electronic_invoice_combustibles_conceptos", set, "[Id]=" + SQLLiteral(id)));
  }
  for (const auto& [key, month_sums] : sums) AddToTotals(db, key.first, key.second, month_sums);
  if (!no_quota.empty())
    db.Execute("UPDATE " + kConcepts + " SET [Status_Process]=" + SQLLiteral(TFuelConceptMark::NoQuota) +
               " WHERE [Id] IN (" + IdList(no_quota) + ")");
  // Also answered after a batch smaller than the limit. The following pass finds no concept and
  // gives the closing answer with its notes.
  return std::string(kPending);
}

// --- the concepts from a CFDI's lines ---------------------------------------

std::string TProcessUtilities::CFDIs_Update_SumarizadoGasolinaInvoiceDetail(const std::string& id) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kRefLines, TAnswerForm::Plain);
  dac::TUniQuery inv;
  db.Select(inv, "SELECT [Company],[DateTime],[Sender_TaxId] FROM *database*.[electronic_invoice] WHERE [Id]=" +
                     SQLLiteral(id));
  if (inv.IsEmpty()) return "Error: No existe el CFDI '" + id + "' (electronic_invoice)";
  const std::string company = fields::Text(inv, "Company");
  // A CFDI without a date stores an unquoted NULL in both date columns of its concepts.
  const std::string when =
      fields::IsNull(inv, "DateTime") ? std::string("NULL") : SQLDateTimeLiteral(inv.FieldByName("DateTime").AsDateTime());
  const std::string sender = fields::Text(inv, "Sender_TaxId");

  dac::TUniQuery l;
  db.Select(l, "SELECT [Line],[Description],[Unidad],[SAT_ClaveUnidad],[Cantidad],[ValorUnitario],[Importe],"
               "[Impuestos_Traslado1_Importe],[Impuestos_Traslado2_Importe] FROM *database*.[electronic_invoice_detail]"
               " WHERE [Electronic_Invoice_Id]=" + SQLLiteral(id) + " ORDER BY [Line]");
  if (l.IsEmpty()) return "OK";
  std::string answer = "OK";
  std::optional<bool> has_complement;  // asked once, at the first white-listed line
  for (; !l.Eof(); l.Next()) {
    const std::string description = fields::Text(l, "Description");
    dac::TUniQuery w;
    db.Select(w, "SELECT [White_List],[Grouper] FROM " + kWhiteList + " WHERE [Company]=" + SQLLiteral(company) +
                     " AND [Type]=" + SQLLiteral(kStimulusType) + " AND [Description]=" + SQLLiteral(description) +
                     " ORDER BY [Id] LIMIT 1");
    // A fuel without an entry is reported but does not stop the other lines. An entry whose
    // White_List is not 1 is a known exclusion and passes without a message.
    if (w.IsEmpty()) {
      answer = std::string(kNoWhiteList);
      continue;
    }
    if (fields::Whole(w, "White_List") != 1) continue;
    if (!has_complement) {
      // The fuel statement complement, when the CFDI has one, gives its
      // concepts and its "|ecc11" mark (appended once, by the complement's
      // reader); its lines give none.
      dac::TUniQuery x;
      db.Select(x, "SELECT [XML] FROM *database*.[electronic_invoice] WHERE [Id]=" + SQLLiteral(id));
      has_complement = HasFuelComplement(fields::Text(x, "XML"));
      if (*has_complement) {
        cfdis::TProcessCFDIs contents;
        contents.SetKVXUserSession(&s);
        const std::string read = contents.CFDIs_Update_ComplementoGasolina(id);
        if (!IsOk(read)) answer = read;
      }
    }
    // The result holds for the whole CFDI, so the remaining lines are skipped too.
    if (*has_complement) continue;
    const int64_t line = fields::Whole(l, "Line");
    dac::TUniQuery k;
    db.Select(k, "SELECT [Id] FROM " + kConcepts + " WHERE [Electronic_Invoice_Id]=" + SQLLiteral(id) +
                     " AND [Line]=" + SQLLiteral(line) + " LIMIT 1");
    // A line that already has its concept is left alone, so a second run over the same CFDI adds
    // no duplicates. The existing concept keeps the amounts it was first given.
    if (!k.IsEmpty()) continue;
    // Gas bought by the cubic metre counts in litres.
    const std::string unit = UpperAZ(fields::Text(l, "Unidad"));
    // Either the unit text or the unit key is enough. A line of 2.5 cubic metres is stored as 2500
    // "Litros", a unit that InLitres accepts when the stimulus is computed.
    const bool cubic = unit == "METRO CUBICO" || unit == "M3" || unit == "M3." ||
                       UpperAZ(fields::Text(l, "SAT_ClaveUnidad")) == "MTQ";
    const Currency quantity = fields::Amount(l, "Cantidad");
    // The concept starts as waiting, without quota or stimulus. A later batch selects it by that
    // mark and fills them in.
    db.Execute(SQLInsertStatement(
        "electronic_invoice_combustibles_conceptos",
        {{"Id", SQLLiteral(s.NewId10())},
         {"Electronic_Invoice_Id", SQLLiteral(id)},
         {"Company", SQLLiteral(company)},
         {"Line", SQLLiteral(line)},
         {"Fecha_UUID", when},
         {"Fecha", when},
         {"RFC", SQLLiteral(sender)},
         {"Unidad", SQLLiteral("Litros")},
         {"Cantidad", SQLLiteral(cubic ? quantity * 1000 : quantity)},
         {"NombreCombustible", SQLLiteral(description)},
         {"ValorUnitario", SQLLiteral(fields::Amount(l, "ValorUnitario"))},
         {"Importe", SQLLiteral(fields::Amount(l, "Importe"))},
         {"Traslados1Importe", SQLLiteral(fields::Amount(l, "Impuestos_Traslado1_Importe"))},
         {"Traslados2Importe", SQLLiteral(fields::Amount(l, "Impuestos_Traslado2_Importe"))},
         {"Agrupador", SQLLiteral(fields::Text(w, "Grouper"))},
         {"Type_Code", SQLLiteral("Concepto")},
         {"Status_Process", SQLLiteral(TFuelConceptMark::Waiting)}}));
  }
  // Marks all lines of the CFDI, including those that gave no concept.
  db.Execute("UPDATE *database*.[electronic_invoice_detail] SET [Status_Process]=" +
             SQLLiteral(TFuelConceptMark::Done) + " WHERE [Electronic_Invoice_Id]=" + SQLLiteral(id));
  return answer;
}

// --- the month's diesel totals ----------------------------------------------

std::string TProcessUtilities::CFDIs_Calcula_Cuotas_Conceptos(const TRequest& request) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kRefTotals, TAnswerForm::Plain);
  dac::TUniQuery c;
  // Listed has three outcomes: NULL when the fuel has no entry, as MAX over no rows is NULL; 0
  // when none of its entries is set to 1; and 1 when at least one is. The loop below treats them
  // differently.
  db.Select(c, "SELECT c.[Id], c.[Unidad], c.[Cantidad], (SELECT MAX(CASE WHEN w.[White_List]=1 THEN 1 ELSE 0 END) "
               "FROM " + kWhiteList + " w WHERE w.[Company]=c.[Company] AND w.[Type]=" + SQLLiteral(kStimulusType) +
               " AND w.[Description]=c.[NombreCombustible]) AS [Listed], (SELECT q.[Cuota_Disminuida] FROM " +
               kQuotas + " q WHERE q.[Company]=c.[Company] AND q.[Fecha]=DATE(c.[Fecha]) ORDER BY q.[Id] LIMIT 1) "
               "AS [Cuota_Disminuida] FROM " + kConcepts + " c WHERE c.[Company]=" + SQLLiteral(request.Company()) +
               " AND c.[Status_Process]=" + SQLLiteral(TFuelConceptMark::Waiting) + " ORDER BY c.[Id] LIMIT " +
               std::to_string(kConceptBatch));
  // No waiting concept is left, so the request moves on to the totals step. The empty return means
  // no messages; the caller still answers that work goes on, and the sum runs in the next pass.
  if (c.IsEmpty()) {
    WriteRequest(db, request, {{"Parameters_9", SQLLiteral(kStepTotals)}});
    return {};
  }
  std::string messages;
  // Adds a message once per batch: a thousand concepts without a quota give a single text.
  auto Note = [&](std::string_view m) {
    if (messages.find(m) == std::string::npos) messages += " " + std::string(m);
  };
  std::vector<std::string> done, no_quota;
  for (; !c.Eof(); c.Next()) {
    const std::string id = fields::Text(c, "Id");
    if (fields::IsNull(c, "Listed")) {
      // Marked as done although nothing was computed, unlike in the yearly totals, which leave
      // such a concept waiting. This step ends when no waiting concept remains, so leaving it
      // would select it again in every pass.
      Note("Error: Falta lista blanca");
      done.push_back(id);
    } else if (fields::Whole(c, "Listed") != 1) {
      done.push_back(id);
    } else if (fields::IsNull(c, "Cuota_Disminuida")) {
      Note("Error: Actualizar tabla de cuotas");
      no_quota.push_back(id);
    } else {
      TSQLColumns set = StimulusColumns(fields::Text(c, "Unidad"), fields::Amount(c, "Cantidad"),
                                        fields::Amount(c, "Cuota_Disminuida"));
      // CFDIs_Sumariza_Periodos_Diesel selects by this group. A concept in another unit keeps the
      // group it had, but is still marked as done.
      if (!set.empty()) set.emplace_back("Agrupador", SQLLiteral(kDiesel));
      set.emplace_back("Status_Process", SQLLiteral(TFuelConceptMark::Done));
      db.Execute(SQLUpdateStatement("electronic_invoice_combustibles_conceptos", set, "[Id]=" + SQLLiteral(id)));
    }
  }
  // Concepts with a stimulus got their mark in the loop; these two lists take theirs in one
  // statement each. Together that covers the whole batch, so the next pass reads other concepts.
  const std::pair<std::vector<std::string>*, TFuelConceptMark> marks[] = {{&done, TFuelConceptMark::Done},
                                                                           {&no_quota, TFuelConceptMark::NoQuota}};
  for (const auto& [ids, mark] : marks)
    if (!ids->empty())
      db.Execute("UPDATE " + kConcepts + " SET [Status_Process]=" + SQLLiteral(mark) + " WHERE [Id] IN (" +
                 IdList(*ids) + ")");
  return messages;
}

std::string TProcessUtilities::CFDIs_Sumariza_Periodos_Diesel(const TRequest& request) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kRefTotals, TAnswerForm::Plain);
  int year = 0, month = 0;
  if (std::string refused = ReadPeriod(request, year, month); !refused.empty()) return refused;
  dac::TUniQuery q;
  // Reads the concepts by group and by the month of Fecha_UUID, whatever their Status_Process.
  // Quantities are rounded to four decimals one by one, before they are added.
  db.Select(q, "SELECT SUM([Importe]) AS [Importe], SUM([Traslados1Importe]) AS [Traslados1Importe], "
               "SUM(ROUND([Cantidad],4)) AS [Cantidad], SUM([Estimulo]) AS [Estimulo] FROM " + kConcepts +
               " WHERE [Company]=" + SQLLiteral(request.Company()) + " AND [Agrupador]=" + SQLLiteral(kDiesel) +
               " AND YEAR([Fecha_UUID])=" + SQLLiteral(year) + " AND MONTH([Fecha_UUID])=" + SQLLiteral(month));
  const std::string row = TotalsRowId(s, db, request.Company(), year, std::string(kDiesel));
  TSQLColumns set;
  // Each suffix names both the column of the sum and the end of the month's column: for March,
  // Importe goes to "03_Importe". The values replace the stored ones, so repeating the step does
  // not add them twice, as AddToTotals would.
  for (const char* suffix : {"Importe", "Traslados1Importe", "Cantidad", "Estimulo"})
    set.emplace_back(MonthColumn(month, suffix), SQLLiteral(fields::Amount(q, suffix)));
  db.Execute(SQLUpdateStatement("electronic_invoice_combustibles_acumulado", set, "[Id]=" + SQLLiteral(row)));
  return "OK";
}

// One call runs one pass. With 9000 concepts to compute, the first pass reads the CFDI lines, the
// second resets the concepts and computes 7000, the third computes 2000, the fourth finds none and
// sets the totals step, and the fifth writes the month and answers "OK".
std::string TProcessUtilities::CFDIs_Calcula_Cuotas_Combustibles(const TRequest& request) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kRefSteps, TAnswerForm::Plain);
  int year = 0, month = 0;
  if (std::string refused = ReadPeriod(request, year, month); !refused.empty()) return refused;
  const std::string company = SQLLiteral(request.Company());
  const std::string period = " AND YEAR([DateTime])=" + SQLLiteral(year) + " AND MONTH([DateTime])=" +
                             SQLLiteral(month);
  std::string step = request.Text(9);
  // Changes both the local step and the stored one. The local value lets the next block run in the
  // same pass, so the blocks have to stay in the order of the steps; the stored value is where the
  // next pass begins.
  auto SetStep = [&](std::string_view next) {
    step = std::string(next);
    WriteRequest(db, request, {{"Parameters_9", SQLLiteral(step)}});
  };
  // The messages of the steps gather in Last_Status_Info while the request
  // runs (the final answer replaces them).
  dac::TUniQuery r;
  db.Select(r, "SELECT [Last_Status_Info] FROM *database*.[process] WHERE [Id]=" + SQLLiteral(request.Id()));
  // Starts from the stored text, so messages of earlier passes are kept and the duplicate check
  // below can see them.
  std::string info = r.IsEmpty() ? std::string() : fields::Text(r, "Last_Status_Info");
  auto AddInfo = [&](const std::string& text) {
    info += text;
    request.Progress(db, info);
  };

  // An empty Parameters_9 means a new computation: all received CFDI of the month are marked as
  // waiting, whatever their mark was.
  if (step.empty()) {
    db.Execute("UPDATE *database*.[electronic_invoice] SET [Status_Process]=" +
               SQLLiteral(TCfdiContentsMark::WaitingFuel) + " WHERE [Company]=" + company + " AND [Type_Code] IN " +
               std::string(kReceivedTypes) + period);
    SetStep(kStepDetail);
  }
  if (step == kStepDetail) {
    const std::vector<std::string> ids =
        db.SelectIds("SELECT [Id] FROM *database*.[electronic_invoice] WHERE [Company]=" + company +
                     " AND [Status_Process]=" + SQLLiteral(TCfdiContentsMark::WaitingFuel) + " ORDER BY [Id]");
    for (const std::string& id : ids) {
      const std::string answer = GuardRow([&] {
        // Commits on an error answer too, so the concepts of the good lines stay when another line
        // has no white-list entry. Only an exception skips the commit.
        TUnitOfWork work(s, "utilities_fuel_lines");
        std::string a = CFDIs_Update_SumarizadoGasolinaInvoiceDetail(id);
        work.Commit();
        return a;
      });
      // The same answer from many CFDI is noted once.
      if (!IsOk(answer) && info.find(answer) == std::string::npos) AddInfo(answer + " ");
      // Whatever the answer, the CFDI stops waiting. The condition on the old mark preserves one
      // that the complement's reader has set in the meantime.
      db.Execute("UPDATE *database*.[electronic_invoice] SET [Status_Process]=" + SQLLiteral(TCfdiContentsMark::Idle) +
                 " WHERE [Id]=" + SQLLiteral(id) + " AND [Status_Process]=" + SQLLiteral(TCfdiContentsMark::WaitingFuel));
    }
    SetStep(kStepWaiting);
    return std::string(kWorking);
  }
  if (step == kStepWaiting) {
    // Puts the month's concepts back to waiting, including those already done or without a quota,
    // so a repeated request computes them with the quotas stored now.
    db.Execute("UPDATE " + kConcepts + " SET [Status_Process]=" + SQLLiteral(TFuelConceptMark::Waiting) +
               " WHERE [Electronic_Invoice_Id] IN (SELECT [Id] FROM *database*.[electronic_invoice] WHERE [Company]=" +
               company + " AND [Type_Code] IN " + std::string(kReceivedTypes) + period + ")");
    SetStep(kStepQuotas);
  }
  if (step == kStepQuotas) {
    // The called method sets the next step itself when no concept is left. Until then Parameters_9
    // stays the same and the next pass takes another batch.
    const std::string messages = CFDIs_Calcula_Cuotas_Conceptos(request);
    if (!messages.empty()) AddInfo(messages);
    return std::string(kWorking);
  }
  if (step == kStepTotals) return CFDIs_Sumariza_Periodos_Diesel(request);
  return "Error: Parameters_9 no es un paso del cálculo de cuotas: '" + step + "'";
}

}  // namespace kvx::process::utilities

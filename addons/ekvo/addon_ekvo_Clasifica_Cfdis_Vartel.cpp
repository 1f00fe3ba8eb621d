// Map: the rule tables (ClassifyDescription); a branch's day of sales
// (TDaySales); the queue (Execute_Bulk); the flagged CFDI
// (ClasificaCfdisVartel); the flagged operations (ClasificaCFDiOP); the
// grouped sales (Agrupa_VentasPrendas).
#include "addons/ekvo/addon_ekvo_Clasifica_Cfdis_Vartel.h"

#include <array>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "addons/common/KVX.WaitingReason.h"
#include "addons/ekvo/KVX.EkvoColumns.h"
#include "addons/ekvo/KVX.Status.Ekvo.h"
#include "addons/ekvo/addon_ekvo_processUtilities.h"
#include "base/KVX.Answer.h"
#include "base/KVX.DateUtils.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.EventLog.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.ProcessContract.h"
#include "process/KVX.Request.h"
#include "process/KVX.RequestFrame.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.Statements.h"
#include "process/KVX.Status.ElectronicInvoice.h"
#include "process/KVX.UnitOfWork.h"
#include "process/cfdis/KVX.Status.CfdiContents.h"

namespace kvx::addons::ekvo {

namespace {

using process::TAnswerForm;
using process::TStatements;
using process::TUnitOfWork;
using process::cfdis::TCfdiContentsMark;
using process::fields::Amount;
using process::fields::Text;
using process::fields::Whole;

constexpr char kClassName[] = "Taddon_ekvo_ClasificaCfdisVartel";
constexpr char kClassifyReference[] = "Taddon_ekvo_processUtilities.ClasificaCfdisVartel";
constexpr char kLinkReference[] = "Taddon_ekvo_processUtilities.ClasificaCFDiOP";
constexpr char kGroupReference[] = "Taddon_ekvo_processUtilities.Agrupa_VentasPrendas";

constexpr char kInvoices[] = "electronic_invoice";
constexpr char kLines[] = "electronic_invoice_detail";

// Fixed texts of the classification columns, read by the client's reports.
constexpr std::string_view kNotIdentified = "No Identificado";
// Must stay equal to the "VentaPrendas" written in kClassRules: ClassifyInvoice compares the class
// it gets from there with this text, and the linking and grouping steps look for it in the stored
// xx_clasificacion. Near names such as "RendimientoVentaPrendas" are other classes and get no
// sales amounts.
constexpr std::string_view kSalesClass = "VentaPrendas";
constexpr std::string_view kWithoutSmelting = " sin Fundici\xC3\xB3n";
constexpr std::string_view kGrouped = " Acumulado";

// The largest difference between a total and a pawn line's sales that still
// matches: 0.05 for one CFDI, 0.02 for a day's group.
constexpr Currency kInvoiceTolerance = Currency::FromRaw(500);
constexpr Currency kGroupTolerance = Currency::FromRaw(200);

// ---- The rule tables ----

struct TPawnRule {
  // The text is searched for in the raised description, so it has to be written in capitals; a
  // lower-case letter from a to z here would never match.
  std::string_view text, pawn_line;
};

// Rule table 1, on the description with a-z raised: the first text
// contained gives the pawn line ("AUTO" last, so that "AUTOS" wins first).
constexpr std::array<TPawnRule, 5> kPawnRules = {{
    {"ALHAJAS", "ALHAJAS"},
    {"AUTOS", "AUTOS"},
    {"PLATA", "PLATA"},
    {"VARIOS", "VARIOS"},
    {"AUTO", "AUTOS"},
}};

// Order carries meaning in this table, because a general phrase is contained in its longer forms.
// "operaciones de refrendo automático" has to stand above "operaciones de refrendo", or automatic
// renewals would be classed as "Refrendo". A new phrase goes above the shorter ones it contains.
struct TClassRule {
  std::string_view text, classification, pawn_line;  // pawn_line "": the line of table 1 stays
};

// Rule table 2, on the description as stored, case-sensitively: the first
// phrase contained gives the class. The client's older invoices carry some
// phrases as their UTF-8 bytes read as Latin-1 and stored again ("ñ" as
// "Ã±"; "í" as "Ã" and a soft hyphen), so those forms are phrases of their
// own ("\x61" is the "a" after a soft hyphen). The eleventh phrase has two
// blanks after its comma.
constexpr std::array<TClassRule, 42> kClassRules = {{
    {"ALMACENAJE COBRADO", "Almacenaje", ""},
    {"operaciones de Desempe\xC3\xB1oExtemporaneo soportadas", "DesempenoExtemporaneo", ""},
    {"operaciones de desempe\xC3\x83\xC2\xB1o extempor\xC3\x83\xC2\xA1neo", "DesempenoExtemporaneo", ""},
    {"operaciones de desempe\xC3\xB1o extempor\xC3\xA1neo", "DesempenoExtemporaneo", ""},
    {"operaciones de Desempe\xC3\x83\xC2\xB1o soportadas", "Desempeno", ""},
    {"operaciones de desempe\xC3\xB1o", "Desempeno", ""},
    {"operaciones de Desempe\xC3\xB1o", "Desempeno", ""},
    {"operaciones de refrendo extempor\xC3\x83\xC2\xA1neo,", "RefrendoExtemporaneo", ""},
    {"operaciones de refrendo autom\xC3\x83\xC2\xA1tico", "RefrendoAutomatico", ""},
    {"operaciones de refrendo autom\xC3\xA1tico", "RefrendoAutomatico", ""},
    {"INTERESES COBRADOS POR :,  refrendo extemporaneo,", "RefrendoExtemporaneo", ""},
    {"operaciones de RefrendoAutomatico", "RefrendoAutomatico", ""},
    {"operaciones de RefrendoExtemporaneo soportadas", "RefrendoExtemporaneo", ""},
    {"operaciones de refrendo extempor\xC3\xA1neo", "RefrendoExtemporaneo", ""},
    {"refrendo extemporaneo", "RefrendoExtemporaneo", ""},
    {"REFRENDOEXTEMPORANEO", "RefrendoExtemporaneo", ""},
    {"Refrendo Extemporaneo", "RefrendoExtemporaneo", ""},
    {"operaciones de refrendo,", "Refrendo", ""},
    {"operaciones de Refrendo", "Refrendo", ""},
    {"operaciones de refrendo", "Refrendo", ""},
    {"INTERESES COBRADOS POR Refrendo", "Refrendo", ""},
    {"operaciones de Reimpresion soportadas", "Reimpresion", ""},
    {"rendimiento de ventas de prendas usadas", "RendimientoVentasPrendas", ""},
    {"RENDIMIENTO DE VENTAS", "RendimientoVentasPrendas", ""},
    {"Certificado de Satisfacci\xC3\x83\xC2\xB3n", "CertificadoSatisfacci\xC3\xB3n", ""},
    {"Certificados de Garant\xC3\x83\xC2\xAD\x61,", "CertificadoGarantia", ""},
    {"Certificados de Garant\xC3\xAD\x61", "CertificadoGarantia", ""},
    {"Cobro de Servicios,", "CobroServicios", ""},
    {"rendimientos de ventas de prendas usadas,", "RendimientoVentaPrendas", ""},
    {"ventas de prendas usadas efectuadas,", "VentaPrendas", ""},
    {"Gramos de Oro Fino,", "OroFino", ""},
    {"Recargas de Tiempo Aire,", "TiempoAire", "OTROS INGRESOS"},
    {"SERVICIOS ADMINISTRATIVOS,", "SERVICIOS", ""},
    {"Venta de Seguros de Vida y Comisiones,", "SeguroVidayComisiones", "OTROS INGRESOS"},
    {"operaciones de reimpresi\xC3\x83\xC2\xB3n", "Reimpresion", ""},
    {"operaciones de reimpresi\xC3\xB3n", "Reimpresion", ""},
    {"ventas de prendas usadas efectuadas", "VentaPrendas", ""},
    {"Certificados de Garant\xC3\x83\xC2\xAD\x61", "CertificadosGarantia", ""},
    {"Certificados de Garant", "CertificadosGarantia", ""},
    {"Comisiones de Autos,", "ComisionesAutos", "AUTOS"},
    {"operaciones de ComisionApartado", "ComisionesApartado", ""},
    {"Seguros de Autos", "SegurosAuto", "AUTOS"},
}};

// ---- A branch's day of sales ----

// The five sales components, as the day row's columns and the line's.
struct TComponent {
  std::string_view day;   // VENTAS_<day>, VENTAS_<day>_UN_DIA, VENTAS_<day>_FUNDICION, ..._FUNDICION_UN_DIA
  std::string_view line;  // xx_<line>, xx_<line>_fundicion, xx_<line>_fundicion_un_dia
};
constexpr std::array<TComponent, 5> kComponents = {{
    {"CAPITAL", "capital"},
    {"COMISION", "comision"},
    {"INTERES", "interes"},
    {"REMANENTE", "remanente"},
    {"IVA", "iva"},
}};

// The pawn lines in the order a total is tried against them.
constexpr std::array<TPawnLine, 5> kMatchOrder = {TPawnLine::Alhajas, TPawnLine::Relojes, TPawnLine::Varios,
                                                  TPawnLine::Plata, TPawnLine::Autos};

// Amount alone reads Null as 0, which would hide the difference SumOrZero depends on; this keeps a
// Null column apart from a stored zero.
std::optional<Currency> NullableAmount(dac::TDataSet& q, const std::string& column) {
  if (process::fields::IsNull(q, column)) return std::nullopt;
  return Amount(q, column);
}

// A sum as the database adds it: Null (read as 0) when any term is Null.
Currency SumOrZero(std::initializer_list<std::optional<Currency>> terms, int signs_from = 2) {
  // The first signs_from terms are added and the rest subtracted. With the default of 2, the terms
  // 100, 20, 30 and 5 give 100 + 20 - 30 - 5 = 85. If the 20 were Null the result would be 0, not
  // 65, since one Null term discards the whole sum.
  Currency sum;
  int i = 0;
  for (const std::optional<Currency>& t : terms) {
    if (!t) return Currency();
    sum += i++ < signs_from ? *t : -*t;
  }
  return sum;
}

// One day row's sales as the classification reads them.
struct TSalesRow {
  std::string id, pawn_line;
  // Per component: the sales, the one-day sales, the smelting sales and
  // the one-day smelting sales, each Null as stored.
  std::array<std::array<std::optional<Currency>, 4>, 5> parts;
  Currency layaways;  // APARTADOS_LIQUIDACION, 0 for Null

  // The component in the plain form (sales and one-day sales).
  Currency Plain(size_t c) const { return SumOrZero({parts[c][0], parts[c][1]}); }
  // The component less its smelting sales.
  Currency WithoutSmelting(size_t c) const { return SumOrZero({parts[c][0], parts[c][1], parts[c][2], parts[c][3]}); }
  // Null is handled per component: a Null in the interest columns drops interest to 0 but leaves
  // capital, commission, remainder and IVA in the total. The layaways are not part of it, though
  // they are written to the line beside the components.
  Currency PlainTotal() const {
    Currency t;
    for (size_t c = 0; c < kComponents.size(); ++c) t += Plain(c);
    return t;
  }
  Currency TotalWithoutSmelting() const {
    Currency t;
    for (size_t c = 0; c < kComponents.size(); ++c) t += WithoutSmelting(c);
    return t;
  }
};

// The part number is also the second index of TSalesRow::parts, so kSuffix must keep the order
// sales, one-day, smelting, one-day smelting. For example, the commission component with part 3
// gives VENTAS_COMISION_FUNDICION_UN_DIA. Swapping two suffixes would make WithoutSmelting
// subtract the wrong columns.
std::string DayColumn(const TComponent& c, int part) {
  static constexpr std::array<std::string_view, 4> kSuffix = {"", "_UN_DIA", "_FUNDICION", "_FUNDICION_UN_DIA"};
  return "VENTAS_" + std::string(c.day) + std::string(kSuffix[static_cast<size_t>(part)]);
}

// Names the columns through DayColumn just as Read does when it fetches them, so a component added
// to kComponents is both selected and read. The size of TSalesRow::parts has to grow with it.
std::string SalesColumns() {
  std::string columns = "[Id],[Ramo_prendario],[APARTADOS_LIQUIDACION]";
  for (const TComponent& c : kComponents)
    for (int part = 0; part < 4; ++part) columns += ",[" + DayColumn(c, part) + "]";
  return columns;
}

// The branch of a company's series code and that branch's day rows of one
// day, read once on first use.
class TDaySales {
 public:
  // Runs no statement; the look-up waits for the first Find. The statements object is held by
  // reference and has to outlive this one.
  TDaySales(const TStatements& db, std::string company, std::string series, TDateTime day)
      : db_(db), company_(std::move(company)), series_(std::move(series)), day_(day) {}

  // The first day row (lowest Id) of the pawn line, compared without regard
  // to letter case; null when there is none.
  const TSalesRow* Find(std::string_view pawn_line) {
    // The rows are not changed after the first read, so a returned pointer stays good for as long
    // as this object lives. Callers treat null as a day with sales of 0, not as an error.
    Read();
    for (const TSalesRow& r : rows_)
      if (UpperAZ(r.pawn_line) == UpperAZ(pawn_line)) return &r;
    return nullptr;
  }

 private:
  void Read() {
    if (read_) return;
    // Set before the look-ups, so that a series or branch that is not found is remembered as well:
    // later calls to Find answer null without asking the database again.
    read_ = true;
    // The CFDI carries the series as text, while a branch refers to it by id, so the way goes from
    // text to series id, to the branch, to its day rows. When either of the first two finds
    // nothing, rows_ stays empty. LIMIT 1 with the order by Id makes the choice among duplicates
    // repeatable.
    const std::vector<std::string> series =
        db_.SelectIds("SELECT [Id] FROM *database*.[series] WHERE [Company]=" + SQLLiteral(company_) +
                      " AND [Serie]=" + SQLLiteral(series_) + " ORDER BY [Id] LIMIT 1");
    if (series.empty()) return;
    const std::vector<std::string> branch = db_.SelectIds(
        "SELECT [Id] FROM *database*.[" + std::string(table::kBranches) + "] WHERE [Company]=" + SQLLiteral(company_) +
        " AND [Serie]=" + SQLLiteral(series.front()) + " ORDER BY [Id] LIMIT 1");
    if (branch.empty()) return;
    dac::TUniQuery q;
    // The order by Id is what makes Find return the lowest Id of a pawn line, as it stops at the
    // first row that matches.
    db_.Select(q, "SELECT " + SalesColumns() + " FROM *database*.[" + std::string(table::kDailyOperations) +
                      "] WHERE [Company]=" + SQLLiteral(company_) + " AND [Unidad_negocio]=" +
                      SQLLiteral(branch.front()) + " AND [Fecha]=" + SQLDateLiteral(day_) + " ORDER BY [Id]");
    for (q.First(); !q.Eof(); q.Next()) {
      TSalesRow r;
      r.id = Text(q, "Id");
      r.pawn_line = Text(q, "Ramo_prendario");
      r.layaways = Amount(q, "APARTADOS_LIQUIDACION");
      for (size_t c = 0; c < kComponents.size(); ++c)
        for (int part = 0; part < 4; ++part)
          r.parts[c][static_cast<size_t>(part)] = NullableAmount(q, DayColumn(kComponents[c], part));
      rows_.push_back(std::move(r));
    }
  }

  const TStatements& db_;
  std::string company_, series_;
  TDateTime day_;
  bool read_ = false;
  std::vector<TSalesRow> rows_;
};

// The columns a line takes; a later value of a column replaces an earlier one.
class TLineValues {
 public:
  // Replacing in place keeps one entry per column, so the UPDATE built from the list does not name
  // a column twice. The matching loops rely on this when a second pawn line matches and sets the
  // same columns again.
  void SetLiteral(const std::string& column, std::string literal) {
    for (auto& [name, value] : columns_)
      if (name == column) {
        value = std::move(literal);
        return;
      }
    columns_.emplace_back(column, std::move(literal));
  }
  void Set(const std::string& column, std::string_view text) { SetLiteral(column, SQLLiteral(text)); }
  void Set(const std::string& column, Currency amount) { SetLiteral(column, SQLLiteral(amount)); }
  bool empty() const { return columns_.empty(); }
  const TSQLColumns& columns() const { return columns_; }

 private:
  TSQLColumns columns_;
};

// With the suffix "_fundicion" the capital component gives xx_capital_fundicion; without a suffix
// it gives xx_capital.
std::string LineColumn(const TComponent& c, std::string_view suffix = {}) {
  return "xx_" + std::string(c.line) + std::string(suffix);
}

// The five components in the plain form and the layaways, 0 without a row.
void SetPlainSales(TLineValues& v, const TSalesRow* r) {
  // Zeros are written when there is no row, rather than the columns being left out, so amounts
  // from an earlier classification do not remain on the line.
  for (size_t c = 0; c < kComponents.size(); ++c) v.Set(LineColumn(kComponents[c]), r ? r->Plain(c) : Currency());
  v.Set("xx_apartados_liquidados", r ? r->layaways : Currency());
}

// A TDateTime counts days, with the time of day as the fraction, so 45000.75 (18:00) becomes
// 45000. The day rows are selected by equality on Fecha and would not be found with a time left
// in.
TDateTime DayOf(TDateTime t) { return std::floor(t); }

// Writes the 9 of a record whose unit of work failed, and names it in the
// event log.
void MarkFailed(const TStatements& db, std::string_view table, const std::string& id, int failed,
                const std::string& what) {
  // Callers come here after the failed unit's block has closed; inside it, the 9 would be undone
  // together with the rest. The event log is written first, so the reason is kept even if the
  // update fails too.
  eventlog::Write(eventlog::TLogLevel::Error, std::string(kClassName) + " " + what);
  db.Execute(SQLUpdateStatement(table, {{"Status_Process", SQLLiteral(failed)}}, "[Id]=" + SQLLiteral(id)));
}

}  // namespace

// Two independent passes: table 1 proposes the pawn line, table 2 gives the class and may overrule
// that pawn line. "ventas de prendas usadas efectuadas, plata" gives PLATA and VentaPrendas. What
// no rule matches stays "No Identificado", which callers test for, so neither field comes back
// empty.
TLineClass ClassifyDescription(std::string_view description) {
  TLineClass result{kNotIdentified, kNotIdentified};
  // Used for table 1 alone. Table 2 searches the description itself, because its phrases differ in
  // letter case and in their UTF-8 bytes.
  const std::string upper = UpperAZ(description);
  for (const TPawnRule& r : kPawnRules)
    if (upper.find(r.text) != std::string::npos) {
      result.pawn_line = r.pawn_line;
      break;
    }
  for (const TClassRule& r : kClassRules)
    if (description.find(r.text) != std::string_view::npos) {
      result.classification = r.classification;
      // A class that belongs to one pawn line wins over table 1: "Recargas de Tiempo Aire, VARIOS"
      // ends as OTROS INGRESOS, not VARIOS.
      if (!r.pawn_line.empty()) result.pawn_line = r.pawn_line;
      break;
    }
  return result;
}

// ---- The queue ----

std::string Taddon_ekvo_ClasificaCfdisVartel::Execute_Bulk() {
  TKVXUserSession& s = *FKVXUserSession;
  using Step = std::string (Taddon_ekvo_ClasificaCfdisVartel::*)(const std::string&);
  struct TPass {
    std::string_view code;
    Step step;
    bool by_company;  // the step is given the row's Company, else its Id
  };
  static constexpr TPass kPasses[] = {
      {kClassifyLinesCommand, &Taddon_ekvo_ClasificaCfdisVartel::ClasificaCfdisVartel, false},
      {kLinkOperationsCommand, &Taddon_ekvo_ClasificaCfdisVartel::ClasificaCFDiOP, false},
      {kGroupSalesCommand, &Taddon_ekvo_ClasificaCfdisVartel::Agrupa_VentasPrendas, true},
  };
  using process::TProcessStatus;
  // The passes go through the queue one after the other, classification first, because linking and
  // grouping both select lines by the xx_clasificacion that it writes.
  for (const TPass& pass : kPasses) {
    const TStatements db(s, pass.code, TAnswerForm::Plain);
    // The database's comparison selects the rows (a code in other letter
    // case too); the code is then compared exactly. A row's step lands with
    // its outcome, under the row's lock.
    const process::TRequestSelection rows{
        std::string(process::queue::kAddons),
        {TProcessStatus::Queued, TProcessStatus::StepOne, TProcessStatus::StepTwo, TProcessStatus::StepThree},
        "[Parameters_0]=" + SQLLiteral(pass.code)};
    process::RunRequests(
        s, db, rows, process::TRequestFrame{"ekvo_classification_request"},
        [&](const process::TRequest& request) -> std::optional<std::string> {
          if (request.Text(0) != pass.code) return std::string("Parameters_0 = null");
          // GuardRow turns an exception of the step into an "Error: ..." answer, so one failing
          // request is handled below like a refused one and does not end the run for the others.
          const std::string answer =
              process::GuardRow([&] { return (this->*pass.step)(pass.by_company ? request.Company() : request.Id()); },
                                [](const std::exception& e) { return "Error: " + process::FailureMessage(e); });
          // An answer other than OK leaves the request unfinished. The processing answer means
          // that the step found flagged records and worked on them, so nothing is logged; the
          // request finishes in a later run that finds none left. A request with flagged records
          // therefore takes at least two runs.
          if (!IsOk(answer)) {
            // The row is asked again next run; a failed step says why it
            // waits, on the row and in the event log.
            if (answer != kProcessingAnswer) {
              eventlog::Write(eventlog::TLogLevel::Error, std::string(kClassName) + " " + std::string(pass.code) + " " +
                                                              request.Id() + ": " + answer);
              request.Progress(db, common::WaitingReason(answer));
            }
            return std::nullopt;
          }
          request.Finish(db, answer, answer, {{"Long_Parameters_0", "''"}});
          return std::nullopt;
        });
  }
  return {};
}

// ---- The flagged CFDI ----

std::string Taddon_ekvo_ClasificaCfdisVartel::ClasificaCfdisVartel(const std::string& process_id) {
  TKVXUserSession& s = *FKVXUserSession;
  const std::optional<process::TRequest> request =
      process::TRequest::Read(TStatements(s, "TProcessUtilities.CFDIs_Update_Taxes", TAnswerForm::Plain), process_id);
  if (!request) return "Error: No recs";
  const TStatements db(s, kClassifyReference, TAnswerForm::Plain);
  // The ids are listed without a lock, and each record is then handled in a unit of its own. That
  // is why ClassifyInvoice reads the flag again under a lock before it writes.
  const std::vector<std::string> flagged = db.SelectIds(
      "SELECT [Id] FROM *database*.[" + std::string(kInvoices) + "] WHERE [Company]=" + SQLLiteral(request->Company()) +
      " AND [Status_Process]=" + SQLLiteral(TCfdiContentsMark::EkvoClassification) + " ORDER BY [Id]");
  // The result is not needed here: a failed CFDI has been marked Failed and logged, and as it no
  // longer carries the flag it does not hold the request in the queue.
  for (const std::string& id : flagged) ClassifyInvoice(request->Company(), id);
  return flagged.empty() ? "OK" : std::string(kProcessingAnswer);
}

// Classifies the lines of one CFDI by their descriptions and, for garment sales not yet linked to
// an operation, adds the sales of the branch's day. Answers true also when the CFDI is gone or no
// longer flagged. On failure the unit is left uncommitted, and the CFDI is marked Failed outside
// it.
bool Taddon_ekvo_ClasificaCfdisVartel::ClassifyInvoice(const std::string& company, const std::string& id) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kClassifyReference, TAnswerForm::Plain);
  std::string answer;
  {
    // The CFDI's lines and its flag land together.
    TUnitOfWork work(s, "ekvo_classify_cfdi");
    answer = process::GuardRow([&] {
      dac::TUniQuery cfdi;
      // The row lock makes a second run wait until this unit ends; it then sees the cleared flag
      // and leaves the CFDI alone.
      db.Select(cfdi, "SELECT [Id],[Serie],[DateTime],[Total_Amount],[Status_Process] FROM *database*.[" +
                          std::string(kInvoices) + "] WHERE [Id]=" + SQLLiteral(id) + " FOR UPDATE");
      // Handled meanwhile by another run.
      if (cfdi.IsEmpty() || Whole(cfdi, "Status_Process") != StatusValue(TCfdiContentsMark::EkvoClassification))
        return std::string("OK");
      const Currency total = Amount(cfdi, "Total_Amount");
      // Shared by the lines of the CFDI, so the day is read at most once, and not at all when no
      // line needs sales amounts.
      TDaySales sales(db, company, Text(cfdi, "Serie"), DayOf(cfdi.FieldByName("DateTime").AsDateTime()));

      struct TLine {
        std::string id, description;
        bool linked;
      };
      std::vector<TLine> lines;
      {
        dac::TUniQuery q;
        db.Select(q, "SELECT [Id],[Description],[xx_operacion_diaria_id] FROM *database*.[" + std::string(kLines) +
                         "] WHERE [Electronic_Invoice_Id]=" + SQLLiteral(id) + " ORDER BY [Id] FOR UPDATE");
        for (q.First(); !q.Eof(); q.Next())
          lines.push_back({Text(q, "Id"), Text(q, "Description"), !Text(q, "xx_operacion_diaria_id").empty()});
      }
      for (const TLine& line : lines) {
        const TLineClass found = ClassifyDescription(line.description);
        TLineValues v;
        // A linked line got its amounts from its own day row in LinkOperation. Only its pawn line
        // and class are written again here, so classifying a CFDI a second time does not replace
        // those amounts with ones found by series and date.
        if (found.classification != kSalesClass || line.linked) {
          v.Set("xx_ramo", found.pawn_line);
          v.Set("xx_clasificacion", found.classification);
        } else if (found.pawn_line != kNotIdentified) {
          // The pawn line is known: its day's sales are copied whatever the
          // CFDI's total.
          v.Set("xx_ramo", found.pawn_line);
          v.Set("xx_clasificacion", found.classification);
          SetPlainSales(v, sales.Find(found.pawn_line));
        } else {
          // Every pawn line is tried; a later match replaces the columns an
          // earlier one wrote.
          for (TPawnLine p : kMatchOrder) {
            const std::string_view name = PawnLine(p).name;
            const TSalesRow* r = sales.Find(name);
            // The limit is included: a CFDI of 1000.00 matches sales of 1000.05 but not of
            // 1000.06. A pawn line without a row counts as 0, so a CFDI total of at most 0.05
            // matches it and zeros are written.
            if ((total - (r ? r->PlainTotal() : Currency())).Abs() <= kInvoiceTolerance) {
              v.Set("xx_ramo", kNotIdentified);
              v.Set("xx_ramo2", name);
              v.Set("xx_clasificacion", kSalesClass);
              SetPlainSales(v, r);
            } else if (p == TPawnLine::Alhajas &&
                       (total - (r ? r->TotalWithoutSmelting() : Currency())).Abs() <= kInvoiceTolerance) {
              // Reached only when the plain total did not fit. With sales of 900, one-day sales of
              // 100, smelting of 150 and one-day smelting of 50, the plain total is 1000 and the
              // one without smelting 800, so a CFDI of 800 matches here. The smelting parts go to
              // columns of their own, so the deduction can be seen on the line.
              v.Set("xx_ramo", kNotIdentified);
              v.Set("xx_ramo2", std::string(name) + std::string(kWithoutSmelting));
              v.Set("xx_clasificacion", kSalesClass);
              for (size_t c = 0; c < kComponents.size(); ++c) {
                const TComponent& k = kComponents[c];
                v.Set(LineColumn(k), r ? r->WithoutSmelting(c) : Currency());
                v.Set(LineColumn(k, "_fundicion"), r ? r->parts[c][2].value_or(Currency()) : Currency());
                v.Set(LineColumn(k, "_fundicion_un_dia"), r ? r->parts[c][3].value_or(Currency()) : Currency());
              }
              v.Set("xx_apartados_liquidados", r ? r->layaways : Currency());
            }
          }
        }
        // Nothing has been set when the pawn line is unknown and no total fits. The line then
        // keeps its columns as they were, while the CFDI still loses its flag below.
        if (!v.empty()) db.Execute(SQLUpdateStatement(kLines, v.columns(), "[Id]=" + SQLLiteral(line.id)));
      }
      db.Execute(SQLUpdateStatement(kInvoices, {{"Status_Process", SQLLiteral(TCfdiContentsMark::Idle)}},
                                    "[Id]=" + SQLLiteral(id)));
      work.Commit();
      return std::string("OK");
    });
  }
  if (IsOk(answer)) return true;
  // The unit above has ended by now, so this update stands by itself. Failed replaces the flag,
  // and the CFDI is not tried again until something sets the flag anew.
  MarkFailed(db, kInvoices, id, StatusValue(TCfdiContentsMark::Failed),
             "ClasificaCfdisVartel CFDI " + id + ": " + answer);
  return false;
}

// ---- The flagged operations ----

std::string Taddon_ekvo_ClasificaCfdisVartel::ClasificaCFDiOP(const std::string& process_id) {
  TKVXUserSession& s = *FKVXUserSession;
  const std::optional<process::TRequest> request =
      process::TRequest::Read(TStatements(s, "ClasificaCFDiOP", TAnswerForm::Plain), process_id);
  if (!request) return "Error: No recs";
  const TStatements db(s, kLinkReference, TAnswerForm::Plain);
  const std::vector<std::string> flagged =
      db.SelectIds("SELECT [Id] FROM *database*.[" + std::string(table::kDailyOperations) +
                   "] WHERE [Company]=" + SQLLiteral(request->Company()) +
                   " AND [Status_Process]=" + SQLLiteral(TOperationLinkMark::ToLink) + " ORDER BY [Id]");
  // As with the CFDI, a failed operation is marked and logged by LinkOperation itself, so the loop
  // goes on with the next one and the request can still finish.
  for (const std::string& id : flagged) LinkOperation(request->Company(), id);
  return flagged.empty() ? "OK" : std::string(kProcessingAnswer);
}

// Copies the sales of one day row to the lines of the CFDI made from its sales document, and ties
// those lines to the row. The CFDI is found through PURCHASES_SALES_ID, so no series, date or
// total is compared, unlike in ClassifyInvoice.
bool Taddon_ekvo_ClasificaCfdisVartel::LinkOperation(const std::string& company, const std::string& id) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kLinkReference, TAnswerForm::Plain);
  const std::string day_table(table::kDailyOperations);
  std::string answer;
  {
    // The operation's links and its flag land together.
    TUnitOfWork work(s, "ekvo_link_operation");
    answer = process::GuardRow([&] {
      std::string columns = "[Id],[Status_Process],[PURCHASES_SALES_ID],[APARTADOS_LIQUIDACION]";
      for (const TComponent& c : kComponents) columns += ",[" + DayColumn(c, 0) + "],[" + DayColumn(c, 1) + "]";
      dac::TUniQuery op;
      db.Select(op, "SELECT " + columns + " FROM *database*.[" + day_table + "] WHERE [Id]=" + SQLLiteral(id) +
                        " AND [Company]=" + SQLLiteral(company) + " FOR UPDATE");
      if (op.IsEmpty() || Whole(op, "Status_Process") != StatusValue(TOperationLinkMark::ToLink))
        return std::string("OK");
      const std::string document = Text(op, "PURCHASES_SALES_ID");
      // Of several CFDI of one sales document, the stamped one first.
      using process::TElectronicInvoiceStatus;
      // An empty document id skips the search, as it would otherwise select CFDI whose Source_Id
      // is empty and tie the operation to an unrelated one. The CASE only ranks: without a stamped
      // CFDI, the lowest Id of the others is taken.
      const std::vector<std::string> cfdi =
          document.empty()
              ? std::vector<std::string>()
              : db.SelectIds("SELECT [Id] FROM *database*.[" + std::string(kInvoices) +
                             "] WHERE [Source_Id]=" + SQLLiteral(document) + " ORDER BY CASE WHEN [Status] IN (" +
                             SQLLiteral(TElectronicInvoiceStatus::Stamped) + "," +
                             SQLLiteral(TElectronicInvoiceStatus::StampedAlternate) +
                             ") THEN 0 ELSE 1 END,[Id] LIMIT 1");
      // Returned before the commit, so the operation ends as Failed with this text in the event
      // log, like one whose statements raised.
      if (cfdi.empty()) return "Error: el documento de venta '" + document + "' de la operaci\xC3\xB3n no tiene CFDI";
      // A NULL column counts as 0 here.
      TSQLColumns sales;
      // This differs from TSalesRow::Plain: sales of 100 with Null one-day sales give 100 here,
      // but 0 there. Using one in place of the other would change stored amounts.
      for (const TComponent& c : kComponents)
        sales.emplace_back(LineColumn(c), SQLLiteral(Amount(op, DayColumn(c, 0)) + Amount(op, DayColumn(c, 1))));
      sales.emplace_back("xx_apartados_liquidados", SQLLiteral(Amount(op, "APARTADOS_LIQUIDACION")));
      const std::string of_cfdi = "[Electronic_Invoice_Id]=" + SQLLiteral(cfdi.front());
      // Only garment-sales lines take the amounts, and the binary collation keeps the comparison
      // exact as to case and accents. The CFDI therefore has to be classified before its operation
      // is linked, or no line gets them.
      db.Execute(SQLUpdateStatement(
          kLines, sales, of_cfdi + " AND [xx_clasificacion] COLLATE utf8mb4_bin=" + SQLLiteral(kSalesClass)));
      // Unlike the amounts, the link goes to all lines of the CFDI whatever their class.
      // ClassifyInvoice and the grouping step read it as the sign to leave a line's amounts alone.
      db.Execute(SQLUpdateStatement(kLines, {{"xx_operacion_diaria_id", SQLLiteral(id)}}, of_cfdi));
      db.Execute(SQLUpdateStatement(day_table, {{"Status_Process", SQLLiteral(TOperationLinkMark::Done)}},
                                    "[Id]=" + SQLLiteral(id)));
      work.Commit();
      return std::string("OK");
    });
  }
  if (IsOk(answer)) return true;
  MarkFailed(db, day_table, id, StatusValue(TOperationLinkMark::Failed),
             "ClasificaCFDiOP operacion " + id + ": " + answer);
  return false;
}

// ---- The grouped sales ----

std::string Taddon_ekvo_ClasificaCfdisVartel::Agrupa_VentasPrendas(const std::string& company) {
  // Matches the summed garment sales of a day and series against the day rows, for lines that have
  // no xx_ramo2 yet. It serves days on which several CFDI together make up the sales of one pawn
  // line, which no single total would match.
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kGroupReference, TAnswerForm::Plain);
  TDateTime period[2];
  const std::string_view keys[2] = {kGroupSalesFromKey, kGroupSalesToKey};
  const char* defaults[2] = {"20160101", "20160220"};
  // Both days are checked before anything is read, so a badly written setting stops the step with
  // an error naming the key and its text.
  for (int i = 0; i < 2; ++i) {
    const std::string text = s.ParametersDatabaseRead(kSettingsSection, keys[i], defaults[i]);
    const std::optional<TDateTime> day = process::ReadRequestDay(text, process::TDayForms{{"yyyymmdd"}});
    if (!day)
      return "Error: [" + std::string(kSettingsSection) + "] " + std::string(keys[i]) + " '" + text +
             "' no es una fecha aaaammdd";
    period[i] = *day;
  }

  // One row per day and series; the group's first line (lowest Id) stands
  // for it.
  struct TGroup {
    std::string line_id, series;
    TDateTime day;
    Currency total;
  };
  std::vector<TGroup> groups;
  {
    dac::TUniQuery q;
    // The upper day is excluded: with the defaults 20160101 and 20160220, the last day taken is 19
    // February. DATE() brings CFDI of different hours into one group, and the sum runs over the
    // selected lines alone, not over the CFDI totals.
    db.Select(q,
              "SELECT MIN(d.[Id]) AS [Line_Id], m.[Serie] AS [Serie], DATE(m.[DateTime]) AS [Dia], "
              "SUM(d.[Importe]) AS [Total_Amount] FROM *database*.[" +
                  std::string(kInvoices) + "] m JOIN *database*.[" + std::string(kLines) +
                  "] d ON d.[Electronic_Invoice_Id]=m.[Id] WHERE m.[Type_Code]='ECfdi32In' AND m.[DateTime]>=" +
                  SQLDateLiteral(period[0]) + " AND m.[DateTime]<" + SQLDateLiteral(period[1]) +
                  " AND m.[Company]=" + SQLLiteral(company) + " AND d.[xx_clasificacion]=" + SQLLiteral(kSalesClass) +
                  " AND d.[xx_ramo2] IS NULL GROUP BY DATE(m.[DateTime]), m.[Serie] "
                  "ORDER BY m.[Serie], [Dia]");
    for (q.First(); !q.Eof(); q.Next())
      groups.push_back(
          {Text(q, "Line_Id"), Text(q, "Serie"), q.FieldByName("Dia").AsDateTime(), Amount(q, "Total_Amount")});
  }

  std::string failed;
  // Each group has its own unit, so a failure undoes that group alone and the ones already stored
  // remain.
  for (const TGroup& g : groups) {
    const std::string answer = [&] {
      TUnitOfWork work(s, "ekvo_group_sales");
      return process::GuardRow([&] {
        dac::TUniQuery line;
        // The groups were read without a lock, so the line is checked again under one. A line that
        // has since been linked or reclassified, or that has a known pawn line, is left as it is;
        // ending without a commit is harmless there, as nothing was written.
        db.Select(line, "SELECT [Id],[xx_clasificacion],[xx_operacion_diaria_id],[xx_ramo] FROM *database*.[" +
                            std::string(kLines) + "] WHERE [Id]=" + SQLLiteral(g.line_id) + " FOR UPDATE");
        if (line.IsEmpty() || Text(line, "xx_clasificacion") != kSalesClass ||
            !Text(line, "xx_operacion_diaria_id").empty() || Text(line, "xx_ramo") != kNotIdentified)
          return std::string("OK");
        TDaySales sales(db, company, g.series, g.day);
        TLineValues v;
        for (TPawnLine p : kMatchOrder) {
          const std::string_view name = PawnLine(p).name;
          const TSalesRow* r = sales.Find(name);
          // A group of 2500.00 matches sales from 2499.98 to 2500.02. As in ClassifyInvoice, a
          // missing row counts as 0 and the last pawn line that fits wins.
          if ((g.total - (r ? r->PlainTotal() : Currency())).Abs() > kGroupTolerance) continue;
          v.Set("xx_ramo2", std::string(name) + std::string(kGrouped));
          SetPlainSales(v, r);
        }
        // Only the first line takes the amounts of the whole group; writing them to each line
        // would count the day's sales several times in a sum. Once its xx_ramo2 is filled, the
        // query above no longer selects that line.
        if (!v.empty()) db.Execute(SQLUpdateStatement(kLines, v.columns(), "[Id]=" + SQLLiteral(g.line_id)));
        work.Commit();
        return std::string("OK");
      });
    }();
    if (IsOk(answer)) continue;
    eventlog::Write(eventlog::TLogLevel::Error, std::string(kClassName) + " Agrupa_VentasPrendas " + g.series + " " +
                                                    DateToYYYYMMDD(g.day) + ": " + answer);
    // The reasons are gathered while the loop goes on. The final answer then begins with "Error:
    // ", and Execute_Bulk keeps the request waiting with these texts.
    failed += (failed.empty() ? "" : "|") + g.series + " " + DateToYYYYMMDD(g.day) + ": " + answer;
  }
  return failed.empty() ? "OK" : "Error: " + failed;
}

}  // namespace kvx::addons::ekvo

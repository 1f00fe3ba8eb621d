// Map: the operations journal's line templates (data); their amounts read
// from a day row; the request queue (Execute_Bulk); CreatePolizas_OP: the
// range's rows, each complete day's row made one journal (batch, number,
// master, lines, balancing line, the row at 70) in a unit of work.
#include "addons/ekvo/addon_ekvo_processPolizas_OP_CC.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "addons/ekvo/KVX.EkvoColumns.h"
#include "addons/ekvo/KVX.Status.Ekvo.h"
#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Currency.h"
#include "core/KVX.DateTime.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.ProcessContract.h"
#include "process/KVX.ProcessErrors.h"
#include "process/KVX.Request.h"
#include "process/KVX.Statements.h"
#include "process/KVX.UnitOfWork.h"
#include "process/journals/KVX.JournalNumbers.h"
#include "process/journals/KVX.Status.Journals.h"

namespace kvx::addons::ekvo {

namespace {

using process::TStatements;
using process::journals::TJournalStatus;

constexpr char kReference[] = "TprocessEKVOCreatePolizas_OP_CC";
constexpr char kCashDesk[] = "Caja";         // the cash desk's account row
constexpr int kJournalFlag = 3;              // Flag_3 of the add-on's journals and lines
constexpr char kMissingBranchName[] = "** ";

enum class TSide : uint8_t { Debit, Credit };

// One line template: its account column, description, side and amount (a
// sum of the day row's columns: "A + B - C"; "[X - Y]" is 0 when X is Null;
// S, B, N, S1, B1, N1 the sales' worked values), and the income concept
// the line carries for the invoicing of the journal.
struct TLineTemplate {
  int number;
  std::string_view account;
  std::string_view description;
  TSide side;
  std::string_view amount;
  std::string_view income_concept = {};
};

constexpr TSide D = TSide::Debit, C = TSide::Credit;

constexpr TLineTemplate kOperationLines[] = {
    {1, "LIQ_NOR_TOTAL", "Total", D,
     "LIQ_NOR_CAPITAL + LIQ_NOR_RENDIMIENTO - LIQ_NOR_INTERES_A_FAVOR - LIQ_NOR_DESCUENTO - LIQ_NOR_DESCUENTO_FIDELIDAD "
     "+ LIQ_NOR_IVA - LIQ_NOR_PAGOS_A_CUENTA + DESEMPENO_CONTRATO_LP_CAPITAL + DESEMPENO_CONTRATO_LP_RENDIMIENTO - "
     "DESEMPENO_CONTRATO_LP_INTERES_A_FAVOR - DESEMPENO_CONTRATO_LP_DESCUENTO + DESEMPENO_CONTRATO_LP_IVA - "
     "DESEMPENO_CONTRATO_LP_PAGOS_A_CUENTA"},
    {2, "LIQ_NOR_PAGOS_A_CUENTA", "Pagos a Cuenta", D,
     "[LIQ_NOR_PAGOS_A_CUENTA + DESEMPENO_CONTRATO_LP_PAGOS_A_CUENTA] + "
     "[DESEMPENO_CONTRATO_LP_PRESTAMO - DESEMPENO_CONTRATO_LP_CAPITAL]"},
    {3, "LIQ_NOR_CAPITAL", "Capital", C,
     "LIQ_NOR_CAPITAL + DESEMPENO_CONTRATO_LP_CAPITAL + [DESEMPENO_CONTRATO_LP_PRESTAMO - DESEMPENO_CONTRATO_LP_CAPITAL]"},
    {4, "LIQ_NOR_RENDIMIENTO", "Rendimiento", C,
     "LIQ_NOR_RENDIMIENTO + DESEMPENO_CONTRATO_LP_RENDIMIENTO - LIQ_NOR_INTERES_A_FAVOR - "
     "DESEMPENO_CONTRATO_LP_INTERES_A_FAVOR - LIQ_NOR_DESCUENTO - LIQ_NOR_DESCUENTO_FIDELIDAD - "
     "DESEMPENO_CONTRATO_LP_DESCUENTO",
     "Liq Nor Rendimiento"},
    {5, "LIQ_NOR_IVA", "IVA", C, "LIQ_NOR_IVA + DESEMPENO_CONTRATO_LP_IVA", "Liq Nor IVA"},
    {6, "LIQ_EXT_TOTAL", "Total", D,
     "LIQ_EXT_CAPITAL + LIQ_EXT_RENDIMIENTO - LIQ_EXT_INTERES_A_FAVOR - LIQ_EXT_DESCUENTO - LIQ_EXT_DESCUENTO_FIDELIDAD "
     "+ LIQ_EXT_CARGO_EXT + LIQ_EXT_IVA - LIQ_EXT_PAGOS_A_CUENTA"},
    {7, "LIQ_EXT_PAGOS_A_CUENTA", "Pagos a Cuenta", D, "LIQ_EXT_PAGOS_A_CUENTA"},
    {8, "LIQ_EXT_CAPITAL", "Capital", C, "LIQ_EXT_CAPITAL"},
    {9, "LIQ_EXT_RENDIMIENTO", "Rendimiento", C,
     "LIQ_EXT_RENDIMIENTO - LIQ_EXT_INTERES_A_FAVOR - LIQ_EXT_DESCUENTO - LIQ_EXT_DESCUENTO_FIDELIDAD",
     "Liq Ext Rendimiento"},
    {10, "LIQ_EXT_CARGO_EXT", "Cargo Extemporaneo", C, "LIQ_EXT_CARGO_EXT", "Liq Ext Cargo Extemporaneo"},
    {11, "LIQ_EXT_IVA", "IVA", C, "LIQ_EXT_IVA", "Liq Ext IVA"},
    {12, "REF_NOR_TOTAL", "Total", D,
     "REF_NOR_RENDIMIENTO - REF_NOR_INTERES_A_FAVOR - REF_NOR_DESCUENTO - REF_NOR_DESCUENTO_FIDELIDAD + REF_NOR_IVA - "
     "REF_NOR_PAGOS_A_CUENTA + REF_NOR_IMPORTE_DEV + AMORTIZA_CONTRATO_LP_RENDIMIENTO - "
     "AMORTIZA_CONTRATO_LP_INTERES_A_FAVOR - AMORTIZA_CONTRATO_LP_DESCUENTO + AMORTIZA_CONTRATO_LP_IVA - "
     "AMORTIZA_CONTRATO_LP_PAGOS_A_CUENTA + AMORTIZA_CONTRATO_LP_IMPORTE_DEV"},
    {13, "REF_NOR_PAGOS_A_CUENTA", "Pagos a Cuenta", D, "REF_NOR_PAGOS_A_CUENTA + AMORTIZA_CONTRATO_LP_PAGOS_A_CUENTA"},
    {14, "REF_NOR_RENDIMIENTO", "Rendimiento", C,
     "REF_NOR_RENDIMIENTO + AMORTIZA_CONTRATO_LP_RENDIMIENTO - REF_NOR_INTERES_A_FAVOR - REF_NOR_DESCUENTO - "
     "REF_NOR_DESCUENTO_FIDELIDAD",
     "Ref Nor Rendimiento"},
    {15, "REF_NOR_IVA", "IVA", C, "REF_NOR_IVA + AMORTIZA_CONTRATO_LP_IVA", "Ref Nor IVA"},
    {16, "REF_NOR_IMPORTE_DEV", "Importe de Dev", C, "REF_NOR_IMPORTE_DEV + AMORTIZA_CONTRATO_LP_IMPORTE_DEV"},
    {17, "REF_EXT_TOTAL", "Total", D,
     "REF_EXT_RENDIMIENTO - REF_EXT_INTERES_A_FAVOR - REF_EXT_DESCUENTO - REF_EXT_DESCUENTO_FIDELIDAD + "
     "REF_EXT_CARGO_EXT + REF_EXT_IVA - REF_EXT_PAGOS_A_CUENTA + REF_EXT_IMPORTE_DEV"},
    {18, "REF_EXT_PAGOS_A_CUENTA", "Pagos a Cuenta", D, "REF_EXT_PAGOS_A_CUENTA"},
    {19, "REF_EXT_RENDIMIENTO", "Rendimiento", C,
     "REF_EXT_RENDIMIENTO - REF_EXT_INTERES_A_FAVOR - REF_EXT_DESCUENTO - REF_EXT_DESCUENTO_FIDELIDAD",
     "Ref Ext Rendimiento"},
    {20, "REF_EXT_CARGO_EXT", "Cargo Extemporaneo", C, "REF_EXT_CARGO_EXT", "Ref Ext Cargo Extemporaneo"},
    {21, "REF_EXT_IVA", "IVA", C, "REF_EXT_IVA", "Ref Ext IVA"},
    {22, "REF_EXT_IMPORTE_DEV", "Importe de Dev", C, "REF_EXT_IMPORTE_DEV"},
    {23, "REF_AUT_PAGOS_A_CUENTA", "Pagos a Cuenta", D, "REF_AUT_PAGOS_A_CUENTA"},
    {24, "REF_AUT_IMPORTE_DEV", "Importe de Dev", C, "REF_AUT_IMPORTE_DEV"},
    {25, "REF_AUT_RENDIMIENTO", "Rendimiento", C, "REF_AUT_RENDIMIENTO - REF_AUT_INTERES_A_FAVOR - REF_AUT_DESCUENTO",
     "Ref Aut Rendimiento"},
    {26, "REF_AUT_IVA", "IVA", C, "REF_AUT_IVA", "Ref Aut IVA"},
    {27, "ABONOS_IMPORTE_CARGO", "Importe", D, "ABONOS_IMPORTE + APARTADOS_IMPORTE + AMORTIZA_CONTRATO_LP_CAPITAL"},
    {28, "ABONOS_IMPORTE_ABONO", "Importe", C, "ABONOS_IMPORTE + APARTADOS_IMPORTE + AMORTIZA_CONTRATO_LP_CAPITAL"},
    {29, "VENTAS_TOTAL", "Total", D, "S"},
    {30, "VENTAS_CAPITAL", "Capital", C, "VENTAS_CAPITAL"},
    {31, "VENTAS_COMISION", "Capital", C, "VENTAS_COMISION + VENTAS_INTERES", "Ventas"},
    {32, "VENTAS_IVA", "IVA", C, "VENTAS_IVA", "Ventas IVA"},
    {33, "VENTAS_REMANENTE", "Remanente", C, "VENTAS_REMANENTE"},
    {34, "VENTAS_REMANENTE", "Remanente Ventas con IVA", D, "B"},
    {35, "VENTAS_REMANENTE", "Remanente Ventas con IVA", C, "B"},
    {36, "VENTAS_REMANENTE", "Remanente Ventas sin IVA", D, "N"},
    {37, "VENTAS_REMANENTE", "Remanente Ventas sin IVA", C, "N"},
    {38, "VENTAS_TOTAL_UN_DIA", "Total un d\xC3\xAD" "a", D, "S1"},
    {39, "VENTAS_CAPITAL_UN_DIA", "Capital un d\xC3\xAD" "a", C, "VENTAS_CAPITAL_UN_DIA"},
    {40, "VENTAS_COMISION_UN_DIA", "Capital un d\xC3\xAD" "a", C, "VENTAS_COMISION_UN_DIA + VENTAS_INTERES_UN_DIA",
     "Ventas 1 d\xC3\xAD" "a"},
    {41, "VENTAS_IVA_UN_DIA", "IVA un d\xC3\xAD" "a ", C, "VENTAS_IVA_UN_DIA", "Ventas 1 d\xC3\xAD" "a IVA"},
    {42, "VENTAS_REMANENTE_UN_DIA", "Remanente un d\xC3\xAD" "a", C, "VENTAS_REMANENTE_UN_DIA"},
    {43, "VENTAS_REMANENTE_UN_DIA", "Remanente Ventas con IVA un d\xC3\xAD" "a", D, "B1"},
    {44, "VENTAS_REMANENTE_UN_DIA", "Remanente Ventas con IVA un d\xC3\xAD" "a", C, "B1"},
    {45, "VENTAS_REMANENTE_UN_DIA", "Remanente Ventas sin IVA un d\xC3\xAD" "a", D, "N1"},
    {46, "VENTAS_REMANENTE_UN_DIA", "Remanente Ventas sin IVA un d\xC3\xAD" "a", C, "N1"},
    {47, "REP_CONTRATO_TOTAL_CARGO", "Total", D, "REP_CONTRATO_MONTO + REP_CONTRATO_IVA"},
    {48, "REP_CONTRATO_TOTAL_ABONO", "Total", C, "REP_CONTRATO_MONTO + REP_CONTRATO_IVA"},
    {49, "EGRESOS_EMPENO_CARGO", "Empe\xC3\xB1o", D, "EGRESOS_EMPENO + PRESTAMOS_LP"},
    {50, "EGRESOS_EMPENO_ABONO", "Empe\xC3\xB1o", C, "EGRESOS_EMPENO + PRESTAMOS_LP"},
    {51, "EGRESOS_EMPENO_UN_DIA_CARGO", "Empe\xC3\xB1o un d\xC3\xAD" "a", D, "EGRESOS_EMPENO_UN_DIA"},
    {52, "EGRESOS_EMPENO_UN_DIA_ABONO", "Empe\xC3\xB1o un d\xC3\xAD" "a", C, "EGRESOS_EMPENO_UN_DIA"},
    {53, "VENTAS_CAPITAL_UN_DIA", "Capital un d\xC3\xAD" "a", D, "VENTAS_CAPITAL_UN_DIA"},
    {54, "EGRESOS_EMPENO_UN_DIA_CARGO", "Empe\xC3\xB1o un d\xC3\xAD" "a", C, "VENTAS_CAPITAL_UN_DIA"},
    {55, "EGRESOS_PAGO_REMANENTE_CARGO", "Remanente", D, "EGRESOS_PAGO_REMANENTE"},
    {56, "EGRESOS_PAGO_REMANENTE_ABONO", "Remanente", C, "EGRESOS_PAGO_REMANENTE"},
    {57, "EGRESOS_DEVOLUCIONES_CARGO", "Devoluciones", D,
     "EGRESOS_DEVOLUCIONES + APARTADOS_DEVOLUCION + APARTADOS_LIQUIDACION"},
    {58, "EGRESOS_DEVOLUCIONES_ABONO", "Devoluciones", C,
     "EGRESOS_DEVOLUCIONES + APARTADOS_DEVOLUCION + APARTADOS_LIQUIDACION"},
};

// The cash desk's lines (accounts of the company's "Caja" row): the other
// sales, split into their net C (÷ 1.16, to cents, halves away from zero)
// and the tax, the rest.
constexpr TLineTemplate kCashDeskLines[] = {
    {59, "Fondo_operativo", "Total", D, "VENTAS_OTROS"},
    {60, "Certificados", "Ventas Otros (Certificados)", C, "C", "Ventas Certificados"},
    {61, "Iva_x_pagar", "IVA", C, "VENTAS_OTROS - C"},
};

constexpr std::string_view kBalancingAccount = "AJUSTA_0_0x";
constexpr std::string_view kBalancingDescription = "0.0x";

// One term of a parsed amount.
struct TTerm {
  int sign = 1;
  std::string_view first;   // a column or a worked value
  std::string_view second;  // of a bracketed pair: 0 when `first` is Null
  int inner = 1;
};

// Splits a template's amount text into its terms (the program's own texts).
std::vector<TTerm> Terms(std::string_view text) {
  std::vector<TTerm> terms;
  int sign = 1;
  while (!text.empty()) {
    const size_t blank = text.find(' ');
    std::string_view token = text.substr(0, blank);
    text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
    if (token == "+" || token == "-") {
      sign = token == "+" ? 1 : -1;
      continue;
    }
    TTerm t;
    t.sign = sign;
    if (token.front() == '[') {
      t.first = token.substr(1);
      const size_t op_end = text.find(' ');
      t.inner = text.substr(0, op_end) == "-" ? -1 : 1;
      text = text.substr(op_end + 1);
      const size_t end = text.find(']');
      t.second = text.substr(0, end);
      text = text.substr(std::min(text.size(), end + 2));
    } else {
      t.first = token;
    }
    terms.push_back(t);
  }
  return terms;
}

const std::vector<TTerm>& TermsOf(const TLineTemplate& line) {
  static std::map<const TLineTemplate*, std::vector<TTerm>> parsed;
  auto it = parsed.find(&line);
  if (it == parsed.end()) it = parsed.emplace(&line, Terms(line.amount)).first;
  return it->second;
}

// The worked values of a day row's sales: the totals S and S1, the bases
// that bore the tax B and B1 (the tax ÷ 0.16) and the rest N and N1, and C,
// the other sales' net.
struct TSales {
  std::map<std::string_view, Currency> values;
};

TSales SalesOf(dac::TDataSet& row) {
  auto v = [&](std::string_view c) { return process::fields::Amount(row, c); };
  TSales s;
  for (const char* suffix : {"", "_UN_DIA"}) {
    const std::string x = suffix;
    const Currency capital = v("VENTAS_CAPITAL" + x), commission = v("VENTAS_COMISION" + x),
                   interest = v("VENTAS_INTERES" + x), remainder = v("VENTAS_REMANENTE" + x), vat = v("VENTAS_IVA" + x);
    const Currency total = capital + commission + interest + remainder + vat;
    const Currency base =
        vat.IsZero() ? Currency() : Currency::Div(vat, Currency::FromRaw(1600), RoundingMode::HalfAwayFromZero);
    const Currency rest = vat.IsZero() ? capital + commission + interest + remainder : total - (base + vat);
    const bool one_day = x.empty() ? false : true;
    s.values[one_day ? "S1" : "S"] = total;
    s.values[one_day ? "B1" : "B"] = base;
    s.values[one_day ? "N1" : "N"] = rest;
  }
  const Currency others = v("VENTAS_OTROS");
  s.values["C"] = Currency::FromRaw(DivRound(others.Raw(), 116, RoundingMode::HalfAwayFromZero) * 100);
  return s;
}

Currency AmountOf(const TLineTemplate& line, dac::TDataSet& row, const TSales& sales) {
  Currency sum;
  for (const TTerm& t : TermsOf(line)) {
    Currency value;
    if (auto it = sales.values.find(t.first); it != sales.values.end()) {
      value = it->second;
    } else if (!t.second.empty()) {
      if (!process::fields::IsNull(row, t.first)) {
        const Currency second = process::fields::Amount(row, t.second);
        value = process::fields::Amount(row, t.first) + (t.inner > 0 ? second : -second);
      }
    } else {
      value = process::fields::Amount(row, t.first);
    }
    sum = t.sign > 0 ? sum + value : sum - value;
  }
  return sum;
}

// An account row of `xx_operacion_cuentas_contab`: its columns by name.
using TAccounts = std::map<std::string, std::string, std::less<>>;

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerAZ(c);
  return out;
}

// A branch of the entity.
struct TBranch {
  std::string company, name, contact;
  std::array<bool, kPawnLines.size()> works{};
};

// The client's company table: the fixed business unit and the Certificados
// contact of the company's section [EKVO_Company1] to [EKVO_Company6].
struct TCompanyRule {
  std::string business_unit, certificates_contact;
};

std::optional<TCompanyRule> CompanyRule(TKVXUserSession& s, const std::string& company) {
  for (int n = 1; n <= 6; ++n) {
    const std::string section = "EKVO_Company" + std::to_string(n);
    if (company.empty() || TrimControls(s.ParametersDatabaseReadAsIs(section, "Id", "")) != company) continue;
    return TCompanyRule{std::string(TrimControls(s.ParametersDatabaseReadAsIs(section, "BusinessUnit", ""))),
                        std::string(TrimControls(s.ParametersDatabaseReadAsIs(section, "ContactCertificados", "")))};
  }
  return std::nullopt;
}

std::optional<TDateTime> RequestDay(const std::string& text) {
  if (text.size() != 8) return std::nullopt;
  return ParseDateTime("yyyymmdd", text);
}

// A journal line as written.
struct TJournalLine {
  std::string account, description;
  std::optional<Currency> debit, credit;
  std::string business_unit, contact, income_concept;
};

}  // namespace

std::string TprocessEKVOCreatePolizas_OP_CC::Execute_Bulk() {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, "Taddon_ekvo_processUtilities", process::TAnswerForm::Plain);
  for (const std::string& id :
       process::TRequest::QueuedIds(db, process::queue::kAddons, "[Parameters_0]=" + SQLLiteral(kJournalsCommand))) {
    std::optional<process::TRequest> seen = process::TRequest::Read(db, id);
    if (!seen || seen->Status() != StatusValue(process::TProcessStatus::Queued)) continue;
    std::string answer;
    if (TrimControls(seen->Text(0)) == kJournalsCommand) {
      answer = "OK";
      if (!RequestDay(seen->Text(1)))
        answer = "Error: Fecha Desde";
      else if (!RequestDay(seen->Text(2)))
        answer = "Error: Fecha Hasta";
      else
        try {
          CreatePolizas_OP(answer, seen->Text(3), seen->Company(), seen->Text(1), seen->Text(2), seen->Text(4));
        } catch (const dac::EDBConnectionError&) {
          throw;
        } catch (const std::exception& e) {
          answer = std::string("Error:") + e.what();
        }
    }
    process::TUnitOfWork work(s, "ekvo_journals_request");
    std::optional<process::TRequest> request = process::TRequest::Lock(db, id);
    if (!request) continue;
    request->Finish(db, answer);
    work.Commit();
  }
  return "OK";
}

void TprocessEKVOCreatePolizas_OP_CC::CreatePolizas_OP(std::string& answer, const std::string& branch,
                                                        const std::string& company, const std::string& first_day,
                                                        const std::string& last_day,
                                                        const std::string& status_switch) {
  (void)answer;  // the builder reports a failure by raising
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kReference, process::TAnswerForm::Plain);
  const std::optional<TDateTime> first = RequestDay(first_day), last = RequestDay(last_day);
  if (!first || !last) throw process::ERefusal(" Fecha inv\xC3\xA1lida");
  const TJournalStatus journal_status =
      TrimControls(status_switch) == "8" ? TJournalStatus::OnRequest : TJournalStatus::Entered;
  Currency tolerance = Currency::FromRaw(900);
  if (auto t = Currency::Parse(TrimControls(s.ParametersDatabaseReadAsIs("EKVO", kBalancingToleranceKey, "0.09"))))
    tolerance = t->Abs();

  // What every journal reads: the branches, the company's ledger, the
  // account rows, the company table's rule.
  std::map<std::string, TBranch> branches;
  {
    std::string columns = "[Id],[Company],[Name],[User_Field3]";
    for (const TPawnLineInfo& l : kPawnLines) columns += ",[" + std::string(l.branch_flag) + "]";
    dac::TUniQuery q;
    db.Select(q, "SELECT " + columns + " FROM *database*.[business_units]");
    for (q.First(); !q.Eof(); q.Next()) {
      TBranch& b = branches[process::fields::Text(q, "Id")];
      b.company = process::fields::Text(q, "Company");
      b.name = process::fields::Text(q, "Name");
      b.contact = process::fields::Text(q, "User_Field3");
      for (const TPawnLineInfo& l : kPawnLines)
        b.works[static_cast<size_t>(l.line)] = process::fields::Whole(q, l.branch_flag) == 1;
    }
  }
  std::string ledger;
  {
    dac::TUniQuery q;
    db.Select(q, "SELECT [GL_Ledger_Id] FROM *database*.[legal_entities] WHERE [Id]=" + SQLLiteral(company));
    if (!q.IsEmpty()) ledger = process::fields::Text(q, "GL_Ledger_Id");
  }
  // The account rows by lower-cased company and line; the first row wins.
  std::map<std::pair<std::string, std::string>, TAccounts> accounts;
  {
    dac::TUniQuery q;
    db.Select(q, "SELECT * FROM *database*.[xx_operacion_cuentas_contab] ORDER BY [Id]");
    for (q.First(); !q.Eof(); q.Next()) {
      const auto key = std::pair{Lower(process::fields::Text(q, "COMPANY")), Lower(process::fields::Text(q, "RAMO_PRENDARIO"))};
      if (accounts.count(key)) continue;
      TAccounts& row = accounts[key];
      for (int i = 0; i < q.FieldCount(); ++i) row[q.Fields(i).FieldName()] = q.Fields(i).AsString();
    }
  }
  auto account_row = [&](const std::string& of_company, std::string_view line) -> const TAccounts* {
    auto it = accounts.find({Lower(of_company), Lower(line)});
    return it == accounts.end() ? nullptr : &it->second;
  };
  const std::optional<TCompanyRule> rule = CompanyRule(s, company);

  // The range's waiting rows.
  dac::TUniQuery rows;
  db.Select(rows, "SELECT * FROM *database*.[" + std::string(table::kDailyOperations) + "] WHERE ([Status]=" +
                      SQLLiteral(TDailyOperationStatus::Approved) + " OR [Status]=" +
                      SQLLiteral(TDailyOperationStatus::Invoiced) + ") AND [Fecha]>=" + SQLDateLiteral(*first) +
                      " AND [Fecha]<=" + SQLDateLiteral(*last) + " AND [Company]=" + SQLLiteral(company) +
                      (TrimControls(branch).empty() ? std::string() : " AND [Unidad_negocio]=" + SQLLiteral(branch)) +
                      " ORDER BY [Fecha],[Unidad_negocio],[Ramo_prendario],[Id]");
  for (rows.First(); !rows.Eof(); rows.Next()) {
    const std::string row_id = process::fields::Text(rows, day::kId);
    const std::string unit = process::fields::Text(rows, day::kBranch);
    const std::string line = process::fields::Text(rows, day::kLine);
    const TDateTime date = rows.FieldByName(day::kDay).AsDateTime();
    auto b = branches.find(unit);
    if (b == branches.end() || b->second.company != company) continue;  // another company's branch
    const TAccounts* pawn = account_row(b->second.company, line);
    if (pawn == nullptr) continue;

    // The branch's day is complete when each line it works has its row at
    // 10 or above (rows of the branch's company only).
    {
      std::vector<std::string> present;
      dac::TUniQuery q;
      db.Select(q, "SELECT [Ramo_prendario] FROM *database*.[" + std::string(table::kDailyOperations) +
                       "] WHERE [Status]>=" + SQLLiteral(TDailyOperationStatus::Approved) + " AND [Fecha]=" +
                       SQLDateLiteral(date) + " AND [Unidad_negocio]=" + SQLLiteral(unit) + " AND [Company]=" +
                       SQLLiteral(b->second.company));
      for (q.First(); !q.Eof(); q.Next()) present.push_back(Lower(process::fields::Text(q, "Ramo_prendario")));
      bool complete = true;
      for (const TPawnLineInfo& l : kPawnLines)
        if (b->second.works[static_cast<size_t>(l.line)] &&
            std::find(present.begin(), present.end(), Lower(l.name)) == present.end())
          complete = false;
      if (!complete) continue;
    }

    // The journal, whole or not at all.
    process::TUnitOfWork work(s, "ekvo_op_journal");
    {
      dac::TUniQuery q;
      db.Select(q, "SELECT [Status] FROM *database*.[" + std::string(table::kDailyOperations) + "] WHERE [Id]=" +
                       SQLLiteral(row_id) + " FOR UPDATE");
      const int64_t now_status = q.IsEmpty() ? -1 : process::fields::Whole(q, day::kStatus);
      if (now_status != StatusValue(TDailyOperationStatus::Approved) &&
          now_status != StatusValue(TDailyOperationStatus::Invoiced))
        continue;  // taken meanwhile
    }
    const std::string yyyy = FormatDateTime("yyyy", date), mm = FormatDateTime("mm", date),
                      dd = FormatDateTime("dd", date);
    const std::string batch = yyyy + mm + "-OP";
    process::journals::OpenJournalBatch(db, company, batch, mm, yyyy);
    const int64_t number =
        process::journals::NextJournalNumber(s, db, "*database*.[gr_next_numbers]", company);
    const std::string journal = s.NewId10();
    db.Execute(SQLInsertStatement(
        "gl_journals_master",
        {{"Id", SQLLiteral(journal)},
         {"Number", SQLLiteral(number)},
         {"Date", SQLDateTimeLiteral(date)},
         {"Description", SQLLiteral("OP. " + b->second.name + " - " + line)},
         {"User_Field1", SQLLiteral(line)},
         {"User_Field2", SQLLiteral(b->second.name)},
         {"Ledger", ledger.empty() ? "NULL" : SQLLiteral(ledger)},
         {"Id_Batch", SQLLiteral(batch)},
         {"Status", SQLLiteral(journal_status)},
         {"Type_Doc", "'OP'"},
         {"Reference", SQLLiteral(yyyy + mm + dd)},
         {"Company", SQLLiteral(company)},
         {"Last_Edit_User", process::fields::IsNull(rows, "LAST_EDIT_USER")
                                ? "NULL"
                                : SQLLiteral(process::fields::Text(rows, "LAST_EDIT_USER"))},
         {"Last_Edit_Date", process::fields::IsNull(rows, "LAST_EDIT_DATE")
                                ? "NULL"
                                : SQLDateTimeLiteral(rows.FieldByName("LAST_EDIT_DATE").AsDateTime())},
         {"Last_Edit_Time", process::fields::IsNull(rows, "LAST_EDIT_TIME")
                                ? "NULL"
                                : SQLDateTimeLiteral(rows.FieldByName("LAST_EDIT_TIME").AsDateTime())},
         {"Flag_3", SQLLiteral(kJournalFlag)}}));

    // The lines, their totals and the balancing line.
    const TSales sales = SalesOf(rows);
    std::vector<TJournalLine> lines;
    Currency debits, credits;
    auto add = [&](const TLineTemplate& t, const TAccounts& accounts_row, TJournalLine l) {
      const Currency amount = AmountOf(t, rows, sales);
      auto a = accounts_row.find(t.account);
      l.account = a == accounts_row.end() ? std::string() : a->second;
      l.description = t.description;
      l.debit = t.side == TSide::Debit ? amount : Currency();
      l.credit = t.side == TSide::Credit ? amount : Currency();
      l.income_concept = t.income_concept;
      debits = debits + *l.debit;
      credits = credits + *l.credit;
      lines.push_back(std::move(l));
    };
    const TJournalLine common{{}, {}, {}, {}, unit, b->second.contact, {}};
    for (const TLineTemplate& t : kOperationLines) add(t, *pawn, common);
    if (const TAccounts* desk = account_row(b->second.company, kCashDesk)) {
      TJournalLine certificates = common, tax = common;
      if (rule && !rule->certificates_contact.empty())
        certificates.contact = tax.contact = rule->certificates_contact;
      if (rule && !rule->business_unit.empty()) tax.business_unit = rule->business_unit;
      add(kCashDeskLines[0], *desk, common);
      add(kCashDeskLines[1], *desk, certificates);
      add(kCashDeskLines[2], *desk, tax);
    }
    const std::string balancing = pawn->count(kBalancingAccount) ? pawn->find(kBalancingAccount)->second : "";
    const Currency gap = (debits - credits).Abs();
    // Only a rounding gap is closed; a larger one leaves the journal for the
    // checks to refuse.
    if (debits != credits && !TrimControls(balancing).empty() && gap <= tolerance) {
      TJournalLine l = common;
      l.account = balancing;
      l.description = kBalancingDescription;
      if (debits < credits)
        l.debit = credits - debits;
      else
        l.credit = debits - credits;
      lines.push_back(std::move(l));
    }
    TSQLRows values;
    int n = 0;
    for (const TJournalLine& l : lines)
      values.push_back({SQLLiteral(s.NewId10()), SQLLiteral(journal), SQLLiteral(++n),
                        l.account.empty() ? "NULL" : SQLLiteral(l.account), SQLLiteral(l.description),
                        l.debit ? SQLLiteral(*l.debit) : "NULL", l.credit ? SQLLiteral(*l.credit) : "NULL",
                        SQLLiteral(company), l.business_unit.empty() ? "NULL" : SQLLiteral(l.business_unit),
                        SQLDateTimeLiteral(date), SQLLiteral(kJournalFlag),
                        l.contact.empty() ? "NULL" : SQLLiteral(l.contact),
                        l.income_concept.empty() ? "NULL" : SQLLiteral(l.income_concept)});
    db.Execute(SQLInsertRowsStatement("gl_journals_detail",
                                      {"Id", "Id_Journal", "Line", "Account", "Description", "Debit", "Credit",
                                       "Company", "Business_Unit", "Date", "Flag_3", "Contact", "xx_factura_concepto"},
                                      values));
    db.Execute(SQLUpdateStatement(table::kDailyOperations,
                                  {{std::string(day::kStatus), SQLLiteral(TDailyOperationStatus::Posted)}},
                                  "[Id]=" + SQLLiteral(row_id)));
    work.Commit();
  }
}

}  // namespace kvx::addons::ekvo

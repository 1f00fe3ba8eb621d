// Map: the operations journal's line templates (data) and their amounts
// read from a day row; the company table, the ledger data and the journal
// writer (batch, number, master, lines) both journals share; the
// cash-closing journal's templates (tables 1 and 2, data) and their lines;
// the request queue (Execute_Bulk); CreatePolizas_OP: each complete day's
// row one journal with the row at 70; CreatePolizas_CC: each waiting branch
// day one journal with its rows at 70; each journal in a unit of work.
#include "addons/ekvo/addon_ekvo_processPolizas_OP_CC.h"

#include <algorithm>
#include <map>
#include <optional>
#include <span>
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
#include "process/KVX.RequestFrame.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.Statements.h"
#include "process/KVX.UnitOfWork.h"
#include "process/journals/KVX.JournalNumbers.h"
#include "process/journals/KVX.Status.Journals.h"

namespace kvx::addons::ekvo {

namespace {

using process::TStatements;
using process::journals::TJournalStatus;

// Names the statement helper of both journal builders. The queue loop in Execute_Bulk passes
// another class's name to its own helper, so the two can be told apart wherever that name is
// reported.
constexpr char kReference[] = "TprocessEKVOCreatePolizas_OP_CC";
constexpr char kCashDesk[] = "Caja";         // the cash desk's account row
constexpr int kJournalFlag = 3;              // Flag_3 of the add-on's journals and lines
// Stands in the description and User_Field2 of a cash-closing journal whose branch has no row in
// business_units. Such a day gets this far only through a "Caja" account row with an empty
// company.
constexpr char kMissingBranchName[] = "** ";
// Kept out of the day search, the last-edit lookup and the reading of closing rows by a `<>` test
// in SQL. That test also drops a row whose Concepto is Null, since comparing with Null is not
// true. Cash-origin rows are read without it.
constexpr char kCashDeskPawnConcept[] = "Prendarios";  // pawn operations: on the day rows already

// The side picks the column that receives a template's amount. The other column of a template line
// is written as 0, not left Null.
enum class TSide : uint8_t { Debit, Credit };

// One line template: its account column, description, side and amount (a
// sum of the day row's columns: "A + B - C"; "[X - Y]" is 0 when X is Null;
// S, B, N, S1, B1, N1 the sales' worked values), and the income concept
// the line carries for the invoicing of the journal.
struct TLineTemplate {
  // The template's place in its table. The stored line number is counted afresh in WriteJournal,
  // so a balancing line becomes 62 after the 58 operation lines and the 3 cash-desk lines, or 59
  // when the company has no "Caja" row.
  int number;
  // A column name of the account row, not an account number. AmountOf does not use it: the caller
  // looks it up in the pawn line's row or the "Caja" row, and a column that is absent leaves the
  // line's account Null.
  std::string_view account;
  std::string_view description;
  TSide side;
  // Read by Terms, which needs exactly one blank between names and operators, and brackets that
  // hold exactly two names with one operator between them.
  std::string_view amount;
  // Left empty on lines that are not income; xx_factura_concepto is then written as Null.
  std::string_view income_concept = {};
};

// Short names for the tables below. A quoted "C" inside an amount text is something else: the net
// of the other sales worked out by SalesOf.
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

// A column of the pawn line's account row, not of the "Caja" row. When it is missing or blank, no
// gap is closed, however small.
constexpr std::string_view kBalancingAccount = "AJUSTA_0_0x";
constexpr std::string_view kBalancingDescription = "0.0x";

// One term of a parsed amount.
struct TTerm {
  // The operator in front of the term; the first term of a text has none and counts as plus.
  int sign = 1;
  std::string_view first;   // a column or a worked value
  std::string_view second;  // of a bracketed pair: 0 when `first` is Null
  // The operator inside a bracketed pair, applied to `second` before the outer `sign` is applied
  // to the whole pair.
  int inner = 1;
};

// Splits a template's amount text into its terms (the program's own texts).
std::vector<TTerm> Terms(std::string_view text) {
  // Cuts one token per turn off the front of the text. Operators only set `sign` for the name that
  // follows; names and bracketed pairs become terms. "A + B - C" gives A with +1, B with +1 and C
  // with -1. The terms are views into the text, so it must outlive them, as the string literals of
  // the tables do.
  std::vector<TTerm> terms;
  int sign = 1;
  while (!text.empty()) {
    const size_t blank = text.find(' ');
    // With no blank left, `blank` is npos and substr takes the whole remainder as the last token.
    std::string_view token = text.substr(0, blank);
    text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
    if (token == "+" || token == "-") {
      sign = token == "+" ? 1 : -1;
      continue;
    }
    TTerm t;
    t.sign = sign;
    // A pair spans three tokens, so it is read here in one go. For "[A - B] + D", the token is
    // "[A" and the remaining text "- B] + D": the operator gives `inner` -1, the text up to "]"
    // gives B, and the scan goes on at "+ D".
    if (token.front() == '[') {
      t.first = token.substr(1);
      const size_t op_end = text.find(' ');
      t.inner = text.substr(0, op_end) == "-" ? -1 : 1;
      text = text.substr(op_end + 1);
      const size_t end = text.find(']');
      t.second = text.substr(0, end);
      // Skips the "]" and the blank after it. When the pair ends the text there is no such blank,
      // and the cap at the text's size keeps substr from raising out_of_range.
      text = text.substr(std::min(text.size(), end + 2));
    } else {
      t.first = token;
    }
    terms.push_back(t);
  }
  return terms;
}

// The templates' terms, parsed once (a constant afterwards: safe from the
// entity workers' threads).
const std::vector<TTerm>& TermsOf(const TLineTemplate& line) {
  // The key is the template's address inside the two constant tables. A copy of a template has
  // another address and makes `at` throw, so callers must pass references to the table's own
  // elements.
  static const std::map<const TLineTemplate*, std::vector<TTerm>> parsed = [] {
    std::map<const TLineTemplate*, std::vector<TTerm>> all;
    for (const TLineTemplate& t : kOperationLines) all.emplace(&t, Terms(t.amount));
    for (const TLineTemplate& t : kCashDeskLines) all.emplace(&t, Terms(t.amount));
    return all;
  }();
  return parsed.at(&line);
}

// The worked values of a day row's sales: the totals S and S1, the bases
// that bore the tax B and B1 (the tax ÷ 0.16) and the rest N and N1, and C,
// the other sales' net.
struct TSales {
  // Keyed by the short names used in the amount texts: S, B, N, S1, B1, N1 and C. AmountOf looks
  // here before the row, so a day column bearing one of these names would be hidden by the worked
  // value.
  std::map<std::string_view, Currency> values;
};

// Works the sales twice, for the plain columns and for their "_UN_DIA" twins. With capital 1000,
// commission 200, interest 0, remainder 50 and tax 32, the total S is 1282, the taxed base B is 32
// / 0.16 = 200 and the untaxed rest N is 1282 - 232 = 1050.
TSales SalesOf(dac::TDataSet& row) {
  auto v = [&](std::string_view c) { return process::fields::Amount(row, c); };
  TSales s;
  for (const char* suffix : {"", "_UN_DIA"}) {
    const std::string x = suffix;
    const Currency capital = v("VENTAS_CAPITAL" + x), commission = v("VENTAS_COMISION" + x),
                   interest = v("VENTAS_INTERES" + x), remainder = v("VENTAS_REMANENTE" + x), vat = v("VENTAS_IVA" + x);
    const Currency total = capital + commission + interest + remainder + vat;
    // Raw values carry four decimals, so raw 1600 is 0.16. A tax in whole cents divides exactly at
    // that scale: 0.01 gives 0.0625.
    const Currency base =
        vat.IsZero() ? Currency() : Currency::Div(vat, Currency::FromRaw(1600), RoundingMode::HalfAwayFromZero);
    // The rest is found by subtraction, so base, tax and rest add up to the total even where the
    // division had to round. Without tax the whole amount counts as untaxed.
    const Currency rest = vat.IsZero() ? capital + commission + interest + remainder : total - (base + vat);
    const bool one_day = x.empty() ? false : true;
    s.values[one_day ? "S1" : "S"] = total;
    s.values[one_day ? "B1" : "B"] = base;
    s.values[one_day ? "N1" : "N"] = rest;
  }
  const Currency others = v("VENTAS_OTROS");
  // Dividing the raw value by 116 gives the net in whole cents, and times 100 brings it back to
  // raw units. Other sales of 100.00 are raw 1000000; 1000000 / 116 rounds to 8621, so C is 86.21
  // and the template "VENTAS_OTROS - C" leaves a tax of 13.79.
  s.values["C"] = Currency::FromRaw(DivRound(others.Raw(), 116, RoundingMode::HalfAwayFromZero) * 100);
  return s;
}

// Adds up the parsed terms of one template. Each name is tried as a worked value first, then as a
// bracketed pair, then as a plain column of the day row; the order matters because a worked value
// has no column to read.
Currency AmountOf(const TLineTemplate& line, dac::TDataSet& row, const TSales& sales) {
  Currency sum;
  for (const TTerm& t : TermsOf(line)) {
    Currency value;
    if (auto it = sales.values.find(t.first); it != sales.values.end()) {
      value = it->second;
    } else if (!t.second.empty()) {
      // Only the first name of the pair is tested for Null, and it switches off both. With
      // DESEMPENO_CONTRATO_LP_PRESTAMO Null and the matching CAPITAL at 500, the pair gives 0
      // instead of -500.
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

// Applied to both sides of a comparison, so that company ids and pawn line names written with
// different case still meet: the keys of the account rows and the completeness test of a branch's
// day depend on it.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerAZ(c);
  return out;
}

// A branch of the entity.
struct TBranch {
  // `company` decides which account rows apply and whether a day row belongs to the requested
  // company. `contact` comes from User_Field3 and is the default contact of each journal line.
  std::string company, name, contact;
  // Indexed by the numeric value of a pawn line's `line`; true means the branch must have a row
  // for that line before its day can be journalized.
  std::array<bool, kPawnLines.size()> works{};
  TAccounts accounts;  // the branch's own accounts (xx_tarjetas, ...)
};

// The branch columns that name accounts of the cash-closing journal.
constexpr std::string_view kBranchAccounts[] = {"xx_tarjetas", "xx_cobro_linea", "xx_cuenta_cheque_remanente",
                                                "xx_cuenta_bancos_corporativo_a_sucursal",
                                                "xx_cuenta_bancos_sucursal_a_corporativo"};

// The client's company table: its slot (1 to 6), the fixed business unit
// and the contacts of sections [EKVO_Company1] to [EKVO_Company6]; an empty
// value keeps the line's default.
struct TCompanyRule {
  // Besides naming the settings section, the slot drives rules written into the code, such as
  // accounts and units that differ for companies 2 to 4. Moving a company to another slot
  // therefore changes its journals.
  int slot = 0;
  std::string business_unit, services_contact, telemedic_contact, certificates_contact, sales_contact,
      commissions_contact;
};

// A missing key reads as "", which the callers treat as "keep the default". Control characters and
// blanks around the value are trimmed before it is compared or written.
std::string CompanySetting(TKVXUserSession& s, int slot, const char* key) {
  return std::string(TrimControls(s.ParametersDatabaseReadAsIs("EKVO_Company" + std::to_string(slot), key, "")));
}

// The first slot whose Id equals the company wins, and the comparison is exact, unlike the account
// rows, which ignore case. A company without a slot is normal: its lines keep the branch's own
// unit and contact.
std::optional<TCompanyRule> CompanyRule(TKVXUserSession& s, const std::string& company) {
  for (int n = 1; n <= 6; ++n) {
    auto read = [&](const char* key) { return CompanySetting(s, n, key); };
    // An unused slot reads its Id as "", so an empty company would match it without this test.
    if (company.empty() || read("Id") != company) continue;
    // Filled by position: the order must follow the fields of TCompanyRule. All values after the
    // slot are strings, so two swapped entries would still compile and would send lines to the
    // wrong contact.
    return TCompanyRule{n,
                        read("BusinessUnit"),
                        read("ContactServicios"),
                        read("ContactTelemedic"),
                        read("ContactCertificados"),
                        read("ContactVentas"),
                        read("ContactComisiones")};
  }
  return std::nullopt;
}

// What every journal of a request reads: the branches, the company's
// ledger, the account rows (by lower-cased company and line; the first row
// wins) and the company table's rule.
struct TLedgerData {
  // Holds the branches of all companies, by Id. The builders compare a branch's company
  // themselves, which lets them tell a foreign branch from one of the requested company.
  std::map<std::string, TBranch> branches;
  // Stays empty when the company has no legal entity row; the journal's Ledger is then Null.
  std::string ledger;
  std::map<std::pair<std::string, std::string>, TAccounts> accounts;
  std::optional<TCompanyRule> rule;

  // Returns a pointer into the map, good as long as this object lives and its rows are not
  // changed; null when the company has no accounts for that line. The cash desk is looked up the
  // same way, under the line name "Caja".
  const TAccounts* Row(const std::string& company, std::string_view line) const {
    auto it = accounts.find({Lower(company), Lower(line)});
    return it == accounts.end() ? nullptr : &it->second;
  }
};

// Reads everything once per builder call, so all journals of that call use the same accounts,
// branches and company rule even if these are edited while it runs.
TLedgerData LoadLedgerData(TKVXUserSession& s, const TStatements& db, const std::string& company) {
  TLedgerData data;
  {
    // The column list is built from the same tables that read the values back below, so a pawn
    // line or account column added there is both selected and loaded.
    std::string columns = "[Id],[Company],[Name],[User_Field3]";
    for (const TPawnLineInfo& l : kPawnLines) columns += ",[" + std::string(l.branch_flag) + "]";
    for (std::string_view c : kBranchAccounts) columns += ",[" + std::string(c) + "]";
    dac::TUniQuery q;
    db.Select(q, "SELECT " + columns + " FROM *database*.[business_units]");
    for (q.First(); !q.Eof(); q.Next()) {
      TBranch& b = data.branches[process::fields::Text(q, "Id")];
      b.company = process::fields::Text(q, "Company");
      b.name = process::fields::Text(q, "Name");
      b.contact = process::fields::Text(q, "User_Field3");
      // Only the value 1 switches a line on.
      for (const TPawnLineInfo& l : kPawnLines)
        b.works[static_cast<size_t>(l.line)] = process::fields::Whole(q, l.branch_flag) == 1;
      for (std::string_view c : kBranchAccounts) b.accounts[std::string(c)] = process::fields::Text(q, c);
    }
  }
  {
    dac::TUniQuery q;
    db.Select(q, "SELECT [GL_Ledger_Id] FROM *database*.[legal_entities] WHERE [Id]=" + SQLLiteral(company));
    // The id is looked up as one row; an absent company leaves the ledger at its empty default.
    if (!q.IsEmpty()) data.ledger = process::fields::Text(q, "GL_Ledger_Id");
  }
  {
    dac::TUniQuery q;
    db.Select(q, "SELECT * FROM *database*.[xx_operacion_cuentas_contab] ORDER BY [Id]");
    for (q.First(); !q.Eof(); q.Next()) {
      const auto key =
          std::pair{Lower(process::fields::Text(q, "COMPANY")), Lower(process::fields::Text(q, "RAMO_PRENDARIO"))};
      // The rows come ordered by Id, so of two rows for the same company and line, the lowest Id
      // is kept and later ones are ignored.
      if (data.accounts.count(key)) continue;
      TAccounts& row = data.accounts[key];
      // Copies every column under its field name, because the templates name their account as a
      // column. A new account column needs a template that uses it but no change here. The later
      // lookups are case-sensitive.
      for (int i = 0; i < q.FieldCount(); ++i) row[q.Fields(i).FieldName()] = q.Fields(i).AsString();
    }
  }
  data.rule = CompanyRule(s, company);
  return data;
}

// Nothing is returned for a text that cannot be read as a yyyymmdd day. Execute_Bulk uses this to
// refuse a request, and both builders use it again to get the dates.
std::optional<TDateTime> RequestDay(const std::string& text) {
  return process::ReadRequestDay(text, process::TDayForms{{"yyyymmdd"}});
}

// A journal line as written.
struct TJournalLine {
  std::string account, description;
  // Unset and zero differ: an unset side is written as Null, a zero as 0. Template lines set both
  // sides; the balancing line sets one.
  std::optional<Currency> debit, credit;
  std::string business_unit, contact, income_concept;
  std::string invoiced_branch;  // detail_user_field6: the branch a cash line is invoiced for
};

// A journal's master as written. `invoiced_line` (`xx_ramo`: the pawn line,
// "CC" for a cash closing) is written on every master: the invoicing tells
// this server's journals by it, whose income lines carry their concepts.
struct TJournalHead {
  // `type` is "OP" or "CC" and also forms the batch name. `user_field1` is filled for operations
  // journals only, while `invoiced_line` is set for both kinds.
  std::string type, description, user_field1, user_field2, ledger, last_user, invoiced_line;
  // Decides the batch's month, the Reference and the date of each detail line.
  TDateTime date = 0;
  std::optional<TDateTime> last_date, last_time;
  TJournalStatus status = TJournalStatus::Entered;
};

// Turns an empty text into SQL Null, so an unknown account, contact or concept is stored as absent
// rather than as an empty string.
std::string TextOrNull(const std::string& text) { return text.empty() ? "NULL" : SQLLiteral(text); }

// The journal in the month's batch "YYYYMM-<type>" with the company's next
// number, its master and its lines numbered from 1; on the caller's unit of
// work. Answers its number.
int64_t WriteJournal(TKVXUserSession& s, const TStatements& db, const std::string& company,
                     const TJournalHead& head, const std::vector<TJournalLine>& lines) {
  // Day 9 of month 04 in year YYYY gives the batch "YYYY04-OP" for an operations journal and the
  // reference "YYYY0409". Operations and cash closings of the same month therefore sit in separate
  // batches.
  const std::string yyyy = FormatDateTime("yyyy", head.date), mm = FormatDateTime("mm", head.date),
                    dd = FormatDateTime("dd", head.date);
  const std::string batch = yyyy + mm + "-" + head.type;
  process::journals::TNewJournalBatch period;
  period.month = mm;
  period.year = yyyy;
  // The batch is opened before the master that refers to it through Id_Batch. Batch, number,
  // master and lines all go through the caller's session, so the caller must hold a unit of work
  // for them to land together.
  process::journals::OpenJournalBatch(db, "*database*.[gl_batches]", company, batch, period);
  const int64_t number = process::journals::NextJournalNumber(s, db, "*database*.[gr_next_numbers]", company);
  // The new Id ties the lines to their master through Id_Journal; the number from the line before
  // is what users are shown in the answer.
  const std::string journal = s.NewId10();
  auto when = [](const std::optional<TDateTime>& t) { return t ? SQLDateTimeLiteral(*t) : std::string("NULL"); };
  TSQLColumns master = {{"Id", SQLLiteral(journal)},
                        {"Number", SQLLiteral(number)},
                        {"Date", SQLDateTimeLiteral(head.date)},
                        {"Description", SQLLiteral(head.description)},
                        {"User_Field2", SQLLiteral(head.user_field2)},
                        {"Ledger", TextOrNull(head.ledger)},
                        {"Id_Batch", SQLLiteral(batch)},
                        {"Status", SQLLiteral(head.status)},
                        {"Type_Doc", SQLLiteral(head.type)},
                        {"Reference", SQLLiteral(yyyy + mm + dd)},
                        {"Company", SQLLiteral(company)},
                        {"Last_Edit_User", TextOrNull(head.last_user)},
                        {"Last_Edit_Date", when(head.last_date)},
                        {"Last_Edit_Time", when(head.last_time)},
                        {"Flag_3", SQLLiteral(kJournalFlag)},
                        {"xx_ramo", SQLLiteral(head.invoiced_line)}};
  // Left out of the insert when empty, so the column takes the table's own default for cash
  // closings instead of an empty text.
  if (!head.user_field1.empty()) master.emplace_back("User_Field1", SQLLiteral(head.user_field1));
  db.Execute(SQLInsertStatement("gl_journals_master", master));
  // An insert without rows would not be valid SQL. Both builders do pass lines: the operations
  // journal has at least its 58, and the cash closing leaves before this call when it has none.
  if (lines.empty()) return number;
  TSQLRows values;
  // Incremented before use, so lines are numbered 1, 2, 3 in the order the builders added them.
  int n = 0;
  for (const TJournalLine& l : lines)
    values.push_back({SQLLiteral(s.NewId10()), SQLLiteral(journal), SQLLiteral(++n), TextOrNull(l.account),
                      SQLLiteral(l.description), l.debit ? SQLLiteral(*l.debit) : "NULL",
                      l.credit ? SQLLiteral(*l.credit) : "NULL", SQLLiteral(company), TextOrNull(l.business_unit),
                      SQLDateTimeLiteral(head.date), SQLLiteral(kJournalFlag), TextOrNull(l.contact),
                      TextOrNull(l.income_concept), TextOrNull(l.invoiced_branch)});
  // All lines go in one statement. Its 14 column names must stay in the same order as the values
  // gathered above, since they are matched by position.
  db.Execute(SQLInsertRowsStatement("gl_journals_detail",
                                    {"Id", "Id_Journal", "Line", "Account", "Description", "Debit", "Credit",
                                     "Company", "Business_Unit", "Date", "Flag_3", "Contact", "xx_factura_concepto",
                                     "detail_user_field6"},
                                    values));
  return number;
}

// ---- The cash-closing journal's templates ----

// What a cash template's amount is: the row's in, out, amount (in − out),
// its net of the 16 % tax (÷ 1.16, to cents, halves away from zero) and the
// tax, the day's cash (an "Efectivo" row's amount plus the day's overage and
// advance), or the negated amount or cash.
enum class TCashAmount : uint8_t { In, Out, Amount, Net, Tax, Cash, MinusCash, MinusAmount };

// Which rows a template takes besides its concepts.
enum class TCashCondition : uint8_t { Always, CompanyOne, CashNotNegative, CashNegative, AmountNotNegative,
                                      AmountNegative };

// Where a template's account comes from.
enum class TCashAccount : uint8_t {
  Column,         // `account`, a column of the company's "Caja" row
  Branch,         // `account`, a column of the branch
  ConceptColumn,  // the "Caja" column named like the concept
  SalesOrLayaway, // "Ventas" for companies 2 to 4, else `account`
  ChequeAccount,  // the branch's remainder cheques for company 1, else its head-office transfers
};

// How a template changes the line writer's business unit and contact.
enum class TCashParty : uint8_t {
  // Keeps what CashLines sets first: the journal's branch as business unit and the branch's own
  // contact. The other kinds replace one or both, and only where the company's value is not empty.
  Default,
  ConceptContact,          // the company's contact of the concept
  FixedUnitConceptContact, // and the company's fixed business unit
  SalesNew,                // fixed unit for companies 2, 3, 4, 6; the sales contact
  CompanyOneSales,         // company 1's sales contact
  CompanyOneFixedSales,    // company 1's fixed unit and sales contact
  LayawayNew,              // fixed unit for companies 2, 3, 4, 6; sales contact for 2 to 6
  Commissions,             // the commissions contact
  FixedUnitCommissions,    // the fixed unit and the commissions contact
  RowContact,              // the row's Id_Contacto when it has one
};

struct TCashTemplate {
  int number;
  // A row is taken when its concept equals one of these, letter for letter. Unused places hold "",
  // which is why CashLines turns away a row with an empty concept.
  std::array<std::string_view, 4> concepts;
  TCashCondition condition;
  TCashAccount account_kind;
  // Empty for the kinds that find their column another way: by the row's concept or by the
  // company's slot.
  std::string_view account;
  std::string_view description;  // "" for the row's concept
  TSide side;
  TCashAmount amount;
  TCashParty party;
  // Marks the income lines for the monthly invoices. For a "Recargas" row, "=" gives "Recargas"
  // and "= IVA" gives "Recargas IVA"; any other text is written as it stands.
  std::string_view income_concept = {};  // "=" for the row's concept, "= IVA" for its tax twin
};

using CA = TCashAmount;
using CC = TCashCondition;
using CK = TCashAccount;
using CP = TCashParty;

// These texts serve twice: they select the rows, and template 2 uses the matched one as the name
// of an account column in the "Caja" row. Text and column name must stay equal.
constexpr std::array<std::string_view, 4> kServices = {"Recargas", "Servicios", "Telemedic", "Certificados"};

// Table 1: the cash-closing rows.
constexpr TCashTemplate kCashClosingLines[] = {
    {1, kServices, CC::Always, CK::Column, "Fondo_operativo", "Total", D, CA::Amount, CP::Default},
    {2, kServices, CC::Always, CK::ConceptColumn, "", "", C, CA::Net, CP::ConceptContact, "="},
    {3, kServices, CC::Always, CK::Column, "Iva_x_pagar", "IVA", C, CA::Tax, CP::FixedUnitConceptContact, "= IVA"},
    {4, {"Env\xC3\xADos de Dinero"}, CC::Always, CK::Column, "Fondo_operativo", "Total", D, CA::In, CP::Default},
    {5, {"Env\xC3\xADos de Dinero"}, CC::Always, CK::Column, "Envios_dinero", "Envios de Dinero Ingreso", C, CA::In,
     CP::Default},
    {6, {"Env\xC3\xADos de Dinero"}, CC::Always, CK::Column, "Envios_dinero", "Envios de Dinero Egreso", D, CA::Out,
     CP::Default},
    {7, {"Env\xC3\xADos de Dinero"}, CC::Always, CK::Column, "Fondo_operativo", "Total", C, CA::Out, CP::Default},
    {8, {"Ventas Art\xC3\xAD" "culos Nuevos"}, CC::Always, CK::Column, "Fondo_operativo", "Total", D, CA::Amount,
     CP::Default},
    {9, {"Ventas Art\xC3\xAD" "culos Nuevos"}, CC::Always, CK::Column, "Ventas", "Ventas Art\xC3\xAD" "culos Nuevos", C,
     CA::Amount, CP::SalesNew},
    {10, {"Ventas Art\xC3\xAD" "culos Nuevos"}, CC::CompanyOne, CK::Column, "Iva_pendiente", "Iva Pendiente de Cobro",
     D, CA::Tax, CP::CompanyOneSales},
    {11, {"Ventas Art\xC3\xAD" "culos Nuevos"}, CC::CompanyOne, CK::Column, "Iva_x_pagar", "IVA por Pagar", C, CA::Tax,
     CP::CompanyOneFixedSales},
    {12, {"Apartados Nuevos", "Pagos a cuenta de apartados nuevos"}, CC::Always, CK::Column, "Fondo_operativo", "Total",
     D, CA::Amount, CP::Default},
    {13, {"Apartados Nuevos", "Pagos a cuenta de apartados nuevos"}, CC::Always, CK::SalesOrLayaway,
     "Apartados_y_pagos_nuevos_gps", "", C, CA::Amount, CP::LayawayNew},
    {14, {"Abonos de Autos"}, CC::Always, CK::Column, "Fondo_operativo", "Total", D, CA::Amount, CP::Default},
    {15, {"Abonos de Autos"}, CC::Always, CK::Column, "Apartados_y_pagos_autos", "", C, CA::Amount, CP::Default},
    {16, {"GPS"}, CC::Always, CK::Column, "Fondo_operativo", "Total", D, CA::In, CP::Default},
    {17, {"GPS"}, CC::Always, CK::Column, "Apartados_y_pagos_nuevos_gps", "", C, CA::In, CP::Default},
    {18, {"GPS"}, CC::Always, CK::Column, "Apartados_y_pagos_nuevos_gps", "", D, CA::Out, CP::Default},
    {19, {"GPS"}, CC::Always, CK::Column, "Fondo_operativo", "Total", C, CA::Out, CP::Default},
    {20, {"Comisiones de Autos"}, CC::Always, CK::Column, "Fondo_operativo", "Total", D, CA::Amount, CP::Default},
    {21, {"Comisiones de Autos"}, CC::Always, CK::Column, "Comisiones", "Comisiones", C, CA::Net, CP::Commissions,
     "Comisiones"},
    {22, {"Comisiones de Autos"}, CC::Always, CK::Column, "Iva_x_pagar", "IVA por pagar", C, CA::Tax,
     CP::FixedUnitCommissions, "Comisiones IVA"},
    {23, {"Ventas de Terceros (Suc. propias)"}, CC::Always, CK::Column, "Fondo_operativo", "Total", D, CA::Amount,
     CP::Default},
    {24, {"Ventas de Terceros (Suc. propias)"}, CC::Always, CK::Column, "Apartados_y_pagos_autos", "", C, CA::Amount,
     CP::Default},
    {25, {"Otros"}, CC::Always, CK::Column, "Fondo_operativo", "Total", D, CA::Amount, CP::Default},
    {26, {"Otros"}, CC::Always, CK::Column, "Otros", "", C, CA::Amount, CP::Default},
};

// Table 2: the cash-origin rows.
constexpr TCashTemplate kCashOriginLines[] = {
    {1, {"Tarjeta D\xC3\xA9" "bito", "Tarjeta Cr\xC3\xA9" "dito"}, CC::Always, CK::Branch, "xx_tarjetas", "", D,
     CA::Amount, CP::Default},
    {2, {"Tarjeta D\xC3\xA9" "bito", "Tarjeta Cr\xC3\xA9" "dito"}, CC::Always, CK::Column, "Fondo_operativo", "Total", C,
     CA::Amount, CP::Default},
    {3, {"Cobro en L\xC3\xADnea D\xC3\xA9" "bito", "Cobro en L\xC3\xADnea Cr\xC3\xA9" "dito"}, CC::Always, CK::Branch,
     "xx_cobro_linea", "", D, CA::Amount, CP::Default},
    {4, {"Cobro en L\xC3\xADnea D\xC3\xA9" "bito", "Cobro en L\xC3\xADnea Cr\xC3\xA9" "dito"}, CC::Always, CK::Column,
     "Fondo_operativo", "Total", C, CA::Amount, CP::Default},
    {5, {"Dep\xC3\xB3sito LAB MET"}, CC::Always, CK::Column, "Labmet", "Dep\xC3\xB3sito LAB MET", D, CA::Amount,
     CP::Default},
    {6, {"Dep\xC3\xB3sito LAB MET"}, CC::Always, CK::Column, "Fondo_operativo", "Total", C, CA::Amount, CP::Default},
    {7,
     {"Dep\xC3\xB3sito Clientes For\xC3\xA1neos", "Dep\xC3\xB3sito Clientes For\xC3\xA1neos 2",
      "Dep\xC3\xB3sito Clientes For\xC3\xA1neos 3"},
     CC::Always, CK::Column, "Deposito", "", D, CA::Amount, CP::Default},
    {8,
     {"Dep\xC3\xB3sito Clientes For\xC3\xA1neos", "Dep\xC3\xB3sito Clientes For\xC3\xA1neos 2",
      "Dep\xC3\xB3sito Clientes For\xC3\xA1neos 3"},
     CC::Always, CK::Column, "Fondo_operativo", "Total", C, CA::Amount, CP::Default},
    {9, {"Cheque (Empe\xC3\xB1os / Remanentes)"}, CC::Always, CK::Column, "Fondo_operativo", "Total", D, CA::Out,
     CP::Default},
    {10, {"Cheque (Empe\xC3\xB1os / Remanentes)"}, CC::Always, CK::ChequeAccount, "", "", C, CA::Out, CP::Default},
    {11, {"Cuenta por Cobrar", "Cuenta por Cobrar 2", "Cuenta por Cobrar 3"}, CC::Always, CK::Column, "CtaxCobrar",
     "Total", D, CA::Amount, CP::RowContact},
    {12, {"Cuenta por Cobrar", "Cuenta por Cobrar 2", "Cuenta por Cobrar 3"}, CC::Always, CK::Column,
     "Fondo_operativo", "", C, CA::Amount, CP::Default},
    {13, {"Merma"}, CC::Always, CK::Column, "Merma", "", D, CA::Amount, CP::Default},
    {14, {"Merma"}, CC::Always, CK::Column, "Fondo_operativo", "Total", C, CA::Amount, CP::Default},
    {15, {"Reserva"}, CC::Always, CK::Column, "RESERVA", "", D, CA::Amount, CP::Default},
    {16, {"Reserva"}, CC::Always, CK::Column, "Fondo_operativo", "Total", C, CA::Amount, CP::Default},
    {17, {"Ventas de Terceros (Suc. propias)"}, CC::Always, CK::Column, "Apartados_y_pagos_autos", "", D, CA::Amount,
     CP::Default},
    {18, {"Ventas de Terceros (Suc. propias)"}, CC::Always, CK::Column, "Fondo_operativo", "Total", C, CA::Amount,
     CP::Default},
    {19, {"Efectivo"}, CC::CashNotNegative, CK::Branch, "xx_cuenta_bancos_sucursal_a_corporativo",
     "Efectivo Dep\xC3\xB3sito", D, CA::Cash, CP::Default},
    {20, {"Efectivo"}, CC::CashNotNegative, CK::Column, "Fondo_operativo", "Total", C, CA::Cash, CP::Default},
    {21, {"Efectivo"}, CC::CashNegative, CK::Column, "Fondo_operativo", "Total", D, CA::MinusCash, CP::Default},
    {22, {"Efectivo"}, CC::CashNegative, CK::Branch, "xx_cuenta_bancos_corporativo_a_sucursal", "Efectivo Cheque", C,
     CA::MinusCash, CP::Default},
    {23, {"Fondeo Anticipado"}, CC::Always, CK::Column, "Fondo_operativo", "Total", D, CA::Amount, CP::Default},
    {24, {"Fondeo Anticipado"}, CC::Always, CK::Branch, "xx_cuenta_bancos_corporativo_a_sucursal", "", C, CA::Amount,
     CP::Default},
    {25, {"Sobrante"}, CC::AmountNotNegative, CK::Column, "Fondo_operativo", "Total", D, CA::Amount, CP::Default},
    {26, {"Sobrante"}, CC::AmountNotNegative, CK::Column, "Sobrante", "", C, CA::Amount, CP::Default},
    {27, {"Sobrante"}, CC::AmountNegative, CK::Column, "Faltante", "Total", D, CA::MinusAmount, CP::Default},
    {28, {"Sobrante"}, CC::AmountNegative, CK::Column, "Fondo_operativo", "", C, CA::MinusAmount, CP::Default},
};

// A cash-closing or cash-origin row as the templates read it.
struct TCashRow {
  // `contact` is filled for cash-origin rows only; closing rows leave it empty, as their table is
  // read without Id_Contacto.
  std::string id, concept_text, contact;
  Currency in, out;
};

// A value of the company table, or "" when the company has none.
std::string CompanyValue(const std::optional<TCompanyRule>& rule, std::string TCompanyRule::*field) {
  // Takes a pointer to the field, so a company without a rule and a rule with a blank field both
  // give "", which keep_or then ignores.
  return rule ? (*rule).*field : std::string();
}

// The lines `templates` give for `row`; false when no template takes it.
bool CashLines(std::span<const TCashTemplate> templates, const TCashRow& row, Currency day_cash,
               const TAccounts& desk, const TBranch* branch, const std::string& unit,
               const std::optional<TCompanyRule>& rule, std::vector<TJournalLine>& lines) {
  // Each template that names the row's concept and meets its condition adds one line. A "Recargas"
  // row with 116 in and 0 out gives a debit of 116 on Fondo_operativo, a credit of 100 on the
  // column "Recargas" and a credit of 16 on Iva_x_pagar. The lines added for one row balance among
  // themselves, so the cash-closing journal needs no balancing line.
  const Currency amount = row.in - row.out;
  // The same cents rounding as in SalesOf. Halves go away from zero on either side, so a refund of
  // -116 splits into -100 and -16, the mirror of a charge.
  const Currency net = Currency::FromRaw(DivRound(amount.Raw(), 116, RoundingMode::HalfAwayFromZero) * 100);
  // The caller passes a non-zero `day_cash` for "Efectivo" rows only. An amount of -1000 with 300
  // of day cash gives -700, which takes templates 21 and 22 with 700, so the posted figure is
  // positive and the sides are swapped.
  const Currency cash = amount + day_cash;
  // Slot 0 stands for a company outside the table; it meets none of the slot tests below.
  const int slot = rule ? rule->slot : 0;
  bool taken = false;
  for (const TCashTemplate& t : templates) {
    // The empty test is needed because unused concept places are empty strings and would match a
    // row without a concept.
    if (std::find(t.concepts.begin(), t.concepts.end(), row.concept_text) == t.concepts.end() ||
        row.concept_text.empty())
      continue;
    // `continue` inside this switch goes on to the next template, while `break` only leaves the
    // switch and lets the template apply.
    switch (t.condition) {
      case CC::Always: break;
      case CC::CompanyOne: if (slot != 1) continue; break;
      // Zero counts as not negative. Together with the next case it splits all values in two, so
      // an "Efectivo" row takes exactly one of the two pairs of templates.
      case CC::CashNotNegative: if (cash < Currency()) continue; break;
      case CC::CashNegative: if (!(cash < Currency())) continue; break;
      case CC::AmountNotNegative: if (amount < Currency()) continue; break;
      case CC::AmountNegative: if (!(amount < Currency())) continue; break;
    }
    // Set only after the condition passed. In the present tables each concept has an unconditional
    // template or a complementary pair, so a row comes back as not taken only when its concept is
    // in no template.
    taken = true;
    Currency value;
    switch (t.amount) {
      case CA::In: value = row.in; break;
      case CA::Out: value = row.out; break;
      case CA::Amount: value = amount; break;
      case CA::Net: value = net; break;
      // Taken as the difference, not calculated from the rate, so net and tax add up to the amount
      // to the last cent.
      case CA::Tax: value = amount - net; break;
      case CA::Cash: value = cash; break;
      case CA::MinusCash: value = -cash; break;
      case CA::MinusAmount: value = -amount; break;
    }
    // An absent column gives an empty account, written as Null; the line is still added so that
    // its amount shows in the journal.
    auto desk_account = [&](std::string_view column) {
      auto it = desk.find(column);
      return it == desk.end() ? std::string() : it->second;
    };
    // The branch may be null when its Id is not in business_units. Its accounts are then empty,
    // but the day is still journalized from the "Caja" row.
    auto branch_account = [&](std::string_view column) {
      if (branch == nullptr) return std::string();
      auto it = branch->accounts.find(column);
      return it == branch->accounts.end() ? std::string() : it->second;
    };
    TJournalLine l;
    switch (t.account_kind) {
      case CK::Column: l.account = desk_account(t.account); break;
      case CK::Branch: l.account = branch_account(t.account); break;
      // Works because the concepts of template 2 are also column names of the "Caja" row.
      case CK::ConceptColumn: l.account = desk_account(row.concept_text); break;
      // For a layaway row, slots 2, 3 and 4 post to "Ventas"; the other slots and companies
      // without a slot use the template's own column.
      case CK::SalesOrLayaway: l.account = desk_account(slot >= 2 && slot <= 4 ? "Ventas" : t.account); break;
      case CK::ChequeAccount:
        l.account = branch_account(slot == 1 ? "xx_cuenta_cheque_remanente" : "xx_cuenta_bancos_corporativo_a_sucursal");
        break;
    }
    l.description = t.description.empty() ? row.concept_text : std::string(t.description);
    // The side not used is set to zero, unlike the balancing line of an operations journal, whose
    // other side stays Null.
    l.debit = t.side == TSide::Debit ? value : Currency();
    l.credit = t.side == TSide::Credit ? value : Currency();
    l.business_unit = unit;
    l.contact = branch ? branch->contact : std::string();
    // "Recargas" and "Servicios" share the services contact; "Telemedic" and "Certificados" have
    // their own.
    auto concept_contact = [&] {
      if (row.concept_text == "Telemedic") return CompanyValue(rule, &TCompanyRule::telemedic_contact);
      if (row.concept_text == "Certificados") return CompanyValue(rule, &TCompanyRule::certificates_contact);
      return CompanyValue(rule, &TCompanyRule::services_contact);
    };
    // An empty setting leaves the field as it was, so a half-filled company section falls back to
    // the branch's values one field at a time.
    auto keep_or = [](std::string& field, const std::string& value) {
      if (!value.empty()) field = value;
    };
    const std::string fixed = CompanyValue(rule, &TCompanyRule::business_unit);
    // Slot 5 is absent on purpose of the rules below: its new sales and layaways take the sales
    // contact but stay on the branch's own business unit.
    const bool fixed_sales_slot = slot == 2 || slot == 3 || slot == 4 || slot == 6;
    switch (t.party) {
      case CP::Default: break;
      case CP::ConceptContact: keep_or(l.contact, concept_contact()); break;
      case CP::FixedUnitConceptContact:
        keep_or(l.business_unit, fixed);
        keep_or(l.contact, concept_contact());
        break;
      case CP::SalesNew:
        // The unit depends on the slot, the contact does not: any company of the table with a
        // sales contact gets it here.
        if (fixed_sales_slot) keep_or(l.business_unit, fixed);
        keep_or(l.contact, CompanyValue(rule, &TCompanyRule::sales_contact));
        break;
      case CP::CompanyOneSales: keep_or(l.contact, CompanyValue(rule, &TCompanyRule::sales_contact)); break;
      case CP::CompanyOneFixedSales:
        keep_or(l.business_unit, fixed);
        keep_or(l.contact, CompanyValue(rule, &TCompanyRule::sales_contact));
        break;
      case CP::LayawayNew:
        if (fixed_sales_slot) keep_or(l.business_unit, fixed);
        // Slot 1 keeps the branch's contact for layaways, while slots 2 to 6 take the sales
        // contact when it is set.
        if (slot >= 2) keep_or(l.contact, CompanyValue(rule, &TCompanyRule::sales_contact));
        break;
      case CP::Commissions: keep_or(l.contact, CompanyValue(rule, &TCompanyRule::commissions_contact)); break;
      case CP::FixedUnitCommissions:
        keep_or(l.business_unit, fixed);
        keep_or(l.contact, CompanyValue(rule, &TCompanyRule::commissions_contact));
        break;
      case CP::RowContact: keep_or(l.contact, row.contact); break;
    }
    if (!t.income_concept.empty()) {
      l.income_concept = t.income_concept == "=" ? row.concept_text
                         : t.income_concept == "= IVA" ? row.concept_text + " IVA"
                                                       : std::string(t.income_concept);
      // Takes the journal's branch, not the line's business unit. The two differ on tax lines,
      // where the unit may have been replaced by the company's fixed one, and the invoice must
      // still reach the branch that earned the income.
      l.invoiced_branch = unit;
    }
    lines.push_back(std::move(l));
  }
  return taken;
}

}  // namespace

// Gives other code the same trimmed Id that CompanyRule compares with, so both agree on which slot
// a company holds.
std::string CompanyTableId(TKVXUserSession& session, int slot) { return CompanySetting(session, slot, "Id"); }

// Works the queued journal requests one by one. Parameters 1 and 2 are checked as days before any
// journal is begun; then both builders run over the same range and append their notes to one
// answer. The return value does not reflect how the requests ended: that is written on their rows.
std::string TprocessEKVOCreatePolizas_OP_CC::Execute_Bulk() {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, "Taddon_ekvo_processUtilities", process::TAnswerForm::Plain);
  // The journals a request wrote land with its outcome, under its lock; a
  // request that failed keeps none of them, so that queued again it writes
  // the range whole.
  const process::TRequestSelection rows{std::string(process::queue::kAddons),
                                        {process::TProcessStatus::Queued},
                                        "[Parameters_0]=" + SQLLiteral(kJournalsCommand)};
  // AloneAfterRollback is what parts the two landings: a success is written with the journals, a
  // failure by itself once they have been undone.
  static const process::TRequestFrame kFrame{
      "ekvo_journals_request", process::TFinishFields::All, {}, process::TOutcomeLanding::AloneAfterRollback};
  process::RunRequests(
      s, db, rows, kFrame, [&](const process::TRequest& seen) -> std::optional<std::string> {
        // Compares the command again after trimming, letter for letter, as the database's own
        // equality may be looser. A row that differs gets an empty answer and no journal.
        if (TrimControls(seen.Text(0)) != kJournalsCommand) return std::string();
        // The request's texts by position: 1 is the first day, 2 the last day, 3 the branch (blank
        // for all of the company) and 4 the status switch for the new journals.
        if (!RequestDay(seen.Text(1))) return "Error: Fecha Desde";
        if (!RequestDay(seen.Text(2))) return "Error: Fecha Hasta";
        // Starts as "OK" and grows by " | " notes from both builders: unbalanced journals, days
        // without accounts, concepts without a rule. Such notes do not make the request fail.
        std::string answer = "OK";
        return process::GuardRow(
            [&] {
              // Both builders run inside one guarded call, so a failure in the cash closings also
              // undoes the operations journals written just before it.
              CreatePolizas_OP(answer, seen.Text(3), seen.Company(), seen.Text(1), seen.Text(2), seen.Text(4));
              CreatePolizas_CC(answer, seen.Text(3), seen.Company(), seen.Text(1), seen.Text(2), seen.Text(4));
              return answer;
            },
            process::TRowFailureText{"Error:", false});
      });
  return "OK";
}

// Goes through the waiting day rows of the range and writes one journal for each row whose branch
// belongs to the company, whose pawn line has accounts and whose branch day is complete. A row
// that misses one of these is passed over, keeps its status and is looked at again by a later
// request. `answer` is appended to, not replaced.
void TprocessEKVOCreatePolizas_OP_CC::CreatePolizas_OP(std::string& answer, const std::string& branch,
                                                        const std::string& company, const std::string& first_day,
                                                        const std::string& last_day,
                                                        const std::string& status_switch) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kReference, process::TAnswerForm::Plain);
  const std::optional<TDateTime> first = RequestDay(first_day), last = RequestDay(last_day);
  // Execute_Bulk has checked both days already; raising here keeps the dereferences further down
  // valid for any other caller.
  if (!first || !last) throw process::ERefusal(" Fecha inv\xC3\xA1lida");
  // "8" after trimming selects OnRequest; any other text, an empty one included, gives Entered.
  const TJournalStatus journal_status =
      TrimControls(status_switch) == "8" ? TJournalStatus::OnRequest : TJournalStatus::Entered;
  // Raw 900 is 0.09, the same as the setting's default. It remains in force when the setting holds
  // something that is not an amount, and a negative setting counts by its size.
  Currency tolerance = Currency::FromRaw(900);
  if (auto t = Currency::Parse(TrimControls(s.ParametersDatabaseReadAsIs("EKVO", kBalancingToleranceKey, "0.09"))))
    tolerance = t->Abs();

  const TLedgerData data = LoadLedgerData(s, db, company);
  const std::map<std::string, TBranch>& branches = data.branches;
  const std::string& ledger = data.ledger;
  auto account_row = [&](const std::string& of_company, std::string_view line) { return data.Row(of_company, line); };
  const std::optional<TCompanyRule>& rule = data.rule;

  // The range's waiting rows.
  dac::TUniQuery rows;
  // This read takes no locks; each row's status is checked again under its lock before its journal
  // is written. A blank branch leaves the filter out and takes all units of the company.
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
    // Also passes over a row whose branch is not in business_units at all.
    if (b == branches.end() || b->second.company != company) continue;  // another company's branch
    // Found by the branch's company and the row's pawn line, without regard to case. A line with
    // no account row gets no journal and no note.
    const TAccounts* pawn = account_row(b->second.company, line);
    if (pawn == nullptr) continue;

    // The branch's day is complete when each line it works has its row at
    // 10 or above (rows of the branch's company only).
    {
      // Gathers the pawn lines present for that branch and day. The test is "at least Approved",
      // so rows already posted count too: after this loop posts the first line of a day, the day
      // still reads as complete for its second line.
      std::vector<std::string> present;
      dac::TUniQuery q;
      db.Select(q, "SELECT [Ramo_prendario] FROM *database*.[" + std::string(table::kDailyOperations) +
                       "] WHERE [Status]>=" + SQLLiteral(TDailyOperationStatus::Approved) + " AND [Fecha]=" +
                       SQLDateLiteral(date) + " AND [Unidad_negocio]=" + SQLLiteral(unit) + " AND [Company]=" +
                       SQLLiteral(b->second.company));
      for (q.First(); !q.Eof(); q.Next()) present.push_back(Lower(process::fields::Text(q, "Ramo_prendario")));
      // A line the branch does not work is not waited for, and a branch with no line switched on
      // is complete at once. A branch working two lines with one still below Approved gets no
      // journal for either.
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
      // A row deleted since the first read gives -1, which equals no status and so drops out below
      // like a row that another run has taken.
      const int64_t now_status = q.IsEmpty() ? -1 : process::fields::Whole(q, day::kStatus);
      // Leaves before Commit, with nothing written but the lock taken. Without this second look,
      // two runs over the same range could each journalize the row.
      if (now_status != StatusValue(TDailyOperationStatus::Approved) &&
          now_status != StatusValue(TDailyOperationStatus::Invoiced))
        continue;  // taken meanwhile
    }
    // The lines, their totals and the balancing line.
    const TSales sales = SalesOf(rows);
    std::vector<TJournalLine> lines;
    Currency debits, credits;
    // Takes the prepared line by value and completes it, so the shared unit and contact are not
    // altered for the next template. The totals are built from the same figures that are stored.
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
    // Filled by position: account, description, debit and credit stay empty, then unit and
    // contact, then the income concept and the invoiced branch. The last stays empty because
    // operations journals are invoiced by pawn line.
    const TJournalLine common{{}, {}, {}, {}, unit, b->second.contact, {}, {}};
    // All 58 lines are written, those with a zero amount included, so each operations journal has
    // the same lines in the same places.
    for (const TLineTemplate& t : kOperationLines) add(t, *pawn, common);
    // Without a "Caja" row the three lines are left out together. They balance among themselves,
    // the debit being the net plus the rest, so their absence does not open a gap.
    if (const TAccounts* desk = account_row(b->second.company, kCashDesk)) {
      TJournalLine certificates = common, tax = common;
      if (rule && !rule->certificates_contact.empty())
        certificates.contact = tax.contact = rule->certificates_contact;
      // Only the tax line moves to the company's fixed unit; the total and the net stay with the
      // branch.
      if (rule && !rule->business_unit.empty()) tax.business_unit = rule->business_unit;
      // The indexes follow the order of kCashDeskLines: total, net, tax. Reordering that table
      // would give the contacts and the unit to the wrong lines.
      add(kCashDeskLines[0], *desk, common);
      add(kCashDeskLines[1], *desk, certificates);
      add(kCashDeskLines[2], *desk, tax);
    }
    const std::string balancing = pawn->count(kBalancingAccount) ? pawn->find(kBalancingAccount)->second : "";
    const Currency gap = (debits - credits).Abs();
    // Only a rounding gap is closed; a larger one leaves the journal for the
    // checks to refuse.
    const bool balanced = debits == credits || (!TrimControls(balancing).empty() && gap <= tolerance);
    // With the default tolerance, debits of 1000.05 against credits of 1000.00 get a credit line
    // of 0.05. A gap of 0.12, or one without a balancing account, gets no line: the journal is
    // stored as it is and named in the answer.
    if (debits != credits && balanced) {
      TJournalLine l = common;
      l.account = balancing;
      l.description = kBalancingDescription;
      // The amount goes to the smaller side, so it is positive in either case. The totals are not
      // updated afterwards, which is why `balanced` is settled beforehand.
      if (debits < credits)
        l.debit = credits - debits;
      else
        l.credit = debits - credits;
      lines.push_back(std::move(l));
    }
    TJournalHead head;
    head.type = "OP";
    head.date = date;
    head.description = "OP. " + b->second.name + " - " + line;
    head.user_field1 = line;
    head.invoiced_line = line;
    head.user_field2 = b->second.name;
    head.ledger = ledger;
    head.status = journal_status;
    head.last_user = process::fields::Text(rows, "LAST_EDIT_USER");
    // The day row's own last edit is carried over to the journal; a Null date or time stays Null
    // instead of becoming day zero.
    if (!process::fields::IsNull(rows, "LAST_EDIT_DATE")) head.last_date = rows.FieldByName("LAST_EDIT_DATE").AsDateTime();
    if (!process::fields::IsNull(rows, "LAST_EDIT_TIME")) head.last_time = rows.FieldByName("LAST_EDIT_TIME").AsDateTime();
    const int64_t number = WriteJournal(s, db, company, head, lines);
    // Posted in the same unit as the journal: a row at 70 falls outside the selection of the next
    // request, and a journal that does not land leaves its row waiting.
    db.Execute(SQLUpdateStatement(table::kDailyOperations,
                                  {{std::string(day::kStatus), SQLLiteral(TDailyOperationStatus::Posted)}},
                                  "[Id]=" + SQLLiteral(row_id)));
    // The note for an unbalanced journal follows the commit, since it quotes the number the
    // journal was stored under.
    work.Commit();
    // The row is journalized with its journal, which the checks refuse
    // until it is corrected by hand; one deleted instead gives its row back
    // to the next request only when the row is set to 10 again.
    if (!balanced)
      answer += " | " + row_id + " " + FormatDateTime("yyyy-mm-dd", date) + " " + line + ": p\xC3\xB3liza OP " +
                std::to_string(number) + " descuadrada por " + gap.ToString(2) + std::string(kUnbalancedRelease);
  }
}

// Writes one journal per branch and day from two tables: the closing rows and the cash-origin
// rows. A waiting closing row is what brings a day in; days that have origin rows alone are not
// looked for. Unlike the operations journals, there is no completeness test and no tolerance, as
// the lines of each row balance by themselves.
void TprocessEKVOCreatePolizas_OP_CC::CreatePolizas_CC(std::string& answer, const std::string& branch,
                                                        const std::string& company, const std::string& first_day,
                                                        const std::string& last_day,
                                                        const std::string& status_switch) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kReference, process::TAnswerForm::Plain);
  const std::optional<TDateTime> first = RequestDay(first_day), last = RequestDay(last_day);
  if (!first || !last) throw process::ERefusal(" Fecha inv\xC3\xA1lida");
  const TJournalStatus journal_status =
      TrimControls(status_switch) == "8" ? TJournalStatus::OnRequest : TJournalStatus::Entered;
  const TLedgerData data = LoadLedgerData(s, db, company);
  const std::string closings = "*database*.[" + std::string(table::kCashClosing) + "]";
  const std::string origins = "*database*.[" + std::string(table::kCashClosingOrigin) + "]";
  // Added to each read of the closings table, so the search for days and the reading of their rows
  // leave out the same concept.
  const std::string not_pawn = " AND [Concepto]<>" + SQLLiteral(kCashDeskPawnConcept);
  const std::string waiting = "([Status]=" + SQLLiteral(TCashClosingStatus::ToJournal) + " OR [Status]=" +
                              SQLLiteral(TCashClosingStatus::Invoiced) + ")";

  // The branches and days with waiting rows.
  struct TGroup {
    std::string unit;
    TDateTime date;
  };
  // The list of days is read to its end before the first journal is written, so the status changes
  // made below cannot disturb the query that drives the loop.
  std::vector<TGroup> groups;
  {
    dac::TUniQuery q;
    db.Select(q, "SELECT [unidad_negocio],[Fecha] FROM " + closings + " WHERE " + waiting + " AND [Fecha]>=" +
                     SQLDateLiteral(*first) + " AND [Fecha]<=" + SQLDateLiteral(*last) + " AND [Company]=" +
                     SQLLiteral(company) + not_pawn +
                     (TrimControls(branch).empty() ? std::string() : " AND [unidad_negocio]=" + SQLLiteral(branch)) +
                     " GROUP BY [Fecha],[unidad_negocio] ORDER BY [Fecha],[unidad_negocio]");
    for (q.First(); !q.Eof(); q.Next())
      groups.push_back({process::fields::Text(q, "unidad_negocio"), q.FieldByName("Fecha").AsDateTime()});
  }
  for (const TGroup& g : groups) {
    const std::string day_text = FormatDateTime("yyyy-mm-dd", g.date);
    auto b = data.branches.find(g.unit);
    const TBranch* unit = b == data.branches.end() ? nullptr : &b->second;
    // An unknown branch is looked up under an empty company, which normally finds nothing and
    // leads to the note below.
    const TAccounts* desk = data.Row(unit ? unit->company : std::string(), kCashDesk);
    if (desk == nullptr) {
      // Without its accounts the day cannot be journalized: it waits.
      answer += " | " + g.unit + " " + day_text + ": sin cuentas \"" + kCashDesk + "\"";
      continue;
    }
    // Names the day without any status, so that each read can add its own condition.
    const std::string where = " WHERE [unidad_negocio]=" + SQLLiteral(g.unit) + " AND [Fecha]=" +
                              SQLDateLiteral(g.date) + " AND [Company]=" + SQLLiteral(company);

    process::TUnitOfWork work(s, "ekvo_cc_journal");
    // Rows not yet journalized, under their locks: a row at 70 is never
    // journalized twice.
    auto read = [&](const std::string& table, const std::string& more, bool origin) {
      // Takes the day's rows at any status but Posted, not just the waiting ones, so that one day
      // makes one journal. COALESCE is needed because a Null status compared with `<>` is not true
      // and the row would be dropped. The locks last until the unit ends.
      std::vector<TCashRow> rows;
      dac::TUniQuery q;
      db.Select(q, "SELECT [Id],[Concepto],[Ingreso],[Egreso]" + std::string(origin ? ",[Id_Contacto]" : "") +
                       " FROM " + table +
                       where + more + " AND COALESCE([Status],0)<>" + SQLLiteral(TCashClosingStatus::Posted) +
                       " ORDER BY [LINEA],[Id] FOR UPDATE");
      for (q.First(); !q.Eof(); q.Next())
        rows.push_back({process::fields::Text(q, "Id"), process::fields::Text(q, "Concepto"),
                        origin ? process::fields::Text(q, "Id_Contacto") : std::string(),
                        process::fields::Amount(q, "Ingreso"), process::fields::Amount(q, "Egreso")});
      return rows;
    };
    // The journal carries the last edit of the first waiting closing row by LINEA; if there is
    // none, both values are stored as Null.
    std::string last_user;
    std::optional<TDateTime> last_edit;
    {
      dac::TUniQuery q;
      db.Select(q, "SELECT [Last_Edit_User],[Last_Edit_DateTime] FROM " + closings + where + not_pawn + " AND " +
                       waiting + " ORDER BY [LINEA],[Id] LIMIT 1");
      if (!q.IsEmpty()) {
        last_user = process::fields::Text(q, "Last_Edit_User");
        if (!process::fields::IsNull(q, "Last_Edit_DateTime"))
          last_edit = q.FieldByName("Last_Edit_DateTime").AsDateTime();
      }
    }
    const std::vector<TCashRow> closing_rows = read(closings, not_pawn, false);
    const std::vector<TCashRow> origin_rows = read(origins, "", true);
    // Added to the "Efectivo" amount. With cash 1000, overage 50 and advance 200, templates 19 and
    // 20 move 1250 out of Fondo_operativo, while the overage's and the advance's own lines debit
    // it with 50 and 200, so the account nets to the 1000 of the cash row.
    Currency day_cash;  // the day's first overage and advance
    for (const char* name : {"Sobrante", "Fondeo Anticipado"})
      for (const TCashRow& r : origin_rows)
        if (r.concept_text == name) {
          // The `break` stops at the first row of each name; a second "Sobrante" row still gets
          // its own lines but is not added to the cash.
          day_cash = day_cash + r.in - r.out;
          break;
        }
    std::vector<TJournalLine> lines;
    // Only rows that gave lines are collected, and only those are marked below. A row whose
    // concept has no template is named in the answer and keeps its status.
    std::vector<std::string> taken_closings, taken_origins;
    for (const TCashRow& r : closing_rows) {
      // Closing rows get a zero day cash: no template of their table uses it.
      if (CashLines(kCashClosingLines, r, Currency(), *desk, unit, g.unit, data.rule, lines))
        taken_closings.push_back(r.id);
      else
        answer += " | " + g.unit + " " + day_text + ": concepto sin regla \"" + r.concept_text + "\"";
    }
    for (const TCashRow& r : origin_rows) {
      // Several "Efectivo" rows on one day would each receive the day cash; any other concept gets
      // zero.
      if (CashLines(kCashOriginLines, r, r.concept_text == "Efectivo" ? day_cash : Currency(), *desk, unit, g.unit,
                    data.rule, lines))
        taken_origins.push_back(r.id);
      else
        answer += " | " + g.unit + " " + day_text + ": concepto sin regla \"" + r.concept_text + "\"";
    }
    // Leaves without Commit, so no batch, number or empty master is made. The notes about concepts
    // without a rule are in the answer already.
    if (lines.empty()) continue;  // nothing to journalize: no journal

    TJournalHead head;
    head.type = "CC";
    head.invoiced_line = "CC";
    head.date = g.date;
    head.description = "CC. " + (unit ? unit->name : std::string(kMissingBranchName)) + " - Cierre de Caja";
    head.user_field2 = unit ? unit->name : std::string(kMissingBranchName);
    head.ledger = data.ledger;
    head.status = journal_status;
    head.last_user = last_user;
    // One date-and-time column of the closings feeds both the journal's date and its time of last
    // edit.
    head.last_date = head.last_time = last_edit;
    WriteJournal(s, db, company, head, lines);
    // Runs the same update for each of the two tables. An empty list is skipped because "IN ()" is
    // not valid SQL, as when a day has closing rows but no origin rows.
    for (const auto& [table, ids] : {std::pair{std::string(table::kCashClosing), taken_closings},
                                     std::pair{std::string(table::kCashClosingOrigin), taken_origins}}) {
      std::string list;
      for (const std::string& id : ids) list += (list.empty() ? "" : ",") + SQLLiteral(id);
      if (!list.empty())
        db.Execute(SQLUpdateStatement(table, {{"Status", SQLLiteral(TCashClosingStatus::Posted)}},
                                      "[Id] IN (" + list + ")"));
    }
    // Ends the day's unit: the journal and the marks on both tables land together, and the row
    // locks taken by `read` are released with it.
    work.Commit();
  }
}

}  // namespace kvx::addons::ekvo

// The document checks, the line calculation and the local time by zip code
// against a real MariaDB: tables of headers and lines with each check's
// message; lines recomputed against the same lines worked out by python3's
// decimal module (half up); zip codes of each state against the system's
// `TZ=<zone> date`.
#include "process/sales/processPurchasesSalesFunctions.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.DateTime.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "platform/FaultPoints.h"
#include "support/TestSession.h"

namespace {

using kvx::SQLLiteral;
using kvx::process::sales::TprocessPurchasesSalesFunctions;

// Runs a command through the shell and hands back its standard output without the trailing
// newlines. The exit status is dropped and a pipe that cannot be opened gives "", so a command
// that fails shows up as an empty or short text; callers have to notice that themselves.
std::string Shell(const std::string& command) {
  std::string out;
  // pclose as the deleter closes the pipe and waits for the child on each way out of the function;
  // unique_ptr does not call it for a null pointer.
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(command.c_str(), "r"), pclose);
  if (!p) return out;
  // Output is read in pieces of up to 255 characters and joined, so a line longer than the buffer
  // is still returned whole.
  std::array<char, 256> buffer{};
  while (fgets(buffer.data(), buffer.size(), p.get())) out += buffer.data();
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Shared ground of the tests below: a session on the test databases, working as company C01, and
// the object under test bound to it. Every test starts from the emptied tables that SetUp leaves,
// then inserts its own rows. Statements are written with *database* and [brackets], so they have
// to go through the session, which turns them into what MariaDB reads.
class PurchasesSalesFunctionsTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    // A skip or a fatal failure inside the base SetUp returns from that function alone. Without
    // this test the lines below would go on with a database that may not be there.
    if (IsSkipped() || HasFatalFailure()) return;
    zzz::test::UseTestDatabases(session_, Db(), &controller_, "E1");
    // The rows the tests insert belong to C01; DateTimeZone falls back on this company when it is
    // given no zip code.
    session_.SetCompanyId("C01");
    // f_ is given the address of session_, not a session of its own, so settings changed later on
    // session_ are changed for f_ too.
    f_.SetKVXUserSession(&session_);
    Clear();
  }
  // Empties the tables the tests write. The same ids (M1, L1, X1) are inserted again by several
  // tests and by each case of a table, and leftovers would collide with them or satisfy a check
  // that should fail. A test that fills a further table has to add it here.
  void Clear() {
    for (const char* t : {"legal_entities", "currencies", "currencies_exchanges", "taxes", "purchases_sales_master",
                          "purchases_sales_detail", "contacts_legal_entities", "gl_open_periods", "gl_accounts",
                          "business_units", "items"})
      Exec(std::string("DELETE FROM *database*.[") + t + "]");
    Exec("DELETE FROM *globaldatabase*.[sat_moneda]");
    Exec("DELETE FROM *globaldatabase*.[sat_codigopostal]");
  }
  // ASSERT_EQ needs a function that returns void, and it leaves this function only: after a
  // refused statement the test is marked as failed but its next lines still run.
  void Exec(const std::string& sql) { ASSERT_EQ(session_.ExecuteQuery(&x_, sql), "OK") << sql; }
  // First field of the first row as text. A missing row and a Null come back as marks of their
  // own, so neither can pass for an empty string. The check is an EXPECT because an ASSERT cannot
  // be used in a function that returns a value.
  std::string Value(const std::string& sql) {
    dac::TUniQuery q;
    EXPECT_EQ(session_.OpenDataset(&q, sql, "", "", "t"), "OK") << sql;
    return q.IsEmpty() ? "<no row>" : q.Fields(0).IsNull() ? "<null>" : q.Fields(0).AsString();
  }

  // A company C01 with its master data, a sound header M1 of 2023-03-09 and a
  // sound line L1 (line 3); C02 owns K02 and T02.
  void SeedMasterData(const std::string& settings) {
    // Starting from empty tables lets a loop call this once per case, with no trace of the change
    // the case before made.
    Clear();
    // The settings text goes into C01's own Config_File. C01 reports in CUR_USD, so its headers
    // need a dollar rate on their day even when the document itself is in pesos.
    Exec("INSERT INTO *database*.[legal_entities] ([Id],[GL_Reporting_Currency_Id],[Config_File]) VALUES "
           "('C01','CUR_USD'," + SQLLiteral(settings) + "),('C02',NULL,NULL)");
    Exec("INSERT INTO *database*.[currencies] ([Id],[Company],[Code],[Local_Currency]) VALUES "
           "('CUR_MXN','C01','MXN',1),('CUR_USD','C01','USD',0)");
    // Three days for three outcomes: 03-09 has a sound rate; 04-09 has one too, so that a header
    // of that day gets past the rate check and fails on its closed period; 03-10 holds 0, which
    // the header check has to treat as no rate at all.
    Exec("INSERT INTO *database*.[currencies_exchanges] ([Id],[Company],[Currency],[Date],[Exchange]) VALUES "
           "('X1','C01','CUR_USD','2023-03-09',17.5),('X2','C01','CUR_USD','2023-04-09',17.1),"
           "('X3','C01','CUR_USD','2023-03-10',0)");
    // March is open for C01 and April closed. C02 has April open, so a period check that forgot
    // the company would let the April header through.
    Exec("INSERT INTO *database*.[gl_open_periods] ([Id],[Company],[Year],[Month],[Closed]) VALUES "
           "('P1','C01','2023','03',0),('P2','C01','2023','04',1),('P3','C02','2023','04',0)");
    Exec("INSERT INTO *database*.[contacts_legal_entities] ([Id],[Company]) VALUES ('K01','C01'),('K02','C02')");
    Exec("INSERT INTO *database*.[gl_accounts] ([Id],[Company]) VALUES ('A1','C01')");
    Exec("INSERT INTO *database*.[business_units] ([Id],[Company]) VALUES ('BU1','C01')");
    // T02 exists but belongs to C02: a line of C01 that names it must be answered as if the tax
    // were not declared.
    Exec("INSERT INTO *database*.[taxes] ([Id],[Company],[Tax_Type]) VALUES ('IVA16','C01','IVA'),('T02','C02','IVA')");
    // The kardex type decides what a line must carry, as the line checks below expect: 1 a batch,
    // 2 a serial, 3 both, 0 neither.
    Exec("INSERT INTO *database*.[items] ([Id],[Inventory_Kardex_Type]) VALUES ('ITB',1),('ITS',2),('ITSB',3),"
           "('ITN',0)");
    // The header has a time of day, 18:30, while the rate is stored under the bare date. It passes
    // only if the two are matched by day.
    Exec("INSERT INTO *database*.[purchases_sales_master] ([Id],[Company],[Type_Code],[DateTime],"
           "[Customer_Supplier_Contact_Legal_Entity_Id],[Currency_Id],[Currency_Exchange],[Business_Unit_Id],"
           "[GL_Account_Receivable_Payable_Id]) VALUES ('M1','C01','PR','2023-03-09 18:30:00','K01','CUR_USD',17.5,"
           "'BU1','A1')");
    // Line number 3 and id L1 differ on purpose of the check: messages about the content of a line
    // quote the number, those about a missing company or document quote the id.
    Exec("INSERT INTO *database*.[purchases_sales_detail] ([Id],[Company],[Purchases_Sales_Id],[Line],[Item_Id],"
           "[Stock_Batch],[Document_Subtotal],[Document_Tax_Sales1_Id],[Document_Tax_Sales1_Amount],"
           "[Auxiliary_Contact_Id],[Auxiliary_Business_Unit_Id],[Auxiliary_Account_Id],[BaseItem_Currency_Id]) VALUES "
           "('L1','C01','M1',3,'ITB','LOTE1',100,'IVA16',16,'K01','BU1','A1','CUR_MXN')");
  }

  // Members are destroyed in reverse order, so the session outlives f_, which holds its address,
  // and the controller outlives the session.
  kvx::TKVXServerController controller_;
  kvx::TKVXUserSession session_;
  TprocessPurchasesSalesFunctions f_;
  dac::TUniQuery x_;
};

// ---------------------------------------------------------------- DateTimeZone

// The wall time in `zone` of the wall time `local` of Mexico City, by date(1).
std::string ByDate(const std::string& local, const std::string& zone) {
  // Goes through the epoch second, so the offsets of both zones on that very day are taken from
  // the system. For 2023-07-15 12:00:00 the centre is at UTC-6, which makes 18:00 UTC; Tijuana, at
  // UTC-7 that day, then reads 11:00:00.
  const std::string seconds = Shell("TZ=America/Mexico_City date -d '" + local + "' +%s");
  return Shell("TZ=" + zone + " date -d @" + seconds + " '+%Y-%m-%d %H:%M:%S'");
}

// Two independent routes to one wall time: the function's result against what date(1) prints for
// the same moment. The second half covers the inputs that must come back unchanged and the
// fallback on the company's zip code.
TEST_F(PurchasesSalesFunctionsTest, DateTimeZoneIsTheSameMomentWhereTheZipCodeLies) {
  // One zip code for each state code under test. CMX and NLE lie in the centre's own zone, so
  // their times must come back as given.
  Exec("INSERT INTO *globaldatabase*.[sat_codigopostal] VALUES ('22000','BCN'),('23000','BCS'),('63000','NAY'),"
       "('80000','SIN'),('31000','CHH'),('83000','SON'),('77500','ROO'),('06600','CMX'),('64000','NLE')");
  const struct {
    const char *zip, *zone;
  } places[] = {
      {"22000", "America/Tijuana"},   {"23000", "America/Mazatlan"}, {"63000", "America/Mazatlan"},
      {"80000", "America/Mazatlan"},  {"31000", "America/Chihuahua"}, {"83000", "America/Hermosillo"},
      {"77500", "America/Cancun"},    {"06600", "America/Mexico_City"}, {"64000", "America/Mexico_City"},
  };
  // Winter and summer before and after Mexico dropped its summer time
  // (2022): Hermosillo and Tijuana differ from the centre by season,
  // Chihuahua moved to the centre's time.
  const char* moments[] = {"2021-01-15 12:00:00", "2021-07-15 12:00:00", "2023-01-15 12:00:00",
                           "2023-07-15 12:00:00", "2021-04-04 01:30:00"};
  // Every zip code meets every moment. The last one, 2021-04-04 01:30, is half an hour before the
  // centre moved its clocks forward: Cancun must read 02:30, with the centre still on winter time.
  for (const auto& p : places) {
    for (const char* m : moments) {
      SCOPED_TRACE(std::string(p.zip) + " at " + m);
      const kvx::TDateTime given = *kvx::ParseDateTime("yyyy-mm-dd hh:nn:ss", m);
      // Compared as text to the second, the finest that date's format above prints; milliseconds
      // are checked separately below.
      EXPECT_EQ(kvx::FormatDateTime("yyyy-mm-dd hh:nn:ss", f_.DateTimeZone(given, p.zip)), ByDate(m, p.zone));
    }
  }
  // Unknown zip codes, a quote in one, and the company's own (none, then
  // one in Tijuana) when none is given.
  const kvx::TDateTime given = kvx::EncodeDateTime(2023, 7, 15, 12, 0, 0, 250);
  // The third text would match every row if it were pasted into the statement unescaped, and the
  // time would then shift to some state's zone. The empty one falls back on the company, and
  // legal_entities is still empty here.
  for (const char* zip : {"99999", "22'000", "' OR '1'='1", ""}) {
    SCOPED_TRACE(zip);
    // The values themselves are compared, not a formatted text, so the 250 milliseconds have to
    // survive as well.
    EXPECT_EQ(f_.DateTimeZone(given, zip), given);
  }
  // With a row for C01 the empty zip code now leads to 22000: noon becomes 11:00, and the
  // milliseconds are carried over.
  Exec("INSERT INTO *database*.[legal_entities] ([Id],[Zip_Code]) VALUES ('C01','22000')");
  EXPECT_EQ(kvx::FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", f_.DateTimeZone(given, "")), "2023-07-15 11:00:00.250");
}

// ---------------------------------------------------------------- ItemCalc

// The line worked out by python3's decimal module with ROUND_HALF_UP; one
// "column=value" per line, values as MariaDB writes the columns.
constexpr char kPythonLine[] = R"PY(
import sys, json
from decimal import Decimal as D, ROUND_HALF_UP, getcontext
getcontext().prec = 60
c = json.loads(sys.argv[1])
taxes = {"IEPS8": ("IEPS", D(8)), "IEPS265": ("IEPS", D("26.5")), "IVA16": ("IVA", D(16)),
         "RETIVA": ("IVA", D("10.666667")), "RETISR": ("ISR", D(10))}
def R(x, n): return x.quantize(D(1).scaleb(-n), rounding=ROUND_HALF_UP)
def out(col, x, d=4): print(col + "=" + format(x.quantize(D(1).scaleb(-d)), "f"))
n, t = c["n"], c["type"]
if not c["foreign"]: rate = D(1)
elif c["ext"]: rate = D(c["line_rate"])
else: rate = D(c["day_rate"]) if c["day_rate"] and D(c["day_rate"]) > 0 else D(1)
local = R(D(c["price"]) * rate, 6)
ex = D(c["exchange"])
doc = local if ex == 0 else R(local / ex, 6)
q, disc = D(c["qty"]), D(c["disc"])
ids = [s[0] for s in c["slots"]]
amt = [D(s[1]) for s in c["slots"]]
kind = [taxes[i][0] if i in taxes else "" for i in ids]
pct = [taxes[i][1] if i in taxes else D(0) for i in ids]
sub, ieps = D(c["sub"]), D(0)
if t[0] == "S":
    sub = R(q * doc, n)
    for i in range(3):
        if kind[i] == "IEPS": amt[i] = R((sub - disc) * pct[i] / 100, n); ieps += amt[i]
    for i in range(3):
        if kind[i] == "IVA": amt[i] = R((sub + ieps - disc) * pct[i] / 100, n)
    for i in (3, 4):
        if ids[i] in taxes: amt[i] = R((sub - disc) * pct[i] / 100, n)
elif t[0] == "P":
    ieps = sum(amt[i] for i in range(3) if kind[i] == "IEPS")
    sub = R(q * doc + ieps, n)
    if t in ("PO", "PR", "PQ"):
        for i in range(3):
            if kind[i] == "IVA": amt[i] = R((sub - disc) * pct[i] / 100, n)
ret = R(amt[3] + amt[4], n)
out("BaseItem_Currency_Exchange", rate)
out("Local_Unit_Cost_Price", local, 6)
out("Document_Unit_Cost_Price", doc, 6)
out("Document_Subtotal", sub)
for i, col in enumerate(["Document_Tax_Sales1_Amount", "Document_Tax_Sales2_Amount", "Document_Tax_Sales3_Amount",
                         "Document_Tax_Retention1_Amount", "Document_Tax_Retention2_Amount"]):
    out(col, amt[i])
out("Document_Tax_Retentions_Total", ret)
if t[0] in "SP":
    st = R(sum(amt[:3]) - (ieps if t[0] == "P" else 0), n)
    out("Document_Tax_Sales_Total", st)
    out("Document_Total_Amount", R(sub - disc + st - ret, n))
)PY";

// The script above in a file of the test's temporary folder.
std::string PythonLine() {
  // The script is written again on each call under one fixed name, so runs sharing this temporary
  // folder at the same time would write the same file.
  const std::string path = ::testing::TempDir() + "zzz_item_calc_line.py";
  // The stream is a temporary, closed at the end of this statement. The script is therefore
  // complete on disk before python3 opens it.
  std::ofstream(path) << kPythonLine;
  return path;
}

// One line to be calculated. Figures are kept as text and go unchanged into both the SQL and the
// script, so no binary floating point stands between the case and either calculation; that matters
// for ties such as 0.125.
struct LineCase {
  const char* name;
  const char* type;
  const char *qty, *price;
  // The empty text is stored as Null, and the calculation then has to fill in the company's local
  // currency.
  const char* item_currency;  // "" none, CUR_MXN local, CUR_USD foreign
  // The expected rate is derived from this day further down, so a new day needs its rate both in
  // currencies_exchanges and in the JSON.
  const char* day;            // the document's day (USD rates: 03-15 20, 03-17 0, none else)
  // Counts only for a foreign item with ext set; in the case without item currency the 7 given
  // here must be ignored.
  const char* line_rate;      // the line's stored rate
  int ext;                    // Ext_Source_Total
  const char* exchange;       // the header's Currency_Exchange
  const char* currency;       // the document's currency (its decimals)
  const char* disc;
  // The position is the meaning: slot_names and the script's index tests rely on this order. An
  // empty id means no tax and is stored as Null.
  std::array<std::array<const char*, 2>, 5> slots;  // tax id and stored amount: sales 1-3, retentions 1-2
};

// Each case is stored as one header and one line, ItemCalc rewrites the line in place, and the
// script works out the same figures from the same text. The columns read back must then equal the
// script's output character by character.
TEST_F(PurchasesSalesFunctionsTest, ItemCalcAgreesWithDecimalArithmetic) {
  Exec("INSERT INTO *database*.[currencies] ([Id],[Company],[Code],[Local_Currency]) VALUES ('CUR_MXN','C01','MXN',1),"
       "('CUR_USD','C01','USD',0),('CUR_JPY','C01','JPY',0),('CUR_XXX','C01','XXX',0)");
  // XXX is left out of the catalogue, which makes its case fall back on the Decimals setting; the
  // other currencies must go by their catalogue row and ignore that setting.
  Exec("INSERT INTO *globaldatabase*.[sat_moneda] ([Id],[Decimales]) VALUES ('MXN',2),('USD',2),('JPY',0)");
  // The rate for 03-16 belongs to C02. If the company were ignored, the case without a rate on its
  // day would give a local price of 300 instead of 10.
  Exec("INSERT INTO *database*.[currencies_exchanges] ([Id],[Company],[Currency],[Date],[Exchange]) VALUES "
       "('X1','C01','CUR_USD','2024-03-15',20),('X2','C01','CUR_USD','2024-03-17',0),"
       "('X3','C02','CUR_USD','2024-03-16',30)");
  // Each tax holds its rate twice, as a percentage (8) and as a fraction (0.08). The amounts
  // follow the percentage; the fraction is the form expected in the line's own percentage column
  // at the end of this test.
  Exec("INSERT INTO *database*.[taxes] ([Id],[Company],[Tax_Type],[Percentage],[SAT_TasaOCuota_ValorMaximo],"
       "[SAT_Impuesto_Id],[SAT_TipoFactor]) VALUES ('IEPS8','C01','IEPS',8,0.08,'003','Tasa'),"
       "('IEPS265','C01','IEPS',26.5,0.265,'003','Tasa'),('IVA16','C01','IVA',16,0.16,'002','Tasa'),"
       "('RETIVA','C01','IVA',10.666667,0.106667,'002','Tasa'),('RETISR','C01','ISR',10,0.1,'001','Tasa')");
  // A value unlike the 2 and 0 of the catalogue, so that a use of the setting in the wrong place
  // shows in the amounts.
  session_.ParametersDatabaseSet("[PurchasesSales]\r\nDecimals=3\r\n");
  const std::array<const char*, 2> none{"", "0"};
  // On a purchase the IEPS sits inside the subtotal: 600 + 48 = 648, IVA 103.68, tax total 103.68,
  // total 751.68, the same total as the sale reaches with 600 and 151.68. The discount case also
  // holds a tie: 2.5 x 99.99 = 249.975 gives 249.98; less 10.5 is 239.48, IVA 38.32, retentions
  // 25.54 and 23.95, total 228.31.
  const LineCase cases[] = {
      {"a foreign item on a local sale: 600, 48, 103.68, 751.68", "SI", "3", "10", "CUR_USD", "2024-03-15", "0", 0,
       "1", "CUR_MXN", "0", {{{"IEPS8", "0"}, {"IVA16", "0"}, none, none, none}}},
      {"the same on a purchase order, its IEPS stored", "PO", "3", "10", "CUR_USD", "2024-03-15", "0", 0, "1",
       "CUR_MXN", "0", {{{"IEPS8", "48"}, {"IVA16", "0"}, none, none, none}}},
      {"a purchase invoice keeps its IVA", "PI", "3", "10", "CUR_USD", "2024-03-15", "0", 0, "1", "CUR_MXN", "0",
       {{{"IEPS8", "48"}, {"IVA16", "99.99"}, none, none, none}}},
      {"discount and retentions", "SI", "2.5", "99.99", "CUR_MXN", "2024-03-15", "0", 0, "1", "CUR_MXN", "10.5",
       {{{"IVA16", "0"}, none, none, {"RETIVA", "0"}, {"RETISR", "0"}}}},
      {"a document in dollars", "SI", "7", "1234.56", "CUR_MXN", "2024-03-15", "0", 0, "17.1234", "CUR_USD", "0",
       {{{"IEPS265", "0"}, {"IVA16", "0"}, none, none, none}}},
      {"no rate on the day", "SI", "1", "10", "CUR_USD", "2024-03-16", "0", 0, "1", "CUR_MXN", "0",
       {{{"IVA16", "0"}, none, none, none, none}}},
      {"a rate of 0 on record", "SI", "1", "10", "CUR_USD", "2024-03-17", "0", 0, "1", "CUR_MXN", "0",
       {{{"IVA16", "0"}, none, none, none, none}}},
      {"external totals keep the line's rate", "SI", "2", "10", "CUR_USD", "2024-03-15", "18.5", 1, "1", "CUR_MXN",
       "0", {{{"IVA16", "0"}, none, none, none, none}}},
      {"yen: no decimals", "SI", "3", "33.333333", "CUR_MXN", "2024-03-15", "0", 0, "0.1337", "CUR_JPY", "0",
       {{{"IVA16", "0"}, none, none, none, none}}},
      {"a tie: 0.125 gives 0.13", "SI", "1", "0.125", "CUR_MXN", "2024-03-15", "0", 0, "1", "CUR_MXN", "0",
       {{{"IVA16", "0"}, none, none, none, none}}},
      {"a tie: 0.375 gives 0.38", "SI", "3", "0.125", "CUR_MXN", "2024-03-15", "0", 0, "1", "CUR_MXN", "0",
       {{{"IVA16", "0"}, none, none, none, none}}},
      {"a currency outside the catalogue: the setting's 3 decimals", "SI", "1.5", "0.3333", "CUR_MXN", "2024-03-15",
       "0", 0, "1", "CUR_XXX", "0", {{{"IVA16", "0"}, none, none, none, none}}},
      {"a header rate of 0: the local price", "SI", "2", "10", "CUR_USD", "2024-03-15", "0", 0, "0", "CUR_MXN", "0",
       {{{"IVA16", "0"}, none, none, none, none}}},
      {"no item currency: the local one", "SI", "4", "2.5", "", "2024-03-15", "7", 0, "1", "CUR_MXN", "0",
       {{{"IVA16", "0"}, none, none, none, none}}},
      {"another type: prices and the retention total only", "XX", "4", "2.5", "CUR_USD", "2024-03-15", "0", 0, "1",
       "CUR_MXN", "0", {{{"IVA16", "5"}, none, none, {"RETISR", "1.25"}, {"RETIVA", "1.3"}}}},
  };
  // Both tables are emptied for each case, leaving a single line in the table; that is why the
  // reads below need no WHERE.
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("DELETE FROM *database*.[purchases_sales_master]");
    Exec("DELETE FROM *database*.[purchases_sales_detail]");
    Exec("INSERT INTO *database*.[purchases_sales_master] ([Id],[Company],[Type_Code],[Currency_Id],"
         "[Currency_Exchange],[Ext_Source_Total],[DateTime]) VALUES ('M1','C01'," +
         SQLLiteral(c.type) + "," + SQLLiteral(c.currency) + "," + SQLLiteral(c.exchange) + "," +
         SQLLiteral(c.ext) + "," + SQLLiteral(std::string(c.day) + " 10:00:00") + ")");
    // The column names and the values are built in step, each piece with a leading comma, because
    // both are appended to a fixed list that comes before them.
    std::string cols, values;
    const char* slot_names[] = {"Sales1", "Sales2", "Sales3", "Retention1", "Retention2"};
    for (int i = 0; i < 5; ++i) {
      cols += std::string(",[Document_Tax_") + slot_names[i] + "_Id],[Document_Tax_" + slot_names[i] + "_Amount]";
      // The id is tested for being empty, not for being a null pointer: "" becomes Null, while the
      // amount is stored in either case.
      values += "," + (*c.slots[i][0] ? SQLLiteral(c.slots[i][0]) : "NULL") + "," + SQLLiteral(c.slots[i][1]);
    }
    // The 77 and the 5 are stale figures for subtotal and total. A sale or purchase must overwrite
    // them; for the type XX the subtotal has to stay 77, the same value the script receives as
    // "sub".
    Exec("INSERT INTO *database*.[purchases_sales_detail] ([Id],[Company],[Purchases_Sales_Id],[Quantity],"
         "[BaseItem_Unit_Cost_Price],[BaseItem_Currency_Id],[BaseItem_Currency_Exchange],[Document_Discount_Amount],"
         "[Document_Subtotal],[Document_Total_Amount]" +
         cols + ") VALUES ('L1','C01','M1'," + SQLLiteral(c.qty) + "," + SQLLiteral(c.price) + "," +
         (*c.item_currency ? SQLLiteral(c.item_currency) : "NULL") + "," + SQLLiteral(c.line_rate) + "," +
         SQLLiteral(c.disc) + ",77,5" + values + ")");
    // Only success is answered here; the figures are in the stored row, so they are read back from
    // the database.
    ASSERT_EQ(f_.ItemCalc("L1"), "OK");

    // Decimals the amounts are rounded to, stated by the test instead of read from the tables: 0
    // for yen, 3 from the setting for XXX, 2 for pesos and dollars. Unit prices are rounded to 6
    // whatever the currency.
    const int n = std::string(c.currency) == "CUR_JPY" ? 0 : std::string(c.currency) == "CUR_XXX" ? 3 : 2;
    std::ostringstream json;
    // Amounts travel as JSON strings so that Decimal reads them exactly; ext and n are bare
    // because the script uses them as integers. An empty day_rate stands for no rate on record;
    // both it and "0" make the script use 1. An item without currency counts as not foreign.
    json << "{\"type\":\"" << c.type << "\",\"qty\":\"" << c.qty << "\",\"price\":\"" << c.price
         << "\",\"foreign\":" << (std::string(c.item_currency) == "CUR_USD" ? "true" : "false") << ",\"day_rate\":\""
         << (std::string(c.day) == "2024-03-15" ? "20" : std::string(c.day) == "2024-03-17" ? "0" : "")
         << "\",\"line_rate\":\"" << c.line_rate << "\",\"ext\":" << c.ext << ",\"exchange\":\"" << c.exchange
         << "\",\"n\":" << n << ",\"disc\":\"" << c.disc << "\",\"sub\":\"77\",\"slots\":[";
    for (int i = 0; i < 5; ++i)
      json << (i ? "," : "") << "[\"" << c.slots[i][0] << "\",\"" << c.slots[i][1] << "\"]";
    json << "]}";
    // The JSON is passed between single quotes, so no text of a case may contain one.
    std::istringstream expected(Shell("python3 " + PythonLine() + " '" + json.str() + "'"));
    int compared = 0;
    // A row is split at its first "=" into column and value. The column name goes straight into
    // the SELECT, so the script must print names exactly as the table has them.
    for (std::string row; std::getline(expected, row); ++compared) {
      const size_t eq = row.find('=');
      ASSERT_NE(eq, std::string::npos) << row;
      const std::string column = row.substr(0, eq);
      // CAST keeps the trailing zeros of the column's scale and the script pads to the same 4 or 6
      // places, so comparing text also catches a difference in the last digit.
      EXPECT_EQ(Value("SELECT CAST([" + column + "] AS CHAR) FROM *database*.[purchases_sales_detail]"),
                row.substr(eq + 1))
          << column;
    }
    // Without this the test would pass when python3 fails to run, as no row would be compared. The
    // script prints 10 rows for any type and 2 more, the tax and document totals, for sales and
    // purchases.
    EXPECT_GE(compared, 10);
    // The currency filled in for a line that had none must be stored, not just used in the
    // calculation.
    if (!*c.item_currency) {
      EXPECT_EQ(Value("SELECT [BaseItem_Currency_Id] FROM *database*.[purchases_sales_detail]"), "CUR_MXN");
    }
  }
  // The first case's figures written out, the tax ids in other letter case.
  Exec("UPDATE *database*.[purchases_sales_master] SET [Type_Code]='SI',[Currency_Id]='CUR_MXN',"
       "[Currency_Exchange]=1,[Ext_Source_Total]=0,[DateTime]='2024-03-15'");
  // This is the row the XX case left behind, with IVA16 in the first slot and two retentions, so
  // every slot in use is set again. The first amount is left at its stale 5, which must be
  // replaced by 48.
  Exec("UPDATE *database*.[purchases_sales_detail] SET [Quantity]=3,[BaseItem_Unit_Cost_Price]=10,"
       "[BaseItem_Currency_Id]='CUR_USD',[Document_Discount_Amount]=0,[Document_Tax_Sales1_Id]='IEPS8',"
       "[Document_Tax_Sales2_Id]='iva16',[Document_Tax_Retention1_Id]=NULL,[Document_Tax_Retention2_Id]=NULL,"
       "[Document_Tax_Retention1_Amount]=0,[Document_Tax_Retention2_Amount]=0");
  ASSERT_EQ(f_.ItemCalc("L1"), "OK");
  // The bases show the order of the taxes: IEPS is worked on 600, IVA on 600 + 48 = 648. CONCAT_WS
  // leaves out Nulls, so a column that was not written shortens the text and fails the comparison.
  EXPECT_EQ(Value("SELECT CONCAT_WS('|',[Local_Unit_Cost_Price],[Document_Subtotal],[Document_Tax_Sales1_Amount],"
                  "[Document_Tax_Sales1_Base],[Document_Tax_Sales1_Percentage],[Document_Tax_Sales1_Impuestos],"
                  "[Document_Tax_Sales2_Amount],[Document_Tax_Sales2_Base],[Document_Tax_Sales_Total],"
                  "[Document_Total_Amount]) FROM *database*.[purchases_sales_detail]"),
            "200.000000|600.0000|48.0000|600.0000|0.080000|003|103.6800|648.0000|151.6800|751.6800");
  // Tax types compare as the database compares them: 'ieps' and 'IVA ' are
  // IEPS and IVA.
  Exec("UPDATE *database*.[taxes] SET [Tax_Type]='ieps' WHERE [Id]='IEPS8'");
  Exec("UPDATE *database*.[taxes] SET [Tax_Type]='Iva  ' WHERE [Id]='IVA16'");
  // Back to 0, since the amounts of the run before are the ones expected again: a tax type that is
  // not recognized would otherwise leave them standing and go unnoticed.
  Exec("UPDATE *database*.[purchases_sales_detail] SET [Document_Tax_Sales1_Amount]=0,[Document_Tax_Sales2_Amount]=0");
  ASSERT_EQ(f_.ItemCalc("L1"), "OK");
  EXPECT_EQ(Value("SELECT CONCAT_WS('|',[Document_Tax_Sales1_Amount],[Document_Tax_Sales2_Amount],"
                  "[Document_Tax_Sales_Total],[Document_Total_Amount]) FROM *database*.[purchases_sales_detail]"),
            "48.0000|103.6800|151.6800|751.6800");
}

// The line, its company, its document id and the document itself are each missing in turn. L1 also
// names a document that does not exist, yet the answer is about its company, so that check comes
// first.
TEST_F(PurchasesSalesFunctionsTest, ItemCalcAnswersWhatItCannotWork) {
  Exec("INSERT INTO *database*.[purchases_sales_detail] ([Id],[Company],[Purchases_Sales_Id]) VALUES "
       "('L1',NULL,'M1'),('L2','C01',NULL),('L3','C01','M9')");
  EXPECT_EQ(f_.ItemCalc("L9"), "Error: No existe la línea L9");
  EXPECT_EQ(f_.ItemCalc("L1"), "Error: La línea L1 no tiene compañía");
  EXPECT_EQ(f_.ItemCalc("L2"), "Error: La línea L2 no tiene documento");
  EXPECT_EQ(f_.ItemCalc("L3"), "Error: No existe el documento M9");
  // Pasted in unescaped, this id would match L1 and bring a different answer. The message must
  // also repeat the id just as it was given.
  EXPECT_EQ(f_.ItemCalc("L1' OR '1'='1"), "Error: No existe la línea L1' OR '1'='1");
}

// ---------------------------------------------------------------- ValidatePurchaseMaster / Detail

TEST_F(PurchasesSalesFunctionsTest, HeaderChecksInTheirOrder) {
  // Each case changes a header that is sound otherwise, so the answer can be traced to that
  // change.
  const struct Case {
    const char* name;
    const char* settings;  // the document's company's parameters
    // Raw SQL, pasted after SET, so a text value needs its own quotes.
    const char* change;    // SET list applied to the sound header ("" none)
    std::string expected;
  } cases[] = {
      {"a sound header", "", "", "OK"},
      {"no rate of the reporting currency", "", "[DateTime]='2023-03-10'",
       "Error: No se tiene registrado el tipo de cambio de la moneda de reporteo"},
      {"a closed period", "", "[DateTime]='2023-04-09'", "Error: El periodo no esta abierto"},
      {"no contact", "", "[Customer_Supplier_Contact_Legal_Entity_Id]=NULL", "Error: No tiene contacto"},
      {"another company's contact", "", "[Customer_Supplier_Contact_Legal_Entity_Id]='K02'",
       "Error: contacto no existe"},
      {"a rate of 0", "", "[Currency_Exchange]=0", "Error: Tipo Cambio = 0"},
      {"no currency", "", "[Currency_Id]=NULL", "Error: No tiene moneda"},
      {"an unknown currency", "", "[Currency_Id]='CUR_ZZZ'", "Error: La moneda no existe"},
      {"the local currency at 1.0001", "", "[Currency_Id]='CUR_MXN',[Currency_Exchange]=1.0001",
       "Error: Tipo de Cambio <> 1"},
      {"the local currency at 1", "", "[Currency_Id]='CUR_MXN',[Currency_Exchange]=1", "OK"},
      {"no business unit, not asked", "", "[Business_Unit_Id]=NULL", "OK"},
      {"no business unit, asked", "[Invoice]\r\nInvoice_BU=ON\r\n", "[Business_Unit_Id]=NULL",
       "Error: No tiene unidad de negocio"},
      {"an unknown business unit", "[Invoice]\r\nInvoice_BU=on\r\n", "[Business_Unit_Id]='BU9'",
       "Error: unidad de negocio no existe"},
      {"no account", "", "[GL_Account_Receivable_Payable_Id]=NULL",
       "Error: No tiene cuenta Clientes/Deudores/Proveedores/Acreedores"},
      {"an unknown account", "", "[GL_Account_Receivable_Payable_Id]='A9'", "Error: Cuenta no existe"},
      {"express: closed period and no account pass", "[PurchasesSales]\r\nSI_Express=on\r\n",
       "[DateTime]='2023-04-09',[GL_Account_Receivable_Payable_Id]=NULL", "OK"},
      {"express still checks the contact", "[PurchasesSales]\r\nSI_Express=on\r\n",
       "[Customer_Supplier_Contact_Legal_Entity_Id]=NULL", "Error: No tiene contacto"},
      {"no company", "", "[Company]=NULL", "Error: El documento M1 no tiene compañía"},
      {"no date", "", "[DateTime]=NULL", "Error: El documento M1 no tiene fecha"},
  };
  // Seeding inside the loop puts back the header and stores the settings of the case at hand.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SeedMasterData(c.settings);
    // An empty change is skipped because SET with nothing after it is not valid SQL. No WHERE is
    // needed: M1 is the sole header.
    if (*c.change) Exec(std::string("UPDATE *database*.[purchases_sales_master] SET ") + c.change);
    EXPECT_EQ(f_.ValidatePurchaseMaster("M1"), c.expected);
  }
  EXPECT_EQ(f_.ValidatePurchaseMaster("M9"), "Error: No existe el documento M9");
  // The settings are the document's company's, not the session's.
  SeedMasterData("");
  // The session now says express while C01's Config_File is empty. The April header would pass
  // under express, so an error about the period shows which of the two settings was read.
  session_.ParametersEntitySet("[PurchasesSales]\r\nSI_Express=on\r\n");
  Exec("UPDATE *database*.[purchases_sales_master] SET [DateTime]='2023-04-09'");
  EXPECT_EQ(f_.ValidatePurchaseMaster("M1"), "Error: El periodo no esta abierto");
  session_.ParametersEntitySet("");
}

// A read of the header check that fails: a refused period or currency read
// fails that check with its own text, and a lost link is raised, never
// answered with the statement.
TEST_F(PurchasesSalesFunctionsTest, AFailedReadOfTheHeaderCheck) {
  const struct Case {
    const char* what;
    // A piece of the statement as it reaches the connection, hence the backticks. The closing one
    // keeps currencies_exchanges from matching, so the rate lookup that also belongs to this check
    // is not hit.
    const char* table;  // of the read that fails
    bool lost;
    const char* answer;  // "" for raised
  } cases[] = {
      {"the period refused", "gl_open_periods", false, "Error: El periodo no esta abierto"},
      {"the currency refused", "`currencies` WHERE", false, "Error: La moneda no existe"},
      {"the link lost at the period", "gl_open_periods", true, ""},
      {"the link lost at the currency", "`currencies` WHERE", true, ""},
  };
  // For each case the link's id is read, a hook waits for the one read to fail and breaks it, and
  // the answer or the exception is recorded.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SeedMasterData("");
    dac::TUniQuery q;
    // Read anew for each case: a case that kills the link leaves the next one to work on another,
    // with another id.
    ASSERT_EQ(session_.OpenDataset(&q, "SELECT CONNECTION_ID() AS C", "", "", "id"), "OK");
    const std::string link = q.FieldByName("C").AsString();
    // The hook gets the text of the statements on this connection. It has to run before the
    // statement does, or the kill and the fault would come too late for the read they are meant
    // for. It holds references to c and link, which live for one turn of the loop.
    session_.KVXDatabase().DBConnection()->Monitor = [&](std::string_view sql) {
      if (sql.find(c.table) == std::string_view::npos) return;
      if (c.lost) {
        // The kill comes from a second connection, so the session's own link is cut from outside,
        // just before it is needed.
        dac::TUniConnection killer;
        zzz::test::TestDatabases::Connect(killer);
        killer.ExecSQL("KILL CONNECTION " + link);
      } else {
        // Makes the next execute fail while the link stays up, which is the case of a refused
        // statement.
        platform::ArmFault(platform::FaultPoint::DbExecute, 1);
      }
    };
    // Stays empty when the call throws, which is what the "" of the table stands for. Just the
    // connection error is caught; another kind of exception fails the test.
    std::string answer;
    try {
      answer = f_.ValidatePurchaseMaster("M1");
    } catch (const dac::EDBConnectionError&) {
    }
    // Removed before the next turn: seeding names the same tables in its DELETE and INSERT
    // statements, which would set off the kill or the fault again.
    session_.KVXDatabase().DBConnection()->Monitor = nullptr;
    // A fault that was armed but not used up would otherwise strike the seeding of the next case.
    platform::DisarmAllFaults();
    EXPECT_EQ(answer, c.answer);
  }
}

// Taxes, the accounting references, the currency, then batch and serial, one change at a time on a
// sound line. A tax must be declared once its amount is not 0, a negative one included; for
// transferred tax 1 a subtotal is enough to require it.
TEST_F(PurchasesSalesFunctionsTest, LineChecksInTheirOrder) {
  const struct Case {
    const char* name;
    const char* settings;
    // The document's type decides whether batch and serial are asked for: PR and SS ask, PI does
    // not.
    const char* type;
    const char* change;
    std::string expected;
  } cases[] = {
      {"a sound reception line", "", "PR", "", "OK"},
      {"a subtotal without transferred tax 1", "", "PR", "[Document_Tax_Sales1_Id]=NULL",
       "Error: Línea 3 no tiene declarado el impuesto de traslado 1"},
      {"neither subtotal nor tax 1 amount", "", "PR",
       "[Document_Tax_Sales1_Id]=NULL,[Document_Subtotal]=0,[Document_Tax_Sales1_Amount]=0", "OK"},
      {"another company's tax 1", "", "PR", "[Document_Tax_Sales1_Id]='T02'",
       "Error: Línea 3 no tiene declarado el impuesto de traslado 1"},
      {"tax 2 amount, no tax", "", "PR", "[Document_Tax_Sales2_Amount]=5",
       "Error: Línea 3 no tiene declarado el impuesto de traslado 2"},
      {"tax 3 amount, unknown tax", "", "PR", "[Document_Tax_Sales3_Amount]=5,[Document_Tax_Sales3_Id]='TX'",
       "Error: Línea 3 no tiene declarado el impuesto de traslado 3"},
      {"retention 1 amount, no tax", "", "PR", "[Document_Tax_Retention1_Amount]=1",
       "Error: Línea 3 no tiene declarado el impuesto de retención 1"},
      {"retention 2 amount, no tax", "", "PR", "[Document_Tax_Retention2_Amount]=-1",
       "Error: Línea 3 no tiene declarado el impuesto de retención 2"},
      {"no contact", "", "PR", "[Auxiliary_Contact_Id]=NULL", "Error: Línea 3 le falta el contacto"},
      {"an unknown business unit", "", "PR", "[Auxiliary_Business_Unit_Id]='BU9'",
       "Error: Línea 3 le falta unidad de negocio"},
      {"no account", "", "PR", "[Auxiliary_Account_Id]=''", "Error: Línea 3 le falta la Cuenta contable"},
      {"no currency", "", "PR", "[BaseItem_Currency_Id]=NULL", "Error: Línea 3 le falta indicar la moneda"},
      {"a batch item without batch on a reception", "", "PR", "[Stock_Batch]=NULL",
       "Error: Línea 3 le falta indicar el lote del producto"},
      {"the same on a shipment", "", "SS", "[Stock_Batch]=NULL",
       "Error: Línea 3 le falta indicar el lote del producto"},
      {"the same on a purchase invoice", "", "PI", "[Stock_Batch]=NULL", "OK"},
      {"a serial item without serial", "", "PR", "[Item_Id]='ITS'", "Error: Línea 3 le falta indicar la serie del producto"},
      {"a serial and batch item without serial", "", "PR", "[Item_Id]='ITSB'",
       "Error: Línea 3 le falta indicar la serie y lote del producto"},
      {"a serial and batch item with both", "", "PR", "[Item_Id]='ITSB',[Identification]='S1'", "OK"},
      {"an unknown item", "", "PR", "[Item_Id]='IT9',[Stock_Batch]=NULL", "OK"},
      {"no item", "", "PR", "[Item_Id]=NULL,[Stock_Batch]=NULL", "OK"},
      {"an item of no kardex", "", "PR", "[Item_Id]='ITN',[Stock_Batch]=NULL", "OK"},
      {"express: nothing checked", "[PurchasesSales]\r\nSI_Express=on\r\n", "PR",
       "[Document_Tax_Sales1_Id]=NULL,[Auxiliary_Contact_Id]=NULL,[Stock_Batch]=NULL", "OK"},
      {"no company", "", "PR", "[Company]=NULL", "Error: La línea L1 no tiene compañía"},
      {"no document", "", "PR", "[Purchases_Sales_Id]=NULL", "Error: La línea L1 no tiene documento"},
      {"an unknown document", "", "PR", "[Purchases_Sales_Id]='M9'", "Error: No existe el documento M9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SeedMasterData(c.settings);
    // The type is kept on the header, so the line check has to read the document as well; a line
    // whose document is missing is answered with an error for that reason.
    Exec(std::string("UPDATE *database*.[purchases_sales_master] SET [Type_Code]=") + SQLLiteral(c.type));
    // The change is applied to the line alone; the header stays sound apart from its type.
    if (*c.change) Exec(std::string("UPDATE *database*.[purchases_sales_detail] SET ") + c.change);
    EXPECT_EQ(f_.ValidatePurchaseDetail("L1"), c.expected);
  }
  EXPECT_EQ(f_.ValidatePurchaseDetail("L9"), "Error: No existe la línea L9");
}

}  // namespace

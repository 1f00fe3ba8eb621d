// The bank statement import against a real MariaDB: statement files written
// as the banks write them, zipped onto a "Utils" row, read by the bank's
// layout into statement lines; duplicates, the confirmed balance and the
// command's single transaction.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "platform/workbook/Workbook.h"
#include "process/treasury/KVX.TreasuryStatementFiles.h"
#include "process/treasury/KVX.TreasuryText.h"
#include "process/treasury/processTreasury.h"
#include "support/DbFaultSweep.h"
#include "support/SatPaymentsFixture.h"
#include "support/StatementFiles.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"
#include "support/XlsWriter.h"

namespace {

using kvx::process::treasury::TProcessTreasury;
using zzz::test::XlsCell;
using zzz::test::XlsFormat;
namespace pay = zzz::test::payments;

// Runs the statement import command against database rows built by the fixture and compares its
// answer and the stored lines with literal values. SetUp ties each account to one bank layout, so
// the account number given to Import decides how the file is read. Import writes the request row
// and its zipped attachment, calls the command directly and returns its answer; Lines and Value
// then read the outcome over a separate connection. The last database test goes through the
// utilities queue instead, refusing one database call after another. The plain TEST cases need no
// database and check amount parsing, reader limits and character positions.
constexpr char kEntity[] = "ent0000048";

// Sheet form: date, two description cells, reference, deposit, withdrawal,
// balance; the key is date, reference and amounts; the account number in
// B1. Bank charges and credits by their texts.
constexpr char kCsvLayout[] =
    "[Treasury_Layout]\r\nRenglon_Cuenta=1\r\nColumna_Cuenta=2\r\nRenglonInicial=3\r\nFecha=1\r\n"
    "Descripcion=2,3\r\nDocumento=4\r\nIdUnico=1,4,5,6\r\nDepositos=5\r\nRetiros=6\r\nSaldo=7\r\n"
    "[Interest_Income]\r\nDescripcion=RENDIMIENTOS\r\nCapital=CAPITAL\r\nIntereses=INTERESES\r\nISR=ISR\r\n"
    "[Investment_WithDrawal]\r\nDescripcion=RETIRO INVERSION\r\n"
    "[Treasury_Commissions]\r\nComisiones_Descripcion=COMISION SPEI, COM MANEJO\r\nComisiones_Cuenta= 6010 \r\n"
    "IVA_Comisiones_Descripcion=IVA COM\r\nIVA_Cuenta=1190\r\n";

// Text form: ddmmyyyy in 1-8, description 9-28, reference 29-34, amount with
// its sign 35-46, balance 47-58; "POSITIVO" amounts.
constexpr char kTxtLayout[] =
    "[Treasury_Layout]\r\nRenglonInicial=2\r\nFecha=1,9\r\nDescripcion1=9,29\r\n"
    "Documento=29,35\r\nIdUnico1=1,9\r\nIdUnico2=29,35\r\nIdUnico3=35,47\r\n"
    "DescripcionDeposito=POSITIVO\r\nImporte=35,47\r\nSaldo=47,59\r\n";

// ABONO/CARGO in column 4, the amount in column 5, currency in column 6.
constexpr char kTypeLayout[] =
    "[Treasury_Layout]\r\nValidaMoneda=TRUE\r\nMoneda=6\r\nRenglonInicial=2\r\nFecha=1\r\nDescripcion=2\r\n"
    "IdUnico=1,2,5\r\nDescripcionDeposito=ABONO\r\nTipoDeposito=4\r\nImporte=5\r\n";

// Widths are counted in bytes, so "\xC9" in Windows-1252 fills one column as it does in the bank's
// file. The same letter written in UTF-8 would take two and shift the fields after it.
std::string Fixed(const std::string& text, size_t width) {
  std::string out = text.substr(0, width);
  // The cut above handles long text and the resize pads short text; both are needed for the result
  // to have exactly the given width.
  out.resize(width, ' ');
  return out;
}
// The widths 8 + 20 + 6 + 12 + 12 give 58 characters and must agree with kTxtLayout, whose ranges
// name the first character and the one after the last: 1,9 then 9,29 then 29,35 then 35,47 then
// 47,59. The date is not padded, so it has to come with its eight digits.
std::string TxtLine(const std::string& date, const std::string& description, const std::string& reference,
                    const std::string& amount, const std::string& balance) {
  return date + Fixed(description, 20) + Fixed(reference, 6) + Fixed(amount, 12) + Fixed(balance, 12);
}

// Fixture that starts each test from emptied tables with three banks and three accounts. sql_
// prepares and inspects rows, while the command under test works through session_, so what Lines
// sees is what another connection can see after the command has ended.
class TreasuryStatementTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    // A skip or a fatal failure in the base SetUp only leaves that function, so this one has to
    // stop by itself before it uses the database.
    if (IsSkipped() || HasFatalFailure()) return;
    zzz::test::TestDatabases::Connect(sql_);
    // The tables keep their rows between tests. Several tests count rows or read a table without a
    // WHERE, so leftovers would change their results.
    for (const char* t : {"process", "attachments", "banks", "treasury_our_account", "treasury_bank_statement",
                          "currencies"})
      Exec("DELETE FROM " + E(t));
    // The accounts below point to this currency; its code MXN is what the currency column of a
    // statement is held against under kTypeLayout.
    Exec("INSERT INTO " + E("currencies") + " (Id, Company, Code) VALUES ('CUR0000001', 'C01', 'MXN')");
    // The layout is stored in the bank's row, not passed to the command, so a new statement form
    // needs a bank here and an account that names it.
    Bank("BNK0000001", kCsvLayout);
    Bank("BNK0000002", kTxtLayout);
    Bank("BNK0000003", kTypeLayout);
    Account("ACC0000001", "BNK0000001", "0123456789");
    Account("ACC0000002", "BNK0000002", "5550001111");
    Account("ACC0000003", "BNK0000003", "7770002222");
    // The slash is added because the paths here are made by plain concatenation.
    dir_ = zzz::test::MakeTempDir("treasury-statement") + "/";
    controller_.TempDirectory = dir_ + "tmp/";
    // kEntity also names the work folder under TempDirectory, which is why a test looks into tmp/
    // followed by kEntity.
    zzz::test::UseTestDatabases(session_, Db(), &controller_, kEntity);
  }
  std::string E(const std::string& table) { return "`" + Db().Entity() + "`." + table; }
  void Exec(const std::string& sql) { sql_.ExecSQL(sql); }
  std::string Value(const std::string& sql) { return pay::Value(sql_, sql); }
  std::vector<std::string> Column(const std::string& sql) { return pay::Column(sql_, sql); }
  void Bank(const std::string& id, const std::string& layout) {
    Exec("INSERT INTO " + E("banks") + " (Id, Company, Config_File) VALUES (" + kvx::SQLLiteral(id) + ", 'C01', " +
         kvx::SQLLiteral(layout) + ")");
  }
  void Account(const std::string& id, const std::string& bank, const std::string& number) {
    Exec("INSERT INTO " + E("treasury_our_account") +
         " (Id, Company, Bank_Id, Account_Number, Currency_Id) VALUES (" + kvx::SQLLiteral(id) + ", 'C01', " +
         kvx::SQLLiteral(bank) + ", " + kvx::SQLLiteral(number) + ", 'CUR0000001')");
  }
  std::string Zip(const std::vector<std::pair<std::string, std::string>>& entries) {
    return zzz::test::statements::Zip(entries);
  }
  // A "Treasury_Statement" row for the account with `file` attached; runs
  // the command and answers its answer.
  std::string Import(const std::string& account, const std::string& file, const std::string& confirmed = "") {
    // The counter makes each request distinct within a test: the first is PRC1000001, and its
    // attachment AT1000001 takes the same digits from position 3 on.
    const std::string id = "PRC" + std::to_string(1000000 + ++rows_);
    // Parameters_0 carries the command's keyword, Parameters_1 the account number (not the
    // account's Id) and Parameters_2 the confirmed balance as typed text. The row starts at status
    // 10.
    Exec("INSERT INTO " + E("process") +
         " (Id, Process_Type, Company, Status, Parameters_0, Parameters_1, Parameters_2) VALUES (" +
         kvx::SQLLiteral(id) + ", 'Utils', 'C01', 10, 'Treasury_Statement', " + kvx::SQLLiteral(account) + ", " +
         kvx::SQLLiteral(confirmed) + ")");
    zzz::test::statements::Attach(sql_, E("attachments"), "AT" + id.substr(3), id, "", file);
    // Kept so that a test can read the status of the request it has just run.
    last_id_ = id;
    TProcessTreasury t;
    t.SetKVXUserSession(&session_);
    return t.Treasury_Statement_Process(id);
  }
  // Takes the account's Id, unlike Import, which takes its number. CONCAT_WS leaves out NULL
  // values, so the columns that are often NULL become '-' to hold their place; a NULL in an
  // earlier column simply vanishes, which is why the hand-made old line reads
  // "2023-12-31|1000.0000|old|...". Ordering by Unique_Id after the date settles the order of
  // movements of the same day.
  std::vector<std::string> Lines(const std::string& account) {
    return Column("SELECT CONCAT_WS('|', DATE(DateTime), Description, Document, Deposit, Withdrawal, Balance, "
                  "Unique_Id, COALESCE(Status, '-'), COALESCE(Capital, '-'), COALESCE(Interest_Income, '-'), "
                  "COALESCE(Retention_Taxes, '-'), COALESCE(Investment_WithDrawal, '-'), COALESCE(Commissions, '-'), "
                  "COALESCE(Tax_Commissions, '-'), COALESCE(GL_Account_Id, '-')) FROM " +
                  E("treasury_bank_statement") + " WHERE Bank_Account_Id=" + kvx::SQLLiteral(account) +
                  " ORDER BY DateTime, Unique_Id");
  }

  dac::TUniConnection sql_;
  kvx::TKVXServerController controller_;
  kvx::TKVXUserSession session_;
  std::string dir_, last_id_;
  int rows_ = 0;
};

// Row 1 holds the account number in column 2 and the movements start in row 3, as kCsvLayout says.
// The row of bare commas ends the reading, so the movement after it must not appear. Quoted cells
// carry commas in amounts and text, and R'6 carries a quote that has to survive being written into
// SQL.
constexpr char kCsv[] =
    "Cuenta,0123456789,,,,,\r\n"
    "Fecha,Concepto,Detalle,Referencia,Deposito,Retiro,Saldo\r\n"
    "02/01/2024,PAGO, SPEI ,R1,\"1,500.00\",,\"2,500.00\"\r\n"
    "03/01/2024,\"RENDIMIENTOS CAPITAL 1,000.00 + INTERESES 10.50 - ISR 1.20 = 1,009.30\",,R2,9.30,,2509.30\r\n"
    "04/01/2024,COMISION SPEI RETIRO INVERSION,,R3,,15.00,2494.30\r\n"
    "04/01/2024,IVA COM SPEI,,R4,,2.40,2491.90\r\n"
    "05/01/2024,RETIRO INVERSION,,R5,,100,2391.90\r\n"
    "05/01/2024,ABC COM MANEJO,,R'6,,1,2390.90\r\n"
    ",,,,,,\r\n"
    "06/01/2024,AFTER THE END,,R7,5,,2395.90\r\n";

TEST_F(TreasuryStatementTest, SheetLinesAreReadClassifiedAndImportedOnce) {
  // The statement lies in a folder of the archive and beside a PDF: the first must be found, the
  // second passed over.
  const std::string zip = Zip({{"estados/enero.csv", kCsv}, {"leeme.pdf", "x"}});
  EXPECT_EQ(Import("0123456789", zip), "OK");
  // Unique_Id joins the cells named by IdUnico: day number 45293 (2 January 2024), reference R1,
  // deposit 1500 and an empty withdrawal give 45293R11500. The eighth field is the status: 11 for
  // a commission or its tax, 12 for interest, 13 for an investment withdrawal, and '-' for a
  // movement that matches none of the texts. The interest row takes 1000, 10.50 and 1.20 out of
  // its own description.
  const std::vector<std::string> expected = {
      "2024-01-02|PAGO SPEI|R1|1500.0000|0.0000|2500.0000|45293R11500|-|-|-|-|-|-|-|-",
      "2024-01-03|RENDIMIENTOS CAPITAL 1,000.00 + INTERESES 10.50 - ISR 1.20 = 1,009.30|R2|9.3000|0.0000|2509.3000|"
      "45294R29.3|12|1000.0000|10.5000|1.2000|-|-|-|-",
      // A commission that is also an investment withdrawal waits as a
      // commission.
      "2024-01-04|COMISION SPEI RETIRO INVERSION|R3|0.0000|15.0000|2494.3000|45295R315|11|-|-|-|15.0000|15.0000|-|"
      "6010",
      "2024-01-04|IVA COM SPEI|R4|0.0000|2.4000|2491.9000|45295R42.4|11|-|-|-|-|-|2.4000|1190",
      "2024-01-05|ABC COM MANEJO|R'6|0.0000|1.0000|2390.9000|45296R'61|11|-|-|-|-|1.0000|-|6010",
      "2024-01-05|RETIRO INVERSION|R5|0.0000|100.0000|2391.9000|45296R5100|13|-|-|-|100.0000|-|-|-",
  };
  EXPECT_EQ(Lines("ACC0000001"), expected);
  // The same file again adds nothing.
  EXPECT_EQ(Import("0123456789", zip), "OK");
  // The repeated lines are recognised by their Unique_Id, and a file made only of duplicates still
  // answers OK.
  EXPECT_EQ(Lines("ACC0000001").size(), expected.size());
  // The work folder is left empty.
  EXPECT_TRUE(std::filesystem::is_empty(dir_ + "tmp/" + kEntity));
}

TEST_F(TreasuryStatementTest, DepositTypeFormAndCurrencyCheck) {
  // Both kinds of movement carry a positive amount, so only column 4 tells them apart: ABONO makes
  // 200.50 a deposit, CARGO makes 80 a withdrawal. MXP is accepted for the MXN account, while the
  // USD row is left out without an error. The layout names no cell for the account number, so the
  // file needs none.
  const std::string csv =
      "Fecha,Concepto,x,Tipo,Importe,Moneda\n"
      "10/02/2024,DEPOSITO CLIENTE,,ABONO,200.50,MXP\n"
      "11/02/2024,PAGO PROVEEDOR,,CARGO,80,MXN\n"
      "12/02/2024,PAGO EN DOLARES,,CARGO,10,USD\n";
  EXPECT_EQ(Import("7770002222", Zip({{"feb.csv", csv}})), "OK");
  EXPECT_EQ(Column("SELECT CONCAT_WS('|', Description, Deposit, Withdrawal) FROM " + E("treasury_bank_statement") +
                   " ORDER BY DateTime"),
            (std::vector<std::string>{"DEPOSITO CLIENTE|200.5000|0.0000", "PAGO PROVEEDOR|0.0000|80.0000"}));
}

TEST_F(TreasuryStatementTest, TextFileUnderAConfirmedBalance) {
  // An earlier line of the account: the statement's balances continue from
  // it.
  Exec("INSERT INTO " + E("treasury_bank_statement") +
       " (Id, Company, Bank_Account_Id, DateTime, Balance, Unique_Id) VALUES ('OLD0000001', 'C01', 'ACC0000002', "
       "'2024-02-28 00:00:00', 1000, 'old')");
  // Windows-1252, as the bank writes it: "\xC9" is one character.
  const std::string txt = "5550001111 ESTADO DE CUENTA\r\n" +
                          TxtLine("01032024", "DEPOSITO ACME", "000123", "500.00", "9,999.00") + "\r\n" +
                          TxtLine("02032024", "PAGO LUZ", "000124", "-1,200.25", "0") + "\r\n" +
                          TxtLine("03032024", "CAF\xC9 OAXACA", "000125", "-0.75", "0") + "\r\n";
  // A disagreeing balance leaves nothing.
  EXPECT_EQ(Import("5550001111", Zip({{"marzo.txt", txt}}), "300.00"),
            "Error: marzo.txt: El saldo confirmado no coincide con el saldo final");
  // Only the earlier line is there: the three movements were undone together with the refusal.
  EXPECT_EQ(Lines("ACC0000002").size(), 1u);
  // The balances are worked out from the earlier line's 1000: plus 500.00 is 1500.00, minus
  // 1200.25 is 299.75, minus 0.75 is 299.00. The confirmed text may have blanks around it.
  EXPECT_EQ(Import("5550001111", Zip({{"marzo.txt", txt}}), " 299.00 "), "OK");
  // Called directly, a successful command leaves the request at 10; it does not move the status on
  // itself.
  EXPECT_EQ(Value("SELECT Status FROM " + E("process") + " WHERE Id=" + kvx::SQLLiteral(last_id_)), "10");
  // The balances written in the file, 9,999.00 and 0, are replaced by the computed ones, and under
  // a confirmed balance the plain movements get status 0 instead of NULL.
  EXPECT_EQ(Column("SELECT CONCAT_WS('|', Description, Document, Deposit, Withdrawal, Balance, Status) FROM " +
                   E("treasury_bank_statement") + " WHERE Id<>'OLD0000001' ORDER BY DateTime"),
            (std::vector<std::string>{"DEPOSITO ACME|000123|500.0000|0.0000|1500.0000|0",
                                      "PAGO LUZ|000124|0.0000|1200.2500|299.7500|0",
                                      "CAFÉ OAXACA|000125|0.0000|0.7500|299.0000|0"}));
  // Again: nothing new, and the latest earlier balance is what is checked.
  EXPECT_EQ(Import("5550001111", Zip({{"marzo.txt", txt}}), "1000"),
            "Error: marzo.txt: El saldo confirmado no coincide con el saldo final");
  // The three movements are already stored, so nothing is added and 299, the balance of 3 March,
  // is what agrees. The count below stays at the old line plus three.
  EXPECT_EQ(Import("5550001111", Zip({{"marzo.txt", txt}}), "299"), "OK");
  EXPECT_EQ(Lines("ACC0000002").size(), 4u);
}

// A movement without a date is day 0: under a confirmed balance it pulls
// the statement's first day back to it, so no earlier line's balance is
// carried, and it comes first when the balances are given.
TEST_F(TreasuryStatementTest, AMovementWithoutADateIsDayZero) {
  // This balance would be carried into the January statement if its first day were 2 January: 1000
  // + 100 + 50 = 1150, the figure refused below.
  Exec("INSERT INTO " + E("treasury_bank_statement") +
       " (Id, Company, Bank_Account_Id, DateTime, Balance, Unique_Id) VALUES ('OLD0000001', 'C01', 'ACC0000001', "
       "'2023-12-31 00:00:00', 1000, 'old')");
  // The lone x fills row 2, because the layout starts reading at row 3. The dateless row still has
  // a description and an amount, so it does not end the reading as a wholly blank row does.
  const std::string csv =
      "Cuenta,0123456789\r\nx\r\n02/01/2024,PAGO,,R1,100,,0\r\n,SIN FECHA,,R2,50,,0\r\n";
  EXPECT_EQ(Import("0123456789", Zip({{"enero.csv", csv}}), "1150"),
            "Error: enero.csv: El saldo confirmado no coincide con el saldo final");
  EXPECT_EQ(Import("0123456789", Zip({{"enero.csv", csv}}), "150"), "OK");
  // Day 0 is 1899-12-30. The dateless movement comes first with 0 + 50 = 50, then 2 January adds
  // 100 for 150. Its key has nothing in the date's place: R2 and 50 give R250.
  EXPECT_EQ(Lines("ACC0000001"),
            (std::vector<std::string>{"1899-12-30|SIN FECHA|R2|50.0000|0.0000|50.0000|R250|0|-|-|-|-|-|-|-",
                                      "2023-12-31|1000.0000|old|-|-|-|-|-|-|-|-",
                                      "2024-01-02|PAGO|R1|100.0000|0.0000|150.0000|45293R1100|0|-|-|-|-|-|-|-"}));
  // Without a confirmed balance as well.
  EXPECT_EQ(Import("0123456789", Zip({{"b.csv", "Cuenta,0123456789\r\nx\r\n,OTRO,,R3,1,,7\r\n"}})), "OK");
  EXPECT_EQ(Value("SELECT DATE_FORMAT(DateTime, '%Y-%m-%d %H:%i:%s') FROM " + E("treasury_bank_statement") +
                  " WHERE Unique_Id='R31'"),
            "1899-12-30 00:00:00");
}

TEST_F(TreasuryStatementTest, AFailingFileLeavesNoLineOfAnyFile) {
  // The sound file comes first in the archive, so its line would remain if each file were
  // committed by itself.
  const std::string good = "Cuenta,0123456789\r\nx\r\n02/01/2024,PAGO,,R1,1,,1\r\n";
  // An empty date is accepted as day 0, but a text that is no date is an error; the answer counts
  // rows from the top of the file, so "ayer" stands in row 4.
  const std::string bad = "Cuenta,0123456789\r\nx\r\n03/01/2024,PAGO,,R2,1,,2\r\nayer,PAGO,,R3,1,,3\r\n";
  EXPECT_EQ(Import("0123456789", Zip({{"a.csv", good}, {"b.csv", bad}})),
            "Error: b.csv renglón 4: la fecha 'ayer' no es una fecha");
  EXPECT_EQ(Lines("ACC0000001").size(), 0u);
  // A file of another account stops the import as well.
  EXPECT_EQ(Import("0123456789", Zip({{"a.csv", good}, {"c.csv", "Cuenta,999\r\n"}})),
            "Error: c.csv: La cuenta del estado no coincide con el archivo a procesar");
  EXPECT_EQ(Lines("ACC0000001").size(), 0u);
  // An entry climbing out of the work folder stays inside it.
  EXPECT_EQ(Import("0123456789", Zip({{"../x.csv", good}})), "OK");
  // The work folder is tmp/ plus the entity, so following "../" would have put the file at
  // tmp/x.csv. The entry is still imported, as the single line below shows.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "tmp/x.csv"));
  EXPECT_EQ(Lines("ACC0000001").size(), 1u);
}

TEST_F(TreasuryStatementTest, ArchivesThatAreNoStatement) {
  // Three ways to have nothing to import: bytes that are no archive, a workbook name over other
  // content, and an archive whose only entry is of a kind that is not read.
  struct Case {
    std::string file, answer;
  } cases[] = {
      {"no zip", "Archivo ZIP Inválido..."},
      {Zip({{"a.xlsx", "not a workbook"}}), "Error: No se puede cargar el archivo a.xlsx"},
      {Zip({{"a.pdf", "x"}}), "Error desconocido"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Import("0123456789", c.file), c.answer) << c.answer;
    // The first two answers must also be stored in the request with status 9. For the last one
    // only the returned answer is checked.
    if (c.answer != "Error desconocido") {
      EXPECT_EQ(Value("SELECT CONCAT(Status, ':', Last_Status_Info) FROM " + E("process") + " WHERE Id=" +
                      kvx::SQLLiteral(last_id_)),
                "9:" + c.answer);
    }
  }
  // An unknown account is told under the name of the file being processed, although the fault lies
  // in the request's parameter.
  EXPECT_EQ(Import("no such account", Zip({{"a.csv", "x"}})), "Error: a.csv: La cuenta indicada no existe");
}

TEST_F(TreasuryStatementTest, XlsStatementReadByTheSameLayout) {
  // Builds one movement in the columns that kCsvLayout names: date 1, description 2, reference 4,
  // deposit 5, withdrawal 6, balance 7. Column 3 stays empty, so the description comes from one
  // cell alone.
  auto row = [](int r, double date, const char* concept_text, const char* reference, double deposit,
                double withdrawal, double balance) {
    // The date is a number with a date format, not text; the same day number opens the Unique_Id,
    // which makes the key equal to that of the CSV form.
    std::vector<XlsCell> cells = {XlsCell::Number(r, 1, date, XlsFormat::DayFirstDate),
                                  XlsCell::Text(r, 2, concept_text), XlsCell::Text(r, 4, reference),
                                  XlsCell::Number(r, 7, balance)};
    // A zero amount gets no cell, as the CSV leaves its field empty, so the key of the first row
    // is 45293, R1 and 1500 with nothing after them.
    if (deposit != 0) cells.push_back(XlsCell::Number(r, 5, deposit));
    if (withdrawal != 0) cells.push_back(XlsCell::Number(r, 6, withdrawal));
    return cells;
  };
  std::vector<XlsCell> cells = {XlsCell::Text(1, 1, "Cuenta"), XlsCell::Text(1, 2, "0123456789"),
                                XlsCell::Text(2, 1, "Fecha"), XlsCell::Text(2, 2, "Concepto")};
  // Day 45293 is 2 January 2024 and 45295 is 4 January. The accented text has to come back from
  // the workbook as UTF-8.
  for (auto& c : row(3, 45293, "DEPÓSITO AÑO NUEVO", "R1", 1500, 0, 2500)) cells.push_back(c);
  for (auto& c : row(4, 45295, "COMISION SPEI", "R3", 0, 15, 2485)) cells.push_back(c);
  const std::string xls = zzz::test::XlsFile({{"Movimientos", cells}});
  EXPECT_EQ(Import("0123456789", Zip({{"enero.xls", xls}})), "OK");
  EXPECT_EQ(Lines("ACC0000001"),
            (std::vector<std::string>{"2024-01-02|DEPÓSITO AÑO NUEVO|R1|1500.0000|0.0000|2500.0000|45293R11500|-|-|-|-|"
                                      "-|-|-|-",
                                      "2024-01-04|COMISION SPEI|R3|0.0000|15.0000|2485.0000|45295R315|11|-|-|-|-|"
                                      "15.0000|-|6010"}));
}

// Statement files are outside input: past the readers' limits a file is
// not loaded, the row ends at 9 with the reason, and nothing is kept.
TEST_F(TreasuryStatementTest, FilesBeyondTheLimitsAreNotLoaded) {
  const std::string good = "Cuenta,0123456789\r\nx\r\n02/01/2024,PAGO,,R1,1,,1\r\n";
  // Each case goes just past or well past one limit: 301 commas make 302 columns against 256, 4097
  // characters stand in row 2 against 4096, and 200001 line ends exceed 200000 rows. The .txt
  // cases run under an account with a sheet layout, so the refusal comes before the layout
  // matters.
  struct Case {
    std::string name, bytes, answer;
  } cases[] = {
      {"wide.csv", "Cuenta,0123456789" + std::string(300, ','),
       "Error: No se puede cargar el archivo wide.csv: el renglón 1 pasa de 256 columnas"},
      {"long.txt", "5550001111\r\n" + std::string(4097, 'x'),
       "Error: No se puede cargar el archivo long.txt: el renglón 2 pasa de 4096 caracteres"},
      {"many.txt", std::string(200001, '\n'),
       "Error: No se puede cargar el archivo many.txt: el archivo pasa de 200000 renglones"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A readable file goes before the refused one, which shows that its line is not kept either.
    EXPECT_EQ(Import("0123456789", Zip({{"a.csv", good}, {c.name, c.bytes}})), c.answer);
    EXPECT_EQ(Value("SELECT CONCAT(Status, ':', Last_Status_Info) FROM " + E("process") + " WHERE Id=" +
                    kvx::SQLLiteral(last_id_)),
              "9:" + c.answer);
    EXPECT_EQ(Lines("ACC0000001").size(), 0u);
  }
  // An amount no account holds is the row's fault, named as such.
  EXPECT_EQ(Import("0123456789", Zip({{"big.csv", "Cuenta,0123456789\r\nx\r\n02/01/2024,PAGO,,R1,"
                                                  "99999999999999999999,,1\r\n"}})),
            "Error: big.csv renglón 3: el depósito '1e+20' no es un importe válido");
  EXPECT_EQ(Lines("ACC0000001").size(), 0u);
}

// A "," that is no thousands separator might be a decimal comma: the file is
// refused with the line, never loaded with another amount.
TEST_F(TreasuryStatementTest, AnAmountWithADecimalCommaIsRefusedWithItsLine) {
  // The amount is quoted in the CSV so that its comma stays inside one cell. The row before it is
  // valid and must be absent afterwards too.
  for (const char* amount : {"1234,56", "-1,5", "1,5,6"}) {
    SCOPED_TRACE(amount);
    const std::string csv = std::string("Cuenta,0123456789\r\nx\r\n02/01/2024,PAGO,,R1,1,,1\r\n03/01/2024,PAGO,,R2,\"") +
                            amount + "\",,2\r\n";
    EXPECT_EQ(Import("0123456789", Zip({{"d.csv", csv}})),
              std::string("Error: d.csv renglón 4: el depósito '") + amount + "' no es un número");
    EXPECT_EQ(Lines("ACC0000001").size(), 0u);
  }
  // Thousands in groups of three read as such.
  EXPECT_EQ(Import("0123456789", Zip({{"d.csv", "Cuenta,0123456789\r\nx\r\n02/01/2024,PAGO,,R1,\"1,234.56\",,1\r\n"}})),
            "OK");
  // Read as a field of its own the amount has no trailing zeros; inside CONCAT_WS it would show
  // four decimals.
  EXPECT_EQ(Value("SELECT Deposit FROM " + E("treasury_bank_statement")), "1234.56");
}

// The statement reader of amounts, over texts that read either way and the
// neighbours of the money type's range.
TEST(TreasuryText, AmountsReadACommaOnlyAsAThousandsSeparator) {
  using kvx::process::treasury::AmountText;
  // An empty optional means the text is refused, which differs from an empty text, read as 0. A
  // comma counts only before groups of three digits, so 1,23 is refused. Amounts are rounded to
  // four decimals before the range is judged: 922337203685477.5807 is the largest one held, so a
  // tail of zeros and a 1 after it still fits, while .58075 and a bit more rounds up to .5808 and
  // is out.
  struct Case {
    std::string text;
    std::optional<std::string> amount;
  } const kCases[] = {
      {"", "0"},
      {" 0.1234 ", "0.1234"},
      {"1,234.56", "1234.56"},
      {"-12,345,678.9", "-12345678.9"},
      {"1234.56", "1234.56"},
      {"1234,56", std::nullopt},
      {"-1,5", std::nullopt},
      {"1,5,6", std::nullopt},
      {"1,23", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"1e5", std::nullopt},
      {"4444444444.4444444444444444444444444", "4444444444.4444"},
      {"922337203685477.580700000000000000000000000000000000000000001", "922337203685477.5807"},
      {"922337203685477.580750000000000000000000000000000000000000001", std::nullopt},
      {"922,337,203,685,477.5807", "922337203685477.5807"},
      {"9999999999999999999999999.999999999999999999999999999999", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const auto v = AmountText(c.text);
    // A fatal check, because the comparison below reads *c.amount, which may be done only when
    // both sides hold a value.
    ASSERT_EQ(v.has_value(), c.amount.has_value());
    if (v) {
      EXPECT_EQ(v->ToString(), *c.amount);
    }
  }
  // The CSV reader decides the same way.
  EXPECT_EQ(kvx::process::treasury::CsvNumber("1234,56"), std::nullopt);
  EXPECT_EQ(kvx::process::treasury::CsvNumber("-1,5"), std::nullopt);
  EXPECT_EQ(kvx::process::treasury::CsvNumber("-1,234"), -1234.0);
  // Stricter than AmountText, which drops surrounding blanks: here a leading blank refuses the
  // text, and the next two lines show that a point needs digits on both sides.
  EXPECT_EQ(kvx::process::treasury::CsvNumber(" 1"), std::nullopt);
  EXPECT_EQ(kvx::process::treasury::CsvNumber("1."), std::nullopt);
  EXPECT_EQ(kvx::process::treasury::CsvNumber(".5"), std::nullopt);
  EXPECT_EQ(kvx::process::treasury::CsvNumber("inf"), std::nullopt);
}

TEST(TreasuryStatementFiles, ReadersHoldToTheirLimits) {
  using namespace kvx::process::treasury;
  using kvx::process::EFileRefused;
  // One byte more than the limit is enough; both readers throw instead of returning a partial
  // result.
  EXPECT_THROW(StatementTextLines(std::string(kMaxStatementFileBytes + 1, 'x')), EFileRefused);
  EXPECT_THROW(StatementCsvBook(std::string(kMaxStatementFileBytes + 1, 'x')), EFileRefused);
  // Characters, not bytes, count toward a line's length.
  EXPECT_EQ(StatementTextLines("\xEF\xBB\xBF" + std::string(kMaxStatementLineChars / 2, ' ') + [] {
              // Half the limit in blanks plus half in two-byte letters is exactly the allowed
              // number of characters but one and a half times as many bytes. The leading
              // byte-order mark must not count, or the line would be one character too long.
              std::string s;
              for (size_t i = 0; i < kMaxStatementLineChars / 2; ++i) s += "\xC3\x91";
              return s;
            }()).size(),
            1u);
  // Digits alone do not make a number acceptable: a text of 41 of them is refused.
  EXPECT_EQ(CsvNumber(std::string(41, '1')), std::nullopt);
  EXPECT_EQ(CsvNumber("1,234.50"), 1234.5);
  // The eight digits fit the form, but 31 February does not exist, so no date results instead of
  // one moved into March.
  EXPECT_EQ(kvx::ParseDateTime(kTxtDayForm, "31022024"), std::nullopt);
  EXPECT_EQ(AmountText(std::string(65, '1')), std::nullopt);
}

TEST(TreasuryTXTPositionValue, CharactersOfTheLine) {
  // Positions are "start,end", counted from 1 with the end left out: 11,21 takes ten characters.
  // The result is trimmed and counted in characters, so 3,5 over accented letters gives two whole
  // ones. A start that is no number acts as 0, and an end before the start gives an empty text.
  // The extreme pair would overflow a 32-bit count when subtracted.
  struct Case {
    const char *positions, *text, *value;
  } cases[] = {
      {"11,21", "0123456789ABCDEFGHIJKLMN", "ABCDEFGHIJ"},
      {"1,1", "abc", ""},
      {" 2 , 4 ", "abcdef", "bc"},
      {"0,3", "abcdef", "abc"}  /* the count is end minus start before start becomes 1 */,
      {"5,9", "abc", ""},
      {"2,10", "a b  ", "b"},
      {"3,5", "ÁÉÍÓÚ", "ÍÓ"},
      {"x,3", "abc", "abc"},
      {"-2147483648,9999999", "abc", "abc"},
      {"2147483647,1", "abc", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TProcessTreasury::TXTPositionValue(c.positions, c.text), c.value) << c.positions << " " << c.text;
}

// A statement the database refuses, at each point of an import through the
// utilities queue in turn, that ends the request ends it at 9 with the
// reason, never the statement nor the entity database's name, and no line
// of any of its files kept.
TEST_F(TreasuryStatementTest, ARefusedStatementIsTheImportsReasonNeverTheStatement) {
  const std::string zip =
      Zip({{"enero.csv", kCsv}, {"febrero.csv", "Cuenta,0123456789\r\nFecha\r\n07/02/2024,ABONO,,R8,20,,2410.90\r\n"}});
  // Run again before each pass, since a pass changes the request's status and may store lines;
  // without it a later pass would find no waiting request or only duplicates.
  const auto seed = [&] {
    for (const char* t : {"process", "attachments", "treasury_bank_statement"}) Exec("DELETE FROM " + E(t));
    Exec("INSERT INTO " + E("process") +
         " (Id, Process_Type, Company, Status, Parameters_0, Parameters_1, Request_DateTime) VALUES ('PRC1', 'Utils', "
         "'C01', 10, 'Treasury_Statement', '0123456789', NOW())");
    zzz::test::statements::Attach(sql_, E("attachments"), "AT1", "PRC1", "", zip);
  };
  const auto pass = zzz::test::statements::UtilitiesPass(session_);
  seed();
  // A pass without faults tells which database calls an import makes; the sweep below then refuses
  // them in turn.
  const zzz::test::DbCalls calls = zzz::test::CountDbCalls(pass);
  // Six lines of January and one of February. If the clean pass had not imported them, the counted
  // calls would not cover a whole import and the sweep would prove little.
  ASSERT_EQ(Lines("ACC0000001").size(), 7u);
  // The first callback reads the request's status and reason, the entity name is the text that
  // must not occur in it, and the last callback checks that neither file left a line.
  zzz::test::ExpectRefusalsToldByReason(
      calls, seed, pass, [&] { return Value("SELECT CONCAT(Status, ' ', Last_Status_Info) FROM " + E("process")); },
      Db().Entity(), [&] { EXPECT_EQ(Lines("ACC0000001"), std::vector<std::string>{}); });
}

}  // namespace

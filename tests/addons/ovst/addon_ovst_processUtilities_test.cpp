// The ovst interface files on the test MariaDB: sales and purchase requests
// run through the queue, every record cut into its fields by a python3
// reader of the record tables, the lengths counted by awk, the files read
// back by iconv and the archives checked by unzip; the refusals, a missing
// rate and every database failure of a run.
#include "addons/ovst/addon_ovst_processUtilities.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "addons/KVX.AddonRegistry.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.DateTime.h"
#include "base/KVX.DateUtils.h"
#include "platform/Data.UniQuery.h"
#include "platform/FaultPoints.h"
#include "platform/ZipArchive.h"
#include "process/KVX.LocalTime.h"
#include "support/DbFaultSweep.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

using kvx::SQLLiteral;
using kvx::addons::Taddon_ovst_processUtilities;

class FixedClock : public kvx::TKVXClock {
 public:
  kvx::TDateTime Now() override { return kvx::EncodeDateTime(2024, 3, 1, 14, 5, 0); }
  void Sleep(int) override {}
};

// Field widths of the four records, as the client's importer reads them.
constexpr char kReader[] =
    "import sys\n"
    "L={'ARIHD':[2,2,15,15,8,8,1,9,15,2,4,15,20,9,15,9,15],\n"
    "   'ARIDT':[2,15,15,3,1,9,30,30,4,15,9,15],\n"
    "   'APIHD':[2,2,15,15,25,8,8,1,9,3,4,15,9,15,9,15],\n"
    "   'APIDT':[2,15,15,3,1,9,15,30,30,4,15,9,15,20]}\n"
    "w=L[sys.argv[2]]\n"
    "for line in open(sys.argv[1],encoding='cp1252',newline='').read().split('\\r\\n')[:-1]:\n"
    "  assert len(line)==sum(w),(len(line),line)\n"
    "  out=[];p=0\n"
    "  for n in w: out.append(line[p:p+n].rstrip());p+=n\n"
    "  print('|'.join(out))\n";

class OvstInterfaceTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    dir_ = zzz::test::MakeTempDir("ovst") + "/";
    controller_.TempDirectory = dir_;
    controller_.SetClock(clock_);
    zzz::test::UseTestDatabases(session_, Db(), &controller_, "E1");
    Seed();
  }
  void TearDown() override {
    platform::DisarmAllFaults();
    std::filesystem::remove_all(dir_);
  }

  void Exec(const std::string& sql) { ASSERT_EQ(session_.ExecuteQuery(&x_, sql), "OK") << sql; }
  std::string Value(const std::string& sql) {
    q_.Close();
    EXPECT_EQ(session_.OpenDataset(&q_, sql, "", "", "t"), "OK") << sql;
    return q_.IsEmpty() ? "<none>" : q_.Fields(0).IsNull() ? "<null>" : q_.Fields(0).AsString();
  }

  // Documents of February 2024 (company C01) and their lines.
  void Seed() {
    for (const char* t : {"process", "attachments", "purchases_sales_master", "purchases_sales_detail",
                          "contacts_legal_entities", "currencies", "currencies_exchanges", "projects",
                          "gl_accounts"})
      Exec(std::string("DELETE FROM *database*.[") + t + "]");
    Exec("INSERT INTO *database*.[currencies] ([Id],[Company],[Code]) VALUES "
         "('MXN1','C01','MXN'),('USD1','C01','USD'),('USD2','C02','USD')");
    Exec("INSERT INTO *database*.[currencies_exchanges] ([Id],[Company],[Currency],[Date],[Exchange]) VALUES "
         "('X1','C01','USD1','2024-02-05',20),('X2','C01','USD1','2024-02-10',17.25),"
         "('X3','C01','USD1','2024-01-20',18),('X4','C02','USD2','2024-02-05',20),"
         "('X5','C01','MXN1','2024-02-12',99)");
    Exec("INSERT INTO *database*.[contacts_legal_entities] ([Id],[Company],[Name],[User_Field3],[Credit_Net_Days])"
         " VALUES ('K1','C01','Cliente','  CLIENTE-0001-ABCDEFG  ',30),('K2','C01','Proveedor','PROV Ñ→',NULL),"
         "('K1','C02','Otro','OTRO',0)");
    Exec("INSERT INTO *database*.[projects] ([Id],[Company],[Description]) VALUES ('PJ1','C01','Obra Ñandú Norte')");
    Exec("INSERT INTO *database*.[gl_accounts] ([Id],[Company],[Account]) VALUES "
         "('G1','C01',' 401-01-001 '),('G2','C01','601-00-001'),('G3','C01','104-96-00000'),"
         "('G4','C01','115-00-000')");
    // Sales: an invoice in pesos, a shipment in dollars with no ledger
    // account, credit notes cancelled on the first and a later day of the
    // period, one approved and cancelled within it, one cancelled the day it
    // was approved, one at 72 with an old cancellation, another company's,
    // and a negative invoice without approval time.
    Master("S1", "C01", "SI", 100, 70, "'2024-02-05'", "'2024-02-05 09:00'", "NULL", "MXN1", "K1", "'PJ1'",
           "1234.56", "0", "0");
    Master("S2", "C01", "SS", 512, 70, "'2024-02-10'", "'2024-02-10 18:30'", "NULL", "USD1", "K1", "NULL", "0.01",
           "0", "0");
    Master("S3", "C01", "SC", 7, 75, "'2024-01-20'", "'2024-01-20'", "'2024-02-01 10:00'", "USD1", "K1", "NULL",
           "116", "16", "0");
    Master("S4", "C01", "SC", 8, 75, "'2024-01-20'", "'2024-01-20'", "'2024-02-02 10:00'", "USD1", "K1", "NULL",
           "116", "16", "0");
    Master("S5", "C01", "SI", 9, 75, "'2024-02-03'", "'2024-02-03'", "'2024-02-04'", "MXN1", "K1", "NULL", "1", "0",
           "0");
    Master("S6", "C01", "SI", 10, 75, "'2024-01-31'", "'2024-02-03 08:00'", "'2024-02-03 20:00'", "MXN1", "K1",
           "NULL", "1", "0", "0");
    Master("S7", "C01", "SI", 11, 72, "'2024-01-15'", "'2024-01-15'", "'2024-02-01'", "MXN1", "K1", "NULL", "1", "0",
           "0");
    Master("S8", "C02", "SI", 12, 70, "'2024-02-05'", "'2024-02-05'", "NULL", "USD2", "K1", "NULL", "1", "0", "0");
    Master("S9", "C01", "SI", 13, 70, "'2024-02-05'", "NULL", "NULL", "USD1", "K1", "NULL", "-10", "0", "0");
    Line("D1", "S1", 1, "MXN1", "'PJ1'", "'G1'", "1234.56", "0", "0");
    Line("D2", "S2", 1, "USD1", "NULL", "NULL", "0.01", "0", "0");
    Line("D3", "S3", 1, "USD1", "NULL", "'G1'", "116", "16", "0");
    Line("D4", "S4", 1, "USD1", "NULL", "'G1'", "116", "16", "0");
    for (const char* m : {"S5", "S6", "S7", "S8", "S9"})
      Line(std::string("D") + m, m, 1, "MXN1", "NULL", "'G1'", "1", "0", "0");
    // Purchases: an invoice in dollars with withholdings, a negative credit
    // note, two receptions sharing a number (lines on the reception account
    // and elsewhere) and a reception with no line on that account.
    Master("P1", "C01", "PI", 200, 70, "'2024-02-05'", "'2024-02-06'", "NULL", "USD1", "K2", "NULL", "110", "16",
           "6");
    Master("P2", "C01", "PC", 201, 70, "'2024-02-05'", "'2024-02-06'", "NULL", "USD1", "K2", "NULL", "-50", "0",
           "0");
    Master("P3", "C01", "PR", 300, 70, "'2024-02-05'", "'2024-02-07'", "NULL", "MXN1", "K2", "NULL", "300", "0", "0");
    Master("P4", "C01", "PR", 300, 70, "'2024-02-05'", "'2024-02-07'", "NULL", "MXN1", "K2", "NULL", "40", "0", "0");
    Master("P5", "C01", "PR", 301, 70, "'2024-02-05'", "'2024-02-07'", "NULL", "MXN1", "K2", "NULL", "5", "0", "0");
    Line("E1", "P1", 1, "USD1", "'PJ1'", "'G2'", "110", "16", "6");
    Line("E2", "P2", 1, "USD1", "NULL", "'G2'", "-50", "0", "0");
    Line("E3", "P3", 1, "MXN1", "NULL", "'G3'", "100", "0", "0");
    Line("E4", "P3", 2, "MXN1", "NULL", "'G4'", "100", "0", "0");
    Line("E5", "P3", 3, "MXN1", "NULL", "'G3'", "100", "0", "0");
    Line("E6", "P4", 1, "MXN1", "NULL", "'G3'", "40", "0", "0");
    Line("E7", "P5", 1, "MXN1", "NULL", "'G4'", "5", "0", "0");
  }
  void Master(const std::string& id, const std::string& company, const std::string& type, int number, int status,
              const std::string& date, const std::string& approved, const std::string& cancelled,
              const std::string& currency, const std::string& contact, const std::string& project,
              const std::string& total, const std::string& tax, const std::string& retentions) {
    Exec("INSERT INTO *database*.[purchases_sales_master] ([Id],[Company],[Type_Code],[Number],[Status],[DateTime],"
         "[Approve_DateTime],[Cancel_DateTime],[Cancel_User_Id],[Currency_Id],"
         "[Customer_Supplier_Contact_Legal_Entity_Id],[Project_Id],[Total_Amount],[Total_Tax_Sales],"
         "[Total_Tax_Retentions]) VALUES (" +
         SQLLiteral(id) + "," + SQLLiteral(company) + "," + SQLLiteral(type) + "," + SQLLiteral(number) + "," +
         SQLLiteral(status) + "," + date + "," + approved + "," + cancelled + ",'U1'," + SQLLiteral(currency) + "," +
         SQLLiteral(contact) + "," + project + "," + total + "," + tax + "," + retentions + ")");
  }
  void Line(const std::string& id, const std::string& master, int line, const std::string& currency,
            const std::string& project, const std::string& account, const std::string& total,
            const std::string& tax, const std::string& retentions) {
    Exec("INSERT INTO *database*.[purchases_sales_detail] ([Id],[Company],[Purchases_Sales_Id],[Line],"
         "[BaseItem_Currency_Id],[Auxiliary_Project_Id],[Auxiliary_Account_Id],[Document_Total_Amount],"
         "[Document_Tax_Sales_Total],[Document_Tax_Retentions_Total]) VALUES (" +
         SQLLiteral(id) + ",'C01'," + SQLLiteral(master) + "," + SQLLiteral(line) + "," + SQLLiteral(currency) +
         "," + project + "," + account + "," + total + "," + tax + "," + retentions + ")");
  }
  void Queue(const std::string& id, const std::string& kind, const std::string& first, const std::string& last,
             const std::string& company = "C01") {
    Exec("INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Parameters_0],[Parameters_1],"
         "[Parameters_2],[Parameters_3],[Request_DateTime]) VALUES (" +
         SQLLiteral(id) + ",'Addons'," + SQLLiteral(company) + ",10,'INTERFACE-GP'," + SQLLiteral(kind) + "," +
         SQLLiteral(first) + "," + SQLLiteral(last) + ",'2024-03-01 10:00:00')");
  }
  std::string Run() {
    Taddon_ovst_processUtilities p;
    p.SetKVXUserSession(&session_);
    return p.Execute_Bulk();
  }
  std::string Outcome(const std::string& id) {
    return Value("SELECT CONCAT([Status],'|',IFNULL([Last_Status_Info],''),'|',IFNULL([Delivery_DateTime],'-')) "
                 "FROM *database*.[process] WHERE [Id]=" + SQLLiteral(id));
  }

  struct TStored {
    std::string name, description, content;
  };
  // The request's stored files, in the order they were stored; each
  // archive checked by unzip and its one entry read.
  std::vector<TStored> Files(const std::string& id) {
    dac::TUniQuery q;
    EXPECT_EQ(session_.OpenDataset(&q,
                                   "SELECT [File],[File_Name],[File_Type],[File_Size],[Description],[Company] FROM "
                                   "*database*.[attachments] WHERE [Link_Id]=" + SQLLiteral(id) +
                                       " ORDER BY [File_Name] LIKE '%DT.%',[Id]",
                                   "", "", "t"),
              "OK");
    std::vector<TStored> out;
    for (q.First(); !q.Eof(); q.Next()) {
      const std::string blob = q.Fields(0).AsBytes();
      EXPECT_EQ(q.Fields(2).AsString(), "std");
      EXPECT_EQ(q.Fields(3).AsInteger(), static_cast<int64_t>(blob.size()));
      EXPECT_EQ(q.Fields(5).AsString(), "C01");
      auto zip = platform::ZipArchive::OpenMemory(blob);
      EXPECT_EQ(zip->EntryCount(), 1u);
      EXPECT_EQ(zip->Entry(0).name, q.Fields(1).AsString());
      EXPECT_EQ(zip->Entry(0).method, 8) << "a Deflate entry";
      if (zzz::test::HaveProgram("unzip")) {
        zzz::test::WriteFile(dir_ + "a.zip", blob);
        EXPECT_EQ(zzz::test::RunCommand({"unzip", "-tq", dir_ + "a.zip"}).status, 0);
      }
      TStored f{q.Fields(1).AsString(), q.Fields(4).AsString(), {}};
      zip->ReadEntry(0, 1 << 20, [&](const char* data, size_t size) { f.content.append(data, size); });
      out.push_back(std::move(f));
    }
    return out;
  }

  // The records of a file cut into their fields ("|" between them, blanks
  // at their ends dropped); every line's length checked by awk as well.
  std::string Fields(const TStored& file) {
    if (!zzz::test::HaveProgram("python3")) return "<no python3>";
    const std::string path = dir_ + "records.txt";
    zzz::test::WriteFile(path, file.content);
    const std::string layout = file.name.substr(0, 5);
    const int width = layout == "ARIHD" ? 164 : layout == "ARIDT" ? 148 : layout == "APIHD" ? 155 : 183;
    if (zzz::test::HaveProgram("awk")) {
      const auto awk = zzz::test::RunCommand(
          {"awk", "-v", "w=" + std::to_string(width), "{sub(/\\r$/,\"\"); if (length($0)!=w) print NR\": \"length($0)}",
           path});
      EXPECT_EQ(awk.out, "") << file.name;
    }
    const auto r = zzz::test::RunCommand({"python3", "-c", kReader, path, layout});
    EXPECT_EQ(r.status, 0) << r.out;
    return r.out;
  }

  std::string dir_;
  FixedClock clock_;
  kvx::TKVXServerController controller_;
  kvx::TKVXUserSession session_;
  dac::TUniQuery q_, x_;
};

// The file names' time: the run's start by the session's clock.
std::string Stamp(kvx::TKVXUserSession& s) {
  const std::string t = kvx::TimeToHHMMSS(kvx::process::CfdiNow(s));
  return t.substr(0, 2) + t.substr(3, 2);
}

TEST_F(OvstInterfaceTest, SalesFiles) {
  Queue("R1", "SI", "20240201", "20240229");
  EXPECT_EQ(Run(), "");
  EXPECT_EQ(Outcome("R1"), "70|OK|-");
  const std::vector<TStored> files = Files("R1");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].name, "ARIHD.20240229" + Stamp(session_) + ".TXT");
  EXPECT_EQ(files[1].name, "ARIDT.20240229" + Stamp(session_) + ".TXT");
  EXPECT_EQ(files[0].description, "");
  // 1,234.56 pesos at 20 is 61.728 dollars: 6173 cents. 0.01 dollars at
  // 17.25 is 0.1725 pesos: 17 cents. The credit notes cancelled within the
  // period turn to "+", the negative invoice keeps "+" and its absolute
  // amounts; without approval time the document date stands.
  EXPECT_EQ(Fields(files[0]),
            "02|96|CLIENTE-0001-AB|7|20240120|20240219|+|000010000||00|USD|000000000180000||000001600|"
            "000000000028800|000000000|000000000000000\n"
            "02|96|CLIENTE-0001-AB|8|20240120|20240219|+|000010000||00|USD|000000000180000||000001600|"
            "000000000028800|000000000|000000000000000\n"
            "02|96|CLIENTE-0001-AB|13|20240205|20240306|+|000001000||00|USD|000000000020000||000000000|"
            "000000000000000|000000000|000000000000000\n"
            "02|96|CLIENTE-0001-AB|100|20240205|20240306|+|000006173|Obra Ñandú Nort|00|MXN|000000000123456||"
            "000000000|000000000000000|000000000|000000000000000\n"
            "02|96|CLIENTE-0001-AB|DN512|20240210|20240311|+|000000001||00|USD|000000000000017||000000000|"
            "000000000000000|000000000|000000000000000\n");
  EXPECT_EQ(Fields(files[1]),
            "02|CLIENTE-0001-AB|7|001|+|000010000|40101001||USD|000000000180000|000001600|000000000028800\n"
            "02|CLIENTE-0001-AB|8|001|+|000010000|40101001||USD|000000000180000|000001600|000000000028800\n"
            "02|CLIENTE-0001-AB|13|001|+|000000005|40101001||MXN|000000000000100|000000000|000000000000000\n"
            "02|CLIENTE-0001-AB|100|001|+|000006173|40101001||MXN|000000000123456|000000000|000000000000000\n"
            "02|CLIENTE-0001-AB|DN512|001|+|000000001|||USD|000000000000017|000000000|000000000000000\n");
  // Windows-1252 bytes: iconv reads the project back.
  if (zzz::test::HaveProgram("iconv")) {
    zzz::test::WriteFile(dir_ + "h.txt", files[0].content);
    const auto r = zzz::test::RunCommand({"iconv", "-f", "WINDOWS-1252", "-t", "UTF-8", dir_ + "h.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("+000006173Obra Ñandú Nort00MXN "), std::string::npos);
  }
  // The document at 72 keeps its cancellation columns.
  EXPECT_EQ(Value("SELECT CONCAT([Cancel_DateTime],'|',[Cancel_User_Id]) FROM *database*.[purchases_sales_master] "
                  "WHERE [Id]='S7'"),
            "2024-02-01 00:00:00|U1");
}

TEST_F(OvstInterfaceTest, PurchaseFiles) {
  Queue("R1", "PI", "20240201", "20240229");
  EXPECT_EQ(Run(), "");
  EXPECT_EQ(Outcome("R1"), "70|OK|-");
  const std::vector<TStored> files = Files("R1");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].name, "APIHD.20240229" + Stamp(session_) + ".TXT");
  // The supplier's arrow is not in the code page; each reception of number
  // 300 has its header with the whole document's amounts, its lines on the
  // reception account the counter-account; reception 301 has none.
  EXPECT_EQ(Fields(files[0]),
            "02|96|PROV Ñ?|200||20240206|20240205|+|000010000||USD|000000000200000|000000600|000000000012000|"
            "000001600|000000000032000\n"
            "02|96|PROV Ñ?|201||20240206|20240205|+|000005000||USD|000000000100000|000000000|000000000000000|"
            "000000000|000000000000000\n"
            "02|96|PROV Ñ?|PR300||20240207|20240205|+|000001500||MXN|000000000030000|000000000|000000000000000|"
            "000000000|000000000000000\n"
            "02|96|PROV Ñ?|PR300||20240207|20240205|+|000000200||MXN|000000000004000|000000000|000000000000000|"
            "000000000|000000000000000\n");
  EXPECT_EQ(Fields(files[1]),
            "02|PROV Ñ?|200|001|+|000010000|Obra Ñandú Nort|60100001||USD|000000000200000|000001600|"
            "000000000032000|60100001\n"
            "02|PROV Ñ?|201|001|+|000005000||60100001||USD|000000000100000|000000000|000000000000000|60100001\n"
            "02|PROV Ñ?|PR300|001|+|000000500||2600000000||MXN|000000000010000|000000000|000000000000000|"
            "2600000000\n"
            "02|PROV Ñ?|PR300|003|+|000000500||2600000000||MXN|000000000010000|000000000|000000000000000|"
            "2600000000\n"
            "02|PROV Ñ?|PR300|001|+|000000200||2600000000||MXN|000000000004000|000000000|000000000000000|"
            "2600000000\n");
}

// A rate missing for an MXN and a dollar document: their converted values
// are 0, the answer and both attachments name the day once per record.
TEST_F(OvstInterfaceTest, MissingRate) {
  Exec("DELETE FROM *database*.[currencies_exchanges] WHERE [Id] IN ('X1','X2','X3')");
  Exec("DELETE FROM *database*.[purchases_sales_master] WHERE [Id] NOT IN ('S1','S9')");
  Queue("R1", "SI", "20240201", "20240229");
  Run();
  const std::string message =
      " Falta tipo de cambio del día 20240205 Falta tipo de cambio del día 20240205"
      " Falta tipo de cambio del día 20240205 Falta tipo de cambio del día 20240205";
  EXPECT_EQ(Outcome("R1"), "9|Error: " + message + "|-");
  const std::vector<TStored> files = Files("R1");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].description, "***ERROR*** " + message);
  EXPECT_EQ(files[1].description, "***ERROR*** " + message);
  EXPECT_EQ(Fields(files[1]),
            "02|CLIENTE-0001-AB|13|001|+|000000000|40101001||MXN|000000000000100|000000000|000000000000000\n"
            "02|CLIENTE-0001-AB|100|001|+|000000000|40101001||MXN|000000000123456|000000000|000000000000000\n");
}

// Requests refused whole: nothing stored, the reason at 9.
TEST_F(OvstInterfaceTest, Refusals) {
  // 12,345,678.90 dollars do not fit the nine digits of the foreign subtotal.
  Master("O1", "C02", "SI", 77, 70, "'2024-02-05'", "'2024-02-05'", "NULL", "USD2", "K1", "NULL", "12345678.90",
         "0", "0");
  Exec("UPDATE *database*.[purchases_sales_detail] SET [Purchases_Sales_Id]='O1' WHERE [Id]='DS8'");
  const struct {
    const char* id;
    const char* kind;
    const char* first;
    const char* last;
    const char* company;
    std::string outcome;
  } cases[] = {
      {"R1", "si", "20240201", "20240229", "C01", "9|Error: Debe indicar el tipo de codumento a procesar (SI/PI)|-"},
      {"R2", "SI", "2024-02-01", "20240229", "C01",
       "9|Error: El periodo debe indicarse como fecha AAAAMMDD: '2024-02-01'|-"},
      {"R3", "PI", "20240201", "20240230", "C01",
       "9|Error: El periodo debe indicarse como fecha AAAAMMDD: '20240230'|-"},
      {"R4", "SI", "20240201", "20240229) OR (1=1", "C01",
       "9|Error: El periodo debe indicarse como fecha AAAAMMDD: '20240229) OR (1=1'|-"},
      {"R5", "SI", "20240201", "20240229", "C02",
       "9|Error: El importe subtotal del documento SI 77 no cabe en 9 dígitos: 1234567890|-"},
  };
  for (const auto& c : cases) Queue(c.id, c.kind, c.first, c.last, c.company);
  Run();
  for (const auto& c : cases) {
    EXPECT_EQ(Outcome(c.id), c.outcome) << c.id;
    EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[attachments] WHERE [Link_Id]=" + SQLLiteral(c.id)), "0");
  }
}

// At most ten requests a run; the eleventh waits for the next.
TEST_F(OvstInterfaceTest, TenRequestsARun) {
  for (int i = 10; i < 21; ++i) Queue("R" + std::to_string(i), "PI", "20240201", "20240229");
  Run();
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[process] WHERE [Status]=70"), "10");
  EXPECT_EQ(Outcome("R20"), "10||-");
  Run();
  EXPECT_EQ(Outcome("R20"), "70|OK|-");
}

// A failure at any statement or commit of a run stores nothing: the row is
// finished at 9 with both files gone, or left queued; never done without
// both files.
TEST_F(OvstInterfaceTest, DatabaseFailures) {
  Queue("R1", "PI", "20240201", "20240229");
  const auto counts = zzz::test::CountDbCalls([&] { Run(); });
  ASSERT_EQ(Outcome("R1"), "70|OK|-");
  EXPECT_GT(counts.statements, 8);
  zzz::test::SweepDbFaults(
      counts,
      [&] {
        Exec("DELETE FROM *database*.[process]");
        Exec("DELETE FROM *database*.[attachments]");
        Queue("R1", "PI", "20240201", "20240229");
      },
      [&] {
        try {
          Run();
        } catch (const std::exception&) {
        }
      },
      [&] {
        const std::string outcome = Outcome("R1");
        const std::string stored = Value("SELECT COUNT(*) FROM *database*.[attachments]");
        if (outcome.rfind("70|", 0) == 0) {
          EXPECT_EQ(stored, "2");
        } else {
          EXPECT_EQ(stored, "0") << outcome;
          EXPECT_TRUE(outcome == "10||-" || outcome.rfind("9|Error: ", 0) == 0) << outcome;
          // One opening: a failed statement's answer carries its own.
          EXPECT_EQ(outcome.find("Error: Error"), std::string::npos) << outcome;
        }
      });
  // The failed commit of the files: the row ends at 9 with its reason.
  Exec("DELETE FROM *database*.[process]");
  Exec("DELETE FROM *database*.[attachments]");
  Queue("R1", "PI", "20240201", "20240229");
  platform::ArmFault(platform::FaultPoint::DbCommit, 1);
  Run();
  platform::DisarmAllFaults();
  EXPECT_EQ(Outcome("R1").substr(0, 9), "9|Error: ");
  EXPECT_EQ(Outcome("R1").find("Error: Error"), std::string::npos) << Outcome("R1");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[attachments]"), "0");
}

TEST(OvstRegistry, FirstRowRunsTheInterfaceFiles) {
  EXPECT_EQ(kvx::addons::AddonTable()[0].className, "Taddon_ovst_processUtilities");
  EXPECT_NE(kvx::addons::AddonTable()[0].run, nullptr);
}

}  // namespace

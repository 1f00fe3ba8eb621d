// The CFD 2.x monthly report on the test MariaDB through the processor's
// pass: the file byte for byte, its name and attachment, the refusals, and
// the fields of a "|" text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "platform/Files.h"
#include "platform/ZipArchive.h"
#include "process/utilities/processUtilities.h"
#include "support/TestSession.h"

namespace {

using kvx::SQLLiteral;
using kvx::process::utilities::PipeField;
using kvx::process::utilities::TProcessUtilities;

// A text that opens with a bar has an empty field 1, so the number in "|A|1|2009123456|" is field
// 4. Asking past the end gives the last field rather than nothing: field 4 of "7|2008" is "2008".
// In "|B|8|" the closing bar itself makes an empty field 4.
TEST(PipeField, FieldsOfAPipeText) {
  const struct {
    int n;
    const char *text, *field;
  } cases[] = {
      {4, "|A|1|2009123456|", "2009123456"}, {4, "7|2008", "2008"}, {4, "|B|8|", ""},
      {1, "|A|1|", ""},                      {2, "|A|1|", "A"},     {4, "", ""},
      {4, "solo", "solo"},                   {3, "a||c|d", "c"},
  };
  for (const auto& c : cases) EXPECT_EQ(PipeField(c.n, c.text), c.field) << c.n << " " << c.text;
}

// Each test starts from emptied tables and shares two queries: x runs the statements, q holds the
// last rows read, so a new read ends the one before.
class Cfd22ReportTest : public zzz::test::DatabaseSuite {
 protected:
  // The base SetUp may skip or fail the test; going on would then work on a session without its
  // database.
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    zzz::test::UseTestDatabases(session, Db(), &controller, "E1");
    session.ParametersDatabaseSet("");
    for (const char* table : {"process", "attachments", "electronic_invoice"})
      Exec(std::string("DELETE FROM *database*.[") + table + "]");
  }

  // A failed ASSERT leaves only this helper, not the test, so later lines still run after a
  // refused statement.
  void Exec(const std::string& sql) { ASSERT_EQ(session.ExecuteQuery(&x, sql), "OK") << sql; }
  std::string Value(const std::string& sql) {
    q.Close();
    EXPECT_EQ(session.OpenDataset(&q, sql, "", "", "t"), "OK") << sql;
    return q.IsEmpty() || q.Fields(0).IsNull() ? "<none>" : q.Fields(0).AsString();
  }
  // The month goes in as text, so "03" and "13" reach the processor just as written. Status 10
  // makes the request wait for the next pass.
  void Utils(const std::string& id, const std::string& rfc, const std::string& year, const std::string& month) {
    Exec("INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Parameters_0],[Parameters_1],"
         "[Parameters_2],[Parameters_3]) VALUES (" + SQLLiteral(id) + ",'Utils','C01',10,'SAT_CFD22Listado'," +
         SQLLiteral(rfc) + "," + SQLLiteral(year) + "," + SQLLiteral(month) + ")");
  }
  // Columns after Id: Sender, Receptor, Type, Status, Serie, Number, UUID,
  // DateTime, Cancel_DateTime, Total, IVA, Currency, Rate (SQL texts).
  void Document(const std::string& values) {
    // The values are pasted in as raw SQL, quotes and NULL included. Folio stands between Number
    // and UUID, so a document gives its number twice, as 1 and then '1'.
    Exec("INSERT INTO *database*.[electronic_invoice] ([Id],[Sender_TaxId],[Receptor_TaxId],[Type_Code],[Status],"
         "[Serie],[Number],[Folio],[UUID],[DateTime],[Cancel_DateTime],[Total_Amount],[Impuestos_Traslado_IVA],"
         "[Currency_Id],[Currency_Exchange]) VALUES (" + values + ")");
  }
  // CONCAT_WS leaves out a NULL, so a request without a message would read as its status alone,
  // with no bar.
  std::string Row(const std::string& id) {
    return Value("SELECT CONCAT_WS('|', [Status], [Last_Status_Info]) FROM *database*.[process] WHERE [Id]=" +
                 SQLLiteral(id));
  }
  // "File_Name|File_Size|File_Type|entry name" and the entry's bytes.
  std::string Attachment(const std::string& link, std::string& bytes) {
    q.Close();
    EXPECT_EQ(session.OpenDataset(&q, "SELECT [File_Name],[File_Size],[File_Type],[File] FROM "
                                      "*database*.[attachments] WHERE [Link_Id]=" + SQLLiteral(link),
                                  "", "", "t"),
              "OK");
    // Returning here leaves the caller's bytes as they were from an earlier call.
    if (q.IsEmpty()) return "<none>";
    auto zip = platform::ZipArchive::OpenMemory(q.FieldByName("File").AsBytes());
    bytes.clear();
    zip->ReadEntry(0, 4096, [&](const char* d, size_t n) { bytes.append(d, n); });
    // The entry count closes the text, so an archive with a second entry fails the comparison too.
    return q.FieldByName("File_Name").AsString() + "|" + q.FieldByName("File_Size").AsString() + "|" +
           q.FieldByName("File_Type").AsString() + "|" + zip->Entry(0).name + "|" + std::to_string(zip->EntryCount());
  }
  // Each pass gets a new processor, so what must last between passes has to be in the database.
  std::string Run() {
    TProcessUtilities p;
    p.SetKVXUserSession(&session);
    return p.Execute_Bulk();
  }

  kvx::TKVXServerController controller;
  kvx::TKVXUserSession session;
  dac::TUniQuery q, x;
};

TEST_F(Cfd22ReportTest, TheMonthsReportByteForByte) {
  const std::string rfc = "'AAA010101AAA'";
  // The literal is split after \x91 because a hex escape would swallow the "AA0" that follows. The
  // receptor goes in as UTF-8 (C3 91) and is expected in the file as the single byte D1.
  Document("'D1'," + rfc + ",'\xC3\x91" "AA010101AA1','ECfdi22In',70,'A',1,'1','|A|1|2009123456|',"
           "'2021-03-05 10:11:12',NULL,116,16,'MXN',1");
  // Cancelled in its own month, in dollars at a rate of six decimals (read
  // as 20.0005 it would give 200.01); the approval data cut to 20.
  Document("'D2'," + rfc + ",'XAXX010101000','ECfdi22Eg',75,'A',2,'2','|A|2|20091234567890123456789|',"
           "'2021-03-06 09:00:00','2021-03-20 08:00:00',10,1.6,'usd',20.000456");
  // Issued in February, cancelled in March; fewer than four UUID parts.
  Document("'D3'," + rfc + ",'XAXX010101000','ECfdi20In',75,'B',7,'7','7|2008','2021-02-10 00:00:00',"
           "'2021-03-02 23:59:59',50,8,'MXP',0");
  // No currency; the UUID ends after its third part; half a cent rounds up.
  Document("'D4'," + rfc + ",'XAXX010101000','ECfdi22In',70,'B',8,'8','|B|8|','2021-03-31 23:59:59',NULL,0.005,"
           "0,NULL,NULL");
  // Not in the report: another issuer, a pending one, a CFDI 3.3, April.
  Document("'D5','BBB010101BBB','XAXX010101000','ECfdi22In',70,'A',9,'9','|A|9|1|','2021-03-05 00:00:00',NULL,1,0,"
           "'MXN',1");
  Document("'D6'," + rfc + ",'XAXX010101000','ECfdi22In',10,'A',10,'10','|A|10|1|','2021-03-05 00:00:00',NULL,1,0,"
           "'MXN',1");
  Document("'D7'," + rfc + ",'XAXX010101000','ECfdi33In',70,'A',11,'11','U','2021-03-05 00:00:00',NULL,1,0,'MXN',1");
  // Midnight of April 1st is the first moment outside March; D4, at 23:59:59 on the 31st, is the
  // last second inside.
  Document("'D8'," + rfc + ",'XAXX010101000','ECfdi22In',70,'A',12,'12','|A|12|1|','2021-04-01 00:00:00',NULL,1,0,"
           "'MXN',1");
  Utils("R1", "AAA010101AAA", "2021", "03");
  Utils("R2", "AAA010101AAA", "2021", "5");  // an empty month
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Row("R1"), "70|OK");
  std::string bytes;
  // The name is "1", the RFC, the month without its leading zero and the year: "03" gives 32021.
  // File_Size is not a byte count, as it reads 1 here and 0 for the empty file.
  EXPECT_EQ(Attachment("R1", bytes), "1AAA010101AAA32021.txt|1|std|1AAA010101AAA32021.txt|1");
  // Issued documents come first with a 1 after the amounts, then the cancelled ones with a 0 and
  // their cancellation date. D2 is both, so it has two lines: 10 x 20.000456 = 200.00 and 1.6 x
  // 20.000456 = 32.00. D3 has a rate of 0 but keeps its 50.00.
  EXPECT_EQ(bytes,
            "|\xD1" "AA010101AA1|A|1|2009123456|05/03/2021 10:11:12|116.00|16.00|1|I||||\r\n"
            "|XAXX010101000|A|2|20091234567890123456|06/03/2021 09:00:00|200.00|32.00|1|E||||\r\n"
            "|XAXX010101000|B|8||31/03/2021 23:59:59|0.01|0.00|1|I||||\r\n"
            "|XAXX010101000|A|2|20091234567890123456|20/03/2021 08:00:00|200.00|32.00|0|E||||\r\n"
            "|XAXX010101000|B|7|2008|02/03/2021 23:59:59|50.00|8.00|0|I||||\r\n");
  // A month without documents still succeeds and attaches a file of no bytes.
  EXPECT_EQ(Attachment("R2", bytes), "1AAA010101AAA52021.txt|0|std|1AAA010101AAA52021.txt|1");
  EXPECT_EQ(bytes, "");
  // Nothing stays in the working folders.
  for (const auto& entry : std::filesystem::directory_iterator(platform::PrivateWorkFolder()))
    EXPECT_EQ(entry.path().filename().string().rfind("cfd22-", 0), std::string::npos) << entry.path();
}

TEST_F(Cfd22ReportTest, WhatCannotBeReportedIsAnError) {
  Document("'N1','AAA010101AAA',NULL,'ECfdi22In',70,'A',1,'1','|A|1|1|','2021-03-05 00:00:00',NULL,1,0,'MXN',1");
  // Issued in January and cancelled in April, N2 touches only the request for month 4, while N1
  // touches only month 3. So E4 and E5 each meet one faulty document.
  Document("'N2','AAA010101AAA','XAXX010101000','ECfdi22In',75,'A',2,'2',NULL,'2021-01-05 00:00:00',"
           "'2021-04-05 00:00:00',1,0,'MXN',1");
  Utils("E1", "AAA010101AAA' OR '1'='1", "2021", "3");
  Utils("E2", "AAA010101AAA", "2021x", "3");
  Utils("E3", "AAA010101AAA", "2021", "13");
  Utils("E4", "AAA010101AAA", "2021", "3");
  Utils("E5", "AAA010101AAA", "2021", "4");
  Run();
  // The refused text comes back whole in the message, quotes included, and the request ends in
  // status 9.
  EXPECT_EQ(Row("E1"), "9|Error: Parameters_1 no es un RFC: 'AAA010101AAA' OR '1'='1'");
  EXPECT_EQ(Row("E2"), "9|Error: Parameters_2 no es un año: '2021x'");
  EXPECT_EQ(Row("E3"), "9|Error: Parameters_3 no es un mes (1 a 12): '13'");
  EXPECT_EQ(Row("E4"), "9|Error: el documento N1 no tiene Receptor_TaxId");
  EXPECT_EQ(Row("E5"), "9|Error: el documento N2 no tiene UUID");
  // None of the five requests leaves an attachment behind, including the two that fail on a
  // document's data.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[attachments]"), "0");
}

}  // namespace

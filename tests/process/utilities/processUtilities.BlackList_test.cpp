// The tax authority's taxpayer lists: the 69-B file's reader (encodings,
// title, entries, limits) and, on the test MariaDB through the processor's
// pass, the shared list's replacement (whole or not at all, also under a
// failure at every statement, and as another connection sees it), the
// marking of a company's CFDI and the watch table of senders.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "platform/FaultPoints.h"
#include "platform/ZipArchive.h"
#include "process/KVX.Request.h"
#include "process/KVX.Statements.h"
#include "process/KVX.UnitOfWork.h"
#include "process/utilities/KVX.SatList69B.h"
#include "process/utilities/processUtilities.h"
#include "support/DbFaultSweep.h"
#include "support/TestSession.h"

namespace {

using kvx::SQLLiteral;
using kvx::process::utilities::ReadSatList69B;
using kvx::process::utilities::TProcessUtilities;

// Checks the reading of the 69-B taxpayer list and the utilities commands that store and use it.
// The reader tests build archives in memory with Csv and Zip and compare a flattened text of the
// result. The database tests queue requests with Utils and Attach, let Run work through them, and
// read back the request's status, the shared list and the company's tables. The list lies in the
// global database and the requests in the entity's own, so the tests check that both change
// together. One test also opens a second session to see what others see before a commit.
const std::string kTitleUtf8 = "Listado completo de contribuyentes (Art\xC3\xAD" "culo 69-B del CFF)";
// The literal is split after the escape because a hexadecimal escape takes in as many hex digits
// as follow, and the c of "culo" is one.
const std::string kTitle1252 = "Listado completo de contribuyentes (Art\xED" "culo 69-B del CFF)";

// A 69-B file: the title rows, then "n,RFC,name,situation" per taxpayer.
std::string Csv(const std::vector<std::string>& taxpayers, const std::string& title = kTitleUtf8,
                const std::string& bom = "\xEF\xBB\xBF") {
  // Three rows come before the taxpayers, which therefore start at row 4, the row named in the
  // message for an empty list. The title is the first cell of row 2.
  std::string text = bom + "Informaci\xC3\xB3n actualizada\r\n" + title + ",,,\r\nNo,RFC,Nombre,Situaci\xC3\xB3n\r\n";
  for (size_t i = 0; i < taxpayers.size(); ++i) text += std::to_string(i + 1) + "," + taxpayers[i] + "\r\n";
  return text;
}

// Close has to come before Bytes, because a ZIP archive gets its directory at the end, and without
// it the bytes are not a complete archive.
std::string Zip(const std::vector<std::pair<std::string, std::string>>& entries) {
  auto zip = platform::ZipArchive::OpenMemory("");
  for (const auto& [name, bytes] : entries) zip->AddBytes(name, bytes);
  zip->Close();
  return zip->Bytes();
}

// "RFC|name|situation;..." of a read list, or its answer.
std::string Read(const std::string& archive, uint64_t rows = 1000) {
  // The row limit is lowered to 1000 by default so that a small file can exceed it.
  const kvx::process::utilities::TSatList69B list = ReadSatList69B(archive, {rows, platform::DefaultInflateBudget()});
  if (list.answer != "OK") return list.answer;
  // The number before the colon is the count of CSV files found, so an archive without one reads
  // as "0:", a successful result with no entries, and not as an error.
  std::string out = std::to_string(list.csv_files) + ":";
  for (const auto& e : list.entries) out += e.rfc + "|" + e.nombre + "|" + e.situacion + ";";
  return out;
}

TEST(SatList69B, ReadsTheLastCsvOfTheArchiveInAnyEncoding) {
  const std::string wrong_title = "Error: El archivo no corresponde al \"" + kTitleUtf8 + "\" (b.csv)";
  // The last CSV replaces what earlier ones gave, yet a wrong title in one of them refuses the
  // whole archive. The title is compared exactly: a missing accent or one more blank is enough.
  // RFCs are trimmed and rows without one are passed over. In the limit case 998 taxpayers and the
  // three opening rows make 1001 rows.
  const struct {
    const char* name;
    std::string archive, read;
  } cases[] = {
      {"UTF-8 with a byte-order mark", Zip({{"a.csv", Csv({"AAA010101AAA,\"UNO, S.A.\",Definitivo"})}}),
       "1:AAA010101AAA|UNO, S.A.|Definitivo;"},
      {"Windows-1252 without mark",
       Zip({{"A.CSV", Csv({"BBB010101BBB,PE\xD1" "A SA,Presunto"}, kTitle1252, "")}}),
       "1:BBB010101BBB|PE\xC3\x91" "A SA|Presunto;"},
      {"the second file wins",
       Zip({{"a.csv", Csv({"AAA010101AAA,Uno,Definitivo"})}, {"b.Csv", Csv({"CCC010101CCC,Tres,Desvirtuado"})}}),
       "2:CCC010101CCC|Tres|Desvirtuado;"},
      {"an entry in a folder, other entries, rows without RFC",
       Zip({{"x/y/lista.csv", Csv({" DDD010101DDD ,Cuatro,Definitivo", ",Sin RFC,Definitivo"})},
            {"nota.txt", "no"}}),
       "1:DDD010101DDD|Cuatro|Definitivo;"},
      {"no CSV", Zip({{"lista.txt", Csv({"AAA010101AAA,Uno,Definitivo"})}}), "0:"},
      {"a wrong title in any file refuses all",
       Zip({{"a.csv", Csv({"AAA010101AAA,Uno,Definitivo"})},
            {"b.csv", Csv({"AAA010101AAA,Uno,Definitivo"}, "Listado completo de contribuyentes (Articulo 69-B del CFF)")}}),
       wrong_title},
      {"a title with a blank more", Zip({{"b.csv", Csv({}, kTitleUtf8 + " ")}}), wrong_title},
      {"no archive", "a,b,c\r\n", "Error: Archivo ZIP Inválido"},
      {"more rows than the limit", Zip({{"big.csv", Csv(std::vector<std::string>(998, "EEE010101EEE,X,Y"))}}),
       "Error: No se puede cargar el archivo big.csv: pasa de 1000 renglones"},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(c.archive), c.read) << c.name;
}

// Fixture with one session that both prepares the data and runs the commands. The names *database*
// and *globaldatabase* in its SQL are placeholders that the session resolves to the entity's
// database and the shared one.
class BlackListTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    zzz::test::UseTestDatabases(session, Db(), &controller, "E1");
    session.ParametersDatabaseSet("");
    for (const char* table : {"process", "attachments", "electronic_invoice", "electronic_invoice_blacklist",
                              "utilities_log"})
      Exec(std::string("DELETE FROM *database*.[") + table + "]");
    Exec("DELETE FROM *globaldatabase*.[sat_lista_negra_69b]");
    Exec("DELETE FROM *globaldatabase*.[sat_lista_negra]");
    // The one entry of the old list. Tests tell an untouched list by finding OLD010101AAA in it,
    // and a replaced one by its absence.
    Exec("INSERT INTO *globaldatabase*.[sat_lista_negra_69b] ([Id],[RFC],[Nombre],[Situacion_contribuyente]) VALUES "
         "('OLD1','OLD010101AAA','Viejo','Definitivo')");
  }
  void TearDown() override {
    // A test that stops early can leave faults armed; they and the global parameter are cleared
    // here so that neither reaches the next test.
    platform::DisarmAllFaults();
    session.ParametersGlobalSet("");
  }

  // The ASSERT leaves only this function, so after a failed statement the calling test goes on,
  // already marked as failed.
  void Exec(const std::string& sql) { ASSERT_EQ(session.ExecuteQuery(&x, sql), "OK") << sql; }
  std::string Value(const std::string& sql) {
    q.Close();
    EXPECT_EQ(session.OpenDataset(&q, sql, "", "", "t"), "OK") << sql;
    return q.IsEmpty() || q.Fields(0).IsNull() ? "<none>" : q.Fields(0).AsString();
  }
  void Utils(const std::string& id, const std::string& keyword) {
    Exec("INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Parameters_0]) VALUES (" +
         SQLLiteral(id) + ",'Utils','C01',10," + SQLLiteral(keyword) + ")");
  }
  // The attachment's Id is derived from the request's, so a request can be given one attachment
  // only.
  void Attach(const std::string& link, const std::string& bytes) {
    Exec("INSERT INTO *database*.[attachments] ([Id],[Link_Id],[File],[File_DateTime]) VALUES (" +
         SQLLiteral("A" + link) + "," + SQLLiteral(link) + "," + kvx::SQLBytesLiteral(bytes) +
         ",'2024-01-01 00:00:00')");
  }
  std::string Row(const std::string& id) {
    return Value("SELECT CONCAT_WS('|', [Status], [Last_Status_Info]) FROM *database*.[process] WHERE [Id]=" +
                 SQLLiteral(id));
  }
  std::string List() {
    return Value("SELECT GROUP_CONCAT(CONCAT_WS('|', [RFC], [Nombre], [Situacion_contribuyente]) ORDER BY [RFC] "
                 "SEPARATOR ';') FROM *globaldatabase*.[sat_lista_negra_69b]");
  }
  std::string Run() {
    TProcessUtilities p;
    p.SetKVXUserSession(&session);
    return p.Execute_Bulk();
  }

  kvx::TKVXServerController controller;
  kvx::TKVXUserSession session;
  dac::TUniQuery q, x;
};

TEST_F(BlackListTest, AnUploadReplacesTheSharedListWholeOrNotAtAll) {
  Utils("U1", "UploadBlackListSAT69B");
  Attach("U1", Zip({{"a.csv", Csv({"AAA010101AAA,Uno,Definitivo"})},
                    {"lista/b.csv", Csv({"BBB010101BBB,O'Dos,Presunto", "CCC010101CCC,Tres,Definitivo"})}}));
  Utils("U2", "UploadBlackListSAT69B");  // no attachment
  Utils("U3", "UploadBlackListSAT69B");
  Attach("U3", Zip({{"lista.txt", "x"}}));
  // U2 has no attachment and fails, and the pass's answer carries its error, but U1 and U3 are
  // still carried out.
  EXPECT_EQ(Run(), "|Error: Archivo ZIP Inválido");
  EXPECT_EQ(Row("U1"), "70|OK");
  EXPECT_EQ(Row("U3"), "70|OK");
  // Only b.csv, the last one in U1's archive, is in the list. U3 brought no CSV: it ends as OK and
  // leaves the list alone.
  EXPECT_EQ(List(), "BBB010101BBB|O'Dos|Presunto;CCC010101CCC|Tres|Definitivo");
  // The log tells the two rows written and, after "antes", the one row that the list had before.
  EXPECT_EQ(Value("SELECT CONCAT_WS('|', [Keyword], [Entity_Id], [Rows_Changed]) FROM *database*.[utilities_log] "
                  "WHERE [Process_Id]='U1'"),
            "UploadBlackListSAT69B|E1|sat_lista_negra_69b=2: antes 1");

  // A file without taxpayers, and an entity the global parameter does not
  // name, leave the list as it was.
  const std::string before = List();
  // A CSV with the right title but no taxpayers is an error, unlike U3's archive without a CSV;
  // otherwise it would empty the shared list.
  Utils("U4", "UploadBlackListSAT69B");
  Attach("U4", Zip({{"a.csv", Csv({})}}));
  Run();
  EXPECT_EQ(Row("U4"), "9|Error: El archivo no tiene contribuyentes (desde el renglón 4); la lista no cambió");
  // With no such parameter E1 could upload, as U1 did. Once the parameter names entities, the
  // others are refused.
  session.ParametersGlobalSet("[SAT69B]\r\nUploadEntities=E7, E8\r\n");
  Utils("U5", "UploadBlackListSAT69B");
  Attach("U5", Zip({{"a.csv", Csv({"AAA010101AAA,Uno,Definitivo"})}}));
  Run();
  EXPECT_EQ(Row("U5"), "9|Error: La entidad E1 no puede cargar la lista 69-B (parámetro global [SAT69B] "
                       "UploadEntities)");
  EXPECT_EQ(List(), before);
  session.ParametersGlobalSet("[SAT69B]\r\nUploadEntities=E7,E1\r\n");
  // The refused request is put back to 10 and run again with its attachment still in place; only
  // the parameter has changed, so that alone decides.
  Exec("UPDATE *database*.[process] SET [Status]=10 WHERE [Id]='U5'");
  Run();
  EXPECT_EQ(Row("U5"), "70|OK");
}

TEST_F(BlackListTest, AFailureAtEveryStatementLeavesTheOldListOrTheNewOne) {
  std::vector<std::string> taxpayers;
  for (int i = 0; i < 1500; ++i) taxpayers.push_back("R" + std::to_string(10000000000 + i) + ",N,Definitivo");
  const std::string archive = Zip({{"a.csv", Csv(taxpayers)}});
  // Puts back the request at 10, its archive and the one-row old list, because a pass that got
  // through has used the request and replaced the list.
  const auto seed = [&] {
    Exec("DELETE FROM *database*.[process]");
    Exec("DELETE FROM *database*.[attachments]");
    Exec("DELETE FROM *globaldatabase*.[sat_lista_negra_69b]");
    Exec("INSERT INTO *globaldatabase*.[sat_lista_negra_69b] ([Id],[RFC]) VALUES ('OLD1','OLD010101AAA')");
    Utils("U1", "UploadBlackListSAT69B");
    Attach("U1", archive);
  };
  const auto count = [&] { return Value("SELECT COUNT(*) FROM *globaldatabase*.[sat_lista_negra_69b]"); };
  seed();
  const auto calls = zzz::test::CountDbCalls([&] { ASSERT_EQ(Run(), "OK"); });
  ASSERT_EQ(count(), "1500");
  zzz::test::SweepDbFaults(
      calls, seed,
      [&] {
        // A refused database call may come out of Run as an exception. It is swallowed, since the
        // check that follows judges only what the tables hold.
        try {
          Run();
        } catch (const std::exception&) {
        }
      },
      [&] {
        const std::string n = count();
        // The request's status and the list must agree: 70 goes with all 1500 rows, anything else
        // with exactly the old entry. A list replaced without its status, or the reverse, fails
        // here.
        if (Row("U1") == "70|OK")
          EXPECT_EQ(n, "1500");
        else
          EXPECT_EQ(List(), "OLD010101AAA");
      });

  // Another connection, during an upload not yet committed, sees the old
  // list; after the commit, the new one.
  seed();
  kvx::TKVXUserSession reader;
  kvx::TKVXServerController reader_controller;
  zzz::test::UseTestDatabases(reader, Db(), &reader_controller, "E1");
  // Uses a new query object at each call, so the count is read anew over the reader's own
  // connection.
  const auto seen = [&] {
    dac::TUniQuery r;
    EXPECT_EQ(reader.OpenDataset(&r, "SELECT COUNT(*) FROM *globaldatabase*.[sat_lista_negra_69b]", "", "", "t"),
              "OK");
    return r.Fields(0).AsString();
  };
  TProcessUtilities p;
  p.SetKVXUserSession(&session);
  const kvx::process::TStatements db(session, "test");
  {
    // The test holds the unit of work open around the upload, so the upload's changes stay
    // uncommitted until Commit below and the reader can be asked in between: 1 row before, 1500
    // after.
    kvx::process::TUnitOfWork work(session, "upload");
    ASSERT_EQ(p.UploadBlackListSAT69B(*kvx::process::TRequest::Read(db, "U1")), "OK");
    EXPECT_EQ(seen(), "1");
    work.Commit();
  }
  EXPECT_EQ(seen(), "1500");
}

TEST_F(BlackListTest, MarkingAndWatchingTheSendersOfACompany) {
  Exec("INSERT INTO *globaldatabase*.[sat_lista_negra_69b] ([Id],[RFC],[Situacion_contribuyente]) VALUES "
       "('L2','AAA010101AAA','Definitivo')");
  Exec("INSERT INTO *globaldatabase*.[sat_lista_negra] ([rfc],[Fecha_resolucion_definitiva]) VALUES "
       "('AAA010101AAA','2023-06-30 00:00:00')");
  // E1, E2 and E6 have senders on the list and get marked, whatever the ending of their type. E3's
  // sender is not on it, E5 has none, and E4 belongs to C02 while the requests are for C01.
  const struct {
    const char *id, *company, *type, *sender;
  } cfdi[] = {
      {"E1", "C01", "ECfdi33InR", "AAA010101AAA"}, {"E2", "C01", "ECfdi33In", "AAA010101AAA"},
      {"E3", "C01", "ECfdi32EgR", "BBB010101BBB"}, {"E4", "C02", "ECfdi33InR", "AAA010101AAA"},
      {"E5", "C01", "ECfdi33InR", ""},             {"E6", "C01", "ECfdi33InR", "OLD010101AAA"},
  };
  for (const auto& c : cfdi)
    Exec(std::string("INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[Type_Code],[Sender_TaxId]) "
                     "VALUES ('") + c.id + "','" + c.company + "','" + c.type + "','" + c.sender + "')");
  // A sender already being watched: its row must keep its date of 2020, although BBB010101BBB is
  // on neither list.
  Exec("INSERT INTO *database*.[electronic_invoice_blacklist] ([Id],[Company],[Sender_TaxId],[BlackList_date]) "
       "VALUES ('B0','C01','BBB010101BBB','2020-01-01 00:00:00')");
  Utils("M1", "MarkBlackListSAT69B");
  Utils("M2", "Fill_BlackList_Table");
  // The same command a second time, to show that senders already in the table are not added again.
  Utils("M3", "Fill_BlackList_Table");
  Utils("M4", "SAT_BlackList_Table");
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(CONCAT([Id],':',COALESCE([Status_SAT_69B],'-')) ORDER BY [Id]) FROM "
                  "*database*.[electronic_invoice]"),
            "E1:Definitivo,E2:Definitivo,E3:-,E4:-,E5:-,E6:Definitivo");
  // AAA010101AAA has several CFDI but one row, dated from sat_lista_negra. OLD010101AAA has no row
  // in that table, so its date stays NULL and shows as '-'.
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(CONCAT([Sender_TaxId],':',COALESCE([BlackList_date],'-')) ORDER BY "
                  "[Sender_TaxId]) FROM *database*.[electronic_invoice_blacklist] WHERE [Company]='C01'"),
            "AAA010101AAA:2023-06-30 00:00:00,BBB010101BBB:2020-01-01 00:00:00,OLD010101AAA:-");
}

}  // namespace

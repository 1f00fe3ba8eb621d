// The journal CSV export on the test MariaDB: the file byte for byte against
// one the test writes from the column table, read again by Python's csv
// module, under a comma locale too; a type filter and a month without
// posted lines.
#include "process/journals/processExportGLTransactions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "platform/ZipArchive.h"
#include "support/CommaLocale.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

using kvx::SQLLiteral;
using kvx::process::journals::TprocessExportGLTransactions;

// Each test queues rows in the process table, runs the exporter over them, then reads back the
// request's status and the zipped CSV kept in attachments. The fixture seeds one small ledger
// before each test, with rows chosen to hit quoting, accents, absent values and unmatched ids.
// Expected files are built by hand from this header and the line builder, so a change in column
// order, quoting or number format shows up as a byte difference. The helpers share one session and
// two query objects, and a request must be queued before the run that is to pick it up.
const std::vector<std::string> kHeader = {
    "Tipo", "Num", "Fecha", "Concepto", "Id Centro de Costos", "Centro de Costos", "Id del Cliente",
    "Nombre del Cliente", "Id Clave Imptos. Aux 2", "Clave de Imptos. Aux 2", "NumCta", "Descripcion de la Cta.",
    "Concepto de la Transaccion", "No de Documento", "Debe", "Haber", "No Cheque", "Banco Cheque",
    "Cta. Origen Cheque", "Fecha Cheque", "Monto Cheque", "Benef Cheque", "RFC Cheque", "Cta. Origen Transf.",
    "Banco Origen Transf", "Monto Transf", "Cta. Destino Transf", "Banco Destino Transf", "Fecha Transf",
    "Benef Transf", "RFC Transf", "UUID_CFDI", "Monto CFDI", "RFC CFDI"};

// A data line from its 34 fields as the file writes them.
std::string Line(const std::vector<std::string>& first16, const std::string& uuid, const std::string& amount,
                 const std::string& rfc) {
  std::string line;
  // An empty line stands for "first field", which holds because the first field is the journal
  // type. Later empty fields still get their comma, since the line already has text by then.
  for (const std::string& f : first16) line += (line.empty() ? "" : ",") + f;
  // The cheque and transfer columns, "No Cheque" to "RFC Transf", are N/A on every line: 16 + 15 +
  // 3 gives the header's 34 columns.
  for (int i = 0; i < 15; ++i) line += ",N/A";
  return line + "," + uuid + "," + amount + "," + rfc + "\r\n";
}

// Seeds the ledger and wraps the steps of a test: queue a request, run the exporter, read its
// outcome and unpack its files.
class ExportGLTransactionsTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    // The base SetUp can skip or fail without leaving this method, so the seeding has to stop here
    // itself.
    if (IsSkipped() || HasFatalFailure()) return;
    // The slash is part of dir_ because file names are simply appended to it.
    dir_ = zzz::test::MakeTempDir("gl-export") + "/";
    controller_.TempDirectory = dir_;
    zzz::test::UseTestDatabases(session_, Db(), &controller_, "E1");
    for (const char* t : {"process", "attachments", "legal_entities", "gl_journals_master", "gl_journals_detail",
                          "business_units", "contacts_legal_entities", "taxes", "gl_accounts"})
      Exec(std::string("DELETE FROM *database*.[") + t + "]");
    Exec("INSERT INTO *database*.[legal_entities] ([Id]) VALUES ('C01'),('C02')");
    Exec("INSERT INTO *database*.[business_units] ([Id],[Company],[Name]) VALUES ('BU1','C01','Norte')");
    // A comma, double quotes and accented letters in one name test the field quoting and the
    // Windows-1252 encoding together.
    Exec("INSERT INTO *database*.[contacts_legal_entities] ([Id],[Company],[Name]) VALUES "
         "('CT1','C01','Gómez, \"El Güero\"')");
    Exec("INSERT INTO *database*.[taxes] ([Id],[Company],[Description]) VALUES ('IVA','C01','IVA 16')");
    // The file carries the account's Id, not its Account number: AC1 is written bare, while A,2
    // has to be quoted because of its comma.
    Exec("INSERT INTO *database*.[gl_accounts] ([Id],[Company],[Account],[Description]) VALUES "
         "('AC1','C01','1101','Caja'),('A,2','C01','4000','Ventas')");
    // Posted journals of March: DR 5 and IN 2; a journal still at 10, one of
    // April and one of another company stay out.
    Master("M1", "C01", 5, "DR", "03", 70, "Ventas del día, \"mostrador\"");
    // Month is stored as "3" here and as "03" on M1. Requests for "3" and "03" must each find both
    // spellings.
    Master("M2", "C01", 2, "IN", "3", 70, "Ingreso");
    Master("M3", "C01", 6, "DR", "03", 10, "Pendiente");
    // Its date is still 7 March, as Master writes one date for all journals, so only the Month
    // column keeps it out.
    Master("M4", "C01", 7, "DR", "04", 70, "Abril");
    // Same type, number and month as M1, so the company alone tells them apart.
    Master("M5", "C02", 5, "DR", "03", 70, "Otra");
    Detail("L1", "M1", 1, "'AC1'", "'BU1'", "'CT1'", "'IVA'", "'Cobro, contado'", "1234.5", "0", "'UUID-1'",
           "1160.25", "'AAA010101AAA'");
    // NULLs are expected as empty ids, as "" for quoted texts and as 0 for amounts.
    Detail("L2", "M1", 2, "'A,2'", "NULL", "NULL", "NULL", "'Venta \"A\"'", "NULL", "1234.5", "NULL", "NULL", "NULL");
    // Ids without a matching row: ZZ and # are written as they stand with an empty description
    // beside them, and the line is not dropped.
    Detail("L3", "M2", 1, "'ZZ'", "'#'", "''", "'#'", "'x'", "0.0001", "0", "''", "0", "''");
    // The excluded journals get lines too. Without them they could add nothing to the file, and a
    // wrong filter would go unnoticed.
    for (const char* m : {"M3", "M4", "M5"}) Detail(std::string("X") + m, m, 1, "'AC1'", "NULL", "NULL", "NULL",
                                                    "'fuera'", "1", "1", "NULL", "NULL", "NULL");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // ASSERT_EQ needs a void function and returns only from this one, so the caller carries on after
  // a failed statement.
  void Exec(const std::string& sql) { ASSERT_EQ(session_.ExecuteQuery(&x_, sql), "OK") << sql; }
  std::string Value(const std::string& sql) {
    q_.Close();
    EXPECT_EQ(session_.OpenDataset(&q_, sql, "", "", "t"), "OK") << sql;
    return q_.IsEmpty() ? "<none>" : q_.Fields(0).IsNull() ? "<null>" : q_.Fields(0).AsString();
  }
  void Master(const std::string& id, const std::string& company, int number, const std::string& type,
              const std::string& month, int status, const std::string& description) {
    Exec("INSERT INTO *database*.[gl_journals_master] ([Id],[Company],[Number],[Type_Doc],[Date],[Month],[Year],"
         "[Status],[Description]) VALUES (" +
         SQLLiteral(id) + "," + SQLLiteral(company) + "," + SQLLiteral(number) + "," + SQLLiteral(type) +
         ",'2024-03-07 13:45:00'," + SQLLiteral(month) + ",'2024'," + SQLLiteral(status) + "," +
         SQLLiteral(description) + ")");
  }
  // Arguments from account on, except line and the ids, go in as raw SQL: a text must bring its
  // own quotes, which lets a caller pass NULL as well. The document number is derived from the id,
  // so L1 gets F-L1.
  void Detail(const std::string& id, const std::string& journal, int line, const std::string& account,
              const std::string& bu, const std::string& contact, const std::string& tax,
              const std::string& description, const std::string& debit, const std::string& credit,
              const std::string& uuid, const std::string& amount, const std::string& rfc) {
    Exec("INSERT INTO *database*.[gl_journals_detail] ([Id],[Id_Journal],[Line],[Account],[Business_Unit],"
         "[Contact],[Auxiliary2],[Description],[Document],[Debit],[Credit],[SAT_Cfdi_UUID],[SAT_Cfdi_Amount],"
         "[SAT_Cfdi_Taxid]) VALUES (" +
         SQLLiteral(id) + "," + SQLLiteral(journal) + "," + SQLLiteral(line) + "," + account + "," + bu + "," +
         contact + "," + tax + "," + description + ",'F-" + id + "'," + debit + "," + credit + "," + uuid + "," +
         amount + "," + rfc + ")");
  }
  // Status 10 marks the request as waiting. The parameters are year, month and journal type, and
  // an empty type asks for every type.
  void Queue(const std::string& id, const std::string& year, const std::string& month, const std::string& type) {
    Exec("INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Parameters_0],[Parameters_1],"
         "[Parameters_2],[Request_DateTime]) VALUES (" +
         SQLLiteral(id) + ",'GLExport1','C01',10," + SQLLiteral(year) + "," + SQLLiteral(month) + "," +
         SQLLiteral(type) + ",'2024-04-01 10:00:00')");
  }
  std::string Run() {
    TprocessExportGLTransactions p;
    p.SetKVXUserSession(&session_);
    return p.Execute_Bulk();
  }
  // IFNULL is needed because CONCAT turns NULL as soon as one part is NULL. The "-" shows that
  // Delivery_DateTime was not filled.
  std::string Outcome(const std::string& id) {
    return Value("SELECT CONCAT([Status],'|',IFNULL([Last_Status_Info],''),'|',IFNULL([Delivery_DateTime],'-')) "
                 "FROM *database*.[process] WHERE [Id]=" + SQLLiteral(id));
  }
  // The request's stored files: each archive's one entry.
  std::vector<std::string> Files(const std::string& id) {
    // Sorted by Id, which is what lets a test take the second element as the file of the later
    // run.
    dac::TUniQuery q;
    EXPECT_EQ(session_.OpenDataset(&q,
                                   "SELECT [File],[File_Name],[File_Type] FROM *database*.[attachments] WHERE "
                                   "[Link_Id]=" + SQLLiteral(id) + " ORDER BY [Id]",
                                   "", "", "t"),
              "OK");
    std::vector<std::string> out;
    for (q.First(); !q.Eof(); q.Next()) {
      auto zip = platform::ZipArchive::OpenMemory(q.Fields(0).AsBytes());
      EXPECT_EQ(zip->EntryCount(), 1u);
      EXPECT_EQ(zip->Entry(0).name, q.Fields(1).AsString());
      EXPECT_EQ(zip->Entry(0).method, 8) << "a Deflate entry";
      EXPECT_EQ(q.Fields(2).AsString(), "std");
      EXPECT_TRUE(q.Fields(1).AsString().rfind("E1", 0) == 0 && q.Fields(1).AsString().ends_with(".csv"));
      std::string content;
      zip->ReadEntry(0, 65536, [&](const char* data, size_t size) { content.append(data, size); });
      out.push_back(content);
    }
    return out;
  }

  std::string dir_;
  kvx::TKVXServerController controller_;
  kvx::TKVXUserSession session_;
  dac::TUniQuery q_, x_;
};

// The expected file of March, every type: Windows-1252, CR LF after each line.
std::string MarchFile() {
  std::string file;
  // Every name is followed by a comma, the last one included, so the header ends in a comma before
  // CR LF.
  for (const std::string& h : kHeader) file += "\"" + h + "\",";
  file += "\r\n";
  // The literals are split after \xED and \xFC because a hex escape swallows any hex digits that
  // follow, here the "a" and the "e". \xF3 needs no split before "m". Inner quotes are doubled,
  // and the time 13:45 of the stored date is left out.
  file += Line({"DR", "5", "07/03/2024", "\"Ventas del d\xED" "a, \"\"mostrador\"\"\"", "BU1", "\"Norte\"", "CT1",
                "\"G\xF3mez, \"\"El G\xFC" "ero\"\"\"", "IVA", "\"IVA 16\"", "AC1", "\"Caja\"",
                "\"Cobro, contado\"", "\"F-L1\"", "1234.5", "0"},
               "\"UUID-1\"", "1160.25", "\"AAA010101AAA\"");
  file += Line({"DR", "5", "07/03/2024", "\"Ventas del d\xED" "a, \"\"mostrador\"\"\"", "", "\"\"", "", "\"\"", "",
                "\"\"", "\"A,2\"", "\"Ventas\"", "\"Venta \"\"A\"\"\"", "\"F-L2\"", "0", "1234.5"},
               "\"\"", "0", "\"\"");
  return file;
}

TEST_F(ExportGLTransactionsTest, MonthAsTheCsvFile) {
  // The spaces around the year and the month without its zero must be accepted.
  Queue("R1", " 2024 ", "3", "DR");
  Queue("R2", "2024", "03", "");
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Outcome("R1"), "70|OK|-");
  EXPECT_EQ(Outcome("R2"), "70|OK|-");
  const std::vector<std::string> dr = Files("R1"), all = Files("R2");
  ASSERT_EQ(dr.size(), 1u);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(dr[0], MarchFile());
  // Every type: journal IN 2 after the DR ones.
  const std::string in_line = Line({"IN", "2", "07/03/2024", "\"Ingreso\"", "#", "\"\"", "", "\"\"", "#", "\"\"",
                                    "ZZ", "\"\"", "\"x\"", "\"F-L3\"", "0.0001", "0"},
                                   "\"\"", "0", "\"\"");
  // IN 2 comes after DR 5, so the lines are not ordered by journal number alone.
  EXPECT_EQ(all[0], MarchFile() + in_line);

  // Python's csv module reads the header's trailing comma as a 35th field
  // and 34 fields on every line, the quoted texts back as they are stored.
  if (zzz::test::HaveProgram("python3")) {
    const std::string path = dir_ + "read.csv";
    zzz::test::WriteFile(path, all[0]);
    // newline='' hands the CR LF to the csv module untouched. The printed cells are the ones with
    // commas or quotes: journal concept, client name, account and line text.
    const auto r = zzz::test::RunCommand(
        {"python3", "-c",
         "import csv,sys\n"
         "rows=list(csv.reader(open(sys.argv[1],newline='',encoding='cp1252')))\n"
         "print(' '.join(str(len(r)) for r in rows))\n"
         "print(rows[1][3]+'|'+rows[1][7]+'|'+rows[2][10]+'|'+rows[2][12])\n",
         path});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "35 34 34 34\nVentas del día, \"mostrador\"|Gómez, \"El Güero\"|A,2|Venta \"A\"\n");
  }

  // Requeued, the request gets a second file; under a comma locale the
  // numbers and dates are the same.
  zzz::test::CommaLocale comma;
  ZZZ_REQUIRE_COMMA_LOCALE(comma);
  // Only R1 goes back to 10, so the next run leaves R2 alone.
  Exec("UPDATE *database*.[process] SET [Status]=10 WHERE [Id]='R1'");
  EXPECT_EQ(Run(), "OK");
  const std::vector<std::string> again = Files("R1");
  // The first file is kept beside the new one.
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[1], MarchFile());
}

TEST_F(ExportGLTransactionsTest, RequestsThatMakeNoFile) {
  Queue("R1", "2024", "5", "");          // nothing posted in May
  Queue("R2", "2024", "3", "EG");        // no journal of that type
  Queue("R3", "2024", "3 OR 1=1", "");   // no month
  // Taken as plain text this matches no journal type. Spliced into the statement unquoted, its OR
  // would select lines and produce a file.
  Queue("R4", "2024", "3", "DR' OR '1'='1");
  // The run answers OK although all four requests end at 9: a failure is recorded on its own
  // request and does not stop the others.
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Outcome("R1"), "9|Error: No hay registros a procesar con el rango indicado |-");
  EXPECT_EQ(Outcome("R2"), "9|Error: No hay registros a procesar con el rango indicado |-");
  EXPECT_EQ(Outcome("R3"), "9|Error: Mes inválido: '3 OR 1=1'|-");
  EXPECT_EQ(Outcome("R4"), "9|Error: No hay registros a procesar con el rango indicado |-");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[attachments]"), "0");
  TprocessExportGLTransactions p;
  p.SetKVXUserSession(&session_);
  // Called directly with an id that has no process row, the export answers with an error text
  // instead of throwing.
  EXPECT_EQ(p.CreateSAPcsv("NOPE"), "Error: No recs");
}

}  // namespace

// The contents of stored CFDI copied into the detail tables, on the test
// MariaDB: the 3.3 header, tax sums and lines (kept lines keep their Id and
// client columns; a failure at any statement or at the commit changes
// nothing), the payments complement, the related CFDI and their bulk
// re-runs over one company, type and month. The fixture documents are
// checked against the tax authority's schemas first.
#include "process/cfdis/processCFDIs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Error.h"
#include "platform/Data.UniQuery.h"
#include "platform/FaultPoints.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

using kvx::SQLLiteral;
using kvx::process::cfdis::TProcessCFDIs;

std::string Doc(const std::string& name) {
  return zzz::test::ReadFile(zzz::test::SourceDir() + "/tests/process/cfdis/documents/" + name);
}

// `text` with its first `from` replaced by `to` (the case's variation of a
// fixture).
std::string Edit(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class CfdiContentsTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    zzz::test::UseTestDatabases(session, Db(), &controller, "E1");
    for (const char* table : {"electronic_invoice", "electronic_invoice_detail", "electronic_invoice_pago_master",
                              "electronic_invoice_pago_detail", "electronic_invoice_cfdis_relacionados", "process"}) {
      Exec(std::string("DELETE FROM *database*.[") + table + "]");
    }
    process.SetKVXUserSession(&session);
  }
  void TearDown() override { platform::DisarmAllFaults(); }

  void Exec(const std::string& sql) { ASSERT_EQ(session.ExecuteQuery(&x, sql), "OK") << sql; }
  std::vector<std::string> Column(const std::string& sql) {
    q.Close();
    EXPECT_EQ(session.OpenDataset(&q, sql, "", "", "t"), "OK") << sql;
    std::vector<std::string> out;
    for (q.First(); !q.Eof(); q.Next()) out.push_back(q.Fields(0).IsNull() ? "<null>" : q.Fields(0).AsString());
    return out;
  }
  std::string Value(const std::string& sql) {
    auto c = Column(sql);
    return c.empty() ? "<none>" : c[0];
  }
  void Invoice(const std::string& id, const std::string& xml, int status = 70, const std::string& type = "ECfdi33In",
               const std::string& when = "2021-03-04 10:11:12", const std::string& mark = "NULL") {
    Exec(
        "INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[Type_Code],[Status],[XML],[DateTime],"
        "[Status_Process]) VALUES (" +
        SQLLiteral(id) + ",'C01'," + SQLLiteral(type) + "," + SQLLiteral(status) + "," + SQLLiteral(xml) + "," +
        SQLLiteral(when) + "," + mark + ")");
  }
  std::string Header(const std::string& id) {
    return Value(
        "SELECT CONCAT_WS('|',IFNULL([SubTotal],'-'),IFNULL([MetodoPago],'-'),IFNULL([FormaPago],'-'),"
        "IFNULL([Folio],'-'),IFNULL([Impuestos_Traslado_IVA],'-'),IFNULL([Impuestos_Traslado_IEPS],'-'),"
        "IFNULL([Impuestos_Retencion_IVA],'-'),IFNULL([Impuestos_Retencion_ISR],'-')) FROM "
        "*database*.[electronic_invoice] WHERE [Id]=" +
        SQLLiteral(id));
  }
  // Each line as one text, by Line (tax slots as code/rate/amount/base/factor).
  std::vector<std::string> Lines(const std::string& id) {
    std::string slots;
    for (const char* s : {"Traslado1", "Traslado2", "Traslado3", "Retencion1", "Retencion2"}) {
      const std::string p = std::string("[Impuestos_") + s;
      slots += ",CONCAT_WS('/',IFNULL(" + p + "_Clave],'-')," + "IFNULL(" + p + "_Porcentaje],'-'),IFNULL(" + p +
               "_Importe],'-'),IFNULL(" + p + "_Base],'-'),IFNULL(" + p + "_TipoFactor],'-'))";
    }
    return Column(
        "SELECT CONCAT_WS('|',[Line],[Company],[Cantidad],IFNULL([Unidad],''),IFNULL([NoIdentificacion],''),"
        "[Description],[ValorUnitario],[Importe],[Descuento],[SAT_ClaveProdServ],[SAT_ClaveUnidad]" +
        slots + ") FROM *database*.[electronic_invoice_detail] WHERE [Electronic_Invoice_Id]=" + SQLLiteral(id) +
        " ORDER BY [Line]");
  }

  kvx::TKVXServerController controller;
  kvx::TKVXUserSession session;
  dac::TUniQuery q, x;
  TProcessCFDIs process;
};

TEST(CfdiContentsFixtures, ValidateAgainstTheSchemas) {
  ZZZ_REQUIRE_SAT();
  ZZZ_REQUIRE_PROGRAM("xmllint");
  const std::string sat = zzz::test::SatDir() + "/sitio_internet/cfd/";
  const std::string dir = zzz::test::MakeTempDir("cfdi-contents") + "/";
  zzz::test::WriteFile(dir + "all.xsd",
                       "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                       "<xs:import namespace=\"http://www.sat.gob.mx/cfd/3\" schemaLocation=\"" +
                           sat +
                           "3/cfdv33.xsd\"/><xs:import namespace=\"http://www.sat.gob.mx/Pagos\" schemaLocation=\"" +
                           sat + "Pagos/Pagos10.xsd\"/></xs:schema>");
  for (const char* name : {"taxes33.xml", "pagos33.xml"}) {
    SCOPED_TRACE(name);
    zzz::test::WriteFile(dir + name, Doc(name));
    auto r =
        zzz::test::RunCommand({"xmllint", "--noout", "--nonet", "--schema", dir + "all.xsd", dir + name}, "", true);
    EXPECT_EQ(r.status, 0) << r.out;
  }
}

TEST_F(CfdiContentsTest, TaxesHeaderSumsAndLines) {
  Invoice("EI1", Doc("taxes33.xml"));
  // The 4th transferred tax of concept 1 and the 3rd retained of concept 2
  // have no slot: still a success, naming them.
  const std::string answer = process.CFDIs_Update_Taxes_33("EI1");
  EXPECT_EQ(answer,
            "OK; concepto 1: 4 impuestos trasladados, se guardan 3; concepto 2: 3 impuestos retenidos, se guardan 2");
  // Only the document's own taxes; the retained IEPS counts nowhere.
  EXPECT_EQ(Header("EI1"), "1600.5000|PPD|03|1001|178.1500|296.7500|169.6500|47.7000");
  EXPECT_EQ(Lines("EI1"),
            (std::vector<std::string>{
                "1|C01|1.1235|Pieza|REF-1|Bebida saborizada de litro|1000.0000|1123.4600|10.0000|50202306|H87|"
                "002/0.1600/178.1500/1113.4600/Tasa|003/0.2650/295.0700/1113.4600/Tasa|"
                "003/1.5000/1.6800/1.1200/Cuota|002/0.1067/118.7700/1113.4600/Tasa|-/-/-/-/-",
                "2|C01|1.0000|||Servicio|477.0400|477.0400|0.0000|80111600|E48|"
                "002/0.0000/0.0000/477.0400/Exento|-/-/-/-/-|-/-/-/-/-|"
                "001/0.1000/47.7000/477.0400/Tasa|002/0.1067/50.8800/477.0400/Tasa",
                "3|C01|2.0000|||Sin impuestos|5.0000|10.0000|0.0000|01010101|H87|"
                "-/-/-/-/-|-/-/-/-/-|-/-/-/-/-|-/-/-/-/-|-/-/-/-/-"}));
}

TEST_F(CfdiContentsTest, TaxesWriteNothingForUnstampedRowsOrOtherVersions) {
  const std::string xml = Doc("taxes33.xml");
  struct Case {
    const char* name;
    std::string xml;
    int status;
    std::string answer;
  } cases[] = {
      {"queued", xml, 10, ""},
      {"refused", xml, 9, ""},
      {"cancelled", xml, 75, "OK"},
      {"CFDI 4.0", Edit(xml, "Version=\"3.3\"", "Version=\"4.0\""), 70, ""},
      {"CFDI 3.2", zzz::test::ReadFile(zzz::test::SourceDir() + "/tests/cfdi/documents/cfdi32.xml"), 70, ""},
      {"not XML", "<cfdi:Comprobante", 70, ""},
      {"no document taxes, no concepts",
       xml.substr(0, xml.find("<cfdi:Conceptos>")) + "<cfdi:Conceptos/></cfdi:Comprobante>", 70, "OK"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "EC" + std::to_string(++n);
    Invoice(id, c.xml, c.status);
    Exec("INSERT INTO *database*.[electronic_invoice_detail] ([Id],[Electronic_Invoice_Id],[Line]) VALUES (" +
         SQLLiteral("L" + id) + "," + SQLLiteral(id) + ",1)");
    EXPECT_EQ(process.CFDIs_Update_Taxes_33(id).substr(0, 2), c.answer);
    const bool written = !c.answer.empty();
    EXPECT_EQ(Value("SELECT IFNULL([Folio],'-') FROM *database*.[electronic_invoice] WHERE [Id]=" + SQLLiteral(id)),
              written ? "1001" : "-");
  }
  EXPECT_EQ(Header("EC7"), "1600.5000|PPD|03|1001|0.0000|0.0000|0.0000|0.0000");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[electronic_invoice_detail] WHERE [Electronic_Invoice_Id]='EC7'"),
            "0");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[electronic_invoice_detail] WHERE [Electronic_Invoice_Id]='EC1'"),
            "1");
  EXPECT_EQ(process.CFDIs_Update_Taxes_33("NOSUCHROW"), "");
}

TEST_F(CfdiContentsTest, RerunKeepsLineIdsAndClientColumns) {
  Invoice("EI1", Doc("taxes33.xml"));
  ASSERT_TRUE(kvx::IsOk(process.CFDIs_Update_Taxes_33("EI1")));
  const auto ids = Column("SELECT [Id] FROM *database*.[electronic_invoice_detail] ORDER BY [Line]");
  ASSERT_EQ(ids.size(), 3u);
  Exec("UPDATE *database*.[electronic_invoice_detail] SET [Detail_User_Field1]='REM-7' WHERE [Line]=2");
  // A stray line beyond the concepts, and a duplicate of line 1.
  Exec(
      "INSERT INTO *database*.[electronic_invoice_detail] ([Id],[Electronic_Invoice_Id],[Line]) VALUES "
      "('ZSTRAY0001','EI1',9),('ZDUPL00001','EI1',1)");
  // Concept 2 loses its retained taxes: its slots are cleared.
  std::string changed = Doc("taxes33.xml");
  const size_t from = changed.find("<cfdi:Retenciones>", changed.find("Descripcion=\"Servicio\""));
  const std::string end = "</cfdi:Retenciones>";
  changed.erase(from, changed.find(end, from) + end.size() - from);
  Exec("UPDATE *database*.[electronic_invoice] SET [XML]=" + SQLLiteral(changed) + " WHERE [Id]='EI1'");
  ASSERT_TRUE(kvx::IsOk(process.CFDIs_Update_Taxes_33("EI1")));
  EXPECT_EQ(Column("SELECT [Id] FROM *database*.[electronic_invoice_detail] ORDER BY [Line]"), ids);
  EXPECT_EQ(Value("SELECT [Detail_User_Field1] FROM *database*.[electronic_invoice_detail] WHERE [Line]=2"), "REM-7");
  const auto lines = Lines("EI1");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].substr(lines[1].size() - 19), "-/-/-/-/-|-/-/-/-/-") << lines[1];
}

TEST_F(CfdiContentsTest, AFailureAtAnyStatementOrTheCommitChangesNothing) {
  Invoice("EI1", Doc("taxes33.xml"));
  ASSERT_TRUE(kvx::IsOk(process.CFDIs_Update_Taxes_33("EI1")));
  Exec("UPDATE *database*.[electronic_invoice_detail] SET [Detail_User_Field1]='REM-7' WHERE [Line]=2");
  // The stored state a failed run must leave: old header, old lines.
  Exec("UPDATE *database*.[electronic_invoice] SET [SubTotal]=1,[Folio]='OLD' WHERE [Id]='EI1'");
  Exec("UPDATE *database*.[electronic_invoice_detail] SET [Cantidad]=99 WHERE [Line]=1");
  Exec(
      "INSERT INTO *database*.[electronic_invoice_detail] ([Id],[Electronic_Invoice_Id],[Line]) VALUES "
      "('ZSTRAY0001','EI1',9)");
  const std::string header = Header("EI1");
  const auto lines = Column(
      "SELECT CONCAT_WS('|',[Id],[Line],[Cantidad],IFNULL([Detail_User_Field1],'')) FROM "
      "*database*.[electronic_invoice_detail] ORDER BY [Line]");
  platform::ResetFaultCounters();
  ASSERT_TRUE(kvx::IsOk(process.CFDIs_Update_Taxes_33("EI1")));
  const long statements = platform::FaultCallCount(platform::FaultPoint::DbExecute);
  const long commits = platform::FaultCallCount(platform::FaultPoint::DbCommit);
  ASSERT_EQ(commits, 1);
  for (long i = 1; i <= statements + commits; ++i) {
    SCOPED_TRACE("failure " + std::to_string(i));
    Exec("UPDATE *database*.[electronic_invoice] SET [SubTotal]=1,[Folio]='OLD' WHERE [Id]='EI1'");
    Exec("UPDATE *database*.[electronic_invoice_detail] SET [Cantidad]=99 WHERE [Line]=1");
    Exec(
        "INSERT IGNORE INTO *database*.[electronic_invoice_detail] ([Id],[Electronic_Invoice_Id],[Line]) VALUES "
        "('ZSTRAY0001','EI1',9)");
    const bool commit = i > statements;
    platform::ArmFault(commit ? platform::FaultPoint::DbCommit : platform::FaultPoint::DbExecute,
                       commit ? 1 : static_cast<int>(i));
    EXPECT_THROW(process.CFDIs_Update_Taxes_33("EI1"), kvx::EKVXError);
    platform::DisarmAllFaults();
    EXPECT_EQ(Header("EI1"), header);
    EXPECT_EQ(Column("SELECT CONCAT_WS('|',[Id],[Line],[Cantidad],IFNULL([Detail_User_Field1],'')) FROM "
                     "*database*.[electronic_invoice_detail] ORDER BY [Line]"),
              lines);
  }
}

TEST_F(CfdiContentsTest, PaymentsComplement) {
  const std::string xml = Doc("pagos33.xml");
  Invoice("EP1", xml, 70, "ECfdi33Pa");
  ASSERT_EQ(process.CFDIs_Update_ComplementoPago("EP1"), "OK");
  EXPECT_EQ(Column("SELECT CONCAT_WS('|',[Company],[Version],[FechaPago],[FormaDePagoP],[MonedaP],[TipoCambioP],"
                   "[Monto],[NumOperacion],[RfcEmisorCtaOrd],[CtaOrdenante],[RfcEmisorCtaBen],[CtaBeneficiario]) FROM "
                   "*database*.[electronic_invoice_pago_master] WHERE [Electronic_Invoice_Id]='EP1' ORDER BY "
                   "[FechaPago]"),
            (std::vector<std::string>{
                "C01|1.0|2021-04-01T12:00:00|03|USD|20.123456|300.5|OP-1|BSM970519DU8|1234567890|BBA830831LJ2|"
                "0987654321",
                "C01|1.0|2021-04-02T12:00:00|01|MXN|0|50|||||"}));
  // Line numbers start afresh in each Pago; an absent rate or instalment
  // stays unwritten.
  EXPECT_EQ(
      Column("SELECT CONCAT_WS('|',d.[Line],d.[IdDocumento],IFNULL(d.[Serie],''),IFNULL(d.[Folio],''),"
             "d.[MonedaDR],IFNULL(d.[TipoCambioDR],'-'),d.[MetodoDePagoDR],IFNULL(d.[NumParcialidad],'-'),"
             "d.[ImpSaldoAnt],d.[ImpPagado],d.[ImpSaldoInsoluto]) FROM *database*.[electronic_invoice_pago_detail] "
             "d JOIN *database*.[electronic_invoice_pago_master] m ON m.[Id]=d.[Electronic_invoice_pago_master_id] "
             "ORDER BY m.[FechaPago],d.[Line]"),
      (std::vector<std::string>{"1|6F3E5B7C-0000-4000-8000-000000000011|A|10|MXN|0.049693|PPD|2|1000|100|900",
                                "2|6F3E5B7C-0000-4000-8000-000000000012|||USD|-|PPD|1|150.25|150.25|0",
                                "3|6F3E5B7C-0000-4000-8000-000000000013|||USD|-|PUE|-|0|0|0",
                                "1|6F3E5B7C-0000-4000-8000-000000000014|||MXN|-|PPD|3|60|50|10"}));
  // Again: as many rows, new ids; an instalment 0 is not written.
  const auto ids = Column("SELECT [Id] FROM *database*.[electronic_invoice_pago_master]");
  Exec("UPDATE *database*.[electronic_invoice] SET [XML]=" +
       SQLLiteral(Edit(xml, "NumParcialidad=\"2\"", "NumParcialidad=\"0\"")) + " WHERE [Id]='EP1'");
  ASSERT_EQ(process.CFDIs_Update_ComplementoPago("EP1"), "OK");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[electronic_invoice_pago_detail]"), "4");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[electronic_invoice_pago_master] WHERE [Id] IN (" +
                  SQLLiteral(ids[0]) + "," + SQLLiteral(ids[1]) + ")"),
            "0");
  EXPECT_EQ(Value("SELECT IFNULL([NumParcialidad],'-') FROM *database*.[electronic_invoice_pago_detail] WHERE "
                  "[IdDocumento]='6F3E5B7C-0000-4000-8000-000000000011'"),
            "-");
  // A broken complement keeps the stored rows and raises.
  Exec("UPDATE *database*.[electronic_invoice] SET [XML]=" +
       SQLLiteral(Edit(xml, "NumParcialidad=\"2\"", "NumParcialidad=\"dos\"")) + " WHERE [Id]='EP1'");
  EXPECT_THROW(process.CFDIs_Update_ComplementoPago("EP1"), kvx::EKVXError);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[electronic_invoice_pago_detail]"), "4");
  // A document without the complement, or no 3.3: the rows go, none come.
  Exec("UPDATE *database*.[electronic_invoice] SET [XML]=" + SQLLiteral(Doc("taxes33.xml")) + " WHERE [Id]='EP1'");
  EXPECT_EQ(process.CFDIs_Update_ComplementoPago("EP1"), "OK");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[electronic_invoice_pago_master]"), "0");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[electronic_invoice_pago_detail]"), "0");
  EXPECT_EQ(process.CFDIs_Update_ComplementoPago("NOPE"),
            "Error: Id NOPE no encontrado en la tabla electronic_invoice");
}

TEST_F(CfdiContentsTest, RelatedCfdi) {
  Invoice("EI1", Doc("taxes33.xml"));
  ASSERT_EQ(process.CFDIs_Update_CFDIs_Relacionados("EI1"), "OK");
  ASSERT_EQ(process.CFDIs_Update_CFDIs_Relacionados("EI1"), "OK");
  EXPECT_EQ(Column("SELECT CONCAT_WS('|',[Company],[TipoRelacion],[UUID]) FROM "
                   "*database*.[electronic_invoice_cfdis_relacionados] ORDER BY [UUID]"),
            (std::vector<std::string>{"C01|04|6F3E5B7C-0000-4000-8000-000000000001",
                                      "C01|04|6F3E5B7C-0000-4000-8000-000000000002",
                                      "C01|04|6F3E5B7C-0000-4000-8000-000000000003"}));
  EXPECT_EQ(process.CFDIs_Update_CFDIs_Relacionados("NOPE"),
            "Error: Id NOPE no encontrado en la tabla electronic_invoice");
}

TEST_F(CfdiContentsTest, BulkReruns) {
  const std::string pagos = Doc("pagos33.xml");
  Invoice("EP1", pagos, 70, "ECfdi33Pa", "2021-03-10 00:00:00");
  Invoice("EP2", Edit(pagos, "NumParcialidad=\"2\"", "NumParcialidad=\"dos\""), 70, "ECfdi33Pa", "2021-03-11 00:00:00");
  Invoice("EP3", pagos, 70, "ECfdi33Pa", "2021-03-12 00:00:00", "60");
  Invoice("EP4", pagos, 70, "ECfdi33Pa", "2021-04-01 00:00:00", "50");  // another run's, another month
  Invoice("EI1", Doc("taxes33.xml"), 70, "ECfdi33In", "2021-03-10 00:00:00");
  auto Request = [&](const std::string& id, const std::string& type, const std::string& year,
                     const std::string& month) {
    Exec(
        "INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Parameters_0],[Parameters_1],"
        "[Parameters_2],[Parameters_3]) VALUES (" +
        SQLLiteral(id) + ",'Utils','C01',10,'CFDIsUpdateComplementoPago'," + SQLLiteral(type) + "," + SQLLiteral(year) +
        "," + SQLLiteral(month) + ")");
  };
  auto Marks = [&] {
    return Column(
        "SELECT CONCAT([Id],'=',IFNULL([Status_Process],'-')) FROM *database*.[electronic_invoice] ORDER BY "
        "[Id]");
  };
  const auto untouched = Marks();
  struct Refused {
    const char* id;
    const char* type;
    const char* year;
    const char* month;
    std::string answer;
  } refused[] = {
      {"R1", "IN", "2021", "3", "Error: El tipo debe ser PA o PAR"},
      {"R2", "pa", "2021", "", "Error: Debe indicar el Tipo de complemento (PA/PAR), año y mes a procesar)"},
      {"R3", "pa", "2021", "03' OR '1'='1",
       "Error: Debe indicar el Tipo de complemento (PA/PAR), año y mes a procesar)"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.id);
    Request(r.id, r.type, r.year, r.month);
    EXPECT_EQ(process.CFDIs_Update_ComplementoPago_Bulk(r.id), r.answer);
    EXPECT_EQ(Marks(), untouched);
  }
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[electronic_invoice_pago_master]"), "0");

  Request("B1", "pa", "2021", "03");
  const std::string answer = process.CFDIs_Update_ComplementoPago_Bulk("B1");
  EXPECT_EQ(answer.substr(0, 11), "Error: EP2:") << answer;
  EXPECT_EQ(answer.find("EP1"), std::string::npos) << answer;
  EXPECT_EQ(Marks(), (std::vector<std::string>{"EI1=-", "EP1=0", "EP2=0", "EP3=60", "EP4=50"}));
  EXPECT_EQ(Column("SELECT DISTINCT [Electronic_Invoice_Id] FROM *database*.[electronic_invoice_pago_master]"),
            (std::vector<std::string>{"EP1"}));

  // The related-CFDI bulk takes income types too.
  Request("B2", "in", "2021", "3");
  EXPECT_EQ(process.CFDIs_Update_Relacionados_Bulk("B2"), "OK");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[electronic_invoice_cfdis_relacionados] WHERE "
                  "[Electronic_Invoice_Id]='EI1'"),
            "3");
  Request("B3", "XX", "2021", "3");
  EXPECT_EQ(process.CFDIs_Update_Relacionados_Bulk("B3"), "Error: El tipo debe ser IN/EG/PA/INR/EGR/PAR");
}

TEST_F(CfdiContentsTest, Taxes32AndTheCfd2Surrogate) {
  const std::string cfdi32 = zzz::test::ReadFile(zzz::test::SourceDir() + "/tests/cfdi/documents/cfdi32.xml");
  const std::string cfd22 = zzz::test::ReadFile(zzz::test::SourceDir() + "/tests/cfdi/documents/cfd22.xml");
  // Names in any case, blanks around them; an IEPS beside the IVA.
  Invoice("E32",
          Edit(Edit(cfdi32, R"(impuesto="IVA" tasa="16.00" importe="32.00"/>)",
                    R"(impuesto=" iva " tasa="16.00" importe="32.00"/><cfdi:Traslado impuesto="IEPS" )"
                    R"(tasa="8.00" importe="16.004"/>)"),
               "<cfdi:Concepto ", "<cfdi:Concepto noIdentificacion=\"C-1\" "),
          9, "ECfdi32In");
  Exec("UPDATE *database*.[electronic_invoice] SET [Folio]='KEEP',[UUID]='U1' WHERE [Id]='E32'");
  EXPECT_EQ(process.CFDIs_Update_Taxes_32("E32"), "OK");
  EXPECT_EQ(Header("E32"), "200.0000|-|-|KEEP|32.0000|16.0040|0.0000|4.0000");
  EXPECT_EQ(Value("SELECT [UUID] FROM *database*.[electronic_invoice] WHERE [Id]='E32'"), "U1");
  EXPECT_EQ(Column("SELECT CONCAT_WS('|',[Line],[Cantidad],[Unidad],[NoIdentificacion],[Description],[ValorUnitario],"
                   "[Importe],IFNULL([SAT_ClaveProdServ],'-')) FROM *database*.[electronic_invoice_detail]"),
            (std::vector<std::string>{"1|1.0000|pieza|C-1|Cuaderno|200.0000|200.0000|-"}));

  struct Case {
    const char* id;
    std::string serie, number, uuid;
  } cases[] = {
      {"E22A", "'A'", "125", "|A|125|201149|"},
      {"E22B", "NULL", "125", "||125|201149|"},
      {"E22C", "'A'", "NULL", "|A||201149|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Invoice(c.id, cfd22, 70, "ECfdi22In");
    Exec("UPDATE *database*.[electronic_invoice] SET [Serie]=" + c.serie + ",[Number]=" + c.number +
         " WHERE [Id]=" + SQLLiteral(c.id));
    EXPECT_EQ(process.CFDIs_Update_Taxes_32(c.id), "OK");
    EXPECT_EQ(
        Value("SELECT CONCAT([UUID],' ',[Folio]) FROM *database*.[electronic_invoice] WHERE [Id]=" + SQLLiteral(c.id)),
        c.uuid + " 1024");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[electronic_invoice_detail] WHERE [Electronic_Invoice_Id]=" +
                    SQLLiteral(c.id)),
              "3");
  }
  // No such row, or no 2.x/3.x document: nothing written, no answer.
  Invoice("E33", Doc("taxes33.xml"), 70, "ECfdi33In");
  EXPECT_EQ(process.CFDIs_Update_Taxes_32("E33"), "");
  EXPECT_EQ(Header("E33"), "-|-|-|-|-|-|-|-");
  EXPECT_EQ(process.CFDIs_Update_Taxes_32("NOSUCHROW"), "");
}

// The received-CFDI archives: python3's zipfile makes the uploads, which the
// stored file wraps as its first entry.
class CfdiArchiveQueueTest : public CfdiContentsTest {
 protected:
  void SetUp() override {
    CfdiContentsTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    root = zzz::test::MakeTempDir("cfdi-ins") + "/";
    controller.TempDirectory = root + "tmp/";
    controller.InBoxDirectory = root + "inbox/";
    inbox = root + "inbox/E1/C01/VerifyCFDI/";
    Exec("DELETE FROM *database*.[attachments]");
    Exec("DELETE FROM *database*.[legal_entities]");
    Exec("INSERT INTO *database*.[legal_entities] ([Id],[Name]) VALUES ('C01','Uno')");
  }
  // A queue row with an attachment holding `entries` (name, text) zipped,
  // or `raw` as the uploaded file.
  void Queue(const std::string& id, const std::string& company,
             const std::vector<std::pair<std::string, std::string>>& entries, const std::string& raw = "") {
    Exec("INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status]) VALUES (" + SQLLiteral(id) +
         ",'CFDI_Ins'," + SQLLiteral(company) + ",10)");
    std::string script =
        "import io,sys,zipfile\nentries=[]\n"
        "def z(items):\n b=io.BytesIO()\n with zipfile.ZipFile(b,'w',zipfile.ZIP_DEFLATED) as f:\n"
        "  for n,t in items: f.writestr(n,t)\n return b.getvalue()\n";
    for (const auto& [name, text] : entries) script += "entries.append((" + Py(name) + "," + Py(text) + "))\n";
    script += raw.empty() ? "inner=z(entries)\n" : "inner=" + Py(raw) + ".encode()\n";
    script += "sys.stdout.write(z([('upload.zip',inner)]).hex())\n";
    auto r = zzz::test::RunCommand({"python3", "-c", script});
    ASSERT_EQ(r.status, 0) << r.out;
    Exec("INSERT INTO *database*.[attachments] ([Id],[Link_Id],[File_Name],[File]) VALUES (" + SQLLiteral("A" + id) +
         "," + SQLLiteral(id) + ",'upload.zip',X'" + r.out + "')");
  }
  static std::string Py(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += (c == '\'' || c == '\\') ? std::string("\\") + c : std::string(1, c);
    return out + "'";
  }
  std::vector<std::string> Inbox() {
    std::vector<std::string> out;
    if (!std::filesystem::exists(inbox)) return out;
    for (const auto& e : std::filesystem::directory_iterator(inbox))
      out.push_back(e.path().filename().string() + "=" + zzz::test::ReadFile(e.path().string()));
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string Outcome(const std::string& id) {
    return Value(
        "SELECT CONCAT([Status],'|',[Last_Status_Info],'|',IFNULL([Long_Parameters_0],'-')) FROM "
        "*database*.[process] WHERE [Id]=" +
        SQLLiteral(id));
  }
  std::string root, inbox;
};

TEST_F(CfdiArchiveQueueTest, ArchivesLandWholeOrNotAtAll) {
  ZZZ_REQUIRE_PROGRAM("python3");
  Queue("Q1", "C01", {{"a.xml", "<a/>"}, {"a.pdf", "%PDF"}, {"notes.txt", "n"}, {"sub/deep/b.XML", "<b/>"}});
  Queue("Q2", "C01", {{"x/c.xml", "1"}, {"y/c.xml", "2"}, {"e.xml", "e"}});
  Queue("Q3", "C01", {{"../x.xml", "x"}, {"f.xml", "f"}});
  Queue("Q4", "C01", {{"d.xml", "d"}, {"a.xml", "<other/>"}});
  Queue("Q5", "C99", {{"g.xml", "g"}});
  Queue("Q6", "C01", {}, "just text, no archive");
  Queue("Q7", "C01", {});
  Exec("INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status]) VALUES ('Q8','CFDI_Ins','C01',10)");
  EXPECT_EQ(process.Execute_Bulk(), "");

  EXPECT_EQ(Inbox(), (std::vector<std::string>{"a.pdf=%PDF", "a.xml=<a/>", "b.XML=<b/>"}));
  EXPECT_EQ(Outcome("Q1"), "70|OK |-");
  EXPECT_EQ(Outcome("Q2"), "9|Error: no se movió ningún archivo; nombre repetido: c.xml |");
  EXPECT_EQ(Outcome("Q3"), "9|Error: no se movió ningún archivo; nombre no permitido: ../x.xml |");
  EXPECT_EQ(Outcome("Q4"), "9|Error: no se movió ningún archivo; ya existe en VerifyCFDI: a.xml |");
  EXPECT_EQ(Outcome("Q5"), "9|Error: la compañía 'C99' no existe |");
  EXPECT_EQ(Outcome("Q6"), "9|Archivo ZIP Inválido... |");
  EXPECT_EQ(Outcome("Q7"), "9|Archivo ZIP Inválido... |");
  EXPECT_EQ(Outcome("Q8"), "9|Archivo ZIP Inválido... |");
  // Every row's work folder is gone.
  size_t left = 0;
  if (std::filesystem::exists(root + "tmp/E1"))
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(root + "tmp/E1")) ++left;
  EXPECT_EQ(left, 0u);
  EXPECT_EQ(process.CFDI_Insert("NOPE"), "Error: No recs");
}

}  // namespace

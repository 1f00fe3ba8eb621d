// Yendrix retirement-plan retentions through the entity worker's real cycles:
// with the add-ons' block and the client's switch on, a queued request's
// workbook becomes retention records at 10 in the first cycle (the add-ons
// run after the batch processes); the next cycle's retention process drafts
// them and the retention emission stamps them with the offline test
// provider. Each stamped document is checked against retencionpagov1.xsd
// with the retirement-plan complement's schema.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../cfdi/Cfdi33References.h"
#include "../cfdi/RetencionesReferences.h"
#include "ServerTestSupport.h"
#include "addons/KVX.AddonRegistry.h"
#include "cfdi/pac/cfdi.pac.Mvx.Engine.h"
#include "process/emission/process.Cfdi.Emission.h"
#include "support/CfdiEmissionFixture.h"
#include "support/RetentionsFixture.h"
#include "support/StatementFiles.h"

namespace kvx::server {
namespace {

namespace rf = zzz::test::retentions;
namespace em = zzz::test::emission;
namespace st = zzz::test::statements;

// Holds what both cycles share: the front end, whose address goes into the worker's configuration,
// and one connection for seeding and checking. The test seeds the entity and its certificate,
// queues a workbook, and runs the worker twice over the same folder. The first run leaves two
// retention records, the second turns them into stamped documents, and their XML is then written
// out and checked with xmllint.
class EntityYendrixTest : public zzz::test::DatabaseSuite {
 protected:
  std::string E(const std::string& table) { return "`" + Db().Entity() + "`." + table; }

  em::RecordingFrontEnd front_;
  dac::TUniConnection sql_;
};

TEST_F(EntityYendrixTest, WorkbookRowsBecomeStampedRetentionsInTheNextCycle) {
  ZZZ_REQUIRE_SAT();
  ZZZ_REQUIRE_PROGRAM("xmllint");
  ZZZ_REQUIRE(!st::Python().empty(), "python3 with openpyxl");
  zzz::test::TestDatabases::Connect(sql_);
  rf::SeedRetentions(sql_, Db());
  const em::StoredCsd csd = em::TestCsd(process::emission::kCertificateKeyIndex);
  em::SeedEntity(sql_, Db(), csd, "[EMail]\r\nTurnOFF=true\r\n[YENDRIX]\r\nProcessFiles=on\r\n");
  // This follows the seeding, so any rows the seeds put in these tables go too. The status check
  // reads the process table without a WHERE, and the records must be numbered from 1.
  for (const char* t : {"process", "attachments", "next_numbers"}) sql_.ExecSQL("DELETE FROM " + E(t));

  // One folder serves both cycles, with all three processes on from the start. The records still
  // wait at 10 after the first run only because the add-ons come after the retention processes in
  // a cycle.
  const std::string dir = zzz::test::MakeConfigDir(Db().Global(), front_.Url(), 1,
                                                   "ExecuteProcess_Default=false\r\nExecuteProcess_Addons=true\r\n"
                                                   "ExecuteProcess_TProcessRetentionsPaymentsInvoices=true\r\n"
                                                   "ExecuteProcess_TProcessCfdiRetentionsPaymentsEmission=true\r\n");
  const std::vector<std::string> headings = {
      "FechaExp", "Description", "CveRetenc", "DescRetenc", "Nacionalidad", "RFCRecep", "NomDenRazSocR", "CURPR",
      "NumRegldTrib", "MesIni", "MesFin", "Ejerc", "montoTotOperacion", "montoTotGrav", "montoTotExent",
      "montTotRet", "BaseRet", "Impuesto", "montoRet", "TipoPagoRet", "SistemaFinanc",
      "MontTotAportAnioInmAnterior", "MontIntRealesDevengAniooInmAnt", "HuboRetirosAnioInmAntPer",
      "MontTotRetiradoAnioInmAntPer", "MontTotExentRetiradoAnioInmAnt", "MontTotExedenteAnioInmAnt",
      "HuboRetirosAnioInmAnt", "MontTotRetiradoAnioInmAnt", "NumReferencia", "TipoAportacionODeposito",
      "MontAportODep", "RFCFiduciaria"};
  // The 33 values follow the headings in order. Taxable 8000 and exempt 2000 add up to the
  // operation's 10000. The amount retained fills both the total and the single tax line, so the
  // two always agree: 1600 is 20% of the 8000 base, 800 is 10%. The reference tells the two rows
  // apart.
  auto row = [](double retained, const char* reference) {
    return nlohmann::json::array({"D:2024-03-15", "Plan de retiro", "16", "Planes de retiro", "Nacional",
                                  "URE180429TM6", "UNIVERSIDAD ROBOTICA ESPAÑOLA", nullptr, nullptr, 1, 12, 2023,
                                  10000, 8000, 2000, retained, 8000, "01", retained, "Pago definitivo", "SI", 5000,
                                  120.5, "NO", 0, 0, 0, "NO", 0, reference, "a", 250.75, "FID010101AAA"});
  };
  const std::string book =
      st::Xlsx({headings, row(1600, "REF-1"), row(800, "REF-2")}, zzz::test::MakeTempDir("yendrix-book") + "/a.xlsx");
  sql_.ExecSQL("INSERT INTO " + E("process") +
               " (Id, Process_Type, Parameters_0, Company, Status, Request_DateTime) VALUES ('PR00000001', 'Addons', "
               "'Layout_Yendrix_PlanesdeRetiro', 'C01', 10, NOW())");
  st::Attach(sql_, E("attachments"), "AT00000001", "PR00000001", "", st::Zip({{"planes.xlsx", book}}));

  // The engine is a global shared by the whole test program, so this comes before the first cycle
  // to keep earlier tests from affecting the stamping.
  cfdi::pac::GPacMvxEngine.Forget();
  zzz::test::RunEntityWorkerOnce(dir, rf::kEntity, Db().Entity(), process::ProcessTable(), addons::AddonTable());
  // A fatal check, since without the records from this step nothing after it could mean anything.
  ASSERT_EQ(rf::Value(sql_, "SELECT CONCAT(Status, ' ', Last_Status_Info) FROM " + E("process")), "70 OK");
  // One record for each workbook row, numbered in turn and not yet drafted.
  EXPECT_EQ(rf::Column(sql_, "SELECT CONCAT(Number, ' ', Status) FROM " + E("sat_cfdi_retenciones_pagos_master") +
                                 " ORDER BY Number"),
            (std::vector<std::string>{"1 10", "2 10"}));

  // Nothing new is queued: the request already stands at 70, so this run works on the two records
  // alone.
  zzz::test::RunEntityWorkerOnce(dir, rf::kEntity, Db().Entity(), process::ProcessTable(), addons::AddonTable());
  const std::vector<std::string> xmls = rf::Column(
      sql_, "SELECT XML FROM " + E("electronic_invoice") + " WHERE Type_Code='ECfdiRet' AND Status=70 ORDER BY Unique_Id");
  // This has to stop the test, because with an empty list the loop below would check nothing and
  // still pass. On failure the message shows the status of every electronic invoice.
  ASSERT_EQ(xmls.size(), 2u) << rf::Value(sql_, "SELECT GROUP_CONCAT(CONCAT(Status, ' ', Last_Status)) FROM " +
                                                     E("electronic_invoice"));
  const std::string scratch = zzz::test::MakeTempDir("yendrix-check") + "/";
  namespace rt = zzz::test::retenciones;
  // xmllint takes one schema, but a stamped document mixes three namespaces: the retention, its
  // retirement-plan complement and the stamp. A small wrapper schema imports one local file for
  // each.
  std::string imports;
  for (const auto& [ns, file] : std::vector<std::pair<std::string, std::string>>{
           {"http://www.sat.gob.mx/esquemas/retencionpago/1", rt::Esquemas("retencionpagov1.xsd")},
           {"http://www.sat.gob.mx/esquemas/retencionpago/1/planesderetiro11",
            rt::Esquemas("planesderetiro11/planesderetiro11.xsd")},
           {"http://www.sat.gob.mx/TimbreFiscalDigital",
            zzz::test::SatDir() + "/sitio_internet/cfd/TimbreFiscalDigital/TimbreFiscalDigital.xsd"}})
    imports += "<xs:import namespace=\"" + ns + "\" schemaLocation=\"" + file + "\"/>";
  zzz::test::WriteFile(scratch + "all.xsd",
                       "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">" + imports + "</xs:schema>");
  for (const std::string& xml : xmls) {
    zzz::test::WriteFile(scratch + "doc.xml", xml);
    // With --nonet nothing is fetched from the network, so the schemas must come from local files.
    // Exit status 0 means the document is valid; otherwise the tool's output and the XML are
    // shown.
    auto valid = zzz::test::RunCommand(
        {"xmllint", "--noout", "--nonet", "--schema", scratch + "all.xsd", scratch + "doc.xml"}, "", true);
    EXPECT_EQ(valid.status, 0) << valid.out << "\n" << xml;
    // Looked for separately, so that a document that is valid but lacks the complement does not
    // pass.
    EXPECT_NE(xml.find("Planesderetiro"), std::string::npos) << xml;
  }
}

}  // namespace
}  // namespace kvx::server

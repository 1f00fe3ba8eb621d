// Retention records through the entity worker's real runs: the first cycle
// queues the draft of a record at 10 (row 9 of the process table) and
// confirms one at 12, the second confirms the queued one. The queued text
// makes a Retenciones 1.0 document the tax authority's schema accepts once
// the certificate and a seal are put in.
#include <gtest/gtest.h>

#include <string>

#include "../cfdi/Cfdi33References.h"
#include "ServerTestSupport.h"
#include "cfdi/cfdi.Standard.Ini2Xml33.h"
#include "cfdi/cfdi.StandardRetencionPago.Ini2Xml32.h"
#include "platform/Crypto.h"
#include "support/CfdiEmissionFixture.h"
#include "support/RetentionsFixture.h"

namespace kvx::server {
namespace {

namespace rf = zzz::test::retentions;
using zzz::test::cfdi33::ReplaceAll;

class EntityRetentionsTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    zzz::test::TestDatabases::Connect(sql_);
    rf::SeedRetentions(sql_, Db());
    dir_ = zzz::test::MakeConfigDir(Db().Global(), front_.Url(), 1,
                                    "ExecuteProcess_Default=false\r\n"
                                    "ExecuteProcess_TProcessRetentionsPaymentsInvoices=true\r\n");
  }
  std::string E(const std::string& table) { return "`" + Db().Entity() + "`." + table; }
  void Cycle() { zzz::test::RunEntityWorkerOnce(dir_, rf::kEntity, Db().Entity()); }
  std::string Record(const std::string& id) {
    return rf::Value(sql_, "SELECT CONCAT(Status, ' ', Last_Status) FROM " + E("sat_cfdi_retenciones_pagos_master") +
                               " WHERE Id=" + kvx::SQLLiteral(id));
  }

  // The front end's token service: a worker runs nothing without a token.
  zzz::test::emission::RecordingFrontEnd front_;
  dac::TUniConnection sql_;
  std::string dir_;
};

TEST_F(EntityRetentionsTest, TwoCyclesQueueThenConfirmTheDraft) {
  rf::AddRecord(sql_, Db(), "RT001", 1502, 10, rf::kCompany, true);
  rf::AddRecord(sql_, Db(), "RT002", 1503, 12);
  const std::string row = "SELECT CONCAT(Type_Code, ' ', Source_Type, ' ', Source_Id, ' ', Status) FROM " +
                          E("electronic_invoice") + " WHERE Company='C01' AND Unique_Id='RetPa1502'";

  Cycle();
  EXPECT_EQ(Record("RT001"), "11 Create Retention Invoice:OK");
  EXPECT_EQ(Record("RT002"), "70 OK");
  EXPECT_EQ(rf::Value(sql_, row), "ECfdiRet RetPaIn1 RT001 10");

  Cycle();
  EXPECT_EQ(Record("RT001"), "70 OK");
  EXPECT_EQ(rf::Value(sql_, row), "ECfdiRet RetPaIn1 RT001 10") << "nothing emits it yet";
  EXPECT_EQ(rf::Value(sql_, "SELECT COUNT(*) FROM " + E("electronic_invoice")), "1");

  ZZZ_REQUIRE_SAT();
  ZZZ_REQUIRE_PROGRAM("xmllint");
  const std::string ini = rf::Value(sql_, "SELECT Source_Text FROM " + E("electronic_invoice"));
  std::string xml = cfdi::standard::RetencionesIni2Xml(ini);
  const auto csd = zzz::test::cfdi33::TestCsd();
  xml = ReplaceAll(xml, std::string(cfdi::standard::kNoCertificadoPlaceholder), csd.no_certificado);
  xml = ReplaceAll(xml, std::string(cfdi::standard::kCertificadoPlaceholder), csd.certificado);
  xml = ReplaceAll(xml, std::string(cfdi::standard::kSelloPlaceholder), platform::Base64Encode(std::string(256, 's')));
  const std::string file = zzz::test::cfdi33::Scratch() + "/retencion.xml";
  zzz::test::WriteFile(file, xml);
  const auto verdict = zzz::test::RunCommand(
      {"xmllint", "--noout", "--nonet", "--schema",
       zzz::test::SatDir() + "/esquemas/retencionpago/1/retencionpagov1.xsd", file},
      "", true);
  EXPECT_EQ(verdict.status, 0) << verdict.out << "\n" << xml;
}

}  // namespace
}  // namespace kvx::server

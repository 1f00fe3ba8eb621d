// Received CFDI loaded from their inbox rows on the test MariaDB: the
// duplicate rules as a table, what a loaded row keeps, the texts refused
// before parsing, the PDF queue, and a failure that ends one row only.
#include "process/inbox/processInBoxValidation_SendToEInvoice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/KVX.Attachments.h"
#include "base/KVX.Base64.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "platform/FaultPoints.h"
#include "support/DbFaultSweep.h"
#include "support/ReceivedCfdiFixture.h"
#include "support/SessionValue.h"
#include "support/TestSession.h"

namespace {

namespace rc = zzz::test::received;
using kvx::SQLLiteral;
using kvx::process::inbox::TprocessInBoxValidation_SendToEInvoice;

const std::string kUuid = "6F3E5B7C-1A2B-4C3D-8E9F-0A1B2C3D4E5F";

std::string Doc33(const std::string& uuid) {
  rc::Cfdi d;
  d.uuid = uuid;
  return rc::Cfdi33(d);
}

class InboxLoadTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    zzz::test::UseTestDatabases(session, Db(), &controller, "E1");
    Reset();
    process.SetKVXUserSession(&session);
  }
  void TearDown() override { platform::DisarmAllFaults(); }

  void Reset() {
    for (const char* table : {"files_inbox", "attachments", "electronic_invoice"})
      Exec(std::string("DELETE FROM *database*.[") + table + "]");
  }
  void Exec(const std::string& sql) { ASSERT_EQ(session.ExecuteQuery(&x, sql), "OK") << sql; }
  std::string Value(const std::string& sql) { return zzz::test::SessionValue(session, sql); }
  // An inbox row as the upload leaves it; `text` as stored (B64 by default).
  void Inbox(const std::string& id, const std::string& text, const std::string& name = "f.xml",
             const std::string& company = "C01", const std::string& action = "CFDValidate",
             const std::string& attachment = "") {
    Exec("INSERT INTO *database*.[files_inbox] ([Id],[Company],[Source],[Action],[File_Name],[File_Layout],"
         "[File_Text],[Attachments_id],[Status],[Upload_DateTime]) VALUES (" +
         SQLLiteral(id) + "," + SQLLiteral(company) + ",'FileFolder'," + SQLLiteral(action) + "," + SQLLiteral(name) +
         ",'SatXML'," + (action == "CFDValidate" ? SQLLiteral(text) : std::string("NULL")) + "," +
         (attachment.empty() ? std::string("NULL") : SQLLiteral(attachment)) +
         ",10,'2026-01-02 03:04:05')");
  }
  static std::string B64(const std::string& bytes) { return "(B64)" + kvx::Base64EncodeBytes(bytes); }
  void Stored(const std::string& id, const std::string& company, const std::string& code, int status,
              const std::string& uuid = kUuid) {
    Exec("INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[UUID],[Type_Code],[Status],[Unique_Id]) "
         "VALUES (" + SQLLiteral(id) + "," + SQLLiteral(company) + "," + SQLLiteral(uuid) + "," + SQLLiteral(code) +
         "," + SQLLiteral(status) + "," + SQLLiteral(id) + ")");
  }
  std::string Outcome(const std::string& inbox_id) {
    return Value("SELECT CONCAT([Status],'|',IFNULL([Last_Status],'')) FROM *database*.[files_inbox] WHERE [Id]=" +
                 SQLLiteral(inbox_id));
  }

  kvx::TKVXServerController controller;
  kvx::TKVXUserSession session;
  dac::TUniQuery x;
  TprocessInBoxValidation_SendToEInvoice process;
};

TEST_F(InboxLoadTest, TheDuplicateRulesAsATable) {
  const std::string doc33 = rc::Cfdi33({});
  struct Before {
    std::string id, company, code;
    int status;
    std::string uuid = kUuid;
  };
  struct Case {
    const char* what;
    std::vector<Before> before;
    std::string text;
    std::string outcome;  // the inbox row's "Status|Last_Status"
    int rows;             // electronic_invoice rows afterwards
    std::string refreshed;  // the row that took the document ("" a new one)
  } cases[] = {
      {"new", {}, B64(doc33), "70|OK", 1, ""},
      {"stored as plain text", {}, doc33, "70|OK", 1, ""},
      {"received and done", {{"E1", "C01", "ECfdi33InR", 70}}, B64(doc33), "9|Error: Ya existe previamente Generado", 1, ""},
      {"issued by the company itself", {{"E1", "C01", "ECfdi33In", 70}}, B64(doc33), "9|Error: Ya existe previamente Generado", 1, ""},
      {"cancellation asked", {{"E1", "C01", "ECfdi33InR", 15}}, B64(doc33), "9|Error: Ya existe previamente Generado", 1, ""},
      {"loaded, not validated yet", {{"E1", "C01", "ECfdi33?R", 10}}, B64(doc33), "9|Error: Ya existe previamente EnProceso", 1, ""},
      {"being stamped", {{"E1", "C01", "ECfdi33In", 12}}, B64(doc33), "9|Error: Ya existe previamente", 1, ""},
      {"failed before: refreshed", {{"E1", "C01", "ECfdi33?R", 9}}, B64(doc33), "70|OK", 1, "E1"},
      {"two, one failed: that one refreshed", {{"E1", "C01", "ECfdi33InR", 70}, {"E2", "C01", "ECfdi33?R", 9}},
       B64(doc33), "70|OK", 2, "E2"},
      {"two, none failed", {{"E1", "C01", "ECfdi33InR", 70}, {"E2", "C01", "ECfdi33In", 70}}, B64(doc33),
       "9|Error: Ya existe previamente Varios Regs en electronic_invoice", 2, ""},
      {"the same UUID of another company", {{"E1", "C02", "ECfdi33InR", 70}}, B64(doc33), "70|OK", 2, ""},
      {"another code (a retention)", {{"E1", "C01", "ECfdiRetR", 70}}, B64(doc33), "70|OK", 2, ""},
      {"unstamped: never a duplicate, never refreshes", {{"E1", "C01", "ECfdi33?R", 9, ""}},
       B64(Doc33("")), "70|OK", 2, ""},
      {"a CFDI 3.2", {}, B64(rc::Cfdi32({})), "70|OK", 1, ""},
      {"no CFDI at all", {}, B64("<factura/>"), "9|Error al cargar el documento", 0, ""},
      {"a DOCTYPE", {}, B64("<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><x>&e;</x>"),
       "9|Error al cargar el documento: DOCTYPE no permitido", 0, ""},
      {"garbage after the root", {}, B64(doc33 + "garbage"),
       "9|Error al cargar el documento: contenido después del elemento raíz", 0, ""},
      {"a UUID too long for its column", {}, B64(Doc33(std::string(41, 'A'))),
       "9|Error: el UUID pasa de 40 caracteres", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    for (const Before& b : c.before) Stored(b.id, b.company, b.code, b.status, b.uuid);
    Inbox("IN1", c.text, "factura 1.xml");
    EXPECT_EQ(process.Execute_Bulk(), "");
    EXPECT_EQ(Outcome("IN1"), c.outcome);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[electronic_invoice]"), std::to_string(c.rows));
    if (c.outcome != "70|OK") continue;
    const std::string where = " FROM *database*.[electronic_invoice] WHERE [Source_Id]='IN1'";
    if (!c.refreshed.empty()) {
      EXPECT_EQ(Value("SELECT [Id]" + where), c.refreshed);
    }
    EXPECT_EQ(Value("SELECT CONCAT([Company],'|',[Status],'|',[Unique_Id],'|',[Source_Type],'|',"
                    "[DateTime_Insert_Record])" + where),
              "C01|10|factura 1.xml|File|2026-01-02 03:04:05");
    EXPECT_EQ(Value("SELECT [Source_Text]" + where), c.text);
    EXPECT_EQ(Value("SELECT [Type_Code]" + where), c.text == B64(rc::Cfdi32({})) ? "ECfdi32?R" : "ECfdi33?R");
  }
}

TEST_F(InboxLoadTest, TwoFilesOfOneNameAreBothKept) {
  Inbox("IN1", B64(rc::Cfdi33({})), "factura.xml");
  Inbox("IN2", B64(Doc33("AAAAAAAA-1A2B-4C3D-8E9F-0A1B2C3D4E5F")), "factura.xml");
  process.Execute_Bulk();
  EXPECT_EQ(Outcome("IN1"), "70|OK");
  EXPECT_EQ(Outcome("IN2"), "70|OK");
  EXPECT_EQ(Value("SELECT [Unique_Id] FROM *database*.[electronic_invoice] WHERE [Source_Id]='IN2'"),
            "factura.xml [IN2]");
}

TEST_F(InboxLoadTest, PdfRowsLinkNothingAndKeepTheirPdf) {
  kvx::TKVXAttachmentFile pdf;
  pdf.LinkId = "IN1";
  pdf.Company = "C01";
  pdf.FileName = "factura.pdf";
  pdf.Content = "%PDF-1.4 no UUID can be read here";
  pdf.FileType = "pdf";
  pdf.LinkSource = "file_inbox";
  const std::string attachment = kvx::StoreAttachment(session, pdf);
  // Even a received row without a UUID is never the PDF's.
  Stored("E1", "C01", "ECfdi33?R", 10, "");
  Inbox("IN1", "", "factura.pdf", "C01", "PDFValidate", attachment);
  Exec("INSERT INTO *database*.[attachments] ([Id],[Company],[File],[File_Type]) VALUES "
       "('AEMPTY','C01',X'504B0506000000000000000000000000000000000000','pdf'),('ANOTPDF','C01','x','excel')");
  Inbox("IN2", "", "vacio.pdf", "C01", "PDFValidate", "AEMPTY");
  Inbox("IN3", "", "otro.pdf", "C01", "PDFValidate", "ANOTPDF");
  Inbox("IN4", "", "nada.pdf", "C01", "PDFValidate", "");
  process.Execute_Bulk();
  EXPECT_EQ(Outcome("IN1"), "9|Error: No se encontró UUID ");
  EXPECT_EQ(Value("SELECT CONCAT([Link_Id],'|',[Link_Source]) FROM *database*.[attachments] WHERE [Id]=" +
                  SQLLiteral(attachment)),
            "IN1|file_inbox");
  EXPECT_EQ(Value("SELECT [Attachment_PDF_Id] FROM *database*.[electronic_invoice]"), "<null>");
  EXPECT_EQ(Outcome("IN2"), "9|Error Exception");
  EXPECT_EQ(Outcome("IN3"), "9|Error: el archivo no tiene un PDF adjunto");
  EXPECT_EQ(Outcome("IN4"), "9|Error: el archivo no tiene un PDF adjunto");
}

// The link lost before each statement of a pass in turn: nothing is any
// row's failure; the rows wait at 10 or end as a clean pass ends them, and
// the next pass ends them all so.
TEST_F(InboxLoadTest, ALostLinkIsNoRowsFailure) {
  const auto seed = [&] {
    Reset();
    Inbox("IN1", B64(Doc33(kUuid)), "a.xml");
    kvx::TKVXAttachmentFile pdf;
    pdf.Company = "C01";
    pdf.FileName = "factura.pdf";
    pdf.Content = "%PDF-1.4 no UUID can be read here";
    pdf.FileType = "pdf";
    Inbox("IN2", "", "factura.pdf", "C01", "PDFValidate", kvx::StoreAttachment(session, pdf));
  };
  const auto outcomes = [&] { return Outcome("IN1") + " " + Outcome("IN2"); };
  seed();
  process.Execute_Bulk();
  const std::string clean = outcomes();
  ASSERT_EQ(clean, "70|OK 9|Error: No se encontró UUID ");
  const auto pass = [&] {
    try {
      process.Execute_Bulk();
    } catch (const dac::EDBConnectionError&) {
    }
  };
  const int losses = zzz::test::SweepLostLinks(session, seed, pass, [&] {
    for (const char* id : {"IN1", "IN2"}) {
      const std::string now = Outcome(id);
      EXPECT_TRUE(now == "10|" || clean.find(now) != std::string::npos) << id << ": " << now;
    }
    pass();
    EXPECT_EQ(outcomes(), clean);
  });
  EXPECT_GT(losses, 5);
}

TEST_F(InboxLoadTest, AFailureEndsItsRowOnly) {
  // A document of some 30 KB: its statement, were it kept in the outcome,
  // would not fit the row's Last_Status.
  rc::Cfdi large;
  large.emisor_nombre = std::string(30000, 'N');
  Inbox("IN1", B64(rc::Cfdi33(large)), "a.xml");
  Inbox("IN2", B64(Doc33("AAAAAAAA-1A2B-4C3D-8E9F-0A1B2C3D4E5F")), "b.xml");
  Exec("UPDATE *database*.[files_inbox] SET [Upload_DateTime]='2026-01-03' WHERE [Id]='IN2'");
  // The first row's insert fails: that row ends at 9 with the reason, with
  // nothing stored for it; the second is loaded.
  platform::ResetFaultCounters();
  // Statements of the first row: start, the savepoint, its read, the
  // duplicate lookup, the name check, the insert.
  platform::ArmFault(platform::FaultPoint::DbExecute, 7);
  process.Execute_Bulk();
  platform::DisarmAllFaults();
  // "Error:" and the failure's own message, once; never the statement.
  const std::string failed = Outcome("IN1");
  EXPECT_EQ(failed.substr(0, 9), "9|Error: ") << failed.substr(0, 300);
  EXPECT_EQ(failed.find("Error:", 3), std::string::npos) << failed.substr(0, 300);
  EXPECT_EQ(failed.find("SQL:"), std::string::npos) << failed.substr(0, 300);
  EXPECT_LT(failed.size(), 1000u);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[electronic_invoice] WHERE [Source_Id]='IN1'"), "0");
  EXPECT_EQ(Outcome("IN2"), "70|OK");

  // A commit that fails leaves the row at 10; the next run loads it once.
  Reset();
  Inbox("IN1", B64(rc::Cfdi33({})), "a.xml");
  platform::ArmFault(platform::FaultPoint::DbCommit, 1);
  process.Execute_Bulk();
  platform::DisarmAllFaults();
  process.Execute_Bulk();
  EXPECT_EQ(Outcome("IN1"), "70|OK");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[electronic_invoice]"), "1");
}

// Rows are committed some at a time, each from its own savepoint: a row
// whose outcome cannot be written stays at 10 alone, and what a failed
// commit leaves (as a crash would) is loaded again by the next run, once.
TEST_F(InboxLoadTest, WhatIsNotCommittedIsLoadedAgainOnce) {
  struct Case {
    const char* name;
    int rows;
    platform::FaultPoint point;
    int nth;
    int loaded_first;  // inbox rows at 70 after the failed run
  } cases[] = {
      // The queue's read, the start, then six statements a row: the second
      // row's outcome is the 14th.
      {"an outcome not written", 3, platform::FaultPoint::DbExecute, 14, 2},
      {"the second commit", 30, platform::FaultPoint::DbCommit, 2, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    for (int i = 0; i < c.rows; ++i) {
      char uuid[40];
      std::snprintf(uuid, sizeof uuid, "BBBBBBBB-1A2B-4C3D-8E9F-%012d", i);
      char id[16];
      std::snprintf(id, sizeof id, "IN%03d", i);
      Inbox(id, B64(Doc33(uuid)), std::string(id) + ".xml");
    }
    platform::ArmFault(c.point, c.nth);
    process.Execute_Bulk();
    platform::DisarmAllFaults();
    const std::string done = "SELECT COUNT(*) FROM *database*.[files_inbox] WHERE [Status]=70";
    const std::string stored = "SELECT COUNT(*) FROM *database*.[electronic_invoice]";
    EXPECT_EQ(Value(done), std::to_string(c.loaded_first));
    EXPECT_EQ(Value(stored), std::to_string(c.loaded_first));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[files_inbox] WHERE [Status]=10"),
              std::to_string(c.rows - c.loaded_first));
    process.Execute_Bulk();
    EXPECT_EQ(Value(done), std::to_string(c.rows));
    EXPECT_EQ(Value(stored), std::to_string(c.rows));
    EXPECT_EQ(Value("SELECT COUNT(DISTINCT [Source_Id]) FROM *database*.[electronic_invoice]"),
              std::to_string(c.rows));
  }
}

}  // namespace

// The Pembrix queue work: the merge of a client's INI file into an invoice's
// text as a table of cases, then "FillExtras" and "FillContacts" requests on
// the test MariaDB, run twice alike, and a database failure at every point.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addons/pembrix/addon_Pembrix_processUtilities.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "platform/IniFiles.h"
#include "support/DbFaultSweep.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace kvx::addons {
namespace {

using P = Taddon_Pembrix_processUtilities;

// A key that is missing reads as "<absent>" and one written empty reads as "", because the merge
// treats the two differently and the cases below must tell them apart.
std::string Read(const std::string& text, const std::string& section, const std::string& key) {
  inifiles::TMemIniFile ini;
  ini.SetText(text);
  return ini.ValueExists(section, key) ? ini.ReadString(section, key, "") : "<absent>";
}

// Laid out so that one merge meets each rule: ExtrasTexto03 has blanks around it to be trimmed,
// and the receiver has no Colonia, so an empty address value has to overwrite a filled one.
constexpr char kClient[] =
    "[Extras]\r\nExtrasTexto01=CLI-1\r\nExtrasTexto02=otro\r\nExtrasTexto03= de la orden \r\n"
    "[Concepto1]\r\nConceptoTexto01=lote 7\r\n[Concepto2]\r\nConceptoTexto01=lote 8\r\n"
    "[Concepto3]\r\nConceptoTexto01=lote 9\r\n"
    "[Receptor]\r\nCalle=Av. Uno\r\nNoExterior=12\r\nCodigoPostal=64000\r\n";
// ExtrasTexto02 is filled, ExtrasTexto03 is empty and ExtrasTexto01 is missing, the three states a
// key can be in. Concepto2 has an empty Cantidad between two filled ones, which shows that
// Concepto3 is not reached even though it has a quantity.
constexpr char kInvoice[] =
    "[Comprobante]\r\nSerie=A\r\nFolio=15\r\n[Extras]\r\nExtrasTexto02=propio\r\nExtrasTexto03=\r\n"
    "[Receptor]\r\nRFC=URE180429TM6\r\nCalle=Vieja\r\nColonia=Centro\r\n"
    "[Concepto1]\r\nCantidad=1\r\n[Concepto2]\r\nCantidad=\r\n[Concepto3]\r\nCantidad=2\r\n";

TEST(PembrixMerge, EmptyKeysTakeTheClientsValuesAndTheAddressItsOwn) {
  const std::string merged = P::MergeInboxIniValues(kClient, kInvoice);
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"Extras", "ExtrasTexto01", "CLI-1"},          // missing: taken
      {"Extras", "ExtrasTexto02", "propio"},         // the invoice's own kept
      {"Extras", "ExtrasTexto03", "de la orden"},    // empty: taken, trimmed
      {"Extras", "ExtrasTexto10", ""},               // written empty
      {"Concepto1", "ConceptoTexto01", "lote 7"},    // a concept with its quantity
      {"Concepto2", "ConceptoTexto01", "<absent>"},  // the first without one ends the concepts
      {"Concepto3", "ConceptoTexto01", "<absent>"},
      {"Receptor", "Calle", "Av. Uno"},              // the address always from the file
      {"Receptor", "Colonia", ""},                   // empty included
      {"Receptor", "CodigoPostal", "64000"},
      {"Receptor", "RFC", "URE180429TM6"},           // not an address key
      {"Comprobante", "Folio", "15"},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(merged, c.section, c.key), c.value) << c.section << " " << c.key;
  // Merging the same client file into a merged text must give it back byte for byte; the repeated
  // FillExtras request further down relies on this.
  EXPECT_EQ(P::MergeInboxIniValues(kClient, merged), merged);

  // A file without the receiver's section leaves the invoice's address.
  const std::string without = P::MergeInboxIniValues("[Extras]\r\nExtrasTexto01=CLI-1\r\n", kInvoice);
  EXPECT_EQ(Read(without, "Receptor", "Calle"), "Vieja");
  EXPECT_EQ(Read(without, "Receptor", "Colonia"), "Centro");
  // With no receiver's section, not even an empty address key is added, unlike Colonia above,
  // which is written empty because the section is there.
  EXPECT_EQ(Read(without, "Receptor", "CodigoPostal"), "<absent>");
}

// Each test starts from the rows of Seed, puts requests in with Queue, works them with Run and
// reads the outcome back from the tables through Status, Invoices or Column. Nothing is checked on
// the add-on object itself, so what counts is what was stored.
class PembrixQueueTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // tested here before the databases are used.
    if (IsSkipped() || HasFatalFailure()) return;
    // Must come before Seed, whose statements already go through session_.
    zzz::test::UseTestDatabases(session_, Db(), &controller_, "E1");
    Seed();
  }
  // The ASSERT leaves only this helper, so after a failed statement the calling test is marked
  // failed but carries on.
  void Exec(const std::string& sql) {
    dac::TUniQuery q;
    ASSERT_EQ(session_.ExecuteQuery(&q, sql), "OK") << sql;
  }
  // Gives the first field of each row, with NULL as "<null>" so that it differs from an empty
  // text. It uses EXPECT because a gtest ASSERT cannot stand in a function that returns a value.
  std::vector<std::string> Column(const std::string& sql) {
    dac::TUniQuery q;
    EXPECT_EQ(session_.OpenDataset(&q, sql, "", "", ""), "OK") << sql;
    std::vector<std::string> out;
    for (q.First(); !q.Eof(); q.Next()) out.push_back(q.Fields(0).IsNull() ? "<null>" : q.Fields(0).AsString());
    return out;
  }
  std::string Value(const std::string& sql) {
    auto v = Column(sql);
    return v.empty() ? "<no row>" : v[0];
  }
  // Empties the tables before filling them, the queue included, so it can be called again within
  // one test, as the fault sweep does, and R1 can be inserted anew.
  void Seed() {
    for (const char* t : {"process", "electronic_invoice", "files_inbox", "contacts_legal_entities",
                          "xx_contacts_external", "purchases_sales_master"})
      Exec(std::string("DELETE FROM *database*.[") + t + "]");
    const std::string invoice = SQLLiteral(kInvoice);
    // EI1 and EI6 qualify. The others each miss one condition: EI2 has another type code, EI3 is
    // at status 10 instead of 70, EI4 has no file numbered 104, and the file for EI5 belongs to
    // company C2.
    Exec("INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[Type_Code],[Status],[Number],[Source_Text]) "
         "VALUES ('EI1','C1','ECfdi33In',70,101," + invoice + "),('EI2','C1','ECfdi33Eg',70,102," + invoice +
         "),('EI3','C1','ECfdi33In',10,103," + invoice + "),('EI4','C1','ECfdi33In',70,104," + invoice +
         "),('EI5','C1','ECfdi33In',70,105," + invoice + "),('EI6','C1','ECfdi33In',70,106," + invoice + ")");
    const std::string client = SQLLiteral(kClient);
    // The number at the end of the file name is the invoice's Number. F1 and F2 share the name for
    // 101; if F2 were used, EI1 would get SEGUNDO and Invoices would report it as "other".
    Exec("INSERT INTO *database*.[files_inbox] ([Id],[Company],[Action],[File_Name],[File_Text]) VALUES "
         "('F1','C1','Other','ORACLE_AR_MORVANE_101.ini'," + client + "),"
         "('F2','C1','Other','ORACLE_AR_MORVANE_101.ini'," + SQLLiteral("[Extras]\r\nExtrasTexto01=SEGUNDO\r\n") + "),"
         "('F3','C1','Other','ORACLE_AR_MORVANE_102.ini'," + client + "),"
         "('F4','C1','Other','ORACLE_AR_MORVANE_103.ini'," + client + "),"
         "('F5','C2','Other','ORACLE_AR_MORVANE_105.ini'," + client + "),"
         "('F6','C1','Other','ORACLE_AR_MORVANE_106.ini'," + client + ")");
  }
  void Queue(const std::string& id, const std::string& command) {
    Exec("INSERT INTO *database*.[process] ([Id],[Process_Type],[Parameters_0],[Status],[Company]) VALUES (" +
         SQLLiteral(id) + ",'Addons'," + SQLLiteral(command) + ",10,'C1')");
  }
  // A new add-on object for each run, so a second run can only know of the first through the
  // database and the shared session.
  std::string Run() {
    Taddon_Pembrix_processUtilities addon;
    addon.SetKVXUserSession(&session_);
    return addon.Execute_Bulk();
  }
  // Gives status and message in one text, such as "70 OK". The IFNULL is needed because CONCAT
  // returns NULL as soon as one argument is NULL, which would hide the status too.
  std::string Status(const std::string& id) {
    return Value("SELECT CONCAT([Status],' ',IFNULL([Last_Status_Info],'')) FROM *database*.[process] WHERE [Id]=" +
                 SQLLiteral(id));
  }
  // Per invoice: "merged", "as stored" or what else it holds.
  std::vector<std::string> Invoices() {
    // The expected text comes from the merge function itself, so this checks what the queue stored
    // and where; the rules of the merge are covered by the table of cases above.
    const std::string merged = P::MergeInboxIniValues(kClient, kInvoice);
    std::vector<std::string> out;
    for (const std::string& id : Column("SELECT [Id] FROM *database*.[electronic_invoice] ORDER BY [Id]")) {
      const std::string where = " FROM *database*.[electronic_invoice] WHERE [Id]=" + SQLLiteral(id);
      const std::string text = Value("SELECT [Source_Text]" + where), kept = Value("SELECT [Source_Text_Cancel]" + where);
      // Both columns are checked together: an untouched invoice has nothing in Source_Text_Cancel,
      // a merged one has its former text there. A change to only one of them falls through to
      // "other".
      if (text == kInvoice && kept == "<null>")
        out.push_back(id + " as stored");
      else if (text == merged && kept == kInvoice)
        out.push_back(id + " merged");
      else
        out.push_back(id + " other: " + text + " / " + kept);
    }
    return out;
  }

  // Declared before session_ and so destroyed after it, as the session is set up with a pointer to
  // this controller.
  kvx::TKVXServerController controller_;
  kvx::TKVXUserSession session_;
};

// Only the company's stamped income invoices with a client file are merged,
// from the file's first row; a second request changes nothing.
TEST_F(PembrixQueueTest, FillExtrasCompletesStampedInvoicesOnceAndAgainAlike) {
  const std::vector<std::string> expected = {"EI1 merged",    "EI2 as stored", "EI3 as stored",
                                             "EI4 as stored", "EI5 as stored", "EI6 merged"};
  Queue("R1", "FillExtras");
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Status("R1"), "70 OK");
  EXPECT_EQ(Invoices(), expected);
  Queue("R2", "FillExtras");
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Status("R2"), "70 OK");
  // Also proves that the second request did not copy the already merged text over the original in
  // Source_Text_Cancel, since "merged" requires the original there.
  EXPECT_EQ(Invoices(), expected);
}

// The queues take a code in other case or with a trailing blank, as the
// database compares it, and answer each request so taken.
TEST_F(PembrixQueueTest, CodesInOtherCaseOrWithATrailingBlankAreWorkedAndAnswered) {
  Queue("R1", "fillextras");
  Queue("R2", "FillContacts ");
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Status("R1"), "70 OK");
  // No seeded file has the action CreateSI33, so FillContacts has nothing to skip and its message
  // is a plain OK.
  EXPECT_EQ(Status("R2"), "70 OK");
  EXPECT_EQ(Invoices().front(), "EI1 merged");
}

// A failure at any statement or commit leaves each invoice whole, merged or
// as it was; a request that saw an invoice fail ends 9 naming it, and queued
// again it completes the rest.
TEST_F(PembrixQueueTest, AFailedMergeLeavesThatInvoiceAndEndsTheRequest9) {
  auto seed = [&] {
    Seed();
    Queue("R1", "FillExtras");
  };
  seed();
  // The count needs the seeded request: a run on an empty queue would make fewer calls, and the
  // later points would not be swept.
  const zzz::test::DbCalls calls = zzz::test::CountDbCalls([&] { ASSERT_EQ(Run(), "OK"); });
  bool named = false;
  zzz::test::SweepDbFaults(
      calls, seed,
      [&] {
        // The result and any exception are dropped on purpose, since a fault may surface either
        // way; the check that follows judges only what the database holds.
        try {
          Run();
        } catch (...) {
        }
      },
      [&] {
        for (const std::string& line : Invoices()) EXPECT_EQ(line.find("other"), std::string::npos) << line;
        const std::string status = Status("R1");
        // The prefix fits both 101 and 106, the two invoices that can be merged. It is only noted,
        // not demanded on each pass, because a fault outside the merge of an invoice has no
        // invoice to name.
        if (status.rfind("9 Error: factura 10", 0) == 0) named = true;
        // Puts the request back in the queue whatever state the fault left it in. Invoices merged
        // before the fault go through again, which is harmless because the merge repeats alike.
        Exec("UPDATE *database*.[process] SET [Status]=10");
        EXPECT_EQ(Run(), "OK");
        EXPECT_EQ(Invoices(), (std::vector<std::string>{"EI1 merged", "EI2 as stored", "EI3 as stored",
                                                        "EI4 as stored", "EI5 as stored", "EI6 merged"}));
      });
  // Without this the sweep could pass though no fault had ever struck while an invoice was being
  // merged.
  EXPECT_TRUE(named);
}

// Contacts by code: one updated, one created with its e-mail from the
// client's list, a text without a code skipped and named; each linked to its
// sales document; a second run alike.
TEST_F(PembrixQueueTest, FillContactsCreatesOrUpdatesAndLinksTheDocument) {
  // K9 has the code CLI-2 but in company C2, so the file for CLI-2 in C1 must create a contact and
  // leave K9 alone.
  Exec("INSERT INTO *database*.[contacts_legal_entities] ([Id],[Company],[Code],[Name],[email]) VALUES "
       "('K1','C1','CLI-1','Viejo','k1@x.mx'),('K9','C2','CLI-2','Otra empresa',NULL)");
  Exec("INSERT INTO *database*.[xx_contacts_external] ([Id],[Code],[email]) VALUES ('X1','CLI-2','nuevo@x.mx')");
  // Our_Reference is matched with Serie and Folio joined by a hyphen: A and 15 give A-15. S3 has
  // that reference too, but in C2, and must stay unlinked.
  Exec("INSERT INTO *database*.[purchases_sales_master] ([Id],[Company],[Our_Reference]) VALUES "
       "('S1','C1','A-15'),('S2','C1','B-7'),('S3','C2','A-15')");
  const std::string receptor =
      "[Receptor]\r\nNombre=Cliente Dos\r\nRFC=CDO010101AAA\r\nUsoCFDI=G03\r\nCalle=Norte\r\nCodigoPostal=64000\r\n";
  // G2 has its action in lower case and blanks around its code, and is still taken. G4 has another
  // action, so CLI-3 must not appear among the contacts.
  Exec("INSERT INTO *database*.[files_inbox] ([Id],[Company],[Action],[File_Name],[File_Text]) VALUES "
       "('G1','C1','CreateSI33','uno.ini'," + SQLLiteral("[Comprobante]\r\nSerie=A\r\nFolio=15\r\n[Extras]\r\n"
                                                          "ExtrasTexto01=CLI-1\r\n[Receptor]\r\nNombre=Nuevo\r\n") +
       "),('G2','C1','createsi33','dos.ini'," + SQLLiteral("[Comprobante]\r\nSerie=B\r\nFolio=7\r\n[Extras]\r\n"
                                                            "ExtrasTexto01= CLI-2 \r\n" + receptor) +
       "),('G3','C1','CreateSI33','sin_codigo.ini'," + SQLLiteral("[Receptor]\r\nNombre=Nadie\r\n") +
       "),('G4','C1','Other','otro.ini'," + SQLLiteral("[Extras]\r\nExtrasTexto01=CLI-3\r\n") + ")");
  for (const char* id : {"R1", "R2"}) {
    SCOPED_TRACE(id);
    Queue(id, "FillContacts");
    EXPECT_EQ(Run(), "OK");
    // A skipped file does not fail the request: it ends at 70 and the file is named after the bar.
    EXPECT_EQ(Status(id), "70 OK|Archivo sin_codigo.ini: sin código de cliente (ExtrasTexto01), omitido");
    // CONCAT_WS leaves out NULL arguments, which would shift the fields, hence the '-'. It also
    // shows that the update writes empty texts for what the file lacks, while K1 keeps its e-mail.
    EXPECT_EQ(Column("SELECT CONCAT_WS('|',[Company],[Code],[Name],IFNULL([Tax_Id],'-'),IFNULL([email],'-'),"
                     "IFNULL([SAT_UsoCFDI_Id],'-'),IFNULL([Street],'-'),IFNULL([Zip_Code],'-')) FROM "
                     "*database*.[contacts_legal_entities] ORDER BY [Company],[Code]"),
              (std::vector<std::string>{"C1|CLI-1|Nuevo||k1@x.mx|||", "C1|CLI-2|Cliente Dos|CDO010101AAA|nuevo@x.mx|G03|Norte|64000",
                                        "C2|CLI-2|Otra empresa|-|-|-|-|-"}));
    // The Id is made during the run, so it is read back; the list just checked has shown that
    // there is one such contact, on the second run as well.
    const std::string created =
        Value("SELECT [Id] FROM *database*.[contacts_legal_entities] WHERE [Code]='CLI-2' AND [Company]='C1'");
    EXPECT_EQ(Column("SELECT CONCAT([Id],' ',IFNULL([Customer_Supplier_Contact_Legal_Entity_Id],'-')) FROM "
                     "*database*.[purchases_sales_master] ORDER BY [Id]"),
              (std::vector<std::string>{"S1 K1", "S2 " + created, "S3 -"}));
  }
}

}  // namespace
}  // namespace kvx::addons

// Received CFDI to sales and purchase documents on the test MariaDB, with
// the front end's services on 127.0.0.1 (support/ReceivedCfdiFixture.h):
// the conversion of CFDI 3.3 and 3.2 (kinds, numbering, taxes, local taxes,
// currencies, counterparts, auxiliaries, duplicates, hostile texts, a
// failure at every statement), the front end's refusals, and the queues
// (requests with zips and b64z files, stamped invoices at 71, row 33).
#include "process/cfdis/processCFDIs_to_SI_PI.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/KVX.Attachments.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "base/KVX.Zip.h"
#include "core/KVX.CodePage.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "platform/FaultPoints.h"
#include "platform/Files.h"
#include "platform/Streams.h"
#include "process/KVX.ProcessRegistry.h"
#include "process/treasury/processTreasury.h"
#include "support/ReceivedCfdiFixture.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

using kvx::SQLLiteral;
using kvx::process::cfdis::TprocessCFDIs_to_SI_PI;
namespace rc = zzz::test::received;

class CfdiToDocumentsTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    dir_ = zzz::test::MakeTempDir("cfdi2ps") + "/";
    rc::UseWorker(session, controller, Db(), dir_);
    for (const char* t : {"purchases_sales_master", "purchases_sales_detail", "next_numbers", "contacts_legal_entities",
                          "gl_auxiliaries", "currencies", "taxes", "gl_accounts", "items", "electronic_invoice",
                          "attachments", "process", "legal_entities"})
      Exec(std::string("DELETE FROM *database*.[") + t + "]");
    Exec("INSERT INTO *database*.[legal_entities] ([Id],[Config_File]) VALUES ('C01','')");
    Exec(
        "INSERT INTO *database*.[currencies] ([Id],[Company],[Code]) VALUES ('CURMXN','C01','MXN'),"
        "('CURUSD','C01','USD'),('CUROTHER','C02','EUR')");
    Exec(
        "INSERT INTO *database*.[taxes] ([Id],[Company],[Tax_Type],[Percentage],[SAT_Impuesto_Id],"
        "[SAT_TasaOCuota_ValorMaximo],[SAT_TipoFactor]) VALUES "
        "('T_IVA16','C01','IVA',0.16,'002',0.16,'Tasa'),('T_IEPS8','C01','IEPS',0.08,'003',0.08,'Tasa'),"
        "('T_IEPS0','C01','IEPS',0,'003',0,'Tasa'),('T_IVARET','C01','IVARET',0.106667,'002',0.106667,NULL),"
        "('T_ISRRET','C01','ISRRET',0.10,'001',0.10,NULL),('T32_IVA','C01','IVA',16,NULL,NULL,NULL),"
        "('T32_ISRR','C01','ISRRET',0,NULL,NULL,NULL)");
    front_ = std::make_unique<rc::FrontEnd>(Db());
    session.RestClient().SetHost(front_->Url());
    p.SetKVXUserSession(&session);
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
    return c.empty() ? "<no row>" : c.front();
  }
  // Every column of the rows of a statement, by name, row by row.
  std::vector<std::map<std::string, std::string>> Rows(const std::string& sql) {
    q.Close();
    EXPECT_EQ(session.OpenDataset(&q, sql, "", "", "t"), "OK") << sql;
    std::vector<std::map<std::string, std::string>> out;
    for (q.First(); !q.Eof(); q.Next()) {
      std::map<std::string, std::string> row;
      for (int i = 0; i < q.FieldCount(); ++i)
        row[q.Fields(i).FieldName()] = q.Fields(i).IsNull() ? "<null>" : q.Fields(i).AsString();
      out.push_back(row);
    }
    return out;
  }
  std::string Count(const std::string& table) { return Value("SELECT COUNT(*) FROM *database*.[" + table + "]"); }

  // Converts a CFDI 3.3 held in a file, as the queue does.
  std::string Insert33(const std::string& xml, const std::string& type, bool consolidate = true,
                       const std::string& ini = "", const std::string& process_id = "*") {
    const std::string file = dir_ + "cfdi" + std::to_string(++files_) + ".xml";
    zzz::test::WriteFile(file, xml);
    return p.CFDI_Insert33("C01", type, process_id, xml, file, ini, consolidate);
  }
  std::string Insert32(const std::string& xml, const std::string& type, bool consolidate = true,
                       const std::string& ini = "") {
    const std::string file = dir_ + "cfdi" + std::to_string(++files_) + ".xml";
    zzz::test::WriteFile(file, xml);
    return p.CFDI_Insert32("C01", type, xml, file, ini, consolidate);
  }
  std::string DocOf(const std::string& answer) {
    EXPECT_EQ(answer.rfind("OK ", 0), 0u) << answer;
    return answer.size() > 3 ? answer.substr(3) : "";
  }
  std::map<std::string, std::string> Header(const std::string& id) {
    auto r = Rows("SELECT * FROM *database*.[purchases_sales_master] WHERE [Id]=" + SQLLiteral(id));
    return r.empty() ? std::map<std::string, std::string>{} : r.front();
  }
  std::vector<std::map<std::string, std::string>> Lines(const std::string& id) {
    return Rows("SELECT * FROM *database*.[purchases_sales_detail] WHERE [Purchases_Sales_Id]=" + SQLLiteral(id) +
                " ORDER BY [Line]");
  }
  void SetCompanyConfig(const std::string& ini) {
    Exec("UPDATE *database*.[legal_entities] SET [Config_File]=" + SQLLiteral(ini) + " WHERE [Id]='C01'");
  }

  std::string dir_;
  int files_ = 0;
  kvx::TKVXServerController controller;
  kvx::TKVXUserSession session;
  dac::TUniQuery q, x;
  std::unique_ptr<rc::FrontEnd> front_;
  TprocessCFDIs_to_SI_PI p;
};

// The fixtures are what the tax authority's schemas accept.
TEST_F(CfdiToDocumentsTest, FixturesValidateAgainstTheSchemas) {
  ZZZ_REQUIRE_SAT();
  ZZZ_REQUIRE_PROGRAM("xmllint");
  const std::string sat = zzz::test::SatDir() + "/sitio_internet/";
  zzz::test::WriteFile(dir_ + "all.xsd",
                       "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                       "<xs:import namespace=\"http://www.sat.gob.mx/cfd/3\" schemaLocation=\"" +
                           sat +
                           "cfd/3/cfdv33.xsd\"/>"
                           "<xs:import namespace=\"http://www.sat.gob.mx/implocal\" schemaLocation=\"" +
                           sat +
                           "cfd/implocal/implocal.xsd\"/>"
                           "<xs:import namespace=\"http://www.sat.gob.mx/TimbreFiscalDigital\" schemaLocation=\"" +
                           sat + "cfd/TimbreFiscalDigital/TimbreFiscalDigitalv11.xsd\"/></xs:schema>");
  rc::Cfdi d;
  d.local_traslado = "10.00";
  d.local_retencion = "4.00";
  d.concepts = {rc::Concept(), rc::Concept().Desc("Brochas").Importe("50.00").Retenciones(
                                   std::vector<rc::Tax>{{"002", "0.106667", "5.33"}, {"001", "0.100000", "5.00"}})};
  zzz::test::WriteFile(dir_ + "a.xml", rc::Cfdi33(d));
  auto r =
      zzz::test::RunCommand({"xmllint", "--noout", "--nonet", "--schema", dir_ + "all.xsd", dir_ + "a.xml"}, "", true);
  EXPECT_EQ(r.status, 0) << r.out;

  zzz::test::WriteFile(dir_ + "v32.xsd",
                       "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                       "<xs:import namespace=\"http://www.sat.gob.mx/cfd/3\" schemaLocation=\"" +
                           sat +
                           "cfd/3/cfdv32.xsd\"/>"
                           "<xs:import namespace=\"http://www.sat.gob.mx/TimbreFiscalDigital\" schemaLocation=\"" +
                           sat + "cfd/TimbreFiscalDigital/TimbreFiscalDigital.xsd\"/></xs:schema>");
  zzz::test::WriteFile(dir_ + "b.xml", rc::Cfdi32({}));
  r = zzz::test::RunCommand({"xmllint", "--noout", "--nonet", "--schema", dir_ + "v32.xsd", dir_ + "b.xml"}, "", true);
  EXPECT_EQ(r.status, 0) << r.out;
}

// An income CFDI as a purchase: one consolidated line tied to the
// registered CFDI, the supplier created with its auxiliary, the number
// taken, the registration carrying the file's bytes.
TEST_F(CfdiToDocumentsTest, IncomeAsPurchase) {
  rc::Cfdi d;
  d.concepts = {
      rc::Concept().Desc(" Pintura ").Importe("100.00"),
      rc::Concept().Desc("Brochas").Importe("50.00").Traslados(std::vector<rc::Tax>{{"002", "0.160000", "8.00"}})};
  const std::string xml = rc::Cfdi33(d);
  const std::string doc = DocOf(Insert33(xml, "PI"));
  ASSERT_EQ(front_->Received().size(), 1u);
  EXPECT_EQ(front_->Received().front(), xml) << "the registration sends the file's bytes";
  const std::string ei = Value("SELECT [Id] FROM *database*.[electronic_invoice]");

  auto h = Header(doc);
  EXPECT_EQ(h["Type_Code"], "PI");
  EXPECT_EQ(h["Number"], "1");
  EXPECT_EQ(h["DateTime"], "2024-03-05") << "the CFDI's date as written";
  EXPECT_EQ(h["Your_reference"], "A50");
  EXPECT_EQ(h["Our_reference"], "");
  EXPECT_EQ(h["Total_Subtotal"], "150");
  EXPECT_EQ(h["Total_Tax_Sales"], "24");
  EXPECT_EQ(h["Total_Amount"], "174");
  EXPECT_EQ(h["Currency_Id"], "CURMXN");
  EXPECT_EQ(h["Currency_Exchange"], "1");
  EXPECT_EQ(h["SAT_MetodoPago_Id"], "PUE");
  EXPECT_EQ(h["Status"], "12");
  EXPECT_EQ(h["Description"], "Pintura, Brochas");
  const std::string supplier = h["Customer_Supplier_Contact_Legal_Entity_Id"];
  EXPECT_EQ(Value("SELECT [Tax_Id] FROM *database*.[contacts_legal_entities] WHERE [Id]=" + SQLLiteral(supplier)),
            "EKU9003173C9");
  EXPECT_EQ(Value("SELECT CONCAT([Type],'|',[Auxiliary],'|',[Description]) FROM *database*.[gl_auxiliaries] WHERE "
                  "[Id]=" +
                  SQLLiteral(supplier)),
            "2||ESCUELA KEMPER URGATE");
  EXPECT_EQ(Value("SELECT [Purchase_Invoice] FROM *database*.[next_numbers] WHERE [Company]='C01'"), "1");
  EXPECT_EQ(Value("SELECT [Source_Id] FROM *database*.[electronic_invoice]"), doc);

  auto lines = Lines(doc);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["Description"], "Pintura, Brochas");
  EXPECT_EQ(lines[0]["Quantity"], "1");
  EXPECT_EQ(lines[0]["SAT_ClaveProdServ"], "31211500");
  EXPECT_EQ(lines[0]["Document_Subtotal"], "150");
  EXPECT_EQ(lines[0]["Document_Tax_Sales1_Id"], "T_IVA16");
  EXPECT_EQ(lines[0]["Document_Tax_Sales1_Amount"], "24");
  EXPECT_EQ(lines[0]["Document_Total_Amount"], "174");
  EXPECT_EQ(lines[0]["Auxiliary_Contact_Id"], supplier);
  EXPECT_EQ(lines[0]["SAT_Cfdi_Id"], ei);
  EXPECT_EQ(lines[0]["SAT_Cfdi_UUID"], d.uuid);
  EXPECT_EQ(lines[0]["SAT_Cfdi_Amount"], "174");
  EXPECT_EQ(lines[0]["SAT_Cfdi_TaxId"], "EKU9003173C9");
}

// The document kinds: egresos become credit notes on their own counters; a
// supplier's credit-note account goes on the lines; payments, payroll and
// transfers make nothing and are not even registered.
TEST_F(CfdiToDocumentsTest, DocumentKinds) {
  Exec(
      "INSERT INTO *database*.[contacts_legal_entities] ([Id],[Company],[Name],[Tax_Id],"
      "[GL_CFDI_Default_Account_Purchases],[GL_CFDI_Default_Account_Purchases_credit],[Item_CFDI_Default_Id]) "
      "VALUES ('SUP1','C01','Proveedor','EKU9003173C9','ACC-INV','ACC-CRED','ITEM-DEF')");
  Exec(
      "INSERT INTO *database*.[next_numbers] ([Id],[Company],[Sales_CreditNote],[Purchase_CreditNote]) VALUES "
      "('NN1','C01',7,20)");
  rc::Cfdi e;
  e.tipo = "E";
  std::string doc = DocOf(Insert33(rc::Cfdi33(e), "SI"));
  EXPECT_EQ(Header(doc)["Type_Code"], "SC");
  EXPECT_EQ(Header(doc)["Number"], "8");
  EXPECT_EQ(Header(doc)["Our_reference"], "A50");

  e.uuid = "11111111-2222-4333-8444-555555555555";
  doc = DocOf(Insert33(rc::Cfdi33(e), "PI"));
  EXPECT_EQ(Header(doc)["Type_Code"], "PC");
  EXPECT_EQ(Header(doc)["Number"], "21");
  EXPECT_EQ(Header(doc)["Customer_Supplier_Contact_Legal_Entity_Id"], "SUP1");
  EXPECT_EQ(Lines(doc)[0]["Auxiliary_Account_Id"], "ACC-CRED");
  EXPECT_EQ(Lines(doc)[0]["Item_Id"], "ITEM-DEF");

  for (const char* tipo : {"P", "N", "T"}) {
    rc::Cfdi other;
    other.tipo = tipo;
    other.uuid = std::string("22222222-2222-4333-8444-55555555555") + tipo[0];
    const int before = front_->Requests();
    EXPECT_EQ(Insert33(rc::Cfdi33(other), "PI"), "OK") << tipo;
    EXPECT_EQ(front_->Requests(), before) << tipo << ": the front end saw no request";
  }
  EXPECT_EQ(Count("purchases_sales_master"), "2");
  EXPECT_EQ(Insert33(rc::Cfdi33(e), "XI"), "Error: param0 SI/PI");
}

// Retained taxes force one line per concept; each line carries its own
// taxes and ids; the first line alone the whole retained total; local taxes
// go onto the first line only.
TEST_F(CfdiToDocumentsTest, RetentionsAndLocalTaxesPerConcept) {
  rc::Cfdi d;
  d.local_traslado = "10.00";
  d.local_retencion = "4.00";
  d.concepts = {rc::Concept().Desc("Pintura").Importe("100.00").Cantidad("2.5"),
                rc::Concept()
                    .Desc("Honorarios")
                    .Importe("50.00")
                    .Traslados(std::vector<rc::Tax>{{"002", "0.160000", "8.00"}})
                    .Retenciones(std::vector<rc::Tax>{{"002", "0.106667", "5.33"}, {"001", "0.100000", "5.00"}})};
  const std::string doc = DocOf(Insert33(rc::Cfdi33(d), "SI", true));
  auto lines = Lines(doc);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["Quantity"], "2.5");
  EXPECT_EQ(lines[0]["Document_Subtotal"], "106") << "local taxes: +10 -4 on the first line";
  EXPECT_EQ(lines[0]["Document_Unit_Cost_Price"], "106");
  EXPECT_EQ(lines[0]["Local_Unit_Cost_Price"], "106");
  EXPECT_EQ(lines[0]["Document_Total_Amount"], "122");
  EXPECT_EQ(lines[0]["Document_Tax_Retentions_Total"], "10.33");
  EXPECT_EQ(lines[1]["Document_Subtotal"], "50");
  EXPECT_EQ(lines[1]["Document_Tax_Retentions_Total"], "0");
  EXPECT_EQ(lines[1]["Document_Tax_Sales1_Id"], "T_IVA16");
  EXPECT_EQ(lines[1]["Document_Tax_Sales1_Base"], "50");
  EXPECT_EQ(lines[1]["Document_Tax_Sales1_TipoFactor"], "Tasa");
  EXPECT_EQ(lines[1]["Document_Tax_Retention1_Id"], "T_IVARET");
  EXPECT_EQ(lines[1]["Document_Tax_Retention1_Amount"], "5.33");
  EXPECT_EQ(lines[1]["Document_Tax_Retention2_Id"], "T_ISRRET");
  EXPECT_EQ(lines[1]["Document_Tax_Sales_Total"], "8");
  EXPECT_EQ(Header(doc)["Total_Tax_Retentions"], "10.33");
}

// A consolidated line takes the first two summary rows by tax code (IVA,
// then IEPS); a third is not carried. A purchase's IEPS without a rate row
// falls back to the rate 0.
TEST_F(CfdiToDocumentsTest, ConsolidatedTaxes) {
  rc::Cfdi d;
  d.concepts = {rc::Concept()
                    .Desc("Refresco")
                    .Importe("100.00")
                    .Traslados(std::vector<rc::Tax>{{"003", "0.080000", "8.00"}, {"002", "0.160000", "16.00"}}),
                rc::Concept().Desc("Botana").Importe("100.00").Traslados(
                    std::vector<rc::Tax>{{"002", "0.160000", "16.00"}, {"003", "0.265000", "26.50"}})};
  std::string doc = DocOf(Insert33(rc::Cfdi33(d), "SI"));
  auto l = Lines(doc);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0]["Document_Tax_Sales1_Id"], "T_IVA16");
  EXPECT_EQ(l[0]["Document_Tax_Sales1_Amount"], "32");
  EXPECT_EQ(l[0]["Document_Tax_Sales2_Id"], "T_IEPS8");
  EXPECT_EQ(l[0]["Document_Tax_Sales2_Percentage"], "0.08");
  EXPECT_EQ(l[0]["Document_Tax_Sales3_Amount"], "<null>");
  EXPECT_EQ(l[0]["Document_Tax_Sales_Total"], "40");

  d.uuid = "33333333-2222-4333-8444-555555555555";
  d.concepts = {
      rc::Concept().Traslados(std::vector<rc::Tax>{{"002", "0.160000", "16.00"}, {"003", "0.300000", "30.00"}})};
  doc = DocOf(Insert33(rc::Cfdi33(d), "PI"));
  EXPECT_EQ(Lines(doc)[0]["Document_Tax_Sales2_Id"], "T_IEPS0");
}

// A concept with more taxes than a line has slots refuses the CFDI, nothing
// sent or written.
TEST_F(CfdiToDocumentsTest, TooManyTaxesOnAConceptRefused) {
  rc::Cfdi d;
  d.concepts = {rc::Concept().Traslados(std::vector<rc::Tax>{{"002", "0.160000", "16.00"},
                                                             {"003", "0.080000", "8.00"},
                                                             {"003", "0.265000", "26.50"},
                                                             {"003", "0.300000", "30.00"}})};
  const std::string answer = Insert33(rc::Cfdi33(d), "SI", false);
  EXPECT_NE(answer.find("tiene 4 impuestos trasladados"), std::string::npos) << answer;
  EXPECT_EQ(front_->Requests(), 0);
  EXPECT_EQ(Count("purchases_sales_detail"), "0");
}

TEST_F(CfdiToDocumentsTest, Currencies) {
  struct Case {
    std::string moneda, tipo_cambio, currency, exchange;
  } cases[] = {{"MXP", "", "CURMXN", "1"},
               {"mxp", "0", "CURMXN", "1"},
               {"USD", "17.5", "CURUSD", "17.5"},
               {"EUR", "20", "", "20"}};
  int n = 0;
  for (const Case& c : cases) {
    rc::Cfdi d;
    d.moneda = c.moneda;
    d.tipo_cambio = c.tipo_cambio;
    d.uuid = "44444444-2222-4333-8444-55555555555" + std::to_string(++n);
    const std::string doc = DocOf(Insert33(rc::Cfdi33(d), "SI"));
    EXPECT_EQ(Header(doc)["Currency_Id"], c.currency) << c.moneda;
    EXPECT_EQ(Header(doc)["Currency_Exchange"], c.exchange) << c.moneda;
    EXPECT_EQ(Lines(doc)[0]["BaseItem_Currency_Id"], c.currency.empty() ? "<null>" : c.currency) << c.moneda;
    EXPECT_EQ(Lines(doc)[0]["BaseItem_Currency_Exchange"], c.exchange) << c.moneda;
  }
}

// Foreign customers share one RFC and are told apart by name; other RFCs
// are matched on the RFC alone.
TEST_F(CfdiToDocumentsTest, ForeignCustomersByName) {
  auto customer = [&](const std::string& rfc, const std::string& name, const std::string& uuid) {
    rc::Cfdi d;
    d.receptor_rfc = rfc;
    d.receptor_nombre = name;
    d.uuid = uuid;
    return Header(DocOf(Insert33(rc::Cfdi33(d), "SI")))["Customer_Supplier_Contact_Legal_Entity_Id"];
  };
  const std::string a = customer("XEXX010101000", "ACME Inc", "55555555-2222-4333-8444-555555555551");
  const std::string b = customer("XEXX010101000", "Globex Ltd", "55555555-2222-4333-8444-555555555552");
  const std::string a2 = customer("XEXX010101000", "ACME Inc", "55555555-2222-4333-8444-555555555553");
  const std::string c = customer("URE180429TM6", "Uno", "55555555-2222-4333-8444-555555555554");
  const std::string c2 = customer("URE180429TM6", "Otro nombre", "55555555-2222-4333-8444-555555555555");
  EXPECT_NE(a, b);
  EXPECT_EQ(a, a2);
  EXPECT_EQ(c, c2);
  EXPECT_EQ(Count("contacts_legal_entities"), "3");
}

// Numbering by folio: a sales folio below the counter keeps the counter,
// one above raises it; a purchase takes the counter's next number. A folio
// used before is refused without spending a number; a folio that is no
// number is refused.
TEST_F(CfdiToDocumentsTest, FolioNumbering) {
  SetCompanyConfig(
      "[processCFDIs_to_SI]\nNext_Number_IsCFDIFolio=TRUE\n[processCFDIs_to_PI]\n"
      "Next_Number_IsCFDIFolio=true\n");
  Exec(
      "INSERT INTO *database*.[next_numbers] ([Id],[Company],[Sales_Invoice],[Purchase_Invoice]) VALUES "
      "('NN1','C01',100,10)");
  auto convert = [&](const std::string& type, const std::string& folio, const std::string& uuid) {
    rc::Cfdi d;
    d.folio = folio;
    d.uuid = uuid;
    return Insert33(rc::Cfdi33(d), type);
  };
  EXPECT_EQ(Header(DocOf(convert("SI", "50", "66666666-2222-4333-8444-555555555551")))["Number"], "50");
  EXPECT_EQ(Value("SELECT [Sales_Invoice] FROM *database*.[next_numbers]"), "100");
  EXPECT_EQ(Header(DocOf(convert("SI", "150", "66666666-2222-4333-8444-555555555552")))["Number"], "150");
  EXPECT_EQ(Value("SELECT [Sales_Invoice] FROM *database*.[next_numbers]"), "150");
  EXPECT_EQ(Header(DocOf(convert("PI", "777", "66666666-2222-4333-8444-555555555553")))["Number"], "11");

  const std::string again = convert("SI", "150", "66666666-2222-4333-8444-555555555554");
  EXPECT_EQ(again.rfind("Error: Ya existe previamente ", 0), 0u) << again;
  const std::string bad = convert("SI", "15'0", "66666666-2222-4333-8444-555555555555");
  EXPECT_EQ(bad.rfind("Error: el Folio '15'0' no es un número", 0), 0u) << bad;
  EXPECT_EQ(Value("SELECT [Sales_Invoice] FROM *database*.[next_numbers]"), "150");
  EXPECT_EQ(Count("purchases_sales_master"), "3");
}

// A CFDI that cannot become a document is refused before it is filed at the
// front end: a row that waits is not filed again on every run.
TEST_F(CfdiToDocumentsTest, RefusedBeforeAnythingIsFiled) {
  struct Case {
    const char* config;
    std::string folio, fecha, starts;
  } cases[] = {
      {"[processCFDIs_to_SI]\nNext_Number_IsCFDIFolio=true\n", "15'0", "2024-03-05T23:40:10",
       "Error: el Folio '15'0' no es un número"},
      {"[processCFDIs_to_SI]\nMaster_Status=diez\n", "50", "2024-03-05T23:40:10",
       "Error: el parámetro Master_Status 'diez' no es un número"},
      {"[processCFDIs_to_SI]\nMaster_Status_ContactLegalEntity_Exception=x\n", "50", "2024-03-05T23:40:10",
       "Error: el parámetro Master_Status_ContactLegalEntity_Exception 'x' no es un número"},
      {"", "50", "2024-0X-05T23:40:10", "Error: la Fecha '2024-0X-05T23:40:10' no es válida"},
      {"", "50", "2024-02-30T23:40:10", "Error: la Fecha '2024-02-30T23:40:10' no es válida"},
      {"", "50", "2024-+3-05T23:40:10", "Error: la Fecha '2024-+3-05T23:40:10' no es válida"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.starts);
    SetCompanyConfig(c.config);
    rc::Cfdi d;
    d.folio = c.folio;
    d.fecha = c.fecha;
    const std::string answer = Insert33(rc::Cfdi33(d), "SI");
    EXPECT_EQ(answer.rfind(c.starts, 0), 0u) << answer;
  }
  EXPECT_EQ(front_->Requests(), 0);
  EXPECT_EQ(Count("electronic_invoice"), "0");
  EXPECT_EQ(Count("purchases_sales_master"), "0");
}

// The same CFDI twice: the service answers the same id and the second
// conversion names the first document, unless that one was cancelled.
TEST_F(CfdiToDocumentsTest, SecondConversionOfTheSameCfdi) {
  const std::string xml = rc::Cfdi33({});
  const std::string first = DocOf(Insert33(xml, "PI"));
  const std::string second = Insert33(xml, "PI");
  EXPECT_EQ(second.rfind("XML cargado previamente en documento PI 1 ", 0), 0u) << second;
  EXPECT_EQ(Value("SELECT [Purchase_Invoice] FROM *database*.[next_numbers]"), "1") << "no number spent";
  Exec("UPDATE *database*.[purchases_sales_master] SET [Status]=75 WHERE [Id]=" + SQLLiteral(first));
  const std::string third = DocOf(Insert33(xml, "PI"));
  EXPECT_EQ(Header(third)["Number"], "2");
  EXPECT_EQ(Value("SELECT [Source_Id] FROM *database*.[electronic_invoice]"), third);
}

// Auxiliaries from the INI text and the parameters: ACT(...) and SKU(...)
// name accounts and items, falling back to the parameters; "*rfc*" is the
// counterpart; [Extras] texts replace the header's; the header status
// follows the exception list.
TEST_F(CfdiToDocumentsTest, AuxiliariesFromIniAndParameters) {
  SetCompanyConfig(
      "[processCFDIs_to_SI]\nDetail_Auxiliary_Account_Id=ACC-PARAM\nDetail_Item_Id=ITEM-PARAM\n"
      "Detail_Auxiliary_Business_Unit_Id=BU-PARAM\nDetail_Measure_Id=PZA\nMaster_Status=10\n"
      "Master_Status_ContactLegalEntity_Exception_List_Id=CLI1;CLI2\n"
      "Master_Status_ContactLegalEntity_Exception=11\n");
  Exec("INSERT INTO *database*.[gl_accounts] ([Id],[Company],[Account]) VALUES ('ACC6101','C01','6101')");
  Exec("INSERT INTO *database*.[items] ([Id],[Item_Number]) VALUES ('ITEM-X','X-1')");
  Exec(
      "INSERT INTO *database*.[contacts_legal_entities] ([Id],[Company],[Name],[Tax_Id]) VALUES "
      "('CLI1','C01','Cliente','URE180429TM6')");
  rc::Cfdi d;
  d.concepts = {rc::Concept(), rc::Concept().Desc("Brochas")};
  const std::string ini =
      "[Concepto1]\nAux_AC=cuenta ACT(6101)\nAux_IT=SKU(X-1)\nAux_CT=PRE-*rfc*\nAux_BU=BU-INI\n"
      "[Concepto2]\nAux_AC=ACT(9999)\nAux_IT=SKU(NOPE)\n[Extras]\nOurReference=REF-1\nDescription=Desde INI\n";
  const std::string doc = DocOf(Insert33(rc::Cfdi33(d), "SI", false, ini));
  auto l = Lines(doc);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0]["Auxiliary_Account_Id"], "ACC6101");
  EXPECT_EQ(l[0]["Item_Id"], "ITEM-X");
  EXPECT_EQ(l[0]["Auxiliary_Contact_Id"], "PRE-CLI1");
  EXPECT_EQ(l[0]["Auxiliary_Business_Unit_Id"], "BU-INI");
  EXPECT_EQ(l[0]["Measure_Id"], "PZA");
  EXPECT_EQ(l[1]["Auxiliary_Account_Id"], "ACC-PARAM");
  EXPECT_EQ(l[1]["Item_Id"], "ITEM-PARAM");
  EXPECT_EQ(l[1]["Auxiliary_Contact_Id"], "CLI1");
  EXPECT_EQ(l[1]["Auxiliary_Business_Unit_Id"], "BU-PARAM");
  auto h = Header(doc);
  EXPECT_EQ(h["Our_reference"], "REF-1");
  EXPECT_EQ(h["Description"], "Desde INI");
  EXPECT_EQ(h["Status"], "11");
}

// Texts of the CFDI that hold quotes, backslashes and SQL are stored as
// they are.
TEST_F(CfdiToDocumentsTest, HostileTextsStoredAsText) {
  rc::Cfdi d;
  d.receptor_nombre = "O'Brien\\\"; DROP TABLE process; -- */ [x]";
  d.serie = "A'";
  d.folio = "1' OR '1'='1";
  d.concepts = {rc::Concept().Desc("Tuerca 1/2\" ' *currentid* /* x */")};
  const std::string doc = DocOf(Insert33(rc::Cfdi33(d), "SI"));
  auto h = Header(doc);
  EXPECT_EQ(h["Our_reference"], "A'1' OR '1'='1");
  EXPECT_EQ(Value("SELECT [Name] FROM *database*.[contacts_legal_entities]"), d.receptor_nombre);
  EXPECT_EQ(Lines(doc)[0]["Description"], "Tuerca 1/2\" ' *currentid* /* x */");
  EXPECT_EQ(Count("process"), "0");
}

// The front end's refusals: nothing is written, no number spent.
TEST_F(CfdiToDocumentsTest, FrontEndRefusals) {
  Exec("INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[UUID]) VALUES ('FOREIGN001','C99','x')");
  struct Case {
    rc::FrontEnd::Mode mode;
    std::string starts;
  } cases[] = {{rc::FrontEnd::Mode::Status500, "error: {\"error\""},
               {rc::FrontEnd::Mode::NoId, "error: el servicio no devolvió el Id"},
               {rc::FrontEnd::Mode::ForeignId, "error: el servicio devolvió el Id"}};
  for (const Case& c : cases) {
    front_->mode = c.mode;
    const std::string answer = Insert33(rc::Cfdi33({}), "SI");
    EXPECT_EQ(answer.rfind(c.starts, 0), 0u) << answer;
  }
  EXPECT_EQ(Count("purchases_sales_master"), "0");
  EXPECT_EQ(Count("purchases_sales_detail"), "0");
  EXPECT_EQ(Count("next_numbers"), "0");
  EXPECT_EQ(Count("contacts_legal_entities"), "0");

  // No listener at all: the call raises (the queue makes it the file's
  // error).
  {
    auto gone = std::make_unique<zzz::test::HttpPeer<>>();
    gone->Start();
    session.RestClient().SetHost(gone->Url());
  }
  EXPECT_THROW(Insert33(rc::Cfdi33({}), "SI"), kvx::EKVXError);
  EXPECT_EQ(Count("purchases_sales_master"), "0");
}

// A failure at any statement leaves nothing of the document: no line,
// number, counterpart or auxiliary without its header.
TEST_F(CfdiToDocumentsTest, FailureAtEveryStatementLeavesNothingHalfWritten) {
  rc::Cfdi d;
  d.concepts = {rc::Concept(),
                rc::Concept().Desc("Brochas").Retenciones(std::vector<rc::Tax>{{"001", "0.100000", "10.00"}})};
  const std::string xml = rc::Cfdi33(d);
  const std::string file = dir_ + "sweep.xml";
  zzz::test::WriteFile(file, xml);
  platform::ResetFaultCounters();
  DocOf(p.CFDI_Insert33("C01", "PI", "*", xml, file, "", true));
  const long statements = platform::FaultCallCount(platform::FaultPoint::DbExecute);
  ASSERT_GT(statements, 10);
  bool some_failed = false;
  for (long n = 1; n <= statements; ++n) {
    for (const char* t : {"purchases_sales_master", "purchases_sales_detail", "next_numbers", "contacts_legal_entities",
                          "gl_auxiliaries"})
      Exec(std::string("DELETE FROM *database*.[") + t + "]");
    platform::ArmFault(platform::FaultPoint::DbExecute, static_cast<int>(n));
    std::string answer;
    try {
      answer = p.CFDI_Insert33("C01", "PI", "*", xml, file, "", true);
    } catch (const std::exception& e) {
      answer = std::string("raised: ") + e.what();
    }
    platform::DisarmAllFaults();
    const bool made = answer.rfind("OK ", 0) == 0;
    some_failed |= !made;
    if (made) {
      EXPECT_EQ(Count("purchases_sales_master"), "1") << n;
      EXPECT_EQ(Count("purchases_sales_detail"), "2") << n;
    } else {
      EXPECT_EQ(Count("purchases_sales_master"), "0") << n << " " << answer;
      EXPECT_EQ(Count("purchases_sales_detail"), "0") << n << " " << answer;
      EXPECT_EQ(Count("contacts_legal_entities"), "0") << n << " " << answer;
      EXPECT_EQ(Count("gl_auxiliaries"), "0") << n << " " << answer;
      EXPECT_EQ(Value("SELECT COALESCE(SUM([Purchase_Invoice]),0) FROM *database*.[next_numbers]"), "0")
          << n << " " << answer;
    }
  }
  EXPECT_TRUE(some_failed);

  // A commit that fails leaves nothing either.
  for (const char* t : {"purchases_sales_master", "purchases_sales_detail", "next_numbers"})
    Exec(std::string("DELETE FROM *database*.[") + t + "]");
  platform::ArmFault(platform::FaultPoint::DbCommit, 1);
  EXPECT_THROW(p.CFDI_Insert33("C01", "PI", "*", xml, file, "", true), std::exception);
  platform::DisarmAllFaults();
  EXPECT_EQ(Count("purchases_sales_master"), "0");
  EXPECT_EQ(Count("purchases_sales_detail"), "0");
  EXPECT_EQ(Count("next_numbers"), "0");
}

// CFDI 3.2: entries of one tax written in two cases merge; retained taxes
// on the first line; per-concept taxes from the INI text; numbering by folio
// for purchases too, a repeated folio refused before a number is taken; an
// egreso a credit note, a traslado nothing.
TEST_F(CfdiToDocumentsTest, Cfdi32) {
  session.ParametersDatabaseSet("[processCFDIs_to_PI]\nNext_Number_IsCFDIFolio=true\n");
  Exec("INSERT INTO *database*.[next_numbers] ([Id],[Company],[Purchase_Invoice]) VALUES ('NN1','C01',10)");
  rc::Cfdi32Spec first;
  first.first_impuesto = "iva";
  EXPECT_EQ(Insert32(rc::Cfdi32(first), "PI"), "OK");
  const std::string doc = Value("SELECT [Id] FROM *database*.[purchases_sales_master]");
  auto h = Header(doc);
  EXPECT_EQ(h["Type_Code"], "PI");
  EXPECT_EQ(h["Number"], "500");
  EXPECT_EQ(h["Total_Tax_Sales"], "48");
  EXPECT_EQ(h["Payment_Account_Number"], "1234");
  EXPECT_EQ(h["Payment_Form"], "Pago en una sola exhibicion");
  EXPECT_EQ(Value("SELECT [Purchase_Invoice] FROM *database*.[next_numbers]"), "500");
  auto l = Lines(doc);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0]["Description"], "Cuaderno, Lapiz");
  EXPECT_EQ(l[0]["Document_Tax_Sales1_Id"], "T32_IVA");
  EXPECT_EQ(l[0]["Document_Tax_Sales1_Amount"], "48") << "iva and IVA at 16.00 are one row";
  EXPECT_EQ(l[0]["Document_Tax_Sales2_Id"], "<null>");
  EXPECT_EQ(l[0]["Document_Tax_Retention1_Id"], "T32_ISRR");
  EXPECT_EQ(l[0]["Document_Tax_Retentions_Total"], "4");
  EXPECT_EQ(l[0]["SAT_ClaveProdServ"], "<null>");

  rc::Cfdi32Spec again;
  again.uuid = "BBBBBBBB-1111-4222-8333-444444444444";
  EXPECT_EQ(Insert32(rc::Cfdi32(again), "PI"), "Error: Ya existe previamente");
  EXPECT_EQ(Value("SELECT [Purchase_Invoice] FROM *database*.[next_numbers]"), "500") << "no number spent";
  EXPECT_EQ(Insert32(rc::Cfdi32(first), "PI"), "XML en documento no.500");

  rc::Cfdi32Spec egreso;
  egreso.tipo = "egreso";
  egreso.folio = "9";
  egreso.uuid = "CCCCCCCC-1111-4222-8333-444444444444";
  EXPECT_EQ(Insert32(rc::Cfdi32(egreso), "SI", false,
                     "[Concepto1]\nImp_Tra1_Impuesto=IVA\nImp_Tra1_Tasa=16\nImp_Tra1_Importe=32\n"),
            "OK");
  const std::string credit = Value("SELECT [Id] FROM *database*.[purchases_sales_master] WHERE [Type_Code]='SC'");
  EXPECT_EQ(Header(credit)["Number"], "1");
  l = Lines(credit);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0]["Document_Tax_Sales1_Id"], "T32_IVA");
  EXPECT_EQ(l[0]["Document_Tax_Sales1_Amount"], "32");
  EXPECT_EQ(l[0]["Document_Total_Amount"], "232");
  EXPECT_EQ(l[1]["Document_Tax_Sales1_Id"], "<null>");
  EXPECT_EQ(l[1]["Quantity"], "2");

  rc::Cfdi32Spec traslado;
  traslado.tipo = "traslado";
  traslado.uuid = "DDDDDDDD-1111-4222-8333-444444444444";
  const int before = front_->Requests();
  EXPECT_EQ(Insert32(rc::Cfdi32(traslado), "SI"), "OK");
  EXPECT_EQ(front_->Requests(), before);
  EXPECT_EQ(Count("purchases_sales_master"), "2");
}

// --- the queues

class CfdiQueueTest : public CfdiToDocumentsTest {
 protected:
  // A request with its attachments: (File_Type, File_Name, stored bytes).
  struct Attachment {
    std::string type, name, content;
    bool zipped = true;
  };
  void Request(const std::string& id, const std::string& param, const std::vector<Attachment>& files,
               const std::string& process_type = "CFDIZ2PS", int status = 10) {
    Exec(
        "INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Parameters_0],"
        "[Request_DateTime]) VALUES (" +
        SQLLiteral(id) + "," + SQLLiteral(process_type) + ",'C01'," + SQLLiteral(status) + "," + SQLLiteral(param) +
        ",NOW())");
    for (const Attachment& a : files) {
      kvx::TKVXAttachmentFile f;
      f.LinkId = id;
      f.Company = "C01";
      f.FileName = a.name;
      f.FileType = a.type;
      f.Content = a.content;
      f.Zipped = a.zipped;
      kvx::StoreAttachment(session, f);
    }
  }
  // A user's zip archive made by python3's zipfile: entries (name, bytes).
  std::string UserZip(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string script = "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n";
    int n = 0;
    for (const auto& [name, bytes] : entries) {
      const std::string src = dir_ + "entry" + std::to_string(++n);
      zzz::test::WriteFile(src, bytes);
      script += "z.write(" + PyStr(src) + "," + PyStr(name) + ")\n";
    }
    script += "z.close()\n";
    const std::string out = dir_ + "user" + std::to_string(++zips_) + ".zip";
    auto r = zzz::test::RunCommand({"python3", "-c", script, out}, "", true);
    EXPECT_EQ(r.status, 0) << r.out;
    return zzz::test::ReadFile(out);
  }
  // A "b64z" blob: the file's Base64 as UTF-16LE text, zlib-compressed.
  std::string B64z(const std::string& bytes) {
    const std::string src = dir_ + "b64z-src";
    zzz::test::WriteFile(src, bytes);
    auto r = zzz::test::RunCommand(
        {"python3", "-c",
         "import base64,zlib,sys\nd=open(sys.argv[1],'rb').read()\n"
         "sys.stdout.buffer.write(zlib.compress(base64.b64encode(d).decode().encode('utf-16-le')))",
         src});
    EXPECT_EQ(r.status, 0);
    return r.out;
  }
  static std::string PyStr(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' || c == '\\' ? std::string("\\") + c : std::string(1, c);
    return out + "'";
  }
  // The request's log, read back from its attachment (Windows-1252).
  std::vector<std::string> Log(const std::string& request) {
    q.Close();
    EXPECT_EQ(kvx::OpenAttachments(session, q, request, "t"), "OK");
    for (q.First(); !q.Eof(); q.Next()) {
      if (q.FieldByName("File_Name").AsString() != "ProcessLog.txt") continue;
      EXPECT_EQ(q.FieldByName("File_Type").AsString(), "txt");
      const std::string file = dir_ + "log.txt";
      kvx::SaveAttachmentToFile(q, file);
      const std::string text = kvx::AnsiToUtf8(zzz::test::ReadFile(file));
      std::vector<std::string> lines;
      size_t start = 0;
      for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
        lines.push_back(text.substr(start, at - start));
      EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
      return lines;
    }
    ADD_FAILURE() << "no log for " << request;
    return {};
  }
  std::string Status(const std::string& id) {
    return Value("SELECT CONCAT([Status],'|',COALESCE([Last_Status_Info],'')) FROM *database*.[process] WHERE [Id]=" +
                 SQLLiteral(id));
  }
  static std::string Cfdi(const std::string& uuid, const std::string& rfc = "EKU9003173C9") {
    rc::Cfdi d;
    d.uuid = uuid;
    d.emisor_rfc = rfc;
    return rc::Cfdi33(d);
  }
  // Ends the session's link from a link of the test's own just before the
  // `nth` statement whose text holds every one of `marks`, as a server
  // restart would: that statement meets a lost link.
  void EndLinkBefore(std::vector<std::string> marks, int nth) {
    if (!killer_.Connected()) zzz::test::TestDatabases::Connect(killer_);
    dac::TUniConnection* link = session.KVXDatabase().DBConnection();
    ASSERT_NE(link, nullptr);
    link->Monitor = [this, link, marks, nth, seen = 0](std::string_view sql) mutable {
      for (const std::string& m : marks)
        if (sql.find(m) == std::string_view::npos) return;
      if (++seen != nth) return;
      zzz::test::TestDatabases::EndLink(killer_, *link);
    };
  }
  void NoMoreFaults() {
    platform::DisarmAllFaults();
    if (dac::TUniConnection* link = session.KVXDatabase().DBConnection()) link->Monitor = nullptr;
  }
  // A trigger that refuses every `event` ("INSERT", "UPDATE") on `table`
  // with `message`, where `when` holds (an SQL condition on NEW).
  void Refuse(const std::string& table, const std::string& event, const std::string& message,
              const std::string& when = "TRUE") {
    Exec("CREATE OR REPLACE TRIGGER *database*.[zzz_refused] BEFORE " + event + " ON *database*.[" + table +
         "] FOR EACH ROW BEGIN IF " + when + " THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT=" + SQLLiteral(message) +
         "; END IF; END");
  }
  void Allow() { Exec("DROP TRIGGER IF EXISTS *database*.[zzz_refused]"); }
  // The documents made, one line each: type, number, the request's mark
  // and the UUID of the CFDI, in number order.
  std::vector<std::string> Documents() {
    return Column(
        "SELECT CONCAT_WS('|',m.[Type_Code],m.[Number],m.[Ext_Source_Type],m.[Unique_Id],MIN(d.[SAT_Cfdi_UUID])) "
        "FROM *database*.[purchases_sales_master] m LEFT JOIN *database*.[purchases_sales_detail] d ON "
        "d.[Purchases_Sales_Id]=m.[Id] GROUP BY m.[Id] ORDER BY m.[Type_Code],m.[Number]");
  }
  // A stamped income CFDI 3.3 (UUID `uuid`) at 71, waiting for its sales
  // document.
  void StampedAt71(const std::string& id, const std::string& uuid) {
    rc::Cfdi d;
    d.uuid = uuid;
    Exec(
        "INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[Type_Code],[Status],[XML],[Source_Text],[UUID],"
        "[Total_Amount],[Sender_TaxId],[Receptor_TaxId]) VALUES (" +
        SQLLiteral(id) + ",'C01','ECfdi33In',71," + SQLLiteral(rc::Cfdi33(d)) + ",''," + SQLLiteral(uuid) +
        ",116,'EKU9003173C9','URE180429TM6')");
  }
  int zips_ = 0;
  dac::TUniConnection killer_;
};

// A zip of three CFDI and a PDF: the log names every XML entry, then each
// result and the counts; the documents get copies of the request's
// attachments; the request closes at 70.
TEST_F(CfdiQueueTest, ZipOfThreeCfdiAndAPdf) {
  const std::string zip = UserZip({{"lote/uno.xml", Cfdi("77777777-2222-4333-8444-555555555551")},
                                   {"dos.XML", Cfdi("77777777-2222-4333-8444-555555555552")},
                                   {"factura.pdf", "%PDF-1.4 nada"},
                                   {"tres.xml", Cfdi("77777777-2222-4333-8444-555555555553")}});
  Request("REQ0000001", "PI", {{"std", "lote.zip", zip}});
  EXPECT_EQ(p.Execute_Bulk(), "OK");
  EXPECT_EQ(Status("REQ0000001"), "70|OK");
  EXPECT_EQ(Log("REQ0000001"),
            (std::vector<std::string>{"Archivos procesados: 4", "lote\\uno.xml", "dos.XML", "tres.xml", "",
                                      "lote\\uno.xml OK", "dos.XML OK", "tres.xml OK", "Archivos correctos: 3",
                                      "Archivos erróneos: 0"}));
  EXPECT_EQ(Count("purchases_sales_master"), "3");
  // Each document carries a copy of the request's zip.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[attachments] a JOIN *database*.[purchases_sales_master] m ON "
                  "a.[Link_Id]=m.[Id] WHERE a.[File_Name]='lote.zip'"),
            "3");
  EXPECT_TRUE(std::filesystem::is_empty(dir_ + "temp/E1")) << "work folders removed";
}

// One good and one refused file: 9 with only the refused file in the
// summary; entries that climb out of the folder and XML that is no CFDI are
// errors; a "b64z" XML converts, a "std" XML is passed over.
TEST_F(CfdiQueueTest, MixedFilesAndUnsafeEntries) {
  const std::string good = Cfdi("88888888-2222-4333-8444-555555555551");
  const std::string zip = UserZip({{"buena.xml", good},
                                   {"../fuera.xml", Cfdi("88888888-2222-4333-8444-555555555552")},
                                   {"nota.xml", "<nota>no soy un CFDI</nota>"}});
  Request("REQ0000002", "SI",
          {{"std", "lote.zip", zip},
           {"b64z", "suelta.xml", B64z(Cfdi("88888888-2222-4333-8444-555555555553")), false},
           {"std", "x.xml", good}});
  EXPECT_EQ(p.Execute_CurrentRec("REQ0000002"), "Error:");
  EXPECT_EQ(Status("REQ0000002"),
            "9|fuera.xml: Error: ruta no permitida en el archivo comprimido, nota.xml: Error: no es CFDI 3.2 ni 3.3, ");
  auto log = Log("REQ0000002");
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "Archivos correctos: 2");
  EXPECT_EQ(log.back(), "Archivos erróneos: 2");
  EXPECT_NE(std::find(log.begin(), log.end(), "suelta.xml OK"), log.end());
  EXPECT_EQ(Count("purchases_sales_master"), "2");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "temp/fuera.xml"));
}

// A damaged archive closes its request at 9 with the reason, and the next
// request is still worked; a request without attachments or with a wrong
// type closes at 9; a request id without a row answers "No recs".
TEST_F(CfdiQueueTest, DamagedArchiveAndBadRequests) {
  Request("REQ0000003", "PI", {{"std", "roto.zip", "PK\x03\x04 esto no es un zip"}});
  Request("REQ0000004", "PI",
          {{"std", "bien.zip", UserZip({{"a.xml", Cfdi("99999999-2222-4333-8444-555555555551")}})}});
  Request("REQ0000005", "PI", {});
  Request("REQ0000006", "XX", {{"std", "bien.zip", "x"}});
  const std::string answer = p.Execute_Bulk();
  EXPECT_EQ(answer.substr(0, 7), "|Error:") << answer;
  EXPECT_EQ(Status("REQ0000003").substr(0, 9), "9|Error: ");
  EXPECT_EQ(Status("REQ0000004"), "70|OK");
  EXPECT_EQ(Status("REQ0000005"), "9|Error: No recs attachments");
  EXPECT_EQ(Status("REQ0000006"), "9|Error: param0 SI/PI");
  EXPECT_EQ(p.Execute_CurrentRec("NOPE"), "Error: No recs");
  // The treasury's rows are closed the same way.
  Request("TRS0000001", "PI", {{"std", "t.zip", UserZip({{"t.xml", Cfdi("99999999-2222-4333-8444-555555555552")}})}},
          "TrPayReq", 21);
  EXPECT_EQ(p.Execute_CurrentRec("TRS0000001"), "OK");
  EXPECT_EQ(Status("TRS0000001"), "70|OK");
}

// Stamped income CFDI at 71 become sales documents with the auxiliaries of
// their INI text; a refused one stays at 71 with its reason and is
// converted on a later run; row 33 of the process table runs both queues.
TEST_F(CfdiQueueTest, StampedInvoicesAt71AndRow33) {
  rc::Cfdi d;
  d.emisor_rfc = "EKU9003173C9";
  d.concepts = {rc::Concept(), rc::Concept().Desc("Brochas")};
  const std::string xml33 = rc::Cfdi33(d);
  Exec(
      "INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[Type_Code],[Status],[XML],[Source_Text],[UUID],"
      "[Total_Amount],[Sender_TaxId],[Receptor_TaxId]) VALUES ('EIN0000033','C01','ECfdi33In',71," +
      SQLLiteral(xml33) + "," + SQLLiteral("[Concepto2]\r\nAux_BU=BU-2\r\n") + "," + SQLLiteral(d.uuid) +
      ",232,'EKU9003173C9','URE180429TM6'),('EIN0000032','C01','ECfdi32In',71," + SQLLiteral(rc::Cfdi32({})) +
      ",'',NULL,NULL,NULL,NULL)");
  front_->mode = rc::FrontEnd::Mode::Status500;
  EXPECT_NE(p.Execute_EInvoices_Bulk_to_SI_PI(), "OK");
  EXPECT_EQ(Value("SELECT [Status] FROM *database*.[electronic_invoice] WHERE [Id]='EIN0000033'"), "71");
  EXPECT_EQ(Value("SELECT LEFT([Last_Status_Info],6) FROM *database*.[electronic_invoice] WHERE "
                  "[Id]='EIN0000033'"),
            "error:");
  front_->mode = rc::FrontEnd::Mode::Normal;

  Request("REQ0000007", "PI", {{"std", "r.zip", UserZip({{"r.xml", Cfdi("12121212-2222-4333-8444-555555555551")}})}});
  auto table = kvx::process::ProcessTable();
  ASSERT_EQ(table[32].className, "TprocessCFDIs_to_SI_PI");
  ASSERT_NE(table[32].run, nullptr);
  struct Context : kvx::process::TProcessRunContext {
    explicit Context(kvx::TKVXUserSession& s) : s_(s) {}
    kvx::TKVXUserSession& Session() override { return s_; }
    void Progress(const std::string&) override {}
    bool ProcessTimerElapsed(const std::string&, int) override { return false; }
    kvx::TKVXUserSession& s_;
  } context(session);
  table[32].run(context);

  EXPECT_EQ(Status("REQ0000007"), "70|OK");
  EXPECT_EQ(Value("SELECT [Status] FROM *database*.[electronic_invoice] WHERE [Id]='EIN0000033'"), "70");
  EXPECT_EQ(Value("SELECT [Status] FROM *database*.[electronic_invoice] WHERE [Id]='EIN0000032'"), "70");
  const std::string doc = Value("SELECT [Source_Id] FROM *database*.[electronic_invoice] WHERE [Id]='EIN0000033'");
  auto l = Lines(doc);
  ASSERT_EQ(l.size(), 2u) << "one line per concept";
  EXPECT_EQ(l[1]["Auxiliary_Business_Unit_Id"], "BU-2");
  EXPECT_EQ(Header(doc)["Type_Code"], "SI");
  // Found again on a later run: the duplicate check, the row stays at 70.
  Exec("UPDATE *database*.[electronic_invoice] SET [Status]=71 WHERE [Id]='EIN0000033'");
  EXPECT_EQ(p.Execute_EInvoices_to_SI_PI("EIN0000033").rfind("XML cargado previamente en documento SI", 0), 0u);
  EXPECT_EQ(Value("SELECT [Status] FROM *database*.[electronic_invoice] WHERE [Id]='EIN0000033'"), "70");
}

// A request whose run broke off (its link lost while a file was converted
// or while its end was written; its end refused) waits, still queued, with
// nothing of its end written and no file failed; the next pass ends it as a
// clean run does: the documents it made before count as its own, none is
// made twice, no number is spent twice, and the log is a clean run's. The
// same holds for the treasury's payment requests handed over in its pass.
TEST_F(CfdiQueueTest, ARunThatBrokeOffEndsOnTheNextPassAsACleanRun) {
  enum class Fault { EndLink, RefuseOutcome, RefuseCommit };
  struct Case {
    const char* what;
    Fault fault;
    std::vector<std::string> marks;  // EndLink: before the nth statement holding them all
    int nth = 1;
  };
  const Case cases[] = {
      {"link lost at the first file's lines", Fault::EndLink, {"INSERT", "purchases_sales_detail"}, 1},
      {"link lost at the second file's number", Fault::EndLink, {"next_numbers"}, 4},
      {"link lost at the second file's ledger auxiliary", Fault::EndLink, {"INSERT", "gl_auxiliaries"}, 2},
      {"link lost at the second file's header", Fault::EndLink, {"INSERT", "purchases_sales_master"}, 2},
      {"link lost at the request's outcome", Fault::EndLink, {"UPDATE", "`process`"}, 1},
      {"link lost at the request's log", Fault::EndLink, {"INSERT", "attachments", "ProcessLog"}, 1},
      {"the outcome refused", Fault::RefuseOutcome, {}, 1},
      {"the end's commit refused", Fault::RefuseCommit, {}, 1},
  };
  const std::vector<std::string> clean_log = {
      "Archivos procesados: 2", "uno.xml", "dos.xml", "", "uno.xml OK", "dos.xml OK", "Archivos correctos: 2",
      "Archivos erróneos: 0"};
  const std::string zip = UserZip({{"uno.xml", Cfdi("13131313-2222-4333-8444-555555555551", "EKU9003173C9")},
                                   {"dos.xml", Cfdi("13131313-2222-4333-8444-555555555552", "AAA010101AAA")}});
  for (const char* queue : {"CFDIZ2PS", "TrPayReq"}) {
    const bool treasury = std::string(queue) == "TrPayReq";
    const std::string request = treasury ? "TRS0000009" : "REQ0000009";
    const std::string queued = treasury ? "25|" : "10|";
    const std::string mark = std::string(queue) + "|" + request + "/13131313-2222-4333-8444-55555555555";
    auto pass = [&] {
      if (treasury) {
        kvx::process::treasury::TProcessTreasury t;
        t.SetKVXUserSession(&session);
        t.Execute_Bulk();
      } else {
        p.Execute_Bulk();
      }
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(queue) + ": " + c.what);
      for (const char* t :
           {"purchases_sales_master", "purchases_sales_detail", "next_numbers", "contacts_legal_entities",
            "gl_auxiliaries", "electronic_invoice", "attachments", "process"})
        Exec(std::string("DELETE FROM *database*.[") + t + "]");
      Request(request, "PI", {{"std", "lote.zip", zip}}, queue, treasury ? 25 : 10);
      switch (c.fault) {
        case Fault::EndLink: EndLinkBefore(c.marks, c.nth); break;
        case Fault::RefuseOutcome: Refuse("process", "UPDATE", "sin permiso para cerrar"); break;
        case Fault::RefuseCommit: platform::ArmFault(platform::FaultPoint::DbCommit, 3); break;  // after two files
      }
      bool lost = false;
      try {
        pass();
      } catch (const dac::EDBConnectionError&) {
        lost = true;
      } catch (const kvx::EKVXError&) {
      }
      NoMoreFaults();
      Allow();
      EXPECT_EQ(lost, c.fault == Fault::EndLink) << "a lost link ends the pass";
      EXPECT_EQ(Status(request), queued) << "it waits, nothing of its end written";
      EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[attachments] WHERE [File_Name]='ProcessLog.txt'"), "0");
      EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[attachments] WHERE [File_Name]='lote.zip'"),
                std::to_string(1 + std::stoi(Count("purchases_sales_master"))))
          << "the request's zip, and a copy with each document made";

      pass();
      EXPECT_EQ(Status(request), "70|OK");
      EXPECT_EQ(Log(request), clean_log);
      EXPECT_EQ(Documents(), (std::vector<std::string>{"PI|1|" + mark + "1|13131313-2222-4333-8444-555555555551",
                                                       "PI|2|" + mark + "2|13131313-2222-4333-8444-555555555552"}));
      EXPECT_EQ(Value("SELECT [Purchase_Invoice] FROM *database*.[next_numbers]"), "2");
      EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[attachments] WHERE [File_Name]='lote.zip'"), "3")
          << "the request's zip and one copy a document";
    }
  }
}

// A request knows the documents it made: queued again after it ended, its
// CFDI 3.3 and 3.2 count as converted and nothing more is made. A CFDI that
// a document of another request, or of no request, holds is still refused
// as loaded before.
TEST_F(CfdiQueueTest, ARequestCountsItsOwnDocumentsAndNoOtherAsConverted) {
  const std::string first = Cfdi("14141414-2222-4333-8444-555555555551");
  rc::Cfdi32Spec v32;
  v32.uuid = "14141414-2222-4333-8444-555555555552";
  Request("REQ0000010", "PI", {{"std", "lote.zip", UserZip({{"a.xml", first}, {"b.xml", rc::Cfdi32(v32)}})}});
  EXPECT_EQ(p.Execute_Bulk(), "OK");
  EXPECT_EQ(Status("REQ0000010"), "70|OK");
  const std::vector<std::string> documents = Documents();
  ASSERT_EQ(documents.size(), 2u);

  Exec("UPDATE *database*.[process] SET [Status]=10 WHERE [Id]='REQ0000010'");
  Exec("DELETE FROM *database*.[attachments] WHERE [File_Name]='ProcessLog.txt'");
  EXPECT_EQ(p.Execute_Bulk(), "OK");
  EXPECT_EQ(Status("REQ0000010"), "70|OK");
  EXPECT_EQ(Log("REQ0000010"), (std::vector<std::string>{"Archivos procesados: 2", "a.xml", "b.xml", "", "a.xml OK",
                                                         "b.xml OK", "Archivos correctos: 2", "Archivos erróneos: 0"}));
  EXPECT_EQ(Documents(), documents);
  EXPECT_EQ(Value("SELECT [Purchase_Invoice] FROM *database*.[next_numbers]"), "2") << "no number spent";

  // Another request with the same CFDI, and a CFDI a conversion of no
  // request made.
  const std::string loose = Cfdi("14141414-2222-4333-8444-555555555553");
  const std::string made = DocOf(Insert33(loose, "PI"));
  EXPECT_EQ(Header(made)["Unique_Id"], "<null>") << "no request, no mark";
  Request("REQ0000011", "PI", {{"std", "otra.zip", UserZip({{"a.xml", first}, {"c.xml", loose}})}});
  EXPECT_EQ(p.Execute_CurrentRec("REQ0000011"), "Error:");
  const std::string status = Status("REQ0000011");
  EXPECT_EQ(status.rfind("9|a.xml: XML cargado previamente en documento PI 1 ", 0), 0u) << status;
  EXPECT_NE(status.find(", c.xml: XML cargado previamente en documento PI 3 "), std::string::npos) << status;
  EXPECT_EQ(Documents().size(), 3u);
}

// A refused statement's text on a row or in the log a user reads is the
// reason, never the statement nor the entity database's name: a file's
// conversion, a request's log, a stamped invoice's conversion.
TEST_F(CfdiQueueTest, ARefusalIsTheReasonNeverTheStatement) {
  const std::string database = Db().Entity();
  auto clean = [&](const std::string& text) {
    EXPECT_EQ(text.find("SQL:"), std::string::npos) << text;
    EXPECT_EQ(text.find(database), std::string::npos) << text;
    EXPECT_NE(text.find("sin espacio"), std::string::npos) << text;
  };
  // A file's conversion refused: the request's text and its log line.
  Request("REQ0000012", "PI", {{"std", "a.zip", UserZip({{"a.xml", Cfdi("15151515-2222-4333-8444-555555555551")}})}});
  Refuse("purchases_sales_master", "INSERT", "sin espacio para documentos");
  EXPECT_EQ(p.Execute_CurrentRec("REQ0000012"), "Error:");
  Allow();
  const std::string status = Status("REQ0000012");
  EXPECT_EQ(status.rfind("9|a.xml: Error: ", 0), 0u) << status;
  clean(status);
  const std::vector<std::string> log = Log("REQ0000012");
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[3].rfind("a.xml Error: ", 0), 0u) << log[3];
  clean(log[3]);

  // The log refused: the request keeps its outcome and says why it has no
  // log.
  Request("REQ0000013", "PI", {{"std", "b.zip", UserZip({{"b.xml", Cfdi("15151515-2222-4333-8444-555555555552")}})}});
  Refuse("attachments", "INSERT", "sin espacio para adjuntos", "NEW.File_Name='ProcessLog.txt'");
  EXPECT_EQ(p.Execute_CurrentRec("REQ0000013"), "OK");
  Allow();
  const std::string ended = Status("REQ0000013");
  EXPECT_EQ(ended.rfind("70|Error: no se guardó ProcessLog.txt: ", 0), 0u) << ended;
  EXPECT_TRUE(ended.ends_with(" | OK")) << ended;
  clean(ended);

  // A stamped invoice's conversion refused: the reason it waits at 71.
  StampedAt71("EIN0000015", "15151515-2222-4333-8444-555555555553");
  Refuse("purchases_sales_master", "INSERT", "sin espacio para documentos");
  EXPECT_NE(p.Execute_EInvoices_to_SI_PI("EIN0000015").rfind("OK", 0), 0u);
  Allow();
  EXPECT_EQ(Value("SELECT [Status] FROM *database*.[electronic_invoice] WHERE [Id]='EIN0000015'"), "71");
  clean(Value("SELECT [Last_Status_Info] FROM *database*.[electronic_invoice] WHERE [Id]='EIN0000015'"));
}

// A stamped invoice whose link is lost while it is converted waits at 71,
// its text untouched, and the next run makes its one document.
TEST_F(CfdiQueueTest, AStampedInvoiceWaitsOutALostLink) {
  StampedAt71("EIN0000016", "16161616-2222-4333-8444-555555555551");
  EndLinkBefore({"INSERT", "purchases_sales_master"}, 1);
  EXPECT_THROW(p.Execute_EInvoices_Bulk_to_SI_PI(), dac::EDBConnectionError);
  NoMoreFaults();
  EXPECT_EQ(Value("SELECT CONCAT([Status],'|',COALESCE([Last_Status_Info],'-')) FROM *database*.[electronic_invoice] "
                  "WHERE [Id]='EIN0000016'"),
            "71|-");
  EXPECT_EQ(Count("purchases_sales_master"), "0");
  EXPECT_EQ(p.Execute_EInvoices_Bulk_to_SI_PI(), "OK");
  EXPECT_EQ(Value("SELECT [Status] FROM *database*.[electronic_invoice] WHERE [Id]='EIN0000016'"), "70");
  EXPECT_EQ(Count("purchases_sales_master"), "1");
}

}  // namespace

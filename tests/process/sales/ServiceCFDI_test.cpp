// The CFDI INI text of sales documents built from rows of a test entity
// (schema/ only): a table of documents against the lines their text must
// and must not hold, the round trip through the emission's own builder and
// seal against the tax authority's schemas, and the failures.
#include "process/sales/ServiceCFDI.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../cfdi/Cfdi33References.h"
#include "base/KVX.Base64.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "base/KVX.XDataHttpException.h"
#include "cfdi/cfdi.Emision.Main.h"
#include "cfdi/complementos/cfdi.Complementos.Main.h"
#include "cfdi/conceptos/cfdi.ComplementosConceptos.Main.h"
#include "cfdi/sellado/cfdi.Sellado.GeneraSello.h"
#include "cfdi/sellado/cfdi.Sellado.SealingKey.h"
#include "cfdi/standard/cfdi.Standard.Ini2Xml33.h"
#include "platform/Data.UniConnection.h"
#include "support/CommaLocale.h"
#include "support/TestSession.h"

namespace {

using kvx::process::sales::Cfdi33CreateIniB64;
using zzz::test::cfdi33::ReplaceAll;

// The rows every document starts from: an income invoice of one line (two
// pieces at 500.00 with IVA 16 %) of company C01 to customer K01, inside its
// certificate's validity.
const char* const kBase[] = {
    "INSERT INTO @G@.entities (Id, Sat_Pac_Cfdi) VALUES ('ent0000001', 'MvxTest')",
    "INSERT INTO @G@.sat_moneda (Id, Decimales) VALUES ('MXN', 2), ('USD', 2), ('JPY', 0)",
    "INSERT INTO @G@.sat_tiporelacion (Id, Descripcion) VALUES ('01', 'Nota de crédito')",
    "INSERT INTO @E@.database_config (Id, Config_File) VALUES ('ent0000001', '')",
    "INSERT INTO @E@.certificates (Id, Number, ValidFrom, ValidTo) VALUES ('CERT000001', '30001000000500003416', "
    "'2023-05-18 11:43:51', '2027-05-18 11:43:51')",
    "INSERT INTO @E@.legal_entities (Id, Name, Tax_Id, Config_File, Certificate_Id, Street, Zip_Code, "
    "SAT_RegimenFiscal_Id, SAT_CCE_Colonia, SAT_CCE_Municipio, SAT_CCE_Estado) VALUES ('C01', "
    "'ESCUELA KEMPER URGATE', 'EKU-900317 3C9', '', 'CERT000001', 'Calle 1', ' 42501 ', '601', '0001', '009', "
    "'HID')",
    "INSERT INTO @E@.contacts_legal_entities (Id, Company, Tax_Id, Name, email, Street, Zip_Code) VALUES ('K01', 'C01', "
    "'URE180429TM6', 'UNIVERSIDAD ROBOTICA ESPAÑOLA', ' compras@example.com ', 'Av. 2', '86991')",
    "INSERT INTO @E@.currencies (Id, Code) VALUES ('MXN', 'MXN'), ('DLS', 'USD'), ('XYZ', 'XYZ')",
    "INSERT INTO @E@.measurements (Id, Description) VALUES ('M1', 'Pieza')",
    "INSERT INTO @E@.items (Id, Item_Number, Description, Measurement_Id) VALUES ('IT1', 'A-100', 'Widget', 'M1')",
    "INSERT INTO @E@.purchases_sales_master (Id, Company, Customer_Supplier_Contact_Legal_Entity_Id, Type_Code, "
    "Number, Serie, Serie_Folio, DateTime, SAT_FormaPago_Id, SAT_MetodoPago_Id, SAT_UsoCFDI_Id, Currency_Id, "
    "Currency_Exchange, Total_Subtotal, Total_Discount, Total_Amount) VALUES ('S1', 'C01', 'K01', 'SI', 15, 'A', "
    "'', '2024-03-15 10:20:30', '03', 'PUE', 'G03', 'MXN', 1, 1000, 0, 1160)",
    "INSERT INTO @E@.purchases_sales_detail (Id, Purchases_Sales_Id, Line, Item_Id, SAT_ClaveProdServ, "
    "Identification, Quantity, SAT_ClaveUnidad, Description, Document_Unit_Cost_Price, Document_Subtotal, "
    "Document_Discount_Amount, Document_Tax_Sales1_Base, Document_Tax_Sales1_Impuestos, "
    "Document_Tax_Sales1_TipoFactor, Document_Tax_Sales1_Percentage, Document_Tax_Sales1_Amount) VALUES ('L1', "
    "'S1', 1, 'IT1', '43211503', 'LAP-01', 2, 'H87', 'blue', 500, 1000, 0, 1000, '002', 'Tasa', 0.16, 160)",
};

// Fixture shared by the tests here. Rows go in through the test's own connection c, while the text
// under test is read through the database object inside session, so what Ini sees must already be
// visible to other connections. A test calls Seed with its edits and then Ini, and may repeat the
// pair, because Seed puts the base rows back first.
class ServiceCfdiTest : public zzz::test::DatabaseSuite {
 protected:
  // Prepares the session and the test's own connection once the base class has its databases
  // ready.
  void SetUp() override {
    DatabaseSuite::SetUp();
    // The base SetUp can skip or fail without throwing, so control comes back here either way.
    // Carrying on would connect to databases that may not exist and bury the real reason under a
    // second error.
    if (IsSkipped() || HasFatalFailure()) return;
    zzz::test::UseTestDatabases(session, Db(), &controller, "ent0000001");
    zzz::test::TestDatabases::Connect(c);
  }

  // Runs one statement after replacing the tokens @G@ and @E@ with the backquoted names of the
  // global and the entity database. Edits therefore name tables as @E@.items and stay independent
  // of the names a run gives its databases. The replacement covers the whole statement, so neither
  // token may appear inside a data value.
  void Exec(const std::string& sql) {
    c.ExecSQL(ReplaceAll(ReplaceAll(sql, "@G@", "`" + Db().Global() + "`"), "@E@", "`" + Db().Entity() + "`"));
  }

  // The base rows, then `edits`.
  void Seed(const std::vector<std::string>& edits) {
    // The tables are emptied before the base rows go in, so no case depends on the one before it.
    // An edit that fills a table missing from these two lists would leak its rows into later
    // cases, so a new table must be added here. Deleting rows does not undo a change of structure;
    // a test that renames a table has to rename it back itself.
    for (const char* t : {"entities", "sat_moneda", "sat_tiporelacion"}) Exec(std::string("DELETE FROM @G@.") + t);
    for (const char* t :
         {"database_config", "certificates", "legal_entities", "contacts_legal_entities", "currencies", "measurements",
          "items", "items_code_alias", "purchases_sales_master", "purchases_sales_detail", "business_units",
          "electronic_invoice", "purchases_sales_master_sat_cfdirelacionados",
          "purchases_sales_master_sat_complementos", "purchases_sales_detail_sat_complementos", "taxes"})
      Exec(std::string("DELETE FROM @E@.") + t);
    for (const char* s : kBase) Exec(s);
    // Edits run in the order given, after the base rows, so a later edit sees the effect of an
    // earlier one. Several cases rely on this by changing line L1 first and copying it afterwards.
    for (const std::string& e : edits) Exec(e);
  }

  // Returns the document's INI text decoded from the Base64 the service answers with. Exceptions
  // of the service pass through unchanged, which the failure tests need.
  std::string Ini(const std::string& id = "S1") {
    // The worker's database object, with the identity its session gives it.
    session.KVXDatabase().SetEntityDatabase(Db().Entity());
    session.KVXDatabase().SetGlobaldatabase(Db().Global());
    session.KVXDatabase().SetEntityId("ent0000001");
    return kvx::Base64ToStringUTF8(Cfdi33CreateIniB64(session.KVXDatabase(), id));
  }

  // Declared before session, so it is destroyed after it: C++ destroys members in reverse order,
  // and SetUp hands this object's address over together with the session.
  kvx::TKVXServerController controller;
  kvx::TKVXUserSession session;
  // The connection for seeding. The temporary table made by CopyLine belongs to this connection
  // and outlives a single Seed, which is why CopyLine creates it conditionally and then empties
  // it.
  dac::TUniConnection c;
};

// Copies line L1 as `id` at `line` with `set` applied to the copy.
std::vector<std::string> CopyLine(const std::string& id, int line, const std::string& set = "") {
  // The copy goes through a temporary table so that the columns need not be listed: LIMIT 0 takes
  // the structure without rows, L1 is put in, its Id, Line and the requested columns are changed,
  // and the row goes back. Changes made to L1 by earlier edits are copied too, so `set` names just
  // the columns in which the new line differs.
  std::vector<std::string> out = {
      "CREATE TEMPORARY TABLE IF NOT EXISTS @E@.tmp_line AS SELECT * FROM @E@.purchases_sales_detail LIMIT 0",
      "DELETE FROM @E@.tmp_line", "INSERT INTO @E@.tmp_line SELECT * FROM @E@.purchases_sales_detail WHERE Id='L1'",
      "UPDATE @E@.tmp_line SET Id='" + id + "', Line=" + std::to_string(line) + (set.empty() ? "" : ", " + set),
      "INSERT INTO @E@.purchases_sales_detail SELECT * FROM @E@.tmp_line"};
  return out;
}

// Flattens groups of statements into one list and keeps their order, which matters because Seed
// runs them one after another.
std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// One row of the document table: the edits made to the base rows and the texts to look for. The
// texts are searched by Holds as plain substrings.
struct Case {
  const char* name;
  std::vector<std::string> edits;
  std::vector<std::string> has;      // texts (whole lines, or runs of lines) the INI holds
  std::vector<std::string> has_not;  // texts it does not hold
};

// These three prefixes have no WHERE clause, so an edit built on them changes each row its table
// holds at that moment. That is a single row after the base rows. Used after CopyLine, kL would
// change the copies as well, so the cases put it before.
const std::string kL = "UPDATE @E@.purchases_sales_detail SET ";
const std::string kM = "UPDATE @E@.purchases_sales_master SET ";
const std::string kC = "UPDATE @E@.legal_entities SET ";

// The cases come in neighbouring pairs around a boundary, so read them together. The certificate's
// validity includes both ends: 11:43:51 passes on the first and on the last day, while 11:43:50
// before the start and 11:43:52 after the end are marked. Provider key cfd gives version 2.2 but
// CFD gives 3.3. For Invoice_BU the section and key may be written in lower case, yet the value On
// is not taken for on.
std::vector<Case> Cases() {
  // Worked sums: 160 and 16.005 share code, factor and rate, so they merge to 176.005 and print as
  // 176.01. Rates 0.16 and 0.08 stay apart and total 240.00. Withheld taxes are summarised by
  // code: 100 + 106.67 + 40 = 246.67. Inside a concept, a tax in slot 3 stays number 3 when slot 2
  // is unused. JPY has no row in currencies and still comes out as JPY, while XYZ has one but is
  // missing from sat_moneda and gets the error mark.
  return {
      {"income invoice in pesos",
       {},
       {"[Comprobante]\r\nVersion=3.3\r\nSerie=CFDI\r\nFolio=15\r\nFecha=2024/03/15T10:20:30\r\nFormaPago=03\r\n"
        "noCertificado=30001000000500003416\r\nCondicionesDePago=\r\nMoneda=MXN\r\nSubTotal=1000.00\r\n"
        "Descuento=0.00\r\nTipoCambio=1\r\nTotal=1160.00\r\nTipoDeComprobante=I\r\nMetodoPago=PUE\r\n"
        "LugarExpedicion=42501\r\nTipo=SI\r\nFolioInterno=15\r\n",
        "Correo=compras@example.com\r\nFormatoCfdi=\r\nStatus=1\r\n\r\n[Emisor]\r\nRFC=EKU9003173C9\r\n",
        "[Concepto1]\r\nClaveProdServInterna=A-100\r\nClaveProdServ=43211503\r\nNoIdentificacion=LAP-01\r\n"
        "Cantidad=2\r\nClaveUnidad=H87\r\nUnidad=Pieza\r\nDescripcion=Widget, blue\r\nConceptoNotas=\r\n"
        "ValorUnitario=500.000000\r\nImporte=1000.00\r\nDescuento=0.00\r\n",
        "ConceptoTexto06=\r\nImpuestosTraslado1Base=1000\r\nImpuestosTraslado1Impuestos=002\r\n"
        "ImpuestosTraslado1TipoFactor=Tasa\r\nImpuestosTraslado1TasaOCuota=0.160000\r\n"
        "ImpuestosTraslado1Importe=160\r\n\r\n\r\n[Impuestos]\r\nImpuestosTraslado1Impuesto=002\r\n"
        "ImpuestosTraslado1TipoFactor=Tasa\r\nImpuestosTraslado1TasaOCuota=0.160000\r\n"
        "ImpuestosTraslado1Importe=160.00\r\nTotalImpuestosRetenidos=0.00\r\nTotalImpuestosTrasladados=160.00\r\n"
        "\r\n[Extras]\r\n"},
       {"[Detallista]", "[CfdiRelacionados]", "[EmisorExpedidoEn]", "ResidenciaFiscal", "ImpuestosRetencion"}},
      {"date and time", {kM + "DateTime='2021-05-03 14:05:09'"}, {"Fecha=2021/05/03T14:05:09"}, {}},
      {"credit note without series", {kM + "Type_Code='SC'"}, {"Serie=SC\r\nFolio=15", "TipoDeComprobante=E"}, {}},
      {"transfer without series",
       {kM + "Type_Code='ST'"},
       {"Version=3.3\r\nFolio=15\r\n", "TipoDeComprobante=T"},
       {"Serie="}},
      {"series and folio with a dash", {kM + "Serie_Folio=' A-77 '"}, {"Serie=A\r\nFolio=77\r\n"}, {}},
      {"credit note, series and folio with a dash",
       {kM + "Type_Code='SC', Serie_Folio='NC-9'"},
       {"Serie=NC\r\nFolio=9\r\n"},
       {}},
      {"transfer, series and folio with a dash",
       {kM + "Type_Code='ST', Serie_Folio='A-77'"},
       {"Version=3.3\r\nFecha="},
       {"Serie=", "Folio="}},
      {"series and folio without a dash", {kM + "Serie_Folio='77'"}, {"Serie=A\r\nFolio=77\r\n"}, {}},
      {"dollars",
       {kM + "Currency_Id='DLS', Currency_Exchange=17.5"},
       {"Moneda=USD\r\nSubTotal=1000.00\r\nDescuento=0.00\r\nTipoCambio=17.5000\r\n"},
       {}},
      {"currency without decimals",
       {kM + "Currency_Id='JPY', Currency_Exchange=0.1234"},
       {"Moneda=JPY\r\nSubTotal=1000\r\n", "Importe=1000\r\n", "TotalImpuestosTrasladados=160\r\n"},
       {}},
      {"receiver's RFC from the document, without dashes and blanks",
       {kM + "Tax_Id=' URE-180429 TM6', Name='Otra'"},
       {"[Receptor]\r\nRFC=URE180429TM6\r\nNombre=Otra\r\n"},
       {}},
      {"no certificate", {kC + "Certificate_Id=NULL"}, {"noCertificado=**¡ERROR!** Sin certificado"}, {}},
      {"certificate expired",
       {kM + "DateTime='2027-05-18 11:43:52'"},
       {"noCertificado=30001000000500003416 **¡ERROR!** Fuera de vigencia"},
       {}},
      {"certificate not valid yet", {kM + "DateTime='2023-05-18 11:43:50'"}, {"**¡ERROR!** Fuera de vigencia"}, {}},
      {"on the certificate's first second",
       {kM + "DateTime='2023-05-18 11:43:51'"},
       {"noCertificado=30001000000500003416\r\n"},
       {}},
      {"on the certificate's last second",
       {kM + "DateTime='2027-05-18 11:43:51'"},
       {"noCertificado=30001000000500003416\r\n"},
       {}},
      {"issued from a business unit that is not there",
       {kC + "Config_File='[Invoice]\r\nInvoice_BU=on\r\n'", kM + "Business_Unit_Id='BU9'"},
       {"LugarExpedicion=**¡ERROR!** Unidad de Negocio no Identificada",
        "[EmisorExpedidoEn]\r\nCalle=\r\nNoExterior=\r\nNoInterior=\r\nColonia=\r\nLocalidad=\r\nReferencia=\r\n"
        "Municipio=\r\nEstado=\r\nPais=\r\nCodigoPostal=\r\n\r\n[Receptor]"},
       {}},
      {"issued from a business unit",
       {kC + "Config_File='[invoice]\r\ninvoice_bu=on\r\n'", kM + "Business_Unit_Id='BU1'",
        "INSERT INTO @E@.business_units (Id, Street, Zip_Code) VALUES ('BU1', 'Sucursal', ' 06600')"},
       {"LugarExpedicion=06600\r\n", "[EmisorExpedidoEn]\r\nCalle=Sucursal\r\n",
        "noCertificado=30001000000500003416\r\n"},
       {}},
      {"Invoice_BU is compared exactly",
       {kC + "Config_File='[Invoice]\r\nInvoice_BU=On\r\n'"},
       {"LugarExpedicion=42501\r\n"},
       {"[EmisorExpedidoEn]"}},
      {"two lines at 0.16 merged, rounded half away from zero",
       Join({CopyLine("L2", 2, "Document_Tax_Sales1_Amount=16.005")}),
       {"[Concepto2]",
        "ImpuestosTraslado1Importe=176.01\r\nTotalImpuestosRetenidos=0.00\r\n"
        "TotalImpuestosTrasladados=176.01\r\n"},
       {"ImpuestosTraslado2Impuesto"}},
      {"0.16 and 0.08 apart",
       CopyLine("L2", 2, "Document_Tax_Sales1_Percentage=0.08, Document_Tax_Sales1_Amount=80"),
       {"ImpuestosTraslado1TasaOCuota=0.160000\r\nImpuestosTraslado1Importe=160.00\r\n"
        "ImpuestosTraslado2Impuesto=002\r\nImpuestosTraslado2TipoFactor=Tasa\r\n"
        "ImpuestosTraslado2TasaOCuota=0.080000\r\nImpuestosTraslado2Importe=80.00\r\n"
        "TotalImpuestosRetenidos=0.00\r\nTotalImpuestosTrasladados=240.00\r\n"},
       {}},
      {"retained 001, 002 and 003, rate8",
       Join({{kL + "Document_Tax_Retention1_Base=1000, Document_Tax_Retention1_Impuestos='001', "
                   "Document_Tax_Retention1_TipoFactor='Tasa', Document_Tax_Retention1_Percentage=0.1, "
                   "Document_Tax_Retention1_Amount=100, Document_Tax_Retention2_Base=1000, "
                   "Document_Tax_Retention2_Impuestos='002', Document_Tax_Retention2_TipoFactor='Tasa', "
                   "Document_Tax_Retention2_Percentage=0.106667, Document_Tax_Retention2_Amount=106.67"},
             CopyLine("L2", 2,
                      "Document_Tax_Retention1_Impuestos='003', Document_Tax_Retention1_Percentage=0.04, "
                      "Document_Tax_Retention1_Amount=40, Document_Tax_Retention2_Base=0, "
                      "Document_Tax_Retention2_Impuestos=NULL")}),
       {"ImpuestosRetencion1TasaOCuota=0.100000\r\n", "ImpuestosRetencion2TasaOCuota=0.106667\r\n",
        "ImpuestosRetencion1TasaOCuota=0.040000\r\n",
        "ImpuestosRetencion1Impuesto=001\r\nImpuestosRetencion1Importe=100.00\r\n"
        "ImpuestosRetencion2Impuesto=002\r\nImpuestosRetencion2Importe=106.67\r\n"
        "ImpuestosRetencion3Impuesto=003\r\nImpuestosRetencion3Importe=40.00\r\n"
        "TotalImpuestosRetenidos=246.67\r\n"},
       {}},
      {"a tax with its code and base 0, rate6",
       {kL + "Document_Tax_Sales2_Base=0, Document_Tax_Sales2_Impuestos='003', Document_Tax_Sales2_TipoFactor="
             "'Tasa', Document_Tax_Sales2_Percentage=0.265, Document_Tax_Sales2_Amount=0"},
       {"ImpuestosTraslado2Impuesto=003\r\nImpuestosTraslado2TipoFactor=Tasa\r\n"
        "ImpuestosTraslado2TasaOCuota=0.265000\r\nImpuestosTraslado2Importe=0.00\r\n"},
       {"ImpuestosTraslado2Base", "ImpuestosTraslado2Impuestos"}},
      {"a third transferred slot keeps its number",
       {kL + "Document_Tax_Sales3_Base=1000, Document_Tax_Sales3_Impuestos='003', Document_Tax_Sales3_TipoFactor="
             "'Tasa', Document_Tax_Sales3_Percentage=0.265, Document_Tax_Sales3_Amount=265"},
       {"ImpuestosTraslado1Importe=160\r\nImpuestosTraslado3Base=1000\r\n", "ImpuestosTraslado3TasaOCuota=0.265000"},
       {"ImpuestosTraslado2Base"}},
      {"a transferred tax a CFDI cannot carry",
       {kL + "Document_Tax_Sales1_Impuestos='001'"},
       {"ImpuestosTraslado1Impuesto=**¡ERROR!** Impuesto trasladado 001\r\n"},
       {}},
      {"no lines",
       {"DELETE FROM @E@.purchases_sales_detail"},
       {"CodigoPostal=\r\n\r\n\r\n[Impuestos]\r\nTotalImpuestosRetenidos=0.00\r\n"
        "TotalImpuestosTrasladados=0.00\r\n\r\n[Extras]\r\n"},
       {"[Concepto"}},
      {"item without measurement nor description",
       {"UPDATE @E@.items SET Measurement_Id=NULL, Description=NULL"},
       {"Unidad=No aplica\r\nDescripcion=, blue\r\n"},
       {}},
      {"line notes in the description, line breaks marked",
       {kC + "Config_File='[Invoice]\r\nDescription_Detail_Notes=true\r\n'",
        kL + "Detail_Notes='Box of 10\r\nred\nlid'", kM + "Delivery_Notes='Gate 3\r\nafter 9'"},
       {"Descripcion=Widget, blue, Box of 10**CR**red**CR**lid\r\nConceptoNotas=Box of 10**CR**red**CR**lid\r\n",
        "Notas=Gate 3**CR**after 9\r\n"},
       {}},
      {"the customer's alias of the item",
       {"INSERT INTO @E@.items_code_alias (Id, Company, Item_Id, Contact_Legal_Entity_Id, Alias_Number, "
        "Alias_Description) VALUES ('A1', 'C01', 'IT1', 'K01', 'K-7', 'Their widget')"},
       {"ClaveProdServInterna=K-7\r\n", "Descripcion=Their widget, blue\r\n"},
       {}},
      {"a related CFDI",
       {kM + "SAT_TipoRelacion_Id='01'",
        "INSERT INTO @E@.electronic_invoice (Id, UUID, DateTime, Total_Amount) VALUES ('E1', "
        "'5FB2822E-396D-4725-8521-CDC4BDD20CCF', '2021-03-04 10:11:12', 1234.5)",
        "INSERT INTO @E@.purchases_sales_master_sat_cfdirelacionados (Id, purchases_sales_Id, electronic_invoice_id) "
        "VALUES ('R1', 'S1', 'E1')"},
       {"[CfdiRelacionados]\r\nTipoRelacion=01\r\nTipoRelacionDescripcion=01-Nota de crédito\r\n\r\n"
        "[CfdiRelacionado1]\r\nUUID=5FB2822E-396D-4725-8521-CDC4BDD20CCF\r\nFecha=2021/03/04 10:11:12\r\n"
        "Total=1,234.50\r\n\r\n[Emisor]"},
       {}},
      {"a related CFDI that is not there",
       {kM + "SAT_TipoRelacion_Id='01'",
        "INSERT INTO @E@.purchases_sales_master_sat_cfdirelacionados (Id, purchases_sales_Id, electronic_invoice_id) "
        "VALUES ('R1', 'S1', 'E9')"},
       {"UUID=**¡ERROR!** CFDI relacionado sin UUID: E9\r\nFecha=1899/12/30 00:00:00\r\nTotal=0.00\r\n"},
       {}},
      {"a currency missing from the catalogue",
       {kM + "Currency_Id='XYZ'"},
       {"Moneda=**¡ERROR!** Moneda no identificada: XYZ\r\nSubTotal=1000.00\r\n"},
       {}},
      {"a CFD 2.2 entity",
       {"UPDATE @G@.entities SET Sat_Pac_Cfdi='cfd'"},
       {"[Comprobante]\r\nVersion=2.2\r\nnoAprobacion=**¡ERROR!** CFD 2.2 sin aprobación\r\n"},
       {"12345678"}},
      {"other provider keys give 3.3", {"UPDATE @G@.entities SET Sat_Pac_Cfdi='CFD'"}, {"Version=3.3\r\n"}, {}},
      {"retail order",
       {kM + "Order_Number_Retailer='P-1', Order_Date_Retailer='2024-03-01', Discount_Percentage=2.5, "
             "Total_Discount=25"},
       {"[Detallista]\r\nNumPedido=P-1\r\nFechaPedido=2024-03-01\r\nNumContraRecibo=\r\n"
        "FechaContraRecibo=1899-12-30\r\n",
        "PorcentajeDescuento=2.5\r\nImporteDescuento=25\r\nImporteenLetra="},
       {}},
      {"a foreign receiver",
       {"UPDATE @E@.contacts_legal_entities SET SAT_NumRegIdTrib='123456789', SAT_Pais_Id='USA'"},
       {"ResidenciaFiscal=USA\r\nNumRegIdTrib=123456789\r\nUsoCFDI=G03\r\n"},
       {}},
  };
}

// Finds part anywhere in the text. The line break put in front lets a part that begins with one
// match the first line too. Nothing else anchors the match: Total=1 would also be found inside
// SubTotal=1000.00, and Folio=15 inside Folio=150, so a part that must be a whole line needs its
// line breaks spelled out.
bool Holds(const std::string& ini, const std::string& part) { return ("\r\n" + ini).find(part) != std::string::npos; }

TEST_F(ServiceCfdiTest, DocumentsGiveTheirIniLines) {
  // The checks are EXPECT, so one wrong line does not hide the remaining lines or cases, and the
  // trace names the case in the failure output.
  for (const Case& k : Cases()) {
    SCOPED_TRACE(k.name);
    Seed(k.edits);
    const std::string ini = Ini();
    for (const std::string& h : k.has) EXPECT_TRUE(Holds(ini, h)) << "missing:\n" << h << "\nin:\n" << ini;
    for (const std::string& h : k.has_not) EXPECT_FALSE(Holds(ini, h)) << "unexpected: " << h << "\nin:\n" << ini;
  }
}

TEST_F(ServiceCfdiTest, NumbersUseAPointWhateverTheLocale) {
  Seed({});
  // The reference text has to be taken before the comma locale object exists. The second call
  // reads the same rows again, so a difference between the two texts can come from number
  // formatting, for example 500,000000 in place of 500.000000.
  const std::string c_locale = Ini();
  zzz::test::CommaLocale comma;
  ZZZ_REQUIRE_COMMA_LOCALE(comma);
  EXPECT_EQ(Ini(), c_locale);
}

// ---------------------------------------------------------------- complements

const std::string kDocComplement =
    "INSERT INTO @E@.purchases_sales_master_sat_complementos (Id, Purchases_Sales_Id, cceActivo, ineActivo, "
    "ccpctActivo, clfActivo, cce_TipoOperacion, cce_ClaveDePedimento, cce_CertificadoOrigen, cce_Incoterm, "
    "cce_Subdivision, cce_TipoCambioUSD, cce_TotalUSD, cceReceptor_NumRegIdTrib, cceDestinatario_Nombre, "
    "ine_TipoProceso, ine_IdContabilidad, ccpctRfc, ccpctNombre, ccpctInformacionFiscalTerceroCalle, "
    "ccpctInformacionFiscalTerceroMunicipio, ccpctInformacionFiscalTerceroEstado, "
    "ccpctInformacionFiscalTerceroPais, ccpctInformacionFiscalTerceroCodigoPostal, ccpctTraslado1Impuesto, "
    "ccpctTraslado1Tasa, ccpctTraslado1Importe, clftextoLeyenda1) VALUES ";
// Builds the complement row of document S1. The switches are four SQL values in the order
// cceActivo, ineActivo, ccpctActivo, clfActivo: "1, 0, 1, 0" turns on foreign trade and the third
// party. The remaining columns are filled whatever the switches say, so a section that appears
// while its switch is off cannot be missed. The rate is not quoted, which lets a case pass NULL;
// the operation is quoted as text.
std::string DocComplement(const std::string& id, const std::string& switches, const std::string& rate = "17.123456",
                          const std::string& operation = "2") {
  return kDocComplement + "('" + id + "', 'S1', " + switches + ", '" + operation + "', 'A1', '0', 'FOB', '0', " + rate +
         ", '57.10', '123456789', 'Buyer Inc', 'Ordinario', 7, 'KAHO641101B39', 'Tercero SA', 'Calle 3', "
         "'Pachuca', 'Hidalgo', 'México', '42000', 'IVA', 0, 0, 'Leyenda')";
}
// Builds the complement row of one document line. The same row feeds two sections, the goods of
// the foreign trade complement and the third-party data of the concept, and the document's
// switches decide which of them are written. The part quantity is 0 here and is expected to print
// as an empty cantidad.
std::string LineComplement(const std::string& id, const std::string& line, const std::string& goods) {
  return "INSERT INTO @E@.purchases_sales_detail_sat_complementos (Id, Purchases_Sales_Detail_Id, "
         "cceMercancias_NoIdentificacion, cceMercancias_FraccionArancelaria, cceMercancias_CantidadAduana, "
         "cceMercancias_ValorUnitarioAduana, cceMercancias_ValorDolares, ccpctParteCantidad, ccpctParteDescripcion, "
         "ccpctCuentaPredial) VALUES ('" +
         id + "', '" + line + "', '" + goods + "', '84713001', 2, 14.6, 29.2, 0, 'Parte', '12345')";
}

TEST_F(ServiceCfdiTest, ComplementSectionsFollowTheExtras) {
  // The notes hold one CRLF and one bare LF on purpose: both must turn into a single **CR** mark,
  // since a raw line break would cut the value short in an INI text.
  Seed({kM + "Notes='one\r\ntwo\nthree', User_Field4='cuatro', User_Field10='diez'"});
  // Kept as the baseline for the comparison with switches off. Its last check uses ends_with, so
  // any section written after the extras would fail it.
  const std::string none = Ini();
  EXPECT_TRUE(Holds(none, "[Extras]\r\nExtrasNotas=one**CR**two**CR**three\r\nExtrasTexto01=\r\n"));
  EXPECT_TRUE(Holds(none, "ExtrasTexto04=cuatro\r\n"));
  EXPECT_TRUE(none.ends_with("ExtrasTexto09=\r\nExtrasTexto10=diez\r\n\r\n")) << none;

  // Switches off (0 and Null) equal no row.
  Seed({kM + "Notes='one\r\ntwo\nthree', User_Field4='cuatro', User_Field10='diez'",
        DocComplement("CC1", "0, NULL, 0, NULL")});
  EXPECT_EQ(Ini(), none);

  // Hides the outer Case within this test.
  struct Case {
    const char* name;
    std::vector<std::string> edits;
    std::vector<std::string> has, has_not;
  };
  // Three lines of which the first case gives complement rows to L1 and L3 alone. The gap at L2
  // tells the two ways of numbering apart: goods are counted as they are written, 1 and 2, while
  // third-party sections carry the number of their concept, 1 and 3.
  const std::vector<std::string> three_lines = Join({CopyLine("L2", 2), CopyLine("L3", 3)});
  // The exchange rate prints with at most four decimals and without trailing zeros: 17.123456
  // gives 17.1235, 20.50 gives 20.5 and NULL gives 0. The issuer's postal code keeps its
  // surrounding blanks in cceEmisorDomicilio, although LugarExpedicion trims the same column. In
  // the third-party taxes a rate of 0 prints empty, but an amount of 0 prints as 0. The
  // addressee's name stays empty even though the row holds Buyer Inc.
  const Case cases[] = {
      {"goods on lines 1 and 3 numbered 1 and 2, third-party sections 1 and 3",
       Join({three_lines,
             {DocComplement("CC1", "1, 0, 1, 0"), LineComplement("D1", "L1", "G-1"),
              LineComplement("D3", "L3", "G-3")}}),
       {"[cce]\r\nVersion=1.1\r\nTipoOperacion=2\r\nClaveDePedimento=A1\r\nCertificadoOrigen=0\r\n"
        "NumCertificadoOrigen=\r\nNumeroExportadorConfiable=\r\nIncoterm=FOB\r\nSubdivision=0\r\n"
        "Observaciones=\r\nTipoCambioUSD=17.1235\r\nTotalUSD=57.10\r\n\r\n[cceEmisor]\r\nCurp=\r\n\r\n"
        "[cceEmisorDomicilio]\r\nCalle=Calle 1\r\nNumeroExterior=\r\nNumeroInterior=\r\nColonia=0001\r\n"
        "Localidad=\r\nReferencia=\r\nMunicipio=009\r\nEstado=HID\r\nPais=MEX\r\nCodigoPostal= 42501 \r\n\r\n"
        "[cceReceptor]\r\nNumRegIdTrib=123456789\r\n\r\n[cceReceptorDomicilio]\r\nCalle=Av. 2\r\n",
        // One addressee; no tax registration number, no name.
        "[cceDestinatario1]\r\nNumRegIdTrib=\r\nNombre=\r\n\r\n[cceDestinatarioDomicilio1]\r\nCalle=\r\n",
        "[cceMercancias1]\r\nNoIdentificacion=G-1\r\nFraccionArancelaria=84713001\r\nCantidadAduana=2\r\n"
        "UnidadAduana=\r\nValorUnitarioAduana=14.6\r\nValorDolares=29.2\r\n\r\n[cceMercancias2]\r\n"
        "NoIdentificacion=G-3\r\n",
        "[Concepto1ComplementoConceptoPorCuentadeTerceros]\r\nversion=1.1\r\nrfc=KAHO641101B39\r\n"
        "nombre=Tercero SA\r\n\r\n[Concepto1ComplementoConceptoPorCuentadeTercerosInformacionFiscalTercero]\r\n"
        "Calle=Calle 3\r\nnoExterior=\r\n",
        "[Concepto1ComplementoConceptoPorCuentadeTercerosImpuestosTraslados]\r\nTraslado1impuesto=IVA\r\n"
        "Traslado1tasa=\r\nTraslado1importe=0\r\n",
        "[Concepto1ComplementoConceptoPorCuentadeTercerosInformacionAduanera]\r\nnumero=\r\nfecha=1899-12-30\r\n",
        "[Concepto1ComplementoConceptoPorCuentadeTercerosParte]\r\ncantidad=\r\nunidad=\r\nnoIdentificacion=\r\n"
        "descripcion=Parte\r\n",
        "[Concepto1ComplementoConceptoPorCuentadeTercerosCuentaPredial]\r\nnumero=12345\r\n"
        "[Concepto3ComplementoConceptoPorCuentadeTerceros]\r\n",
        "[Concepto3ComplementoConceptoPorCuentadeTercerosCuentaPredial]\r\nnumero=12345\r\n"},
       {"[cceMercancias3]", "[Concepto2Complemento", "[Sat_INE]", "[LeyendasFiscales"}},
      {"no goods rows",
       {DocComplement("CC1", "1, 0, 0, 0")},
       {"[cceDestinatarioDomicilio1]\r\nCalle=\r\nNumeroExterior=\r\nNumeroInterior=\r\nColonia=\r\n"
        "Localidad=\r\nReferencia=\r\nMunicipio=\r\nEstado=\r\nPais=\r\nCodigoPostal=\r\n\r\n"},
       {"[cceMercancias"}},
      {"goods without identification",
       {DocComplement("CC1", "1, 0, 0, 0"), LineComplement("D1", "L1", "")},
       {"[cceMercancias1]\r\nNoIdentificacion=**¡ERROR!** Mercancía sin NoIdentificacion\r\n"},
       {}},
      {"an exchange rate of 20.5", {DocComplement("CC1", "1, 0, 0, 0", "20.50")}, {"TipoCambioUSD=20.5\r\n"}, {}},
      {"no exchange rate", {DocComplement("CC1", "1, 0, 0, 0", "NULL")}, {"TipoCambioUSD=0\r\n"}, {}},
      {"INE and the fiscal legend",
       {DocComplement("CC1", "0, 1, 0, 1")},
       {"[Sat_INE]\r\nTipoProceso=Ordinario\r\nTipoComite=\r\nIdContabilidad=7\r\nEntidad_ClaveEntidad=\r\n"
        "Entidad_Ambito=\r\nEntidad_Contabilidad_IdContabilidad=0\r\n\r\n[LeyendasFiscalesLeyenda1]\r\n"
        "disposicionFiscal=\r\nnorma=\r\ntextoLeyenda=Leyenda\r\n\r\n"},
       {"[cce]"}},
      {"the first of two complement rows",
       {DocComplement("CC1", "1, 0, 0, 0", "1", "2"), DocComplement("CC2", "1, 0, 0, 0", "1", "X")},
       {"TipoOperacion=2\r\n"},
       {"TipoOperacion=X"}},
  };
  // Seed empties both complement tables, so sections of one case cannot satisfy the checks of the
  // next.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Seed(k.edits);
    const std::string ini = Ini();
    for (const std::string& h : k.has) EXPECT_TRUE(Holds(ini, h)) << "missing:\n" << h << "\nin:\n" << ini;
    for (const std::string& h : k.has_not) EXPECT_FALSE(Holds(ini, h)) << "unexpected: " << h;
  }
}

// ---------------------------------------------------------------- failures

TEST_F(ServiceCfdiTest, FailuresRaiseTheServiceException) {
  // Runs Ini and returns the message of the service's exception, checking the status and error
  // code on the way so that each failure below is held to the same pair. When nothing is thrown it
  // records a failure and returns a text that cannot match the expected message. An exception of
  // another type is not caught and fails the test as a whole.
  auto failure = [&](const std::string& id) -> std::string {
    try {
      Ini(id);
    } catch (const kvx::EXDataHttpException& e) {
      EXPECT_EQ(e.StatusCode(), 999);
      EXPECT_EQ(e.ErrorCode(), "9");
      return e.what();
    }
    ADD_FAILURE() << "no exception";
    return "";
  };
  Seed({});
  EXPECT_EQ(failure("S9"), "Id:S9 purchases_sales_master not found");
  // An id is a value, never SQL.
  EXPECT_EQ(failure("S1' OR '1'='1"), "Id:S1' OR '1'='1 purchases_sales_master not found");

  // A second database_config row changes nothing: the entity is the first row's.
  Seed({"INSERT INTO @E@.database_config (Id, Config_File) VALUES ('ent0000002', '')"});
  EXPECT_TRUE(Holds(Ini(), "Version=3.3"));

  // The document itself is intact here; what is missing is the entity's row, from which the
  // provider and with it the CFDI version is chosen.
  Seed({"DELETE FROM @G@.entities"});
  EXPECT_EQ(failure("S1"), "Error: PAC Selection");

  // A Decimals setting of 21 must fail the document instead of being cut to a usable value. The
  // message has to name the setting, so the check looks for that word and leaves the rest of the
  // wording open.
  Seed({"UPDATE @E@.database_config SET Config_File='[PurchasesSales]\r\nDecimals=21\r\n'"});
  EXPECT_NE(failure("S1").find("Decimals"), std::string::npos);

  // Renaming a table makes a query of the service fail inside the server. Seed cannot repair this,
  // as it just deletes and inserts rows.
  Seed({"ALTER TABLE @E@.currencies RENAME TO @E@.currencies_gone"});
  const std::string message = failure("S1");
  // The table gets its name back before any check on the message. Left renamed, it would make the
  // next Seed fail on its DELETE FROM currencies, in this test or in a later one that uses the
  // same database.
  Exec("ALTER TABLE @E@.currencies_gone RENAME TO @E@.currencies");
  EXPECT_TRUE(message.starts_with("Error:")) << message;
  // The server's reason (the missing table), never the statement.
  EXPECT_NE(message.find("currencies"), std::string::npos) << message;
  EXPECT_EQ(message.find("SQL:"), std::string::npos) << message;
}

// The summed taxes rounded to the entity's decimals: to tens and more when
// they are negative, and a rounding whose result passes the range of money
// fails the document with the money type's reason, never a wrapped amount.
TEST_F(ServiceCfdiTest, SummedTaxesRoundToNegativeDecimalsAndNeverWrap) {
  // decimals and tax are text because they are pasted into the configuration and the SQL as
  // written. The tax reaches the server as an exact decimal literal and does not pass through a
  // C++ double, which could not hold 922337203685477.5807 exactly.
  struct Row {
    const char* decimals;
    const char* tax;
    std::string total;  // the [Impuestos] line, or the failure's message
  };
  // With decimals -1 the unit is 10: 165 is 16.5 units, rounds to 17 and gives 170, and -165 gives
  // -170. With -2, 149.99 is 1.4999 units and gives 100. With -14, 4.5 units round to 5. With -15,
  // 5 * 10^14 is half a unit and rounds up to 10^15, above the largest amount of
  // 922337203685477.5807. With -18 and -20 the amounts are far below half a unit and give 0.
  // Rounding the largest amount to 0 decimals would need ...478, just past the limit.
  const std::vector<Row> rows = {
      {"-1", "165", "TotalImpuestosTrasladados=170.00\r\n"},
      {"-1", "-165", "TotalImpuestosTrasladados=-170.00\r\n"},
      {"-2", "149.99", "TotalImpuestosTrasladados=100.00\r\n"},
      {"-20", "165", "TotalImpuestosTrasladados=0.00\r\n"},
      {"2", "922337203685477.5807", "TotalImpuestosTrasladados=922337203685477.58\r\n"},
      {"-14", "450000000000000", "TotalImpuestosTrasladados=500000000000000.00\r\n"},
      {"-18", "-922337203685477", "TotalImpuestosTrasladados=0.00\r\n"},
      // 10^15 is beyond the range; so is its top rounded up.
      {"-15", "500000000000000", "amount out of range"},
      {"-15", "-500000000000000", "amount out of range"},
      {"0", "922337203685477.5807", "amount out of range"},
      {"0", "-922337203685477.5", "amount out of range"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.decimals) + " " + r.tax);
    Seed({"UPDATE @E@.database_config SET Config_File='[PurchasesSales]\r\nDecimals=" + std::string(r.decimals) +
              "\r\n'",
          kL + "Document_Tax_Sales1_Amount=" + r.tax});
    std::string out;
    // total serves both outcomes. A row that expects a line but throws fails because the message
    // differs from the line, and a row that expects a failure but gets a text fails because the
    // text does not hold the message.
    try {
      out = Ini();
    } catch (const kvx::EXDataHttpException& e) {
      EXPECT_EQ(std::string(e.what()), r.total);
      continue;
    }
    EXPECT_TRUE(Holds(out, r.total)) << out;
  }
}

// ---------------------------------------------------------------- round trip

using namespace zzz::test::cfdi33;

// The document the emission builds from an INI text, sealed with the test CSD.
struct Built {
  // The text that was signed and its seal are kept beside the finished XML, so the test can verify
  // the signature with OpenSSL over exactly the bytes that were sealed.
  std::string xml, cadena, sello;
};

// Takes the text through the emission's steps in an order that must hold: the base XML, the
// document's complements, the concepts' complements, the certificate number, the signed text, the
// seal, and last the seal and certificate in their places. A complement inserted after the signed
// text was derived would not be covered by the seal.
Built BuildAndSeal(std::string ini, const Csd33& csd) {
  // The line-break marks become blanks before the XML is built; left in, they would show up
  // literally in descriptions and notes.
  ini = ReplaceAll(ini, "**CR**", " ");
  std::string xml = cfdi::standard::Ini2Xml33(ini, 2);
  xml = cfdi::complementos::InsertComplementsIntoXml(xml, ini);
  xml = cfdi::complementosconceptos::InsertConceptComplementsIntoXml(xml, ini);
  Built b;
  // The certificate number is part of the text that gets signed, so its placeholder must be filled
  // before XsltCadena runs. The seal and the certificate are not part of that text, and the seal
  // cannot exist until it has been derived, so their placeholders are filled afterwards.
  xml = ReplaceAll(xml, "**¡NoCertificado!**", csd.no_certificado);
  b.cadena = XsltCadena(xml);
  b.sello = cfdi::sellado::GeneraSello(csd.certificado, csd.llave_xml_base64, b.cadena, "SHA-256", false);
  b.xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" +
          ReplaceAll(ReplaceAll(xml, "**¡Sello!**", b.sello), "**¡Certificado!**", csd.certificado);
  return b;
}

TEST_F(ServiceCfdiTest, TextsBuildValidSealedCfdiWhoseTaxesAgreeWithTheirLines) {
  ZZZ_REQUIRE_CFDI33_REFERENCES();
  const Csd33 csd = TestCsd();
  // Withholds IVA at 0.106667 on 1000, which is 106.667 and is stored as 106.67. It is applied
  // before the line is copied, so L2 inherits code, factor and rate and overrides just base and
  // amount: 500 at the same rate gives 53.33.
  const std::string withheld =
      kL +
      "Document_Tax_Retention1_Base=1000, Document_Tax_Retention1_Impuestos='002', "
      "Document_Tax_Retention1_TipoFactor='Tasa', Document_Tax_Retention1_Percentage=0.106667, "
      "Document_Tax_Retention1_Amount=106.67";
  struct Doc {
    const char* name;
    std::vector<std::string> edits;
    std::string holds;  // a text of the sealed XML
  };
  // Each document sends a different part through the builder: merged taxes of two lines, a related
  // CFDI, a foreign currency and a concept complement. In the first, 106.67 + 53.33 = 160.00 is
  // withheld and 160 + 80 = 240.00 transferred. The text in holds shows that the edit reached the
  // XML, since a document can be valid without it.
  const Doc docs[] = {
      {"income invoice, two lines, IVA transferred and withheld",
       Join({{withheld, kM + "Total_Subtotal=1500, Total_Amount=1634.33"},
             CopyLine("L2", 2,
                      "Quantity=1, Document_Unit_Cost_Price=500, Document_Subtotal=500, Document_Tax_Sales1_Base=500, "
                      "Document_Tax_Sales1_Amount=80, Document_Tax_Retention1_Base=500, "
                      "Document_Tax_Retention1_Amount=53.33")}),
       "TotalImpuestosRetenidos=\"160.00\" TotalImpuestosTrasladados=\"240.00\""},
      {"credit note with a related CFDI",
       {kM + "Type_Code='SC', Serie_Folio='NC-7', SAT_TipoRelacion_Id='01'",
        "INSERT INTO @E@.electronic_invoice (Id, UUID, DateTime, Total_Amount) VALUES ('E1', "
        "'5FB2822E-396D-4725-8521-CDC4BDD20CCF', '2024-03-01 10:11:12', 1160)",
        "INSERT INTO @E@.purchases_sales_master_sat_cfdirelacionados (Id, purchases_sales_Id, electronic_invoice_id) "
        "VALUES ('R1', 'S1', 'E1')"},
       "UUID=\"5FB2822E-396D-4725-8521-CDC4BDD20CCF\""},
      {"invoice in dollars",
       {kM + "Currency_Id='DLS', Currency_Exchange=17.5"},
       "Moneda=\"USD\" TipoCambio=\"17.5000\""},
      {"a line sold on behalf of a third party",
       {"UPDATE @E@.items SET Description='Servicio'", DocComplement("CC1", "0, 0, 1, 0"),
        LineComplement("D1", "L1", "G-1")},
       "rfc=\"KAHO641101B39\""},
  };
  for (const Doc& d : docs) {
    SCOPED_TRACE(d.name);
    Seed(d.edits);
    const Built b = BuildAndSeal(Ini(), csd);
    auto valid = ValidateCfdi33(b.xml);
    EXPECT_EQ(valid.status, 0) << valid.out << "\n" << b.xml;
    EXPECT_NE(b.xml.find(d.holds), std::string::npos) << b.xml;
    // The schema accepts free text in many attributes, so an error mark could survive in a
    // description or a name of a valid document; it is searched for separately.
    EXPECT_EQ(b.xml.find("ERROR"), std::string::npos) << b.xml;
    EXPECT_TRUE(OpensslVerify(b.cadena, b.sello, csd.certificado));
    // Matching by local-name() avoids binding the CFDI namespace prefix. The path starts at
    // Concepto, so it leaves out the Impuestos element that sits directly under the root and
    // carries the totals.
    const std::string concept_taxes = "//*[local-name()='Concepto']/*[local-name()='Impuestos']/*";
    // The sum over the lines must equal the document's own total, 240.00 in the first document.
    // The right-hand path goes down exactly one level from the root, which keeps it off the
    // Impuestos elements inside the concepts.
    EXPECT_EQ(XPathAmount(b.xml, "sum(" + concept_taxes + "[local-name()='Traslados']/*/@Importe)"),
              XPathAmount(b.xml, "string(/*/*[local-name()='Impuestos']/@TotalImpuestosTrasladados)"));
    // The same agreement for withheld taxes. In documents without any, the XPath sum over no nodes
    // is 0, and the total has to read as that amount.
    EXPECT_EQ(XPathAmount(b.xml, "sum(" + concept_taxes + "[local-name()='Retenciones']/*/@Importe)"),
              XPathAmount(b.xml, "string(/*/*[local-name()='Impuestos']/@TotalImpuestosRetenidos)"));
  }
}

// Each mark the text carries makes the emission stop the document before it
// is sent.
TEST_F(ServiceCfdiTest, ErrorMarksStopTheEmission) {
  ZZZ_REQUIRE_CFDI33_REFERENCES();
  const Csd33 csd = TestCsd();
  // Built once from the test certificate and key and lent by address to each emission in the loop,
  // so it must outlive them.
  const cfdi::sellado::TSealingKey key(csd.certificado, csd.llave_xml_base64);
  // Four ways to get a mark into different places of the text: the place of issue, the currency,
  // the related CFDI's UUID and the tax summary. The emission has to notice it wherever it stands.
  // A new mark in the service deserves a row here.
  const std::vector<std::pair<const char*, std::vector<std::string>>> marks = {
      {"unknown business unit", {kC + "Config_File='[Invoice]\r\nInvoice_BU=on\r\n'", kM + "Business_Unit_Id='BU9'"}},
      {"currency missing from the catalogue", {kM + "Currency_Id='XYZ'"}},
      {"related CFDI not there",
       {kM + "SAT_TipoRelacion_Id='01'",
        "INSERT INTO @E@.purchases_sales_master_sat_cfdirelacionados (Id, purchases_sales_Id, electronic_invoice_id) "
        "VALUES ('R1', 'S1', 'E9')"}},
      {"transferred tax a CFDI cannot carry", {kL + "Document_Tax_Sales1_Impuestos='001'"}},
  };
  for (const auto& [name, edits] : marks) {
    SCOPED_TRACE(name);
    Seed(edits);
    cfdi::TSolicitudCrearCfdi request;
    // Replaces the line-break marks with blanks, as BuildAndSeal does. The error marks have a
    // different text and are left in place.
    request.IniText = ReplaceAll(Ini(), "**CR**", " ");
    request.Pac = "MvxTest";
    request.CertificadoPublico = csd.certificado;
    request.CertificadoPublicoNumero = csd.no_certificado;
    request.LlavePrivadaXml = csd.llave_xml_base64;
    // Checks the precondition first: without a mark, a refusal further down would prove nothing
    // about marks. Being an ASSERT, it ends the whole test, remaining rows included.
    ASSERT_NE(request.IniText.find("**¡ERROR!**"), std::string::npos);
    cfdi::TPACRespuestaTimbrado answer;
    EXPECT_FALSE(cfdi::emision::BuildAndSealCfdi33(request, 2, answer, &key));
    // The exact message matters as much as the false result. The emission could also refuse
    // because of the key or the certificate, and this text ties the refusal to the source data.
    EXPECT_EQ(answer.Mensaje, "Error de datos de origen");
  }
}

}  // namespace

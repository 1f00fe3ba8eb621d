// The catalogue descriptions of a CFDI INI text, looked up in the test
// server's global catalogues.
#include "cfdi/pdf/cfdi.Pdf.FillIniDescriptions.h"

#include <gtest/gtest.h>

#include <string>

#include "base/KVX.UserSession.h"
#include "platform/Data.UniConnection.h"
#include "platform/IniFiles.h"
#include "support/TestDatabase.h"
#include "support/TestSession.h"

namespace {

// The fixture seeds the global catalogues through its own connection, and the function under test
// reads them through the session's database. Expected descriptions therefore depend only on the
// rows inserted in SetUp.
class FillIniDescriptionsTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    zzz::test::DatabaseSuite::SetUp();
    zzz::test::TestDatabases::Connect(sql_);
    const std::string g = "`" + Db().Global() + "`.";
    // All nine catalogues are emptied but only seven get rows again. sat_metodopago and
    // sat_tiporelacion stay empty, which gives the tests a code without a description.
    for (const char* t : {"sat_formapago", "sat_tipodecomprobante", "sat_metodopago", "sat_regimenfiscal",
                          "sat_usocfdi", "sat_tiporelacion", "sat_claveprodserv", "sat_claveunidad", "sat_impuesto"})
      sql_.ExecSQL(std::string("DELETE FROM ") + g + t);
    // Each entry is the tail of an INSERT, put behind the database name. The spaces around
    // Efectivo are deliberate: the test expects 01-Efectivo, so the text must be trimmed.
    // sat_claveunidad keeps its text in Nombre, not in Descripcion.
    for (const char* row : {
             "sat_formapago (Id, Descripcion) VALUES ('01', '  Efectivo ')",
             "sat_tipodecomprobante (id, Descripcion) VALUES ('I', 'Ingreso')",
             "sat_regimenfiscal (id, Descripcion) VALUES ('601', 'General de Ley Personas Morales')",
             // Two rows of one code describe it with neither.
             "sat_usocfdi (id, Descripcion) VALUES ('G03', 'Gastos en general'), ('G03', 'Gastos')",
             "sat_claveprodserv (id, Descripcion) VALUES ('43211503', 'Computadoras portátiles'), "
             "('84111506', 'Servicios de facturación')",
             "sat_claveunidad (id, Nombre) VALUES ('H87', 'Pieza'), ('E48', 'Unidad de servicio')",
             "sat_impuesto (id, Descripcion) VALUES ('002', 'IVA'), ('001', 'ISR')",
         })
      sql_.ExecSQL("INSERT INTO " + g + row);
    zzz::test::UseTestDatabases(session_, Db(), nullptr, "E1");
  }

  // The answer is parsed again as an INI, so the tests look at sections and keys and not at the
  // order or layout of the lines.
  inifiles::TMemIniFile Fill(const std::string& text) {
    inifiles::TMemIniFile ini;
    ini.SetText(cfdi::pdf::FillIniDescriptions(session_.KVXDatabase(), text));
    return ini;
  }

  dac::TUniConnection sql_;
  kvx::TKVXUserSession session_;
};

TEST_F(FillIniDescriptionsTest, WritesEachCodeWithItsCatalogueText) {
  // The gaps in this text are part of the test. There is no Concepto3, so the numbering ends after
  // the second concept and Concepto4 gets no description. The second transfer of Concepto1 holds
  // only spaces and counts as no code. No Cfdirelacionados section is given. The retention of
  // Concepto2 has its code under a key ending in Impuestos, the one in the Impuestos section under
  // Impuesto; both are described under ImpuestosDescripcion.
  const std::string text =
      "[Comprobante]\r\nFormaPago=01\r\nTipoDeComprobante=I\r\nMetodoPago=PUE\r\n"
      "[Emisor]\r\nRegimenFiscal=601\r\n[Receptor]\r\nUsoCFDI=G03\r\n"
      "[Concepto1]\r\nClaveProdServ=43211503\r\nClaveUnidad=H87\r\nImpuestosTraslado1Impuesto=002\r\n"
      "ImpuestosTraslado2Impuesto=  \r\n"
      "[Concepto2]\r\nClaveProdServ=84111506\r\nClaveUnidad=E48\r\nImpuestosRetencion1Impuestos=001\r\n"
      "[Concepto4]\r\nClaveProdServ=43211503\r\nClaveUnidad=H87\r\n"
      "[Impuestos]\r\nImpuestosTraslado1Impuesto=002\r\nImpuestosRetencion1Impuesto=003\r\n";
  inifiles::TMemIniFile ini = Fill(text);
  // An empty value and nullptr differ: TipoRelacionDescripcion must exist and be empty, while a
  // nullptr key must be absent. A code without exactly one catalogue row is written alone, as PUE,
  // G03 and 003 show.
  struct Case {
    const char* section;
    const char* key;
    const char* value;  // nullptr: the key is not written
  } cases[] = {
      {"Comprobante", "FormaPagoDescripcion", "01-Efectivo"},
      {"Comprobante", "TipoDeComprobanteDescripcion", "I-Ingreso"},
      {"Comprobante", "MetodoPagoDescripcion", "PUE"},  // no catalogue row
      {"Emisor", "RegimenFiscalDescripcion", "601-General de Ley Personas Morales"},
      {"Receptor", "UsoCFDIDescripcion", "G03"},
      {"Cfdirelacionados", "TipoRelacionDescripcion", ""},
      {"Concepto1", "ClaveProdServDescripcion", "43211503-Computadoras portátiles"},
      {"Concepto1", "ClaveUnidadDescripcion", "H87-Pieza"},
      {"Concepto1", "ImpuestosTraslado1ImpuestosDescripcion", "002-IVA"},
      {"Concepto1", "ImpuestosTraslado2ImpuestosDescripcion", nullptr},
      {"Concepto2", "ClaveUnidadDescripcion", "E48-Unidad de servicio"},
      {"Concepto2", "ImpuestosRetencion1ImpuestosDescripcion", "001-ISR"},
      {"Concepto4", "ClaveProdServDescripcion", nullptr},  // after the missing third concept
      {"Impuestos", "ImpuestosTraslado1ImpuestosDescripcion", "002-IVA"},
      {"Impuestos", "ImpuestosRetencion1ImpuestosDescripcion", "003"},
  };
  for (const Case& c : cases) {
    if (c.value) {
      EXPECT_TRUE(ini.ValueExists(c.section, c.key)) << c.section << " " << c.key;
      // The default ? cannot be mistaken for an expected value, so a missing key is not taken for
      // an empty one.
      EXPECT_EQ(ini.ReadString(c.section, c.key, "?"), c.value) << c.section << " " << c.key;
    } else {
      EXPECT_FALSE(ini.ValueExists(c.section, c.key)) << c.section << " " << c.key;
    }
  }
  // The input has no such section, so it was created for the empty description.
  EXPECT_TRUE(ini.SectionExists("Cfdirelacionados"));
  // The codes themselves stay.
  EXPECT_EQ(ini.ReadString("Concepto2", "ClaveProdServ", ""), "84111506");
}

TEST_F(FillIniDescriptionsTest, ACodeIsOnlyEverACurrentIdOfItsStatement) {
  // A quote and SQL in a code find no row and change nothing.
  inifiles::TMemIniFile ini =
      Fill("[Comprobante]\r\nFormaPago=01' OR '1'='1\r\n[Receptor]\r\nUsoCFDI=x'; DELETE FROM sat_impuesto; --\r\n");
  // sat_formapago holds a single row. If the code became part of the SQL text, its OR would match
  // that row and Efectivo would appear here; instead the code comes back unchanged.
  EXPECT_EQ(ini.ReadString("Comprobante", "FormaPagoDescripcion", ""), "01' OR '1'='1");
  EXPECT_EQ(ini.ReadString("Receptor", "UsoCFDIDescripcion", ""), "x'; DELETE FROM sat_impuesto; --");
  // This lookup has to follow the first Fill: finding IVA shows that the DELETE inside the code
  // never ran on sat_impuesto.
  EXPECT_EQ(Fill("[Impuestos]\r\nImpuestosTraslado1Impuesto=002\r\n")
                .ReadString("Impuestos", "ImpuestosTraslado1ImpuestosDescripcion", ""),
            "002-IVA");
}

}  // namespace

// The inbox's INI texts turned into emission work: the posting and
// cancelling rules as a table on the test MariaDB, and the sales text's
// concept split, renumbering and totals.
#include "process/inbox/processInBox_SendToEInvoice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/KVX.Ini.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "support/SessionValue.h"
#include "support/TestSession.h"

namespace {

using kvx::SQLLiteral;
using kvx::process::inbox::EIniAmountError;
using kvx::process::inbox::TProcessInBox_SendToEInvoice;
using P = TProcessInBox_SendToEInvoice;

std::string Read(const std::string& ini, const std::string& section, const std::string& key) {
  return kvx::ReadIniTextValue(ini, section, key, "<none>");
}

// ---- posting and cancelling ----------------------------------------------

class PostDraftTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    zzz::test::UseTestDatabases(session, Db(), &controller, "E1");
    Exec("DELETE FROM *database*.[electronic_invoice]");
    process.SetKVXUserSession(&session);
  }
  void Exec(const std::string& sql) { ASSERT_EQ(session.ExecuteQuery(&x, sql), "OK") << sql; }
  std::string Value(const std::string& sql) { return zzz::test::SessionValue(session, sql); }
  void Stored(const std::string& id, const std::string& unique_id, int status, const std::string& uuid) {
    Exec(
        "INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[Unique_Id],[Status],[UUID],[Type_Code],"
        "[Last_Status]) VALUES (" +
        SQLLiteral(id) + ",'C01'," + SQLLiteral(unique_id) + "," + SQLLiteral(status) + "," +
        (uuid.empty() ? std::string("NULL") : SQLLiteral(uuid)) + ",'ECfdi33In','before')");
  }
  // Every row as "Id|Status|Last_Status|Source_Id", by Id.
  std::string Rows() {
    return Value(
        "SELECT GROUP_CONCAT(CONCAT([Id],'|',[Status],'|',IFNULL([Last_Status],''),'|',"
        "IFNULL([Source_Id],'')) ORDER BY [Id] SEPARATOR ' ; ') FROM *database*.[electronic_invoice]");
  }

  kvx::TKVXServerController controller;
  kvx::TKVXUserSession session;
  dac::TUniQuery x;
  TProcessInBox_SendToEInvoice process;
};

TEST_F(PostDraftTest, PostingAndCancellingAsATable) {
  struct Before {
    std::string id;
    int status;
    std::string uuid;
  };
  struct Case {
    const char* what;
    std::vector<Before> before;
    bool cancel;
    std::string answer;
    std::string rows;  // "" when a new row was added (checked apart)
  } cases[] = {
      {"new", {}, false, "OK", ""},
      {"queued: in process", {{"A", 10, ""}}, false, "Error: Ya existe previamente EnProceso", "A|10|before|"},
      {"stamped", {{"A", 70, "U1"}}, false, "Error: Ya existe previamente Generado", "A|70|before|"},
      {"cancellation asked", {{"A", 15, "U1"}}, false, "Error: Ya existe previamente Generado", "A|15|before|"},
      {"cancelled", {{"A", 75, "U1"}}, false, "Error: Ya existe previamente Generado", "A|75|before|"},
      {"failed without UUID: queued again on its Id", {{"A", 9, ""}}, false, "OK", "A|10|OK Reintentamos|IN1"},
      {"failed with a UUID", {{"A", 9, "U1"}}, false, "Error: Ya existe previamente", "A|9|before|"},
      {"cancel stamped", {{"A", 70, "U1"}}, true, "OK", "A|15|before|"},
      {"cancel cancelled", {{"A", 75, "U1"}}, true, "Error: Previamente cancelada", "A|75|before|"},
      {"cancel failed", {{"A", 9, ""}}, true, "Error: Status/Cancelación", "A|9|before|"},
      {"cancel asked already",
       {{"A", 15, "U1"}},
       true,
       "Error: Otro registro EnProceso de cancelación",
       "A|15|before|"},
      {"cancel nothing", {}, true, "Error: No se encuentra la factura a cancelar", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Exec("DELETE FROM *database*.[electronic_invoice]");
    for (const Before& b : c.before) Stored(b.id, "F-1", b.status, b.uuid);
    EXPECT_EQ(process.ExecutePostCFDI_Draft("F-1", "[Comprobante]\r\nSerie=F\r\n", "C01", "IN1", "ECfdi33Eg", c.cancel),
              c.answer);
    if (!c.rows.empty()) {
      EXPECT_EQ(Rows(), c.rows);
    } else if (c.answer == "OK") {
      EXPECT_EQ(Value("SELECT CONCAT([Company],'|',[Unique_Id],'|',[Type_Code],'|',[Source_Type],'|',[Status],'|',"
                      "[Last_Status],'|',[Source_Id],'|',[Source_Text]) FROM *database*.[electronic_invoice]"),
                "C01|F-1|ECfdi33Eg|File|10|OK|IN1|[Comprobante]\r\nSerie=F\r\n");
    } else {
      EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[electronic_invoice]"), "0");
    }
  }
}

TEST_F(PostDraftTest, TheSameTextTwiceThenStampedAndNoUniqueId) {
  EXPECT_EQ(process.ExecutePostCFDI_Draft("O'Brien-1", "ini", "C01", "IN1", "ECfdi33In", false), "OK");
  EXPECT_EQ(process.ExecutePostCFDI_Draft("O'Brien-1", "ini", "C01", "IN2", "ECfdi33In", false),
            "Error: Ya existe previamente EnProceso");
  Exec("UPDATE *database*.[electronic_invoice] SET [Status]=70");
  EXPECT_EQ(process.ExecutePostCFDI_Draft("O'Brien-1", "ini", "C01", "IN3", "ECfdi33In", false),
            "Error: Ya existe previamente Generado");
  // Another company's document of the same unique id is its own.
  EXPECT_EQ(process.ExecutePostCFDI_Draft("O'Brien-1", "ini", "C02", "IN4", "ECfdi33In", false), "OK");
  // Without a unique id every text is a new document.
  EXPECT_EQ(process.ExecutePostCFDI_Draft("", "ini", "C01", "IN5", "ECfdi33In", false), "OK");
  EXPECT_EQ(process.ExecutePostCFDI_Draft("", "ini", "C01", "IN6", "ECfdi33In", false), "OK");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[electronic_invoice]"), "4");
}

// ---- the value cleaner and the sales text's concepts ------------------------

TEST(InboxIniText, StripSeparators) {
  EXPECT_EQ(P::StripSeparators("\"1, 234.50\""), "1234.50");
  EXPECT_EQ(P::StripSeparators("a\tb"), "a\tb");
}

const std::string kMixed =
    "[Comprobante]\r\nTipoDeComprobante=I\r\nSubTotal=70\r\nTotal=70\r\n"
    "[Concepto1]\r\nCantidad=1\r\nValorUnitario=100\r\nImporte=100\r\nImpuestosTraslado1Base=100\r\n"
    "ImpuestosTraslado1Importe=16\r\n"
    "[Concepto2]\r\nCantidad=-2\r\nValorUnitario=-15\r\nImporte=-30\r\nDescuento=-1.5\r\n"
    "ImpuestosTraslado1Base=-30\r\nImpuestosTraslado1Importe=-4.8\r\nImpuestosRetencion1Base=\r\n"
    "ImpuestosRetencion1Importe=oops\r\n"
    "[Concepto3]\r\nCantidad=1\r\nValorUnitario=0\r\nImporte=0\r\n";

TEST(InboxIniText, SplitByTheSignOfTheAmount) {
  const std::string negative = P::SplitConceptsBySign(kMixed, false);
  EXPECT_EQ(kvx::ReadIniTextValue(negative, "Comprobante", "TipoDeComprobante", ""), "E");
  EXPECT_FALSE(negative.find("[Concepto1]") != std::string::npos || negative.find("[Concepto3]") != std::string::npos);
  // Made positive; the retention slot is not in use (no base), so its
  // amount is not read.
  inifiles::TMemIniFile store;
  kvx::IniSetText(store, negative);
  EXPECT_EQ(kvx::IniReadSectionValues(store, "Concepto2"),
            "Cantidad=2\r\nValorUnitario=15\r\nImporte=30\r\nDescuento=1.5\r\nImpuestosTraslado1Base=30\r\n"
            "ImpuestosTraslado1Importe=4.8\r\nImpuestosRetencion1Base=\r\nImpuestosRetencion1Importe=oops\r\n");

  const std::string positive = P::SplitConceptsBySign(kMixed, true);
  EXPECT_EQ(Read(positive, "Comprobante", "TipoDeComprobante"), "I");
  EXPECT_EQ(Read(positive, "Concepto1", "Importe"), "100");
  EXPECT_EQ(Read(positive, "Concepto1", "Descuento"), "0");  // added
  EXPECT_EQ(Read(positive, "Concepto3", "Importe"), "0");    // zero counts as positive
  EXPECT_EQ(Read(positive, "Concepto2", "Importe"), "<none>");

  // Renumbered: concepts 1 and 3 become 1 and 2, in order.
  const std::string renumbered = P::RenumberConcepts(positive);
  EXPECT_EQ(Read(renumbered, "Concepto1", "ValorUnitario"), "100");
  EXPECT_EQ(Read(renumbered, "Concepto2", "ValorUnitario"), "0");
  EXPECT_EQ(Read(renumbered, "Concepto3", "Importe"), "<none>");

  const std::string none_negative = "[Concepto1]\r\nImporte=5\r\n";
  EXPECT_EQ(P::SplitConceptsBySign(none_negative, false), "");
  const std::string all_negative = P::SplitConceptsBySign("[Concepto1]\r\nImporte=-5\r\n", true);
  EXPECT_EQ(all_negative, "[Comprobante]\r\nTipoDeComprobante=I\r\n\r\n");
}

TEST(InboxIniText, AnAmountThatIsNoNumberStopsTheText) {
  for (const char* text :
       {"[Concepto1]\r\nValorUnitario=1\r\nImporte=1\r\nDescuento=\r\n",
        "[Concepto1]\r\nValorUnitario=1\r\nImporte=1,5\r\n",
        "[Concepto1]\r\nValorUnitario=1\r\nImporte=1\r\nImpuestosTraslado2Base=1\r\nImpuestosTraslado2Importe=x\r\n"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(P::SplitConceptsBySign(text, true), EIniAmountError);
    EXPECT_THROW(P::RecalcIniTotals(text), EIniAmountError);
  }
  try {
    P::RecalcIniTotals("[Concepto1]\r\nValorUnitario=12,50\r\n");
    ADD_FAILURE();
  } catch (const EIniAmountError& e) {
    EXPECT_NE(std::string(e.what()).find("'12,50'"), std::string::npos) << e.what();
  }
}

TEST(InboxIniText, RenumberingTouchesOnlyConceptHeaders) {
  EXPECT_EQ(P::RenumberConcepts("[Comprobante]\nA=1\n   \n[Concepto7]\n [Concepto9]\r[ConceptoX]\r\nB=2"),
            "[Comprobante]\r\nA=1\r\n\r\n[Concepto1]\r\n [Concepto9]\r\n[Concepto2]\r\nB=2\r\n");
}

TEST(InboxIniText, TotalsFromTheConcepts) {
  const std::string ini = P::RecalcIniTotals(
      "[Comprobante]\r\nSubTotal=1\r\n"
      "[Impuestos]\r\nImpuestosTraslado1Impuesto=002\r\nImpuestosTraslado1Importe=9\r\n"
      "ImpuestosRetencion1Importe=7\r\n"
      "[Concepto1]\r\nCantidad=1\r\nValorUnitario=12.50\r\nImporte=12.50\r\nImpuestosTraslado1Base=12.5\r\n"
      "ImpuestosTraslado1Importe=2\r\nImpuestosRetencion1Base=12.5\r\nImpuestosRetencion1Importe=0.25\r\n"
      "[Concepto2]\r\nCantidad=1\r\nValorUnitario=7.25\r\nImporte=7.25\r\nImpuestosTraslado1Base=7.25\r\n"
      "ImpuestosTraslado1Importe=1.16\r\n"
      "ImpuestosTraslado2Base=7.25\r\nImpuestosTraslado2Importe=0\r\n");
  EXPECT_EQ(Read(ini, "Comprobante", "SubTotal"), "19.75");
  EXPECT_NE(ini.find("SubTotal=19.75"), std::string::npos);  // the key keeps its spelling
  EXPECT_EQ(Read(ini, "Comprobante", "Descuento"), "0");
  EXPECT_EQ(Read(ini, "Comprobante", "Total"), "22.66");  // 19.75 + 3.16 - 0.25
  EXPECT_EQ(Read(ini, "Impuestos", "ImpuestosTraslado1Importe"), "3.16");
  // A retained slot without a tax code keeps its amount, but counts.
  EXPECT_EQ(Read(ini, "Impuestos", "ImpuestosRetencion1Importe"), "7");
  EXPECT_EQ(Read(ini, "Impuestos", "TotalImpuestosRetenidos"), "0.25");
  EXPECT_EQ(Read(ini, "Impuestos", "TotalImpuestosTrasladados"), "3.16");
  // A zero-rate slot of a priced concept keeps its base.
  EXPECT_EQ(Read(ini, "Concepto2", "ImpuestosTraslado2Base"), "7.25");

  const std::string plain = P::RecalcIniTotals(
      "[Concepto1]\r\nValorUnitario=12.5\r\nImporte=12.50\r\nImpuestosTraslado1Base=12.5\r\n"
      "ImpuestosTraslado1Importe=2\r\n"
      "[Concepto2]\r\nValorUnitario=7.25\r\nImporte=7.25\r\nImpuestosTraslado1Base=7.25\r\nImpuestosTraslado1Importe=1."
      "16\r\n");
  EXPECT_EQ(Read(plain, "Comprobante", "Subtotal"), "19.75");
  EXPECT_EQ(Read(plain, "Comprobante", "Total"), "22.91");
  EXPECT_EQ(Read(plain, "Impuestos", "ImpuestosTraslado1Importe"), "<none>");  // no tax code
}

TEST(InboxIniText, AConceptGivenAwayIsPricedAtOneCent) {
  const std::string ini = P::RecalcIniTotals(
      "[Concepto1]\r\nCantidad=3\r\nValorUnitario=0\r\nImporte=0\r\nImpuestosTraslado1Base=0\r\n"
      "ImpuestosTraslado1Importe=0\r\n"
      "[Concepto2]\r\nCantidad=0.005\r\nValorUnitario=0\r\n"
      "[Concepto3]\r\nCantidad=0.015\r\nValorUnitario=0\r\n");
  EXPECT_EQ(Read(ini, "Concepto1", "ValorUnitario"), "0.01");
  EXPECT_EQ(Read(ini, "Concepto1", "Importe"), "0.03");
  EXPECT_EQ(Read(ini, "Concepto1", "ImpuestosTraslado1Base"), "0.03");
  // Four decimals, halves to even: 0.00005 gives 0, 0.00015 gives 0.0002.
  EXPECT_EQ(Read(ini, "Concepto2", "Importe"), "0");
  EXPECT_EQ(Read(ini, "Concepto3", "Importe"), "0.0002");
  EXPECT_EQ(Read(ini, "Comprobante", "Subtotal"), "0.0302");
}

}  // namespace

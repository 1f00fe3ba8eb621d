// The Trenmor corrections: the text rules as tables of cases, a corrected
// text unchanged by a second pass, and the items look-up against the test
// MariaDB.
#include "addons/trenmor/addon_Trenmor_In1.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.DateTime.h"
#include "platform/Data.DataSet.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "platform/FaultPoints.h"
#include "platform/IniFiles.h"
#include "process/KVX.ProcessErrors.h"
#include "support/TestDatabase.h"
#include "support/TestSession.h"

namespace kvx::addons {
namespace {

using T = Taddon_Trenmor_In1;

// One key a corrected text must hold. An empty value demands that the key be there and be empty,
// which is not the same as "<absent>".
struct Expect {
  std::string section, key, value;  // value "<absent>": the key is not there
};

// Asks ValueExists first, because ReadString with the default "" gives the same answer for a
// missing key and an empty one. The text is parsed again, so the value compared is the one an ini
// reader gets, not the raw line.
std::string Read(const std::string& text, const std::string& section, const std::string& key) {
  inifiles::TMemIniFile ini;
  ini.SetText(text);
  return ini.ValueExists(section, key) ? ini.ReadString(section, key, "") : "<absent>";
}

// Non-fatal, so one run shows every wrong key of a case. An empty list checks nothing; rows that
// expect a refusal leave it so.
void Check(const std::string& text, const std::vector<Expect>& expects) {
  for (const Expect& e : expects) EXPECT_EQ(Read(text, e.section, e.key), e.value) << e.section << " " << e.key;
}

// A concept with its Cantidad: without that key the concepts are not walked, as the "no quantity"
// row below shows.
constexpr char kConcept[] = "[Concepto1]\nCantidad=1\nDescripcion=Tornillo\nNoIdentificacion=T-1\n";

TEST(TrenmorIn1, GeneralCorrections) {
  // Twenty characters over the 100 that NoIdentificacion keeps. The description must end in all
  // 120, so it has to take the number before the cut.
  const std::string long_number(120, '7');
  // ppd and pue are lists of payment codes, each code closed by "|". A code has to match a whole
  // entry: 30 is not found in "130|". A code in both lists, such as C30, comes out as PPD.
  struct Case {
    const char* name;
    std::string ini, ppd, pue;
    std::vector<Expect> expects;
  } cases[] = {
      {"PUE and PPD stay; empty stays", "[Comprobante]\nMetodoPago= PUE \n" + std::string(kConcept), "", "",
       {{"Comprobante", "MetodoPago", "PUE"}}},
      {"lower case code with inner blanks found in PPD", "[Comprobante]\nMetodoPago=c 30\n", "C30|", "C30|",
       {{"Comprobante", "MetodoPago", "PPD"}}},
      {"code in PUE only", "[Comprobante]\nMetodoPago=pue\n", "X|", "PUE|", {{"Comprobante", "MetodoPago", "PUE"}}},
      {"a code is never found inside a longer one", "[Comprobante]\nMetodoPago=30\n", "130|", "",
       {{"Comprobante", "MetodoPago",
         "**\xC2\xA1" "ERROR!**  CondicionDePago no se encuentra declarado en configuraci\xC3\xB3n global"}}},
      {"empty method stays empty", "[Comprobante]\nMetodoPago=\n", "|", "|", {{"Comprobante", "MetodoPago", ""}}},
      {"states and payment form",
       "[Comprobante]\nFormaPago=T01 \n[Emisor]\nEstado=c d mx\n[Receptor]\nEstado=Jalisco\n", "", "",
       {{"Emisor", "Estado", "Ciudad de M\xC3\xA9xico"},
        {"Receptor", "Estado", "Jalisco"},
        {"Comprobante", "FormaPago", "01"}}},
      {"payment form written when missing", "[Comprobante]\nSerie=A\n", "", "", {{"Comprobante", "FormaPago", ""}}},
      {"credit note signs and taxes",
       "[Comprobante]\nTipoDeComprobante=e\nSubTotal=-1000.00\nTotal=-1160\n[Concepto1]\nCantidad=-1\n"
       "Importe=-1000\nImpuestosTraslado1Base=-1000\nImpuestosTraslado1TasaOcuota=0.16\n"
       "ImpuestosTraslado1Importe=-160\n",
       "", "",
       {{"Comprobante", "SubTotal", "1000.00"},
        {"Comprobante", "Total", "1160"},
        {"Concepto1", "Cantidad", "1"},
        {"Concepto1", "ImpuestosTraslado1Base", "1000"},
        {"Impuestos", "ImpuestosTraslado1Importe", "160"},
        {"Impuestos", "TotalImpuestosTrasladados", "160"},
        {"Impuestos", "TotalImpuestosRetenidos", "0"}}},
      {"credit note with its rate negative too: the new tax has no sign either",
       "[Comprobante]\nTipoDeComprobante=E\n[Concepto1]\nCantidad=-1\nImporte=-1000\nDescuento=100\n"
       "ImpuestosTraslado1Base=-1000\nImpuestosTraslado1TasaOcuota=-0.16\nImpuestosTraslado1Importe=-160\n",
       "", "",
       {{"Concepto1", "ImpuestosTraslado1Base", "900"},
        {"Concepto1", "ImpuestosTraslado1Importe", "144"},
        {"Concepto1", "ImpuestosTraslado1ImporteOriginal", "160"},
        {"Impuestos", "ImpuestosTraslado1Importe", "144"},
        {"Impuestos", "TotalImpuestosTrasladados", "144"}}},
      {"credit note without taxes keeps Impuestos", "[Comprobante]\nTipoDeComprobante=E\n[Concepto1]\nCantidad=1\n",
       "", "", {{"Impuestos", "TotalImpuestosTrasladados", "<absent>"}}},
      {"description, number cut, product key",
       "[Concepto1]\nCantidad=1\nDescripcion= Tornillo \nNoIdentificacion=" + long_number +
           "\nClaveProdServ=01-01-01\n[Concepto2]\nCantidad=1\nDescripcion=Tuerca\nClaveProdServ=010101\n",
       "", "",
       {{"Concepto1", "Descripcion", "Tornillo " + long_number},
        {"Concepto1", "NoIdentificacion", long_number.substr(0, 100)},
        {"Concepto1", "ClaveProdServ", "010101"},
        {"Concepto1", "ClaveProdServ_Original", "01-01-01"},
        {"Concepto2", "Descripcion", "Tuerca"},
        {"Concepto2", "ClaveProdServ_Original", "<absent>"}}},
      {"customs numbers of 11, 15 and 5 digits",
       "[Concepto1]\nCantidad=1\nInformacionAduaneraNumeroPedimento=1234 5678901\n[Concepto2]\nCantidad=1\n"
       "InformacionAduaneraNumeroPedimento=211234567890123\n[Concepto3]\nCantidad=1\n"
       "InformacionAduaneraNumeroPedimento=12345\n",
       "", "",
       {{"Concepto1", "InformacionAduaneraNumeroPedimento", "18  47  1234  5678901"},
        {"Concepto1", "InformacionAduaneraNumeroPedimento_Original", "1234 5678901"},
        {"Concepto2", "InformacionAduaneraNumeroPedimento", "21  12  3456  7890123"},
        {"Concepto3", "InformacionAduaneraNumeroPedimento", "12  34  5"}}},
      {"customs numbers counted and cut by characters, never inside one",
       "[Concepto1]\nCantidad=1\nInformacionAduaneraNumeroPedimento=1\xC3\xB1" "345678901\n[Concepto2]\nCantidad=1\n"
       "InformacionAduaneraNumeroPedimento=1234567890123\xC3\xB1" "45\n",
       "", "",
       {{"Concepto1", "InformacionAduaneraNumeroPedimento", "18  47  1\xC3\xB1" "34  5678901"},
        {"Concepto1", "InformacionAduaneraNumeroPedimento_Original", "1\xC3\xB1" "345678901"},
        {"Concepto2", "InformacionAduaneraNumeroPedimento", "12  34  5678  90123\xC3\xB1" "4"}}},
      // The layout holds 15 characters and the written value loses the
      // tabs at its end: what is left is an 11-character number, which the
      // second pass of a re-queued document would find.
      {"a customs number that its cut leaves at 11 characters takes the prefix",
       "[Concepto1]\nCantidad=1\nInformacionAduaneraNumeroPedimento=12345678901\t\t\t\tX\n", "", "",
       {{"Concepto1", "InformacionAduaneraNumeroPedimento", "18  47  1234  5678901"},
        {"Concepto1", "InformacionAduaneraNumeroPedimento_Original", "12345678901\t\t\t\tX"}}},
      {"tax base from Importe - Descuento",
       "[Concepto1]\nCantidad=1\nImporte=1000\nDescuento=100\nImpuestosTraslado1Base=1000\n"
       "ImpuestosTraslado1TasaOcuota=0.160000\nImpuestosTraslado1Importe=160\n[Concepto2]\nCantidad=1\n"
       "Importe=100\nDescuento=200\nImpuestosTraslado1Base=100\nImpuestosTraslado1Importe=16\n"
       "[Concepto3]\nCantidad=1\nImporte=0.03\nImpuestosTraslado1Base=1\nImpuestosTraslado1TasaOcuota=0.5\n",
       "", "",
       {{"Concepto1", "ImpuestosTraslado1Base", "900"},
        {"Concepto1", "ImpuestosTraslado1Importe", "144"},
        {"Concepto1", "ImpuestosTraslado1BaseOriginal", "1000"},
        {"Concepto1", "ImpuestosTraslado1ImporteOriginal", "160"},
        {"Concepto2", "ImpuestosTraslado1Base", "100"},
        {"Concepto2", "ImpuestosTraslado1BaseOriginal", "<absent>"},
        // 0.015 rounds half away from zero on its exact digits
        {"Concepto3", "ImpuestosTraslado1Importe", "0.02"}}},
      {"a control character left at the end of the payment form", "[Comprobante]\nFormaPago=T\x0e\n", "", "",
       {{"Comprobante", "FormaPago", ""}}},
      {"a long number and no description", "[Concepto1]\nCantidad=1\nNoIdentificacion=" + long_number + "\n", "",
       "", {{"Concepto1", "Descripcion", long_number}, {"Concepto1", "NoIdentificacion", long_number.substr(0, 100)}}},
      {"no quantity: no concept walk", "[Concepto1]\nDescripcion=Tornillo\nNoIdentificacion=X\n", "", "",
       {{"Concepto1", "Descripcion", "Tornillo"}}},
      {"free-text keys get two digits, values untouched",
       "[Extras]\nExtrasTexto1=a ExtrasTexto2=b\nExtrasTexto10=c\n[Concepto1]\nCantidad=1\nConceptoTexto2=K1\n", "",
       "",
       {{"Extras", "ExtrasTexto01", "a ExtrasTexto2=b"},
        {"Extras", "ExtrasTexto1", "<absent>"},
        {"Extras", "ExtrasTexto10", "c"},
        {"Concepto1", "ConceptoTexto02", "K1"}}},
      {"a key named like a header does not end its section",
       "[Extras]\n[Concepto1=X1\nExtrasTexto3=a\nExtrasTexto03=4500\n", "", "",
       {{"Extras", "[Concepto1", "X1"}, {"Extras", "ExtrasTexto03", "4500"}, {"Extras", "ExtrasTexto3", "<absent>"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string once = T::ActualizaIn1(c.ini, c.ppd, c.pue);
    Check(once, c.expects);
    // Compares the whole text, so a change in a key that no row lists shows too. In the tax base
    // row the second pass finds 1000 - 100 = 900 already written as the base and must neither take
    // the discount off again nor replace the kept 1000.
    EXPECT_EQ(T::ActualizaIn1(once, c.ppd, c.pue), once) << "a corrected text comes out of a second pass unchanged";
  }
}

// A text corrected once and put back in the queue: the description keeps
// one number and the kept values are the first ones.
TEST(TrenmorIn1, ASecondPassKeepsTheFirstKeptValues) {
  // The base of 90 disagrees with the Importe of 100 and there is no Descuento, so the base
  // becomes 100 and the tax 100 x 0.16 = 16. SubTotal equals the one Importe, which leaves the
  // totals check no difference to judge.
  const std::string ini =
      "[Comprobante]\nTipoDeComprobante=I\nMetodoPago=30\nFecha=2026-01-01T00:00:00\nSubTotal=100\n[Concepto1]\nCantidad=1\nDescripcion=Tornillo\n"
      "NoIdentificacion=T-1\nInformacionAduaneraNumeroPedimento=12345678901\nImporte=100\n"
      "ImpuestosTraslado1Base=90\nImpuestosTraslado1TasaOcuota=0.16\nImpuestosTraslado1Importe=14.4\n";
  const std::string once = T::ActualizaIn1(ini, "30|", "");
  // The same order a re-queued text meets: general corrections on an already corrected text, then
  // the totals check. The check must leave the keys kept by the first pass as they are.
  const std::string twice = T::VerificaTotalesIn1(T::ActualizaIn1(once, "30|", ""), Currency(), 46000);
  // A second pass that kept values afresh would give 100 as the original base and the spaced
  // layout as the original customs number, and one that added the number again would end the
  // description in "T-1 T-1".
  Check(twice, {{"Concepto1", "Descripcion", "Tornillo T-1"},
                {"Concepto1", "InformacionAduaneraNumeroPedimento_Original", "12345678901"},
                {"Concepto1", "ImpuestosTraslado1BaseOriginal", "90"},
                {"Concepto1", "ImpuestosTraslado1Importe", "16"}});
}

TEST(TrenmorIn1, TotalsChecks) {
  // A fixed moment, handed in as the current time, so that the rows on either side of the 72-hour
  // limit can stand one second apart: 12 December at 10:00:00 is exactly 72 hours earlier and is
  // kept, 09:59:59 is replaced.
  const TDateTime now = EncodeDateTime(2026, 12, 15, 10, 0, 0);
  // One hour before now, so the date rule leaves these texts alone and a row shows only the
  // amounts it is about.
  const std::string recent = "[Comprobante]\nFecha=2026-12-15T09:00:00\n";
  // The concepts' taxes add up to 16 + 8 = 24 against 24.01 in Impuestos. That difference of 0.01
  // is within 0.05 but beyond 0.005, hence the first two rows. The corrected total is 1000 - 0 +
  // 24 = 1024, and 1014 once 10 is withheld; that row adds a second Impuestos header, whose key
  // must be read along with those of the first.
  const std::string taxes =
      recent +
      "SubTotal=1000\nDescuento=0\nTotal=1024.01\n[Impuestos]\nImpuestosTraslado1Importe=24.01\n"
      "TotalImpuestosTrasladados=24.01\n[Concepto1]\nCantidad=1\nImporte=600\nImpuestosTraslado1Importe=16.00\n"
      "[Concepto2]\nCantidad=1\nImporte=400\nImpuestosTraslado1Importe=8.00\n";
  // A row with an error must be refused and has no text to check; a row without one must return a
  // text that meets expects. In the 600 + 399.99 row the missing 0.01 goes to Concepto1, and its
  // unit price is worked out again: 600.01 / 3 = 200.0033, written as 200.
  struct Case {
    const char* name;
    std::string ini;
    const char* range;
    std::vector<Expect> expects;
    const char* error = "";  // part of the message of the refusal
  } cases[] = {
      {"tax within 0.05: the concepts' sum", taxes, "0.05",
       {{"Impuestos", "ImpuestosTraslado1Importe", "24"},
        {"Impuestos", "TotalImpuestosTrasladados", "24"},
        {"Impuestos", "ValorAnteriosImpuestosTrasladados", "24.01"},
        {"Comprobante", "Total", "1024"}}},
      {"tax beyond 0.005: unchanged", taxes, "0.005",
       {{"Impuestos", "ImpuestosTraslado1Importe", "24.01"}, {"Comprobante", "Total", "1024.01"}}},
      {"withholdings come off the total",
       taxes + "[Impuestos]\nTotalImpuestosRetenidos=10\n", "0.05", {{"Comprobante", "Total", "1014"}}},
      {"first concept without tax", recent +
           "SubTotal=100\n[Impuestos]\nImpuestosTraslado1Importe=16.01\n[Concepto1]\nCantidad=1\nImporte=100\n"
           "[Concepto2]\nImpuestosTraslado1Importe=16\n",
       "0.05", {{"Impuestos", "ImpuestosTraslado1Importe", "16"}, {"Comprobante", "Total", "116"}}},
      {"exactly 72 hours: kept", "[Comprobante]\nSubTotal=0\nFecha=2026-12-12T10:00:00\n", "0",
       {{"Comprobante", "Fecha", "2026-12-12T10:00:00"}, {"Comprobante", "FechaOriginal", "<absent>"}}},
      {"72 hours and a second: now", "[Comprobante]\nSubTotal=0\nFecha=2026-12-12T09:59:59\n", "0",
       {{"Comprobante", "Fecha", "2026/12/15T10:00:00"}, {"Comprobante", "FechaOriginal", "2026-12-12T09:59:59"}}},
      {"600 + 399.99 against 1000 within the tolerance", recent +
           "SubTotal=1,000\n[Concepto1]\nCantidad=3\nImporte=600\nValorUnitario=200\n[Concepto2]\nCantidad=1\n"
           "Importe=399.99\n",
       "0.05",
       {{"Concepto1", "Importe", "600.01"},
        {"Concepto1", "ImporteAnterior", "600"},
        {"Concepto1", "ValorUnitarioAnterior", "200"},
        {"Concepto1", "ValorUnitario", "200"},
        {"Comprobante", "Total", "1000"}}},
      {"a difference beyond the tolerance refuses the document", recent +
           "SubTotal=1000\n[Concepto1]\nCantidad=1\nImporte=600\n[Concepto2]\nCantidad=1\nImporte=300\n",
       "0.05", {}, "SubTotal 1000 distinto de la suma de Importe de los conceptos 900"},
      {"zero quantity cannot take the difference", recent +
           "SubTotal=100.01\n[Concepto1]\nCantidad=0\nImporte=100\n", "0.05", {}, "Concepto1 Cantidad"},
      {"a concept amount with letters", recent + "SubTotal=100\n[Concepto1]\nCantidad=1\nImporte=1OO\n", "0", {},
       "Concepto1 Importe: \"1OO\""},
      {"a date that does not read", "[Comprobante]\nFecha=2026-13-01T00:00:00\n", "0", {}, "Comprobante Fecha"},
      {"customs number kept as laid out", recent +
           "SubTotal=0\n[Concepto1]\nCantidad=1\nInformacionAduaneraNumeroPedimento=18  47  1234  5678901\n"
           "InformacionAduaneraNumeroPedimento_Original=12345678901\n",
       "0",
       {{"Concepto1", "InformacionAduaneraNumeroPedimento", "18  47  1234  5678901"},
        {"Concepto1", "InformacionAduaneraNumeroPedimento_Original", "12345678901"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The dereference needs a range that parses, so a new row must give a plain decimal such as
    // 0.05.
    const Currency range = *Currency::Parse(c.range);
    if (*c.error) {
      try {
        T::VerificaTotalesIn1(c.ini, range, now);
        // Reached only when the call returns. An exception of a type other than EKVXError is not
        // caught here and fails the test as well.
        ADD_FAILURE() << "no refusal";
      } catch (const EKVXError& e) {
        // Looks for a part of the message, so the wording around it may change, but the section,
        // the key or the amounts that tell the user where to look must stay.
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      }
      continue;
    }
    const std::string once = T::VerificaTotalesIn1(c.ini, range, now);
    Check(once, c.expects);
    // Run with the same now and range. The replaced date is written with slashes, so this pass
    // also shows that the form is read back; a date that does not read would be refused.
    EXPECT_EQ(T::VerificaTotalesIn1(once, range, now), once);
  }
}

TEST(TrenmorIn1, DocumentTotals) {
  // Each amount is a little off its concepts. SubTotal 1000.03 against 600 + 400 = 1000, Descuento
  // 10 against 5 + 5.01 = 10.01, and Total 1150.01 against 1000 - 10.01 + 160 - 0 = 1149.99. The
  // differences of 0.03, 0.01 and 0.02 all fit in 0.05 and none fits in 0.
  const std::string ini =
      "[Comprobante]\nSubTotal=1000.03\nDescuento=10\nTotal=1150.01\n[Impuestos]\nTotalImpuestosTrasladados=160\n"
      "TotalImpuestosRetenidos=0\n[Concepto1]\nCantidad=1\nImporte=600\nDescuento=5\n[Concepto2]\nCantidad=1\n"
      "Importe=400\nDescuento=5.01\n";
  struct Case {
    const char* name;
    const char* range;
    std::vector<Expect> expects;
  } cases[] = {
      {"within 0.05", "0.05",
       {{"Comprobante", "SubTotal", "1000"}, {"Comprobante", "Descuento", "10.01"}, {"Comprobante", "Total", "1149.99"}}},
      {"tolerance 0: nothing", "0", {{"Comprobante", "SubTotal", "1000.03"}, {"Comprobante", "Total", "1150.01"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string once = T::RecalculaComprobanteTotal(ini, *Currency::Parse(c.range));
    Check(once, c.expects);
    // The rewritten amounts now agree with the concepts, so a second pass finds no difference and
    // must return the same text.
    EXPECT_EQ(T::RecalculaComprobanteTotal(once, *Currency::Parse(c.range)), once);
  }
  // A blank inside an amount raises instead of being read as 1 or as 0. The thousands comma of
  // "1,000" is accepted by the totals check above.
  EXPECT_THROW(T::RecalculaComprobanteTotal("[Comprobante]\nSubTotal=1 000\n", Currency()), process::EValueConvertError);
  // The text has no Receptor section at all, and the key must still come out present and empty.
  Check(T::EliminaResidenciaFiscal("[Comprobante]\nSerie=A\n"), {{"Receptor", "ResidenciaFiscal", ""}});
}

// Runs the item look-up against real tables. The tests seed and read through sql_, a connection of
// their own, while hook_ works through session_, so what they count is what the hook left in the
// database.
class TrenmorItems : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    // A skip or a fatal failure in the base SetUp returns only from that function. Without this
    // line the seeding would go on with no database to work on.
    if (IsSkipped() || HasFatalFailure()) return;
    zzz::test::TestDatabases::Connect(sql_);
    zzz::test::UseTestDatabases(session_, Db(), &controller_, "ent0000001");
    sql_.ExecSQL("DELETE FROM " + E("items"));
    // Three situations for company C01: K1 has a product key, K2 exists with a NULL key, and K3
    // belongs to C02 only, so for C01 it counts as missing.
    sql_.ExecSQL("INSERT INTO " + E("items") +
                 " (Id, Company, Item_Number, Description, SAT_ClaveProdServ_Id) VALUES "
                 "('IT00000001', 'C01', 'K1', 'Conocido', '31161500'), ('IT00000002', 'C01', 'K2', 'Sin clave', NULL),"
                 "('IT00000003', 'C02', 'K3', 'Otra empresa', '11111111')");
    hook_.SetKVXUserSession(&session_);
  }
  // Runs after a test that ended early too, so a fault still armed cannot strike the statements of
  // the next one.
  void TearDown() override { platform::DisarmAllFaults(); }
  std::string E(const std::string& table) { return "`" + Db().Entity() + "`." + table; }
  // Gives the first field of the first row as text. "<no row>" keeps an empty result apart from an
  // empty value.
  std::string Value(const std::string& sql) {
    dac::TUniQuery q;
    q.SetConnection(&sql_);
    q.SetSQL(sql);
    q.Open();
    return q.IsEmpty() ? "<no row>" : q.Fields(0).AsString();
  }

  dac::TUniConnection sql_;
  // Declared before session_, which is given its address, and hook_ comes last because it is given
  // that of session_. Members are destroyed in reverse order, so each goes before the one it
  // points to.
  TKVXServerController controller_;
  TKVXUserSession session_;
  T hook_;
};

TEST_F(TrenmorItems, ConceptsTakeTheItemsKeyOrAddTheItemOnce) {
  // K1 takes the item's key. K2 has none to give, so the document's key stays. K3 is new to C01
  // and is added with the description of Concepto3; Concepto4 names it again and must find the
  // item just added. Concepto5 names no item and is left alone.
  const std::string ini =
      "[Concepto1]\nCantidad=1\nConceptoTexto02=K1\nClaveProdServ=01010101\n[Concepto2]\nCantidad=1\n"
      "ConceptoTexto02=K2\nClaveProdServ=01010101\n[Concepto3]\nCantidad=1\nConceptoTexto02=K3\n"
      "Descripcion=Nuevo 'x'\nClaveProdServ=01010101\n[Concepto4]\nCantidad=1\nConceptoTexto02=K3\n"
      "[Concepto5]\nCantidad=1\nClaveProdServ=50000000\n";
  const std::string out = hook_.AsignaClaveProductoSAT(ini, "C01");
  Check(out, {{"Concepto1", "ClaveProdServ", "31161500"},
              {"Concepto2", "ClaveProdServ", "01010101"},
              {"Concepto3", "ClaveProdServ", "01010101"},
              {"Concepto5", "ClaveProdServ", "50000000"}});
  EXPECT_EQ(Value("SELECT COUNT(*) FROM " + E("items") + " WHERE Company='C01' AND Item_Number='K3'"), "1");
  // The quotes in the description must reach the table as text and not end the SQL literal.
  EXPECT_EQ(Value("SELECT Description FROM " + E("items") + " WHERE Company='C01' AND Item_Number='K3'"),
            "Nuevo 'x'");
  EXPECT_EQ(hook_.AsignaClaveProductoSAT(out, "C01"), out);
  // Two in all: the seeded K3 of C02 and the one added for C01. The second pass added no third.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM " + E("items") + " WHERE Item_Number='K3'"), "2");
}

TEST_F(TrenmorItems, AFailedStatementAddsNothingAndLeavesTheDocumentQueued) {
  // N1 is new and comes first, K1 is known and comes second. A failure at the look-up of K1
  // therefore happens with N1 already inserted, and only a rollback of the whole unit brings the
  // count back to 0.
  const std::string ini =
      "[Concepto1]\nCantidad=1\nConceptoTexto02=N1\n[Concepto2]\nCantidad=1\nConceptoTexto02=K1\n";
  // Adds nothing, as K1 exists. It gets the statements of a first connection out of the way, so
  // that the faults counted from 1 to 4 fall on the work itself.
  hook_.AsignaClaveProductoSAT("[Concepto1]\nCantidad=1\nConceptoTexto02=K1\n", "C01");  // connected
  // Each statement in turn: the unit of work's start, the look-up of N1,
  // its insert, the look-up of K1.
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    platform::ArmFault(platform::FaultPoint::DbExecute, n);
    // The error has to leave the method: a caller handed a text instead could not tell that the
    // look-up had failed.
    EXPECT_THROW(hook_.AsignaClaveProductoSAT(ini, "C01"), dac::EDatabaseError);
    // Disarmed before the count below, which is a statement too.
    platform::DisarmAllFaults();
    EXPECT_EQ(Value("SELECT COUNT(*) FROM " + E("items") + " WHERE Item_Number='N1'"), "0");
  }
}

TEST_F(TrenmorItems, ExecuteChoosesTheStepsByCompany) {
  // Each step leaves its own mark: the item's key for the look-up, an emptied ResidenciaFiscal for
  // the removal, FechaOriginal for the totals check, since a date in 2000 is far past 72 hours.
  // The item is named by ConceptoTexto2 with one digit, so the look-up finds K1 only if the
  // general corrections have first renamed the key to ConceptoTexto02.
  const std::string ini =
      "[Comprobante]\nFecha=2000-01-01T00:00:00\nSubTotal=10\n[Receptor]\nResidenciaFiscal=USA\n"
      "[Concepto1]\nCantidad=1\nImporte=10\nConceptoTexto2=K1\n";
  // params are the lines of the add-on's own section. The principal company gets all three steps,
  // the second company only the totals check, and a company that is neither gets none of them; c01
  // does not stand for C01.
  struct Case {
    const char* name;
    std::string params, company;
    std::vector<Expect> expects;
    const char* error = "";
  } cases[] = {
      {"no companies configured: general corrections only", "", "C01",
       {{"Concepto1", "ClaveProdServ", "<absent>"}, {"Receptor", "ResidenciaFiscal", "USA"},
        {"Comprobante", "FechaOriginal", "<absent>"}}},
      {"principal company", "PrincipalCompany=C01\nSecondCompany=C02\n", "C01",
       {{"Concepto1", "ClaveProdServ", "31161500"}, {"Receptor", "ResidenciaFiscal", ""},
        {"Comprobante", "FechaOriginal", "2000-01-01T00:00:00"}}},
      {"second company", "PrincipalCompany=C01\nSecondCompany=C02\n", "C02",
       {{"Concepto1", "ClaveProdServ", "<absent>"}, {"Receptor", "ResidenciaFiscal", "USA"},
        {"Comprobante", "FechaOriginal", "2000-01-01T00:00:00"}}},
      {"company ids compared exactly", "PrincipalCompany=c01\n", "C01", {{"Receptor", "ResidenciaFiscal", "USA"}}},
      {"a tolerance that does not read", "RangoImpuestos=X\n", "C01", {},
       "addon_Trenmor_In1 RangoImpuestos: \"X\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same hook_ serves all the rows, so each one passes only if Execute goes by the
    // parameters in force at that call and not by those of an earlier one.
    session_.ParametersDatabaseSet("[addon_Trenmor_In1]\n" + c.params);
    if (*c.error) {
      try {
        hook_.Execute(c.company, ini);
        ADD_FAILURE() << "no failure";
      } catch (const process::EValueConvertError& e) {
        // The message must name the section, the parameter and the text that did not read, so that
        // the setting can be found.
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      }
      continue;
    }
    Check(hook_.Execute(c.company, ini), c.expects);
  }
  session_.ParametersDatabaseSet("");
}

}  // namespace
}  // namespace kvx::addons

/*
 * Checks the small value types around stamping and checking a CFDI: the request and answer
 * records, the conversion of input text to attribute values, and the list of findings with its
 * JSON form. A conversion returns a value even when it fails, and the failure is kept as a message
 * in the converter, so value and status are tested together. The check result derives its totals
 * from the nodes added to it each time the JSON is built.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cfdi/cfdi.Main.AddDato.h"
#include "cfdi/cfdi.Main.CheckResult.h"
#include "cfdi/cfdi.Main.Stamping.h"

using namespace cfdi;

TEST(StampingRecords, StartEmptyAndKeepTheLastOriginalString) {
  TSolicitudCrearCfdi req;
  EXPECT_EQ(req.CadenaOriginal(), "");
  req.SetCadenaOriginal("||a||");
  req.SetCadenaOriginal("||b||");
  EXPECT_EQ(req.CadenaOriginal(), "||b||");
  TPACRespuestaTimbrado ans;
  EXPECT_FALSE(ans.TieneTimbre || ans.Cancelado || ans.EsCancelable || ans.PuedeReintentar);
  // Joining the four texts tests them at once: the sum is empty just when each part is.
  EXPECT_EQ(ans.Codigo + ans.Mensaje + ans.Uuid + ans.CfdiXml, "");
}

// A failed conversion yields a marker value of its kind: **¡ERROR!** for text, 2147483647 for
// numbers and 2999-12-31 for dates. Being optional excuses an empty text or integer, but an empty
// date or decimal fails all the same.
TEST(AddDato, CoercionByKind) {
  using K = AddIntStrDat;
  const auto R = AddOpcReq::AddReq;
  const auto O = AddOpcReq::AddOpc;
  // 3000000000 is above 2147483647, so it fails as AddTInteger and passes as AddTInteger64.
  // AddTInteger64String checks for digits but keeps the text, so 0012345678 does not lose its
  // zeros. Slashes in a date become "-", while a dotted date is returned as it came.
  struct Case {
    const char* value;
    AddOpcReq req;
    K kind;
    const char* text;  // the attribute text of the result
    bool fails;
  } cases[] = {
      {"", R, K::AddTString, "**¡ERROR!**", true},
      {"", O, K::AddTString, "", false},
      {"Año & Cía", R, K::AddTString, "Año & Cía", false},
      {"12a", R, K::AddTInteger, "2147483647", true},
      {"42", R, K::AddTInteger, "42", false},
      {"-7", R, K::AddTInteger, "-7", false},
      {"", O, K::AddTInteger, "0", false},
      {"3000000000", R, K::AddTInteger, "2147483647", true},
      {"3000000000", R, K::AddTInteger64, "3000000000", false},
      {"0012345678", R, K::AddTInteger64String, "0012345678", false},
      {"12AB", R, K::AddTInteger64String, "2147483647", true},
      {"", O, K::AddTInteger64String, "", false},
      {"2021-02-30", R, K::AddTDate, "2999-12-31", true},
      {"2021/03/05", R, K::AddTDate, "2021-03-05", false},
      {"2021.03.05", R, K::AddTDate, "2021.03.05", false},
      {"", O, K::AddTDate, "2999-12-31", true},
      {"2021-03-05 07.08.09", R, K::AddTDateTime, "2021-03-05T07:08:09", false},
      {"2021-03-05T24:00:00", R, K::AddTDateTime, "2999-12-31", true},
      {"2021-03-05", R, K::AddTDateTime, "2999-12-31", true},  // no time part
      {"2E30T10:00:00", R, K::AddTDateTime, "2999-12-31", true},  // a year no int holds
      {"9e99-03-05", R, K::AddTDate, "2999-12-31", true},
      {"20.5-03-05", R, K::AddTDate, "2999-12-31", true},            // a year with a fraction
      {"2021-03-05T07:0x:09", R, K::AddTDateTime, "2999-12-31", true},  // a minute that is no number
      {"", O, K::AddTDecimal, "2147483647", true},
      {"1234.5", R, K::AddTDecimal, "1234.5", false},
      {"100000", R, K::AddTDecimal, "100000", false},  // plain decimals, never "1e+05"
      {"0.0001", R, K::AddTDecimal, "0.0001", false},
      {"1,5", R, K::AddTDecimal, "2147483647", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " kind " + std::to_string(static_cast<int>(c.kind)));
    // A new converter for each case, because messages add up and an earlier failure would show in
    // the next status.
    TKVXAddDato d;
    TAddValue v = d.AddValues(c.value, "Atributo", c.req, c.kind);
    EXPECT_EQ(TKVXAddDato::ToText(v), c.text);
    // The status is the message passed by the caller, here "Atributo", and not a description of
    // what went wrong.
    EXPECT_EQ(d.LastStatus(), c.fails ? "Atributo" : "OK");
    EXPECT_EQ(d.HasErrors(), c.fails);
  }
}

TEST(AddDato, MessagesAccumulateAndNeverReadAsOk) {
  TKVXAddDato d;
  d.AddValues("", "Nombre", AddOpcReq::AddReq, AddIntStrDat::AddTString);
  d.AddValues("x", "Cantidad", AddOpcReq::AddReq, AddIntStrDat::AddTDecimal);
  // Messages are joined with "|" in the order of the calls.
  EXPECT_EQ(d.LastStatus(), "Nombre|Cantidad");

  // A caller that passes no message still sees the failure.
  TKVXAddDato quiet;
  quiet.AddValues("2021-13-01", "", AddOpcReq::AddReq, AddIntStrDat::AddTDate);
  EXPECT_TRUE(quiet.HasErrors());
  EXPECT_NE(quiet.LastStatus(), "OK");
}

TEST(CheckResult, JsonFormKeepsItsOrderAndStatus) {
  TCfdiCheckResult r;
  // Comparing the dumped text also fixes the order of the keys, which is not alphabetical: Status
  // and Warnings come before Errors. A JSON type that sorts its keys would fail here.
  EXPECT_EQ(r.JSONResult().dump(),
            R"({"Cfdi":{"UUID":"","Serie":"","Folio":"","Fecha":"","RfcEmisor":"","RfcReceptor":""},)"
            R"("Status":0,"Warnings":0,"Errors":0,"Nodes":[]})");
  r.UUID = "U";
  auto& w = r.Nodes.Add();
  w.XmlNode = "Comprobante";
  w.XmlAttribute = "Fecha";
  w.CheckStatus = TCfdiNodeCheckStatus::CfdiNodeCheckWarning;
  w.CheckType = TCfdiNodeCheckType::CfdiNodeCheckRequired;
  w.Value = "2021";
  w.Notes = "Año";
  // Status is the worst finding so far: 0 with none, 1 with a warning, and 2 once the error below
  // is added.
  EXPECT_EQ(r.JSONResult()["Status"], 1);
  // The first node is not written through w after this point, so the test does not depend on that
  // reference outliving a second Add.
  auto& e = r.Nodes.Add();
  e.CheckStatus = TCfdiNodeCheckStatus::CfdiNodeCheckError;
  auto j = r.JSONResult();
  EXPECT_EQ(j["Status"], 2);
  EXPECT_EQ(j["Errors"], 1);
  EXPECT_EQ(j["Warnings"], 1);
  EXPECT_EQ(j["Nodes"][0].dump(),
            R"({"Ln":0,"Status":1,"Nodo":"Comprobante","Attribute":"Fecha","Value":"2021","Required":1,"Notes":"Año"})");
  // Ln is the position of the node in the list, counted from zero.
  EXPECT_EQ(j["Nodes"][1]["Ln"], 1);
  EXPECT_EQ(r.TotalOk(), 0);
  // Building the JSON again gives the same result, so the totals must not grow from one call to
  // the next.
  EXPECT_EQ(r.JSONResult(), j);
}

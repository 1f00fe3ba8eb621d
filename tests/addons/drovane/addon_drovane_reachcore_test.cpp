// The Drovane provider data: the bank and reference each account key and
// currency choose, the document kinds, and the element always well-formed.
#include "addons/drovane/addon_drovane_reachcore.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/IniFiles.h"
#include "support/TestEnv.h"

namespace kvx::addons {
namespace {

// Gives every agreement and account its own value, so the CIE and TRASN found in the element show
// which slot was taken. The slots don't run parallel to the currencies: for the third key MXN
// (index 0) leads to agreement 3333333 (index 2), while USD (index 1) leads to 2222222 (index 1).
TDrovaneSettings Settings() {
  TDrovaneSettings s;
  s.account_keys[0] = "CTA1", s.account_keys[1] = "CTA2", s.account_keys[2] = "CTA3";
  s.currencies[0] = "MXN", s.currencies[1] = "USD", s.currencies[2] = "EUR";
  s.banks[0] = "BANCO UNO", s.banks[1] = "BANCO DOS";
  s.agreements[0] = "1111111", s.agreements[1] = "2222222", s.agreements[2] = "3333333";
  s.accounts[0] = "012180000000000001", s.accounts[1] = "012180000000000002", s.accounts[2] = "012180000000000003";
  s.principal_company = "C01";
  return s;
}

std::string Section(const std::string& text, const std::string& section, const std::string& key) {
  // Returns "<absent>" for a missing key, so a caller can tell a key that was not written from one
  // written with an empty value.
  inifiles::TMemIniFile ini;
  ini.SetText(text);
  return ini.ValueExists(section, key) ? ini.ReadString(section, key, "") : "<absent>";
}

// Only the third key's rows vary with the currency: with JPY, which is not configured, the bank is
// still named but CIE and TRASN are empty. An empty key counts as "no group code" only when the
// group Id is empty too; with group G1 and an empty key, bank and reference are blank.
TEST(DrovaneReachCore, BankAndReferenceByAccountKeyAndCurrency) {
  struct Case {
    const char* name;
    std::string key, group, currency, company;
    std::string banco;  // the BANCO element expected
  } cases[] = {
      {"first key, any currency", "CTA1", "G1", "JPY", "C02",
       "<BANCO NOMBRE=\"BANCO UNO\" CIE=\"1111111\" REF=\"R1\" TRASN=\"012180000000000001\" />"},
      {"second key", "CTA2", "G1", "MXN", "C02",
       "<BANCO NOMBRE=\"BANCO UNO\" CIE=\"2222222\" REF=\"R1\" TRASN=\"012180000000000002\" />"},
      {"third key, first currency, principal company", "CTA3", "G1", "MXN", "C01",
       "<BANCO NOMBRE=\"BANCO DOS\" CIE=\"3333333\" REF=\"R2\" TRASN=\"012180000000000003\" />"},
      {"third key, second currency, other company", "CTA3", "G1", "USD", "C02",
       "<BANCO NOMBRE=\"BANCO DOS\" CIE=\"2222222\" REF=\"R1\" TRASN=\"012180000000000002\" />"},
      {"third key, currency not configured", "CTA3", "G1", "JPY", "C02",
       "<BANCO NOMBRE=\"BANCO DOS\" CIE=\"\" REF=\"R1\" TRASN=\"\" />"},
      {"no group code, third currency", "", "", "EUR", "C02",
       "<BANCO NOMBRE=\"BANCO UNO\" CIE=\"2222222\" REF=\"R1\" TRASN=\"012180000000000002\" />"},
      {"key not configured: no bank, no reference sent", "OTRA", "G1", "MXN", "C02",
       "<BANCO NOMBRE=\"\" CIE=\"\" REF=\"\" TRASN=\"\" />"},
      {"group code whose text is empty", "", "G1", "MXN", "C02", "<BANCO NOMBRE=\"\" CIE=\"\" REF=\"\" TRASN=\"\" />"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDrovaneDocument d;
    d.account_key = c.key, d.group_code_id = c.group, d.currency_id = c.currency;
    // The two references differ so that REF tells which one was chosen: R2 in the row for the
    // principal company C01, R1 in the rows for C02 whose key is found.
    d.reference1 = "R1", d.reference2 = "R2";
    const std::string out = Taddon_drovane_reachcore::WithProviderData("[Comprobante]\r\nTipoDeComprobante=I\r\n",
                                                                        c.company, Settings(), d);
    const std::string element = Section(out, "ReachCore_CustomData", "Value");
    // Looks for the BANCO part alone, because the rest of the element comes from document fields
    // this test leaves unset.
    EXPECT_NE(element.find(c.banco), std::string::npos) << element;
    EXPECT_EQ(element.find("*"), std::string::npos) << "no placeholder is sent";
  }
}

TEST(DrovaneReachCore, DocumentKindsAndTheElement) {
  TDrovaneDocument d;
  // The ampersand, quotes, angle brackets and line break must come out as entities. The break
  // becomes &#13;&#10;, which keeps the element on one line of the INI text, and the asterisks of
  // "*ref*" are data that must survive.
  d.poliza = "P&1 \"A\"";
  d.inicio = "2026-01-01";
  d.hasta = "2026-12-31";
  d.observaciones = "a<b>\r\n*ref*";
  const std::string related =
      "[CfdiRelacionados]\r\nTipoRelacionDescripcion=Sustitucion\r\n[CfdiRelacionado1]\r\n"
      "UUID=AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE\r\nFecha=2026-01-02\r\nTotal=116\r\n";
  struct Case {
    const char* name;
    std::string type;
    bool found;
    // An empty element means the row does not check it, whereas "<absent>" demands that the key is
    // missing.
    std::string value, element;
  } cases[] = {
      {"invoice", "I", true, "FACTURA",
       "<DROVANE OBSERVACIONES=\"a&lt;b&gt;&#13;&#10;*ref*\"><DATOS POLIZA=\"P&amp;1 &quot;A&quot;\" "
       "INICIO=\"2026-01-01\" HASTA=\"2026-12-31\" /><BANCO NOMBRE=\"BANCO UNO\" CIE=\"\" REF=\"\" TRASN=\"\" />"
       "<GLOBAL FOLIO=\"AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE\" RELACION=\"Sustitucion\" FECHA=\"2026-01-02\" "
       "IMPORTE=\"116\"/></DROVANE>"},
      {"credit note", " e ", true, "NOTA DE CREDITO", ""},
      {"invoice without source document", "I", false, "<absent>", "<absent>"},
      {"payment", "P", true, "PAGO", "<absent>"},
      {"transfer", "T", true, "<absent>", "<absent>"},
      {"payroll", "N", true, "<absent>", "<absent>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<TDrovaneDocument> doc;
    // Without a document the optional stays empty, and an invoice then gets neither the
    // transaction kind nor the element.
    if (c.found) doc = d;
    // The related CFDI is in every input, so a payment, transfer or payroll without an element
    // owes that to its type and not to missing data.
    const std::string in = "[Comprobante]\r\nTipoDeComprobante=" + c.type + "\r\n" + related;
    const std::string out = Taddon_drovane_reachcore::WithProviderData(in, "C02", Settings(), doc);
    EXPECT_EQ(Section(out, "ReachCore_TransactionProperties", "Value"), c.value);
    if (!c.element.empty()) { EXPECT_EQ(Section(out, "ReachCore_CustomData", "Value"), c.element); }
    // A second pass over its own output must return the same text, so sections already written are
    // neither repeated nor escaped again.
    EXPECT_EQ(Taddon_drovane_reachcore::WithProviderData(out, "C02", Settings(), doc), out);
  }
}

}  // namespace
}  // namespace kvx::addons

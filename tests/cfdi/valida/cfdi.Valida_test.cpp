/*
 * Builds sealed and stamped CFDI documents with certificates of a test authority, changes one
 * thing in them and looks at which of the validator's numbered checks fail. The canonical strings
 * come from the tax authority's stylesheets through xsltproc and the signatures from openssl, so
 * the expected values do not depend on the code under test. The fixture prepares keys and a
 * certificate folder, Build33 makes the document, Validate runs it and Failed lists the positions.
 * Version 3.2 gets its own document with SHA-1 seals.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "cfdi/valida/cfdi.Valida.Cfdi32.h"
#include "cfdi/valida/cfdi.Valida.Cfdi33.h"
#include "cfdi/sellado/cfdi.Sellado.Certificates.h"
#include "cfdi/valida/cfdi.Valida.Common.h"
#include "core/KVX.DateTime.h"
#include "platform/Crypto.h"
#include "platform/FaultPoints.h"
#include "support/CfdiDocuments.h"
#include "support/TestEnv.h"
#include "support/TestPki.h"

using namespace cfdi;
using namespace cfdi::valida;
using zzz::test::ReadFile;
using zzz::test::RunCommand;
using zzz::test::WriteFile;
namespace fs = std::filesystem;

namespace {

const std::string kIssuerNumber = "30001000000500000001";
const std::string kPacNumber = "30001000000500000002";

std::string Sat(const std::string& rel) { return zzz::test::SatDir() + "/" + rel; }

// A failing xsltproc is recorded with EXPECT, as ASSERT cannot be used in a function that returns
// a value; the output is handed back either way.
std::string Xslt(const std::string& xslt, const std::string& xml) {
  std::string file = zzz::test::MakeTempDir("x") + "/doc.xml";
  WriteFile(file, xml);
  auto r = RunCommand({"xsltproc", Sat(xslt), file});
  EXPECT_EQ(r.status, 0) << r.out;
  return r.out;
}

// key_pem is the path of the key file, not its text, and digest is a whole openssl option such as
// -sha256. The signature is binary, so it goes through a file before it is put into Base64.
std::string SignB64(const std::string& key_pem, const std::string& text, const char* digest) {
  std::string dir = zzz::test::MakeTempDir("sig");
  WriteFile(dir + "/t.txt", text);
  auto r = RunCommand({"openssl", "dgst", digest, "-sign", key_pem, "-out", dir + "/s.bin", dir + "/t.txt"}, "", true);
  EXPECT_EQ(r.status, 0) << r.out;
  return platform::Base64Encode(ReadFile(dir + "/s.bin"));
}

// Changes the first occurrence and returns the text as it was when from is not found. A tampering
// case whose search text no longer fits Build33 would therefore run on a valid document.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
  size_t p = s.find(from);
  if (p != std::string::npos) s.replace(p, from.size(), to);
  return s;
}

// A received CFDI 3.3 sealed by its issuer and stamped by a provider, both
// with certificates of a test authority that stands for the tax authority.
class ReceivedCfdi : public ::testing::Test {
 protected:
  void SetUp() override {
    ZZZ_REQUIRE_SAT();
    ZZZ_REQUIRE_PROGRAM("xsltproc");
    ZZZ_REQUIRE_PROGRAM("openssl");
    ASSERT_TRUE(pki.ok());
    // The subject names two RFCs divided by a slash. The issuer check has to find the document's
    // RFC there as a whole word, which is why AAA010101AA, one letter short, fails further down.
    issuer_cer = pki.Issue("issuer", "/CN=EMISOR DE PRUEBA/x500UniqueIdentifier=AAA010101AAA / XAXX010101000/OU=Matriz",
                           "digitalSignature,nonRepudiation", kIssuerNumber);
    pac_cer = pki.Issue("pac", "/CN=PROVEEDOR DE PRUEBA/x500UniqueIdentifier=SPR190613I52/OU=PAC",
                        "digitalSignature,nonRepudiation", kPacNumber);
    ASSERT_FALSE(issuer_cer.empty());
    ASSERT_FALSE(pac_cer.empty());
    // The slash at the end matters: this test and the validator's CertifPath use the folder as a
    // plain prefix. The authority's certificate goes under SAT Root and the provider's is named
    // after its number, which lets the stamp be checked without a download.
    certs = zzz::test::MakeTempDir("certs") + "/";
    fs::create_directories(certs + "SAT Root");
    fs::copy_file(pki.roots + "/ca.cer", certs + "SAT Root/ca.cer");
    fs::copy_file(pac_cer, certs + kPacNumber + ".cer");
    // Issued an hour from now in Mexico City: inside the certificates' days.
    fecha = kvx::FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss",
                                kvx::FromUnixTimeInZone(time(nullptr) + 3600, "America/Mexico_City"));
  }

  // The document; `tamper` edits it after it was sealed and stamped.
  std::string Build33(const std::string& emisor_rfc = "AAA010101AAA", bool stamp = true) {
    std::string cert_b64 = platform::Base64Encode(ReadFile(issuer_cer));
    std::string head =
        "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" Version=\"3.3\" Serie=\"A\" Folio=\"7\" "
        "Fecha=\"" + fecha + "\" Sello=\"@SELLO@\" FormaPago=\"01\" NoCertificado=\"" + kIssuerNumber +
        "\" Certificado=\"" + cert_b64 + "\" SubTotal=\"100.00\" Moneda=\"MXN\" Total=\"116.00\" "
        "TipoDeComprobante=\"I\" MetodoPago=\"PUE\" LugarExpedicion=\"45079\">"
        "<cfdi:Emisor Rfc=\"" + emisor_rfc + "\" Nombre=\"Año &amp; Cía\" RegimenFiscal=\"601\"/>"
        "<cfdi:Receptor Rfc=\"XAXX010101000\" UsoCFDI=\"G03\"/>"
        "<cfdi:Conceptos><cfdi:Concepto ClaveProdServ=\"01010101\" Cantidad=\"1\" ClaveUnidad=\"H87\" "
        "Descripcion=\"Cuaderno\" ValorUnitario=\"100.00\" Importe=\"100.00\"><cfdi:Impuestos><cfdi:Traslados>"
        "<cfdi:Traslado Base=\"100.00\" Impuesto=\"002\" TipoFactor=\"Tasa\" TasaOCuota=\"0.160000\" "
        "Importe=\"16.00\"/></cfdi:Traslados></cfdi:Impuestos></cfdi:Concepto></cfdi:Conceptos>"
        "<cfdi:Impuestos TotalImpuestosTrasladados=\"16.00\"><cfdi:Traslados><cfdi:Traslado Impuesto=\"002\" "
        "TipoFactor=\"Tasa\" TasaOCuota=\"0.160000\" Importe=\"16.00\"/></cfdi:Traslados></cfdi:Impuestos>";
    std::string tail = "</cfdi:Comprobante>";
    // The canonical string is made while Sello still holds its marker, and the real seal goes in
    // afterwards. This works because the seal attribute is not part of the text it signs.
    std::string cadena = Xslt("sitio_internet/cfd/3/cadenaoriginal_3_3/cadenaoriginal_3_3.xslt", head + tail);
    std::string sello = SignB64(pki.KeyPem("issuer"), cadena, "-sha256");
    head = Replace(head, "@SELLO@", sello);
    if (!stamp) return head + tail;
    // The same attributes go into the stamp that is signed and into the one embedded below, so
    // both give the same canonical string. SelloCFD repeats the issuer's seal, which ties the
    // stamp to this document.
    std::string tfd_attrs = "Version=\"1.1\" UUID=\"6F3E1B2A-9C1D-4E5F-8A7B-0123456789AB\" FechaTimbrado=\"" +
                            fecha + "\" RfcProvCertif=\"SPR190613I52\" SelloCFD=\"" + sello +
                            "\" NoCertificadoSAT=\"" + kPacNumber + "\"";
    // SelloSAT is left empty here, since it is the value still to be computed from this element.
    std::string tfd_alone = "<tfd:TimbreFiscalDigital xmlns:tfd=\"http://www.sat.gob.mx/TimbreFiscalDigital\" " +
                            tfd_attrs + " SelloSAT=\"\"/>";
    std::string cadena_tfd = Xslt("sitio_internet/cfd/TimbreFiscalDigital/cadenaoriginal_TFD_1_1.xslt", tfd_alone);
    std::string sello_sat = SignB64(pki.KeyPem("pac"), cadena_tfd, "-sha256");
    return head + "<cfdi:Complemento><tfd:TimbreFiscalDigital xmlns:tfd=\"http://www.sat.gob.mx/TimbreFiscalDigital\" " +
           tfd_attrs + " SelloSAT=\"" + sello_sat + "\"/></cfdi:Complemento>" + tail;
  }

  // The failing checks by their position.
  static std::vector<int> Failed(TCfdiCheckResult& r) {
    // Positions count from 1 while Items() counts from 0: check 5 in an expected list is Items(4).
    std::vector<int> out;
    for (int i = 0; i < r.Nodes.Count(); ++i)
      if (r.Nodes.Items(i).CheckStatus == TCfdiNodeCheckStatus::CfdiNodeCheckError) out.push_back(i + 1);
    return out;
  }

  // The reference returned points into v, and each call replaces v. A result must be read before
  // the next Validate, after which the older reference is no longer valid.
  TCfdiCheckResult& Validate(const std::string& xml, const std::string& rfc = "XAXX010101000") {
    v = std::make_unique<TCfdi33Valida>();
    v->CertifPath = certs;
    v->RFC = rfc;
    v->Repository.FtpServer = "127.0.0.1:9";  // never reached in these tests
    v->Repository.HttpsServer = "https://127.0.0.1:9";
    v->Valida33(platform::Base64Encode(xml));
    return v->CfdiCheckResult();
  }

  zzz::test::TestPki pki;
  std::string issuer_cer, pac_cer, certs, fecha;
  std::unique_ptr<TCfdi33Valida> v;
};

}  // namespace

TEST_F(ReceivedCfdi, ValidDocumentPassesEveryCheck) {
  std::string xml = Build33();
  // Reset after the document is built and before validation, so the count below covers the
  // validator's own requests.
  platform::ResetFaultCounters();
  TCfdiCheckResult& r = Validate(xml);
  ASSERT_EQ(r.Nodes.Count(), 12);
  EXPECT_EQ(r.TotalErrors(), 0) << r.JSONResult().dump(1);
  EXPECT_EQ(platform::FaultCallCount(platform::FaultPoint::HttpPerform), 0);  // the stamp certificate was there
  EXPECT_EQ(r.UUID, "6F3E1B2A-9C1D-4E5F-8A7B-0123456789AB");
  EXPECT_EQ(r.RfcEmisor, "AAA010101AAA");
  EXPECT_EQ(r.RfcReceptor, "XAXX010101000");
  EXPECT_EQ(r.Serie + r.Folio, "A7");
  EXPECT_EQ(r.Nodes.Items(4).XmlAttribute, "Sello");
  EXPECT_EQ(r.Nodes.Items(4).Notes.rfind("Firmado, CadenaOriginal: ||3.3|A|7|", 0), 0u);
  // The document writes the ampersand as an entity; the canonical string has to show it decoded,
  // next to intact accented letters.
  EXPECT_NE(r.Nodes.Items(4).Notes.find("|Año & Cía|"), std::string::npos);

  // With an empty RFC there is no check of whom the document belongs to, so 11 remain and the
  // later ones move up by one. From here on r must not be used.
  TCfdiCheckResult& without_rfc = Validate(xml, "");
  EXPECT_EQ(without_rfc.Nodes.Count(), 11);
  EXPECT_EQ(without_rfc.TotalErrors(), 0);
}

// Edits made after sealing break the seal check, 5, or the stamp's signature, 12. A changed
// SelloCFD fails 11 as well, because it no longer equals the seal, and a changed certificate
// number fails 2. The wrong issuer RFC is built in before sealing, so the seal stays good and 3
// fails alone.
TEST_F(ReceivedCfdi, EachFaultFailsItsOwnCheck) {
  std::string good = Build33();
  struct Case {
    const char* what;
    std::string xml;
    std::string rfc;
    std::vector<int> failed;
  } cases[] = {
      {"a value altered after sealing", Replace(good, "Total=\"116.00\"", "Total=\"117.00\""), "XAXX010101000", {5}},
      {"not our document", good, "URE180429TM6", {1}},
      {"an issuer RFC the certificate does not name", Build33("AAA010101AA"), "XAXX010101000", {3}},
      {"an altered stamp", Replace(good, "FechaTimbrado=\"", "FechaTimbrado=\"1"), "XAXX010101000", {12}},
      {"a stamp over another seal", Replace(good, "SelloCFD=\"", "SelloCFD=\"x"), "XAXX010101000", {11, 12}},
      {"another certificate number", Replace(good, "NoCertificado=\"" + kIssuerNumber, "NoCertificado=\"30001000000500000009"),
       "XAXX010101000", {2, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Failed(Validate(c.xml, c.rfc)), c.failed) << v->CfdiCheckResult().JSONResult().dump(1);
  }
}

TEST_F(ReceivedCfdi, IssueDateMustLieInsideTheCertificate) {
  std::string xml = Build33();
  struct Case {
    const char* what;
    std::string attribute;  // in place of Fecha="..."
    std::string value;      // of check 6
  };
  // A date that can be read is reported with a blank in place of the T; a text that is no date,
  // such as 30 February, is reported exactly as written.
  const Case cases[] = {
      {"before the certificate", "Fecha=\"2020-01-01T10:00:00\"", "2020-01-01 10:00:00"},
      {"not a date", "Fecha=\"no es fecha\"", "no es fecha"},
      {"a day that does not exist", "Fecha=\"2021-02-30T10:00:00\"", "2021-02-30T10:00:00"},
      // The item is filed under Certificado; its value is still the date.
      {"no Fecha at all", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Check 6 only reads the date; the seal check fails with it too.
    std::string altered = Replace(xml, "Fecha=\"" + fecha + "\"", c.attribute);
    TCfdiCheckResult& r = Validate(altered);
    EXPECT_EQ(Failed(r), (std::vector<int>{5, 6}));
    EXPECT_EQ(r.Nodes.Items(5).XmlAttribute, "Certificado");
    EXPECT_EQ(r.Nodes.Items(5).Value, c.value);
  }
  // The certificate's start is UTC; the same moment written in Mexico City's
  // time is six hours (or five in summer) earlier and must not pass.
  kvx::TDateTime from = 0;
  {
    cfdi::sellado::TCertificate509 c;
    ASSERT_TRUE(c.LoadFromFile(issuer_cer));
    from = c.ValidFrom();
  }
  // ValidFrom counts in days: taking off the day number of the Unix epoch and multiplying by 86400
  // gives seconds. Rounding is needed because a time of day is an inexact fraction, and cutting it
  // off could lose a second.
  long long from_unix = std::llround((from - 25569.0) * 86400.0);
  std::string just_before = kvx::FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss",
                                                kvx::FromUnixTimeInZone(from_unix - 60, "America/Mexico_City"));
  std::string at_start = kvx::FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss",
                                             kvx::FromUnixTimeInZone(from_unix, "America/Mexico_City"));
  for (const std::string& f : {just_before, at_start}) {
    SCOPED_TRACE(f);
    // The search text leaves out the closing quote, so the attribute's own quote stays in place
    // after the new date.
    auto& r = Validate(Replace(xml, "Fecha=\"" + fecha, "Fecha=\"" + f));
    EXPECT_EQ(r.Nodes.Items(5).CheckStatus, TCfdiNodeCheckStatus::CfdiNodeCheckError);
  }
}

TEST_F(ReceivedCfdi, MissingStampAndHostileStampNumber) {
  // Without a stamp the six checks from 7 on fail, while the issuer's part, 1 to 6, still passes.
  TCfdiCheckResult& r = Validate(Build33("AAA010101AAA", false));
  EXPECT_EQ(Failed(r), (std::vector<int>{7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(r.Nodes.Items(6).Value, "@NotFound@");
  EXPECT_EQ(r.UUID, "");

  // A stamp certificate number that is a path: refused before any file or
  // network access.
  std::string good = Build33();
  std::string hostile = Replace(good, "NoCertificadoSAT=\"" + kPacNumber, "NoCertificadoSAT=\"../../../etc/passwd");
  platform::ResetFaultCounters();
  TCfdiCheckResult& h = Validate(hostile);
  // Check 11 is not in the list, since SelloCFD was left alone and still equals the document's
  // seal.
  EXPECT_EQ(Failed(h), (std::vector<int>{7, 8, 9, 10, 12}));
  EXPECT_EQ(platform::FaultCallCount(platform::FaultPoint::HttpPerform), 0);
}

// Empty input is treated differently by version: 3.3 returns a result with no checks, 3.2 throws.
// Each validator also throws on a document of the other version, and 3.3 on text that is not
// well-formed XML.
TEST_F(ReceivedCfdi, VersionsAndEmptyInput) {
  TCfdi33Valida v33;
  v33.Valida33("");
  EXPECT_EQ(v33.CfdiCheckResult().Nodes.Count(), 0);
  TCfdi32Valida v32;
  EXPECT_THROW(v32.Valida32(""), std::runtime_error);
  EXPECT_THROW(v32.Valida32(platform::Base64Encode(Build33())), std::runtime_error);
  EXPECT_THROW(v33.Valida33(platform::Base64Encode(zzz::test::CfdiDocument("cfdi32.xml"))),
               std::runtime_error);
  EXPECT_THROW(v33.Valida33(platform::Base64Encode("<no")), std::runtime_error);
}

// The match ignores case, but needs the whole word: a shortened RFC or a single letter does not
// count, and an empty word is not found.
TEST(ValidaHelpers, WholeWordsAndLocalTime) {
  using cfdi::valida::detail::ContainsWord;
  EXPECT_TRUE(ContainsWord("x500UniqueIdentifier=AAA010101AAA / XAXX010101000", "aaa010101aaa"));
  EXPECT_FALSE(ContainsWord("x500UniqueIdentifier=AAA010101AAA", ""));
  EXPECT_FALSE(ContainsWord("x500UniqueIdentifier=AAA010101AAA", "AAA010101AA"));
  EXPECT_FALSE(ContainsWord("x500UniqueIdentifier=AAA010101AAA", "A"));
  EXPECT_TRUE(ContainsWord("CN=X & CIA, OU=PAC", "PAC"));
  double utc = 0;
  // The offset follows the date: 13:00 in July 2021 is 18:00 UTC, five hours on, and 08:30 in
  // January 2023 is 14:30, six hours on. A T or a blank may divide date and time, but a date alone
  // is refused.
  ASSERT_TRUE(cfdi::valida::detail::LocalTextToUtc("2021-07-01T13:00:00", "America/Mexico_City", utc));
  EXPECT_EQ(kvx::FormatDateTime("yyyy-mm-dd hh:nn:ss", utc), "2021-07-01 18:00:00");
  ASSERT_TRUE(cfdi::valida::detail::LocalTextToUtc("2023-01-10 08:30:00", "America/Mexico_City", utc));
  EXPECT_EQ(kvx::FormatDateTime("yyyy-mm-dd hh:nn:ss", utc), "2023-01-10 14:30:00");
  EXPECT_FALSE(cfdi::valida::detail::LocalTextToUtc("2023-01-10", "America/Mexico_City", utc));
}

// Follows the steps of Build33 with the 3.2 names, many of them in lower case, the stylesheets for
// 3.2 and stamp 1.0, and SHA-1 for both signatures. The seal must again be in place before the
// stamp's attributes are put together, since selloCFD copies it.
TEST_F(ReceivedCfdi, Cfdi32WithSha1SealAndStamp10) {
  std::string cert_b64 = platform::Base64Encode(ReadFile(issuer_cer));
  std::string head =
      "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" version=\"3.2\" serie=\"B\" folio=\"88\" "
      "fecha=\"" + fecha + "\" sello=\"@SELLO@\" formaDePago=\"Pago en una sola exhibicion\" noCertificado=\"" +
      kIssuerNumber + "\" certificado=\"" + cert_b64 + "\" subTotal=\"200.00\" total=\"232.00\" "
      "tipoDeComprobante=\"ingreso\" metodoDePago=\"01\" LugarExpedicion=\"Zapopan, Jalisco\">"
      "<cfdi:Emisor rfc=\"AAA010101AAA\" nombre=\"Emisor\"><cfdi:RegimenFiscal Regimen=\"601\"/></cfdi:Emisor>"
      "<cfdi:Receptor rfc=\"XAXX010101000\"/>"
      "<cfdi:Conceptos><cfdi:Concepto cantidad=\"1\" unidad=\"pieza\" descripcion=\"Cuaderno\" "
      "valorUnitario=\"200.00\" importe=\"200.00\"/></cfdi:Conceptos>"
      "<cfdi:Impuestos totalImpuestosTrasladados=\"32.00\"><cfdi:Traslados><cfdi:Traslado impuesto=\"IVA\" "
      "tasa=\"16.00\" importe=\"32.00\"/></cfdi:Traslados></cfdi:Impuestos>";
  std::string tail = "</cfdi:Comprobante>";
  std::string cadena = Xslt("sitio_internet/cfd/3/cadenaoriginal_3_2/cadenaoriginal_3_2.xslt", head + tail);
  std::string sello = SignB64(pki.KeyPem("issuer"), cadena, "-sha1");
  head = Replace(head, "@SELLO@", sello);
  std::string attrs = "version=\"1.0\" UUID=\"6F3E1B2A-9C1D-4E5F-8A7B-0123456789AB\" FechaTimbrado=\"" + fecha +
                      "\" selloCFD=\"" + sello + "\" noCertificadoSAT=\"" + kPacNumber + "\"";
  std::string ns = "xmlns:tfd=\"http://www.sat.gob.mx/TimbreFiscalDigital\" ";
  std::string cadena_tfd = Xslt("sitio_internet/timbrefiscaldigital/cadenaoriginal_TFD_1_0.xslt",
                                "<tfd:TimbreFiscalDigital " + ns + attrs + " selloSAT=\"\"/>");
  std::string sello_sat = SignB64(pki.KeyPem("pac"), cadena_tfd, "-sha1");
  std::string xml = head + "<cfdi:Complemento><tfd:TimbreFiscalDigital " + ns + attrs + " selloSAT=\"" +
                    sello_sat + "\"/></cfdi:Complemento>" + tail;

  TCfdi32Valida v32;
  v32.CertifPath = certs;
  // This is the issuer's RFC, where the 3.3 tests give the receiver's; the validator accepts it as
  // one of the document's parties.
  v32.RFC = "AAA010101AAA";
  v32.Valida32(platform::Base64Encode(xml));
  TCfdiCheckResult& r = v32.CfdiCheckResult();
  EXPECT_EQ(r.Nodes.Count(), 11);
  EXPECT_EQ(Failed(r), std::vector<int>{}) << r.JSONResult().dump(1);
  EXPECT_EQ(r.UUID, "6F3E1B2A-9C1D-4E5F-8A7B-0123456789AB");
  EXPECT_EQ(r.RfcEmisor, "AAA010101AAA");

  // RFC is left unset in this run. In 3.3 an empty RFC shortens the list of checks, so the
  // position 4 should not be compared with runs that set one.
  TCfdi32Valida altered;
  altered.CertifPath = certs;
  altered.Valida32(platform::Base64Encode(Replace(xml, "total=\"232.00\"", "total=\"233.00\"")));
  EXPECT_EQ(Failed(altered.CfdiCheckResult()), std::vector<int>{4});
}

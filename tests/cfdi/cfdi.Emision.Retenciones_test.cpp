// One retention document from its INI text to the stamp: every variant built
// and sealed with the public test CSD passes the tax authority's schemas, its
// original string equals the transform's, its SHA-1 seal verifies with
// openssl; documents stopped before anything is sent; the cancellation.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RetencionesReferences.h"
#include "cfdi/KVX.XMLs.h"
#include "cfdi/cfdi.Emision.Main.h"
#include "cfdi/pac/cfdi.Pac.MultiPACEngine.h"
#include "cfdi/sellado/cfdi.Sellado.SealingKey.h"
#include "platform/Crypto.h"
#include "support/Secrets.h"
#include "support/SoapPeer.h"

namespace {

using cfdi::TPACRespuestaTimbrado;
using cfdi::TSolicitudCrearCfdi;
using cfdi::emision::BuildAndSealRetencion;
using cfdi::emision::CancelRetencion;
using cfdi::emision::CreateRetencion;
using namespace zzz::test::cfdi33;
using namespace zzz::test::retenciones;
using zzz::test::EditIni;
using zzz::test::IniEdit;
using zzz::test::IniRemove;
using zzz::test::IniRename;
using zzz::test::IniSet;

// A key no provider answers to: a stopped document must answer otherwise.
constexpr const char* kNoProvider = "NingunPAC";

// The default provider answers to no key, so a document that goes too far gets "PAC No Existe"
// instead of a stamp. Tests that want a stamp, or want to prove that none was given, pass
// "MvxTest". User and Password stay empty unless the caller fills them.
TSolicitudCrearCfdi Request(const Csd33& csd, const std::string& ini, const std::string& pac = kNoProvider) {
  TSolicitudCrearCfdi r;
  r.IniText = ini;
  r.Pac = pac;
  r.CertificadoPublico = csd.certificado;
  r.CertificadoPublicoNumero = csd.no_certificado;
  r.LlavePrivadaXml = csd.llave_xml_base64;
  return r;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One row of the schema run: the edits are applied to a fresh BaseIni(), so no row sees another's
// changes, and an empty list means the base document as it is.
struct Variant {
  const char* name;
  std::vector<IniEdit> edits;
};

std::vector<Variant> Variants() {
  const std::vector<IniEdit> foreign = {IniSet("Receptor", "Nacionalidad", "Extranjero"),
                                        IniSet("Receptor", "NumRegIdTrib", "998877665"),
                                        IniSet("Receptor", "NomDenRazSocR", "FOREIGN HOLDINGS LLC")};
  // Only the second and third taxes are added here; the first is the base document's own
  // ImpRetenidos1, which the "no withheld tax" row removes. The third has no BaseRet, so a tax
  // with a base and one without are both built.
  const std::vector<IniEdit> three_taxes = {
      IniSet("ImpRetenidos2", "BaseRet", "1500"), IniSet("ImpRetenidos2", "Impuesto", "02"),
      IniSet("ImpRetenidos2", "montoRet", "240"), IniSet("ImpRetenidos2", "TipoPagoRet", "Pago provisional"),
      IniSet("ImpRetenidos3", "Impuesto", "03"),  IniSet("ImpRetenidos3", "montoRet", "12.75"),
      IniSet("ImpRetenidos3", "TipoPagoRet", "Pago definitivo")};
  // Three deposits again, but with three keys present and empty instead of absent. The edits go at
  // the end of the list, after the ones that fill the plan.
  std::vector<IniEdit> bare_plans = PlanesEdits(3);
  bare_plans.push_back(IniSet("Planesderetiro", "MontTotAportAnioInmAnterior", ""));
  bare_plans.push_back(IniSet("Planesderetiro", "NumReferencia", ""));
  bare_plans.push_back(IniSet("Planesderetiro_Concepto1", "RFCFiduciaria", ""));
  // Complements are tried alone, in a pair and all together, since their order in the document
  // matters to both schema and string. The last row mixes characters XML must escape with a bar,
  // which is the original string's own separator, and with leading, doubled and trailing spaces.
  return {
      {"national receiver, one withheld tax, no complement", {}},
      {"foreign receiver", foreign},
      {"no withheld tax", {IniRemove("ImpRetenidos1")}},
      {"three withheld taxes", three_taxes},
      {"dividends", DividendosEdits()},
      {"interest", InteresesEdits()},
      {"retirement plans of three deposits", PlanesEdits(3)},
      {"retirement plans with the bare optional keys", bare_plans},
      {"dividends with interest", Join({DividendosEdits(), InteresesEdits()})},
      {"all three, foreign receiver, three taxes", Join({DividendosEdits(), InteresesEdits(), PlanesEdits(3), foreign,
                                                        three_taxes})},
      {"ampersand, accents and bar in names",
       {IniSet("Emisor", "NomDenRazSocE", "ESCUELA & KEMPER  URGATE ÁÉÍÓÚ Ñ"),
        IniSet("Receptor", "NomDenRazSocR", "RECEPTOR | <SA> \"de\" CV"),
        IniSet("Retenciones", "DescRetenc", "  Dividendos   pagados & más  ")}},
  };
}

TEST(CreateRetencion, EveryVariantIsADocumentWhoseStringAndSealTheTaxAuthorityAccepts) {
  ZZZ_REQUIRE_CFDI33_REFERENCES();
  const Csd33 csd = TestCsd();
  // Read once and lent by address to every variant, so the run also shows that sealing one
  // document leaves the key fit for the next.
  const cfdi::sellado::TSealingKey key(csd.certificado, csd.llave_xml_base64);
  for (const Variant& v : Variants()) {
    SCOPED_TRACE(v.name);
    TSolicitudCrearCfdi r = Request(csd, EditIni(BaseIni(), v.edits));
    TPACRespuestaTimbrado a;
    ASSERT_TRUE(BuildAndSealRetencion(r, a, &key)) << a.Codigo << " " << a.Mensaje << "\n" << a.CfdiXml;
    EXPECT_EQ(a.Codigo, "") << "the answer is untouched";
    // The sealed text is put behind a declaration before it goes to the outside tools; schema and
    // transform then judge the same bytes.
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + r.CfdiXml;
    const auto verdict = Validate(xml);
    EXPECT_EQ(verdict.status, 0) << verdict.out << "\n" << r.CfdiXml;
    EXPECT_EQ(r.CadenaOriginal(), XsltRetenciones(xml));
    EXPECT_TRUE(Has(r.CadenaOriginal(), "|" + csd.no_certificado + "|"));
    // The leading space keeps the search from matching the tail of a longer attribute name, and 8
    // is the length of the searched text: space, five letters, equals sign, quote. The value ends
    // at the next quote, which Base64 never contains.
    const size_t at = r.CfdiXml.find(" Sello=\"") + 8;
    const std::string sello = r.CfdiXml.substr(at, r.CfdiXml.find('"', at) - at);
    EXPECT_TRUE(OpensslVerify(r.CadenaOriginal(), sello, csd.certificado, "-sha1"));
    // Verifying ties the seal to the certificate. Comparing the bytes is possible because an RSA
    // signature with PKCS#1 v1.5 padding is deterministic: same key, digest and string give the
    // same result.
    EXPECT_EQ(platform::Base64Decode(sello), OpensslSign(r.CadenaOriginal(), "-sha1"));
  }
}

TEST(CreateRetencion, DocumentsStoppedBeforeAnythingIsSent) {
  ZZZ_REQUIRE_SAT();
  const Csd33 csd = TestCsd();
  // A certificate whose validity has ended (its expiry is checked before the
  // key is looked at).
  const std::string expired = platform::Base64Encode(zzz::test::ReadFile(Csd("CSD09_AAA010101AAA.cer")));
  // Each case carries its own certificate and key, so a fault can sit in the INI edits or in the
  // sealing material while the other half stays good.
  struct Case {
    const char* name;
    std::vector<IniEdit> edits;
    Csd33 csd;
    const char* mensaje;  // "" : the seal step's own text, not empty
  } const kCases[] = {
      {"no CveRetenc", {IniRemove("Retenciones", "CveRetenc")}, csd, "Error de datos en el XML"},
      {"interest with an amount that is no number", Join({InteresesEdits(), {IniSet("Intereses", "Perdida", "x")}}),
       csd, "Error de datos en el XML"},
      {"a deposit without amount", Join({PlanesEdits(1), {IniSet("Planesderetiro_Concepto1", "MontAportODep", "")}}),
       csd, "Error de datos en el XML"},
      {"no key", {}, Csd33{csd.certificado, "", csd.no_certificado}, ""},
      {"a key that does not import", {}, Csd33{csd.certificado, platform::Base64Encode("<RSAKeyValue/>"),
                                               csd.no_certificado}, ""},
      {"a key that is no key", {}, Csd33{csd.certificado, platform::Base64Encode("nada"), csd.no_certificado}, ""},
      {"an expired certificate", {}, Csd33{expired, csd.llave_xml_base64, csd.no_certificado},
       "Error: Certificado fuera de vigencia"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // "MvxTest" does stamp, so a document that slipped past the stop would show up below with
    // TieneTimbre set and a Uuid.
    TSolicitudCrearCfdi r = Request(c.csd, EditIni(BaseIni(), c.edits), "MvxTest");
    r.User = "usuario-secreto";
    r.Password = "clave-secreta";
    TPACRespuestaTimbrado a;
    CreateRetencion(r, a);
    EXPECT_EQ(a.Codigo, "ErrorDatos");
    // With no fixed text to compare, the message must at least differ from the one for bad data;
    // otherwise a document that failed while being built would pass for one that failed at the
    // seal.
    if (*c.mensaje)
      EXPECT_EQ(a.Mensaje, c.mensaje);
    else
      EXPECT_FALSE(a.Mensaje.empty() || a.Mensaje == "Error de datos en el XML") << a.Mensaje;
    EXPECT_FALSE(a.TieneTimbre);
    // A stopped retention is handed back in the answer, while the request's CfdiXml ends empty.
    // The caller can look at the document but finds nothing there to send.
    EXPECT_TRUE(a.CfdiXml.rfind("<retenciones:Retenciones ", 0) == 0) << "the unsent XML: " << a.CfdiXml;
    EXPECT_EQ(a.Uuid, "") << "the test provider stamps whatever reaches it";
    EXPECT_EQ(r.CfdiXml, "") << "nothing to send";
    // Four texts are searched for three secrets. The "no key" case has an empty key, which must be
    // skipped: find("") matches at position 0 in any text and would fail the check.
    for (const std::string* text : {&a.CfdiXml, &a.Mensaje, &a.PACRequest, &a.PACResponse})
      for (const std::string& secret : {c.csd.llave_xml_base64, r.User, r.Password})
        if (!secret.empty()) {
          EXPECT_FALSE(Has(*text, secret));
        }
  }
}

TEST(CreateRetencion, FilledXmlIsSentAsItStandsAndTheStoredStringIsTheBuiltOnes) {
  ZZZ_REQUIRE_CFDI33_REFERENCES();
  const Csd33 csd = TestCsd();
  TSolicitudCrearCfdi built = Request(csd, BaseIni());
  TPACRespuestaTimbrado ignored;
  ASSERT_TRUE(BuildAndSealRetencion(built, ignored));

  // The INI asks for interest but the filled XML comes from the plain base document, so the
  // presence of "intereses:" tells which of the two was sent.
  TSolicitudCrearCfdi r = Request(csd, EditIni(BaseIni(), InteresesEdits()), "MvxTest");
  r.CfdiXml = built.CfdiXml;
  TPACRespuestaTimbrado a;
  CreateRetencion(r, a);
  ASSERT_TRUE(a.TieneTimbre) << a.Codigo << " " << a.Mensaje;
  EXPECT_EQ(r.CfdiXml, built.CfdiXml);
  EXPECT_FALSE(Has(a.CfdiXml, "intereses:")) << "the filled XML went, not the built one";
  // The interest values close the original string, hence the final double bar. They can only come
  // from the INI, so the stored string belongs to the built document even though another XML was
  // stamped.
  EXPECT_TRUE(Has(r.CadenaOriginal(), "|SI|NO|NO|1200.5|800|0||")) << r.CadenaOriginal();
}

TEST(CreateRetencion, TestProviderStampsARecord10TheSchemaAndTransformAccept) {
  ZZZ_REQUIRE_CFDI33_REFERENCES();
  const Csd33 csd = TestCsd();
  TSolicitudCrearCfdi r = Request(csd, EditIni(BaseIni(), Join({DividendosEdits(), PlanesEdits(3)})), "MvxTest");
  TPACRespuestaTimbrado a;
  CreateRetencion(r, a);
  ASSERT_TRUE(a.TieneTimbre) << a.Codigo << " " << a.Mensaje;
  EXPECT_FALSE(a.Uuid.empty());
  const size_t from = a.CfdiXml.find("<tfd:TimbreFiscalDigital ");
  ASSERT_NE(from, std::string::npos) << a.CfdiXml;
  // The stamp is an element without content, so its end is the first "/>" after its start; adding
  // 2 keeps those two characters in the cut.
  const size_t to = a.CfdiXml.find("/>", from) + 2;
  std::string tfd = a.CfdiXml.substr(from, to - from);
  // Cut out of its document, the stamp loses the namespaces declared on its ancestors. The xsi
  // prefix is declared again right after the element name, or the fragment could not be parsed
  // with its prefixes.
  tfd.insert(tfd.find(' '), " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"");
  const std::string file = Scratch() + "/tfd10.xml";
  zzz::test::WriteFile(file, tfd);
  auto verdict = zzz::test::RunCommand(
      {"xmllint", "--noout", "--nonet", "--schema", Cfd("TimbreFiscalDigital/TimbreFiscalDigital.xsd"), file}, "",
      true);
  EXPECT_EQ(verdict.status, 0) << verdict.out << "\n" << tfd;
  auto xslt = zzz::test::RunCommand(
      {"xsltproc", zzz::test::SatDir() + "/sitio_internet/timbrefiscaldigital/cadenaoriginal_TFD_1_0.xslt", file});
  EXPECT_EQ(xslt.status, 0);
  EXPECT_TRUE(Has(xslt.out, "||1.0|" + a.Uuid + "|")) << xslt.out;
}

// Five workers build, seal and stamp at once, each with its own key: each
// gets the document it would get alone.
TEST(CreateRetencion, FiveWorkersAtOnce) {
  ZZZ_REQUIRE_SAT();
  const Csd33 csd = TestCsd();
  constexpr int kWorkers = 5;
  // Sized before any thread starts: a worker writes only to its own index, so the vectors never
  // reallocate and need no lock.
  std::vector<std::string> alone(kWorkers), together(kWorkers), stamped(kWorkers);
  // The folio makes the five documents differ, and n % 3 + 1 gives 1, 2, 3, 1, 2 deposits for n
  // from 0 to 4. A mix-up between workers would therefore change the text.
  auto ini = [](int n) { return EditIni(BaseIni(), Join({{IniSet("Retenciones", "FolioInt", std::to_string(n))},
                                                          InteresesEdits(), PlanesEdits(n % 3 + 1)})); };
  for (int n = 0; n < kWorkers; ++n) {
    TSolicitudCrearCfdi r = Request(csd, ini(n));
    TPACRespuestaTimbrado a;
    ASSERT_TRUE(BuildAndSealRetencion(r, a));
    alone[n] = r.CfdiXml;
  }
  std::vector<std::thread> workers;
  for (int n = 0; n < kWorkers; ++n)
    workers.emplace_back([&, n] {
      // n is captured by value because the loop goes on changing it while the threads run.
      // Request, answer and key material are local to the worker.
      TSolicitudCrearCfdi r = Request(csd, ini(n), "MvxTest");
      TPACRespuestaTimbrado a;
      CreateRetencion(r, a);
      together[n] = r.CfdiXml;
      stamped[n] = a.TieneTimbre ? a.Uuid : a.Codigo + " " + a.Mensaje;
    });
  // The results may be read only after every join; before that, reading a slot would race with its
  // worker.
  for (std::thread& w : workers) w.join();
  for (int n = 0; n < kWorkers; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(together[n], alone[n]);
    // 36 is the length of a UUID in text form. A worker that failed leaves its code and message in
    // the same slot, so the failure prints the reason.
    EXPECT_EQ(stamped[n].size(), 36u) << stamped[n];
  }
}

TEST(CancelRetencion, EmptyXmlCancelsNothingAndAnUnknownKeyAnswers998) {
  TSolicitudCrearCfdi r;
  r.Pac = "MvxTest";
  TPACRespuestaTimbrado a;
  // CfdiXml is still empty here, and even with a provider that exists the answer stays as it was
  // constructed.
  CancelRetencion(r, a);
  EXPECT_EQ(a.Codigo, "");
  EXPECT_EQ(a.Mensaje, "");
  EXPECT_FALSE(a.TieneTimbre);

  for (const char* key : {kNoProvider, "reachTest"}) {
    SCOPED_TRACE(key);
    r.Pac = key;
    r.CfdiXml = "<retenciones:Retenciones/>";
    TPACRespuestaTimbrado c;
    CancelRetencion(r, c);
    EXPECT_EQ(c.Codigo, "998");
    EXPECT_EQ(c.Mensaje, "PAC No Existe");
    EXPECT_FALSE(c.TieneTimbre);
  }

  ZZZ_REQUIRE_CFDI33_REFERENCES();
  // Answering 998 instead of "ErrorDatos" shows that this document was built and sealed and got as
  // far as the choice of provider.
  TSolicitudCrearCfdi s = Request(TestCsd(), BaseIni(), kNoProvider);
  TPACRespuestaTimbrado stamp;
  CreateRetencion(s, stamp);
  EXPECT_EQ(stamp.Codigo, "998");
  EXPECT_EQ(stamp.Mensaje, "PAC No Existe");
  EXPECT_FALSE(stamp.TieneTimbre);
}

// The providers played by the SOAP peer on loopback: the retention as they
// receive it carries a seal that verifies over the transform's string; its
// cancellation goes to their retention services; no secret comes back.
struct PeerCase {
  // The mode starts the peer, selects the form of its server.ini and names the test; pac is the
  // key the request carries, and the two operations are what the peer must report having received.
  const char* mode;
  const char* pac;
  const char* stamp_op;
  const char* cancel_op;
};

class RetentionPeerTest : public ::testing::TestWithParam<PeerCase> {
 protected:
  static constexpr char kUser[] = "XAXX010101AB1";
  // Holds the five characters XML reserves, so the password has to survive escaping on its way
  // into a SOAP request.
  static constexpr char kPassword[] = "Cl4ve&<Ret>\"'";

  void SetUp() override {
    // The fixture owns the peer from here on. A null pointer means it could not be started and
    // must be ruled out before the calls below use it.
    peer_.reset(zzz::test::SoapPeer::StartNew(GetParam().mode, GetParam().mode));
    ZZZ_REQUIRE(peer_ != nullptr, "python3 with ssl and openssl for the SOAP peer");
    ZZZ_REQUIRE_CFDI33_REFERENCES();
    // The closing slash is part of the value: file names are appended to it directly, and the
    // request receives it in this form as ConfigDirectory.
    config_ = zzz::test::MakeTempDir("retpeer") + "/";
    zzz::test::WriteFile(config_ + "server.ini", std::string(GetParam().mode) == "xpd"
                                                     ? peer_->XpdServerIni(kUser, kPassword)
                                                     : peer_->DotNetServerIni(kUser, kPassword));
    peer_->Script(nlohmann::json::object());
    peer_->ClearRequests();
  }
  // With no request recorded this gives a null value instead of calling back() on an empty list.
  // It sees only the latest request, so a test must read the stamping one before it cancels.
  nlohmann::json LastRequest() const {
    auto all = peer_->Requests();
    return all.empty() ? nlohmann::json() : all.back();
  }
  // The peer reports the received document under "cfdi" or "document", depending on the service
  // called.
  static std::string Sent(const nlohmann::json& r) {
    return r.contains("cfdi") ? r["cfdi"].get<std::string>() : r["document"].get<std::string>();
  }
  void ExpectNoSecrets(const TPACRespuestaTimbrado& a, const Csd33& csd) const {
    for (const std::string* text : {&a.PACRequest, &a.PACResponse, &a.CfdiXml, &a.Mensaje, &a.Codigo})
      zzz::test::ExpectNoSecret(*text, {kUser, kPassword, csd.llave_xml_base64});
  }

  std::unique_ptr<zzz::test::SoapPeer> peer_;
  std::string config_;
};

TEST_P(RetentionPeerTest, StampAndCancelASealedRetention) {
  const Csd33 csd = TestCsd();
  TSolicitudCrearCfdi r = Request(csd, EditIni(BaseIni(), Join({InteresesEdits(), PlanesEdits(3)})), GetParam().pac);
  r.ConfigDirectory = config_;
  // These differ from the credentials written to server.ini, which are the ones ExpectNoSecrets
  // looks for.
  r.User = "no-se-usa";
  r.Password = "tampoco";
  TPACRespuestaTimbrado a;
  CreateRetencion(r, a);
  ASSERT_TRUE(a.TieneTimbre) << a.Codigo << " " << a.Mensaje;
  ExpectNoSecrets(a, csd);

  const nlohmann::json sent = LastRequest();
  ASSERT_EQ(sent["op"], GetParam().stamp_op) << sent.dump();
  std::string doc = Sent(sent);
  // Added only if the document arrived without one, since a second declaration would make the XML
  // malformed.
  if (doc.rfind("<?xml", 0) != 0) doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + doc;
  const std::string cadena = XsltRetenciones(doc);
  EXPECT_EQ(cadena, r.CadenaOriginal());
  const size_t at = doc.find(" Sello=\"") + 8;
  EXPECT_TRUE(OpensslVerify(cadena, doc.substr(at, doc.find('"', at) - at), csd.certificado, "-sha1"));

  // Cancelling works from the stamped XML alone: the INI text is empty and nothing is built again.
  TSolicitudCrearCfdi c = Request(csd, "", GetParam().pac);
  c.ConfigDirectory = config_;
  c.CfdiXml = a.CfdiXml;
  TPACRespuestaTimbrado cancelled;
  CancelRetencion(c, cancelled);
  EXPECT_TRUE(cancelled.TieneTimbre) << cancelled.Codigo << " " << cancelled.Mensaje;
  const nlohmann::json cancel = LastRequest();
  EXPECT_EQ(cancel["op"], GetParam().cancel_op) << cancel.dump();
  ExpectNoSecrets(cancelled, csd);
}

// The mode becomes the suffix of the test name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Providers, RetentionPeerTest,
                         ::testing::Values(PeerCase{"xpd", "xpdTest", "timbrar", "cancelar"},
                                           PeerCase{"dotnet", "dotNET01", "obtenerTimbrado",
                                                    "CancelarComprobanteRetenciones"}),
                         [](const auto& info) { return std::string(info.param.mode); });

}  // namespace

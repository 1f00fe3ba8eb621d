// The ExpideTuFactura keys of the stamping engine against the provider played
// by tests/support/peers/soap_peer.py in mode "xpd" on loopback (TLS with the
// test CA): the requests as the provider reads them, the answers by code,
// the signed cancellation request, and the account never handed back.
#include "cfdi/pac/cfdi.Pac.ExpideTuFactura.Engine.h"

#include <gtest/gtest.h>

#include <string>

#include "cfdi/pac/cfdi.Pac.MultiPACEngine.h"
#include "platform/Crypto.h"
#include "platform/FaultPoints.h"
#include "support/Secrets.h"
#include "support/SoapPeer.h"
#include "support/TestEnv.h"

namespace {

using cfdi::TPACRespuestaTimbrado;
using cfdi::TSolicitudCrearCfdi;
using cfdi::pac::GMultiPACEngine;
using nlohmann::json;

constexpr char kUser[] = "XAXX010101AB1";
// Holds the characters that XML must escape. The tests compare it with what the peer read, so an
// escaping mistake shows up as a different password.
constexpr char kPassword[] = "Cl4ve&<Xpd>\"'";
constexpr char kUuid[] = "5D5A1B77-1111-4222-8333-944455556666";
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// The seal tells documents apart for the peer, which answers a seal it has already stamped with
// "307". Tests that want a new stamp need a seal of their own.
std::string Cfdi(const std::string& sello) {
  return "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" Version=\"3.3\" Sello=\"" + sello +
         "\"><cfdi:Emisor Rfc=\"EKU9003173C9\"/><cfdi:Complemento/></cfdi:Comprobante>";
}
// A document that already has its stamp, as cancellations and status queries need it for the UUID.
std::string Stamped() {
  return "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" Version=\"3.3\"><cfdi:Emisor "
         "Rfc=\"EKU9003173C9\"/><cfdi:Complemento><tfd:TimbreFiscalDigital xmlns:tfd=\"t\" UUID=\"" +
         std::string(kUuid) + "\"/></cfdi:Complemento></cfdi:Comprobante>";
}
// Here the issuer is in the attribute RFCEmisor, not in Rfc as in a Comprobante.
std::string Retention(const std::string& sello) {
  return "<retenciones:Retenciones xmlns:retenciones=\"http://www.sat.gob.mx/esquemas/retencionpago/1\" "
         "Version=\"1.0\" Sello=\"" +
         sello + "\"><retenciones:Emisor RFCEmisor=\"EKU9003173C9\"/></retenciones:Retenciones>";
}

// The peer process is shared by the suite, while the settings folder is new for each test. SetUp
// also resets the script and the recorded requests, which is why a test may claim that nothing was
// sent by finding the list empty.
class XpdEngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { peer_ = zzz::test::SoapPeer::StartNew("xpd", "xpd"); }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }
  void SetUp() override {
    // Has to come before the first use of peer_, which is null when the peer could not be started.
    ZZZ_REQUIRE(peer_ != nullptr, "python3 with ssl and openssl for the SOAP peer");
    config_ = zzz::test::MakeTempDir("xpdini") + "/";
    Ini(peer_->XpdServerIni(kUser, kPassword));
    peer_->Script(json::object());
    peer_->ClearRequests();
  }
  // Overwrites the whole file, so a test can call it again to replace the settings that SetUp
  // wrote.
  void Ini(const std::string& text) { zzz::test::WriteFile(config_ + "server.ini", text); }

  // The user and password given here differ from those in the settings on purpose: if the engine
  // used them, the peer would report the wrong account.
  TSolicitudCrearCfdi Request(const std::string& pac, const std::string& xml) {
    TSolicitudCrearCfdi r;
    r.Pac = pac;
    r.CfdiXml = xml;
    r.User = "no-se-usa";
    r.Password = "tampoco";
    r.ConfigDirectory = config_;
    return r;
  }
  TPACRespuestaTimbrado Stamp(const std::string& sello, const std::string& pac = "xpdTest") {
    TPACRespuestaTimbrado a;
    GMultiPACEngine.SolicitaTimbrado(Request(pac, kDeclaration + Cfdi(sello)), a);
    return a;
  }
  // A cancellation with the tax authority's test seal certificate.
  TPACRespuestaTimbrado Cancel(bool retention = false, const std::string& key = "") {
    // Reads the certificate and key from the tax authority's files, so callers check for those
    // first. An empty key means the test key, converted from its encrypted file to XML and then to
    // Base64. A key that is passed in goes unchanged and must be Base64 already.
    const std::string dir = zzz::test::SatDir() + "/csd-test/";
    TSolicitudCrearCfdi r = Request("xpdTest", Stamped());
    r.CertificadoPublico = platform::Base64Encode(zzz::test::ReadFile(dir + "EKU9003173C9.cer"));
    r.LlavePrivadaXml = key.empty() ? platform::Base64Encode(platform::PrivateKeyToXml(
                                          zzz::test::ReadFile(dir + "EKU9003173C9.key"), "12345678a"))
                                    : key;
    TPACRespuestaTimbrado a;
    if (retention)
      GMultiPACEngine.SolicitaCancelacionRetencionPago(r, a);
    else
      GMultiPACEngine.SolicitaCancelacion(r, a);
    return a;
  }
  json LastRequest() {
    auto all = peer_->Requests();
    return all.empty() ? json() : all.back();
  }
  // These are the texts that could repeat the request to the caller, so neither the user nor the
  // password may appear in them.
  static void ExpectNoAccount(const TPACRespuestaTimbrado& a) {
    for (const std::string* text : {&a.PACRequest, &a.PACResponse, &a.CfdiXml, &a.Mensaje})
      zzz::test::ExpectNoSecret(*text, {kUser, kPassword});
  }

  static zzz::test::SoapPeer* peer_;
  std::string config_;
};

zzz::test::SoapPeer* XpdEngineTest::peer_ = nullptr;

TEST_F(XpdEngineTest, StampGoesAsTheProviderReadsItAndComesBackInTheDocument) {
  for (const char* pac : {"xpdTest", "xpd"}) {
    SCOPED_TRACE(pac);
    // The seal includes the key name, so the second pass is a new document and gets "200" rather
    // than "307".
    TPACRespuestaTimbrado a = Stamp(std::string("sello-uno-") + pac, pac);
    ASSERT_TRUE(a.TieneTimbre) << a.Codigo << " " << a.Mensaje;
    EXPECT_EQ(a.Codigo, "200");
    EXPECT_EQ(a.Mensaje, "Comprobante timbrado");
    EXPECT_EQ(a.PACUrl, peer_->Url("/timbrado/TimbradoWS"));
    EXPECT_EQ(a.RfcProvCertif, "SAT970701NN3");
    EXPECT_NE(a.CfdiXml.find("<tfd:TimbreFiscalDigital "), std::string::npos);
    EXPECT_NE(a.CfdiXml.find("UUID=\"" + a.Uuid + "\""), std::string::npos);
    const json r = LastRequest();
    ASSERT_EQ(r["op"], "timbrar") << r.dump();
    EXPECT_EQ(r["usuario"], kUser) << "the account of the settings, not the request's";
    EXPECT_EQ(r["contrasena"], kPassword);
    // Declaration and document must arrive byte for byte, since the seal belongs to the document
    // as it was written.
    EXPECT_EQ(r["cfdi"], kDeclaration + Cfdi(std::string("sello-uno-") + pac)) << "sent as it is";
    EXPECT_EQ(r["declarations"], 1);
    // The empty default namespace takes the members out of the one their parent element declares.
    EXPECT_NE(a.PACRequest.find("xmlns=\"\""), std::string::npos) << "unqualified members";
    EXPECT_NE(a.PACResponse.find("timbrarResponse"), std::string::npos);
    ExpectNoAccount(a);
  }
}

// Answers by code: the stamp recovered, refusals kept, unreadable stamps and
// unreadable answers apart.
TEST_F(XpdEngineTest, StampAnswersByCode) {
  // The script overrides parts of the peer's normal answer, and an empty one leaves it as it is.
  // Being stamped depends on a complete stamp, not on the code: "307" succeeds with a stamp and
  // fails without, and "200" with a partial stamp fails and names the missing part. An empty
  // message with "505" is replaced by the engine's own text. Retrying is offered just for the
  // "999" cases, where the provider gave no verdict.
  struct Case {
    const char* name;
    json script;
    const char* codigo;
    bool stamped;
    const char* mensaje_has;
    bool retry;
  } const kCases[] = {
      {"200", json::object(), "200", true, "Comprobante timbrado", false},
      {"504", {{"codigo", "504"}, {"mensaje", "Timbrado previamente"}}, "504", true, "Timbrado previamente", false},
      {"307 with its stamp", {{"codigo", "307"}, {"mensaje", "Previo"}}, "307", true, "Previo", false},
      {"307 without stamp", {{"codigo", "307"}, {"mensaje", "Previo"}, {"timbre", "none"}}, "307", false, "Previo",
       false},
      {"505 with message", {{"codigo", "505"}, {"mensaje", "Sello invalido"}, {"timbre", "none"}}, "505", false,
       "Sello invalido", false},
      {"505 without", {{"codigo", "505"}, {"mensaje", ""}, {"timbre", "none"}}, "505", false,
       "Valor recibido ACfdiXML no correcto", false},
      {"partial stamp", {{"timbre", "partial"}}, "200", false, "falta: SelloSAT", false},
      {"200 without stamp", {{"timbre", "none"}}, "200", false, "sin TimbreFiscalDigital", false},
      {"fault", {{"mode", "fault"}}, "999", false, "Error Exception SOAP Fault", true},
      {"truncated", {{"mode", "truncated"}}, "999", false, "Error Exception ", true},
      {"no answer", {{"mode", "silent"}}, "999", false, "Error Exception SOAP transport failure", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    peer_->Script({{"xpd_stamp", c.script}, {"echo", true}});
    // A seal for each case, or the peer would recall an earlier stamp and answer with that.
    TPACRespuestaTimbrado a = Stamp(std::string("sello-") + c.name);
    EXPECT_EQ(a.Codigo, c.codigo);
    EXPECT_EQ(a.TieneTimbre, c.stamped);
    EXPECT_NE(a.Mensaje.find(c.mensaje_has), std::string::npos) << a.Mensaje;
    EXPECT_EQ(a.PuedeReintentar, c.retry);
    // The marker for a value that was not found must not leak into the document.
    EXPECT_EQ(a.CfdiXml.find("@NotFound@"), std::string::npos);
    // Without a usable stamp the caller gets the document back unstamped, with no trace of a
    // partial stamp.
    if (!c.stamped) {
      EXPECT_EQ(a.Uuid, "");
      EXPECT_EQ(a.CfdiXml.find("TimbreFiscalDigital"), std::string::npos) << "the document as sent";
    }
    ExpectNoAccount(a);
  }
}

// A stamp whose answer came too late is found by the next attempt: the
// provider answers "307" with the stamp it gave.
TEST_F(XpdEngineTest, StampAnsweredAfterTheTimeOutIsRecoveredByTheNextAttempt) {
  // Shortens the time-out so that the late answer scripted below misses it.
  Ini(peer_->XpdServerIni(kUser, kPassword, zzz::test::kLateTimeOutMs));
  // The peer is shared and its count of seals runs on between tests, so the test compares with the
  // starting value instead of with 1.
  const int seals_before = peer_->Seals();
  peer_->Script({{"xpd_stamp", {{"mode", "late"}}}, {"delay", zzz::test::kLateAnswerSeconds}});
  TPACRespuestaTimbrado first = Stamp("sello-tarde");
  EXPECT_EQ(first.Codigo, "999");
  EXPECT_TRUE(first.PuedeReintentar);
  // The first attempt may still be in progress at the provider after the client gave up. Without
  // this wait the second could arrive first and be stamped as new, with "200" instead of "307".
  ASSERT_TRUE(peer_->WaitForSeals(seals_before + 1)) << "the provider never stamped the first attempt";
  peer_->Script(json::object());
  // The same seal again, which is how the provider recognises the document.
  TPACRespuestaTimbrado again = Stamp("sello-tarde");
  ASSERT_TRUE(again.TieneTimbre) << again.Mensaje;
  EXPECT_EQ(again.Codigo, "307");
  // The count has risen by one over two attempts, so the retry did not create a second stamp.
  EXPECT_EQ(peer_->Seals(), seals_before + 1) << "one seal, one stamp";
}

TEST_F(XpdEngineTest, RetentionStampIsTheDocumentAsTheProviderReturnedIt) {
  TPACRespuestaTimbrado a;
  // Retentions have their own method and service address, but share the account and the settings
  // section.
  GMultiPACEngine.SolicitaTimbradoRetencionPago(Request("xpdTest", Retention("sello-ret")), a);
  ASSERT_TRUE(a.TieneTimbre) << a.Codigo << " " << a.Mensaje;
  EXPECT_EQ(a.PACUrl, peer_->Url("/retPruebas/RetencionesWS"));
  // Finding the text at position 0 means the document starts with its root element, so no
  // declaration was put in front.
  EXPECT_EQ(a.CfdiXml.rfind("<retenciones:Retenciones ", 0), 0u) << a.CfdiXml;
  EXPECT_NE(a.CfdiXml.find("<tfd:TimbreFiscalDigital "), std::string::npos);
  EXPECT_NE(a.CfdiXml.find(a.Uuid), std::string::npos);
  const json r = LastRequest();
  EXPECT_TRUE(r["retention"].get<bool>());
  EXPECT_EQ(r["cfdi"], Retention("sello-ret")) << "the bytes as Base64";
}

TEST_F(XpdEngineTest, CancellationSendsTheSignedRequestWithoutAction) {
  ZZZ_REQUIRE_SAT();
  // For a cancellation, TieneTimbre tells whether the request was accepted: true for "200", "201"
  // and "202", false for "205".
  struct Case {
    const char* codigo;
    bool accepted;
  } const kCases[] = {{"200", true}, {"201", true}, {"202", true}, {"205", false}};
  // Both kinds of document run through all four codes, eight calls in total, with the same
  // expectations except for the address.
  for (bool retention : {false, true}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.codigo) + (retention ? " retention" : ""));
      peer_->Script({{"xpd_cancel", {{"codigo", c.codigo}, {"mensaje", "Mensaje del SAT"}}}, {"echo", true}});
      TPACRespuestaTimbrado a = Cancel(retention);
      EXPECT_EQ(a.Codigo, c.codigo);
      EXPECT_EQ(a.Mensaje, "Mensaje del SAT");
      EXPECT_EQ(a.TieneTimbre, c.accepted);
      // An accepted request is not yet a cancelled document, so this stays false even for the
      // accepted codes.
      EXPECT_FALSE(a.Cancelado) << "the status poll decides";
      EXPECT_EQ(a.PACUrl, peer_->Url(retention ? "/pruebas/CancelaRetencion" : "/cancelacion/CancelacionPruebas"));
      const json r = LastRequest();
      ASSERT_EQ(r["op"], "cancelar") << r.dump();
      EXPECT_EQ(r["usuario"], kUser);
      // The password travels as "token" here, while stamping sends it as "contrasena".
      EXPECT_EQ(r["token"], kPassword);
      EXPECT_EQ(r["rfc"], "EKU9003173C9");
      EXPECT_EQ(r["uuid"], kUuid);
      if (c.accepted) {
        EXPECT_EQ(a.Uuid, kUuid);
        EXPECT_EQ(a.FechaTimbrado, "2024-05-01T10:00:00");
        EXPECT_EQ(a.selloSAT, "c2VsbG8tYWN1c2U=");
        EXPECT_NE(a.CfdiXml.find("<CancelaCFDResult"), std::string::npos);
      } else {
        // On a refusal the field holds an error text followed by the signed request. It is
        // compared with the XML the peer received, so the caller can see exactly what was refused.
        EXPECT_EQ(a.CfdiXml, "Error: Xml Solicitud:" + r["xml"].get<std::string>());
      }
      ExpectNoAccount(a);
    }
  }
  // A fault is the provider's refusal, never "999" (which the cancellation
  // queue asks again); no answer at all is.
  peer_->Script({{"xpd_cancel", {{"mode", "fault"}}}});
  // This differs from stamping, where a fault becomes "999" and may be retried. Here the fault's
  // own code and text are passed on.
  TPACRespuestaTimbrado refused = Cancel();
  EXPECT_EQ(refused.Codigo, "s:Client");
  EXPECT_EQ(refused.Mensaje, "Servicio no disponible");
  EXPECT_FALSE(refused.TieneTimbre);
  EXPECT_FALSE(refused.PuedeReintentar);
  peer_->Script({{"xpd_cancel", {{"mode", "truncated"}}}});
  TPACRespuestaTimbrado failed = Cancel();
  EXPECT_EQ(failed.Codigo, "999");
  EXPECT_NE(failed.Mensaje.find("Error Exception SOAP transport failure"), std::string::npos) << failed.Mensaje;
  // The retry flag stays false for a cancellation even with "999", whereas a stamp that fails this
  // way sets it.
  EXPECT_FALSE(failed.PuedeReintentar);
}

TEST_F(XpdEngineTest, AKeyThatDoesNotImportIsNotSent) {
  ZZZ_REQUIRE_SAT();
  // The text is valid Base64 and has the expected root element but no key values, so it is the
  // import that fails, not the decoding.
  TPACRespuestaTimbrado a = Cancel(false, platform::Base64Encode("<RSAKeyValue>no</RSAKeyValue>"));
  EXPECT_EQ(a.Codigo, "998");
  EXPECT_EQ(a.Mensaje.rfind("Error: Can not Import PrivateKey", 0), 0u) << a.Mensaje;
  EXPECT_FALSE(a.TieneTimbre);
  // SetUp emptied the list, so an empty list here means the engine stopped before contacting the
  // provider.
  EXPECT_TRUE(peer_->Requests().empty());
}

// A request that could not be signed is never sent. A key that will never
// sign (a public key alone) is final ("998"); a failure of ours that may
// pass (the signature, the settings file read for its date) is no verdict:
// "999", as a call without an answer, for either kind of document.
TEST_F(XpdEngineTest, AnUnsignedRequestIsFinalOnlyForItsKey) {
  ZZZ_REQUIRE_SAT();
  const std::string dir = zzz::test::SatDir() + "/csd-test/";
  // Derived from the same test key, so it belongs to the certificate and lacks nothing but the
  // private part.
  const std::string public_only = platform::Base64Encode(platform::PublicKeyXmlOfPrivateKey(
      platform::PrivateKeyToXml(zzz::test::ReadFile(dir + "EKU9003173C9.key"), "12345678a")));
  // A case with nth 0 arms no fault; kCount merely fills the field. An empty key makes Cancel use
  // the valid test key, so in the second case the armed signature fault is the sole cause of
  // failure.
  struct Case {
    const char* name;
    std::string key;
    platform::FaultPoint fault;
    int nth;
    const char* codigo;
    const char* mensaje_starts;
  } const kCases[] = {
      {"public key alone", public_only, platform::FaultPoint::kCount, 0, "998", "Error: Can not Import PrivateKey"},
      {"signature failed", "", platform::FaultPoint::Sign, 1, "999", "Error Exception sign "},
  };
  for (const Case& c : kCases)
    for (bool retention : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (retention ? " retention" : ""));
      if (c.nth > 0) platform::ArmFault(c.fault, c.nth);
      const TPACRespuestaTimbrado a = Cancel(retention, c.key);
      // Disarmed before the checks, so that a fault which did not fire can't strike the next case.
      platform::DisarmAllFaults();
      EXPECT_EQ(a.Codigo, c.codigo);
      EXPECT_EQ(a.Mensaje.rfind(c.mensaje_starts, 0), 0u) << a.Mensaje;
      EXPECT_FALSE(a.TieneTimbre);
      EXPECT_FALSE(a.Cancelado);
      EXPECT_TRUE(peer_->Requests().empty());
    }
  // Each read of the settings file before the request goes out (the
  // account, the addresses, the zone of the request's date), failing.
  for (int nth = 1;; ++nth) {
    SCOPED_TRACE("settings read " + std::to_string(nth));
    // Keeps the loop from running forever if the request is never sent.
    ASSERT_LT(nth, 50) << "the request never went out";
    platform::ArmFault(platform::FaultPoint::ReadFile, nth);
    const TPACRespuestaTimbrado a = Cancel();
    platform::DisarmAllFaults();
    // The fault now lies beyond the reads that precede the request, so the answer of this pass is
    // not checked.
    if (!peer_->Requests().empty()) break;
    EXPECT_EQ(a.Codigo, "999");
    EXPECT_EQ(a.Mensaje.rfind("Error Exception Cannot read file", 0), 0u) << a.Mensaje;
    EXPECT_FALSE(a.TieneTimbre);
  }
}

TEST_F(XpdEngineTest, UnsetSettingsAnswer998AndSendNothing) {
  // Each of the first four cases sets one more value than the one before, and the message must
  // name the first one missing: User, Password, TimbradoURL, then TimbradoNamespace. In the last
  // case the account stands under the key "xpd", which must not be borrowed for "xpdTest".
  struct Case {
    std::string ini;
    const char* names;
  } const kCases[] = {
      {"", "User en [PAC_xpdTest]"},
      {"[PAC_xpdTest]\r\nUser=u\r\n", "Password en [PAC_xpdTest]"},
      {"[PAC_xpdTest]\r\nUser=u\r\nPassword=p\r\n", "TimbradoURL en [PAC_xpdTest]"},
      {"[PAC_xpdTest]\r\nUser=u\r\nPassword=p\r\nTimbradoURL=" + peer_->Url("/timbrado/TimbradoWS") + "\r\n",
       "TimbradoNamespace en [PAC_xpdTest]"},
      {"[PAC_xpd]\r\nUser=u\r\nPassword=p\r\n", "User en [PAC_xpdTest]"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.ini);
    Ini(c.ini);
    TPACRespuestaTimbrado a = Stamp("sello-sin-ini");
    EXPECT_EQ(a.Codigo, "998");
    EXPECT_NE(a.Mensaje.find(c.names), std::string::npos) << a.Mensaje;
    // Another attempt with the same settings would fail in the same way, so no retry is offered.
    EXPECT_FALSE(a.PuedeReintentar);
  }
  // Checked once after the loop, which covers all the cases because the list is not cleared
  // between them.
  EXPECT_TRUE(peer_->Requests().empty());
}

TEST_F(XpdEngineTest, StatusAndRelatedDocumentsAreNotServed) {
  for (const char* pac : {"xpdTest", "xpd"}) {
    TPACRespuestaTimbrado s, r;
    // The settings are complete and the document is stamped, so the refusal comes from the
    // operation alone. Both keys must give it without contacting the provider.
    GMultiPACEngine.ConsultaComprobante(Request(pac, Stamped()), s);
    GMultiPACEngine.ConsultaRelacionados(Request(pac, Stamped()), r);
    for (const TPACRespuestaTimbrado* a : {&s, &r}) {
      EXPECT_EQ(a->Codigo, "998");
      EXPECT_EQ(a->Mensaje, "PAC No Existe");
      EXPECT_FALSE(a->Cancelado);
      EXPECT_FALSE(a->EsCancelable);
    }
  }
  EXPECT_TRUE(peer_->Requests().empty());
}

}  // namespace

// The key "WebServSat" of the stamping engine against the tax authority's
// status service played on loopback: the expression as the document writes
// it, the acknowledgment read into the answer, and failed calls.
#include "cfdi/pac/cfdi.Pac.CFDISAT.Engine.h"

#include <gtest/gtest.h>

#include <string>

#include "cfdi/pac/cfdi.Pac.MultiPACEngine.h"
#include "support/HttpPeer.h"
#include "support/SatStatusPeer.h"
#include "support/TestEnv.h"

namespace {

using cfdi::TPACRespuestaTimbrado;
using cfdi::TSolicitudCrearCfdi;
using cfdi::pac::GMultiPACEngine;
using Acuse = zzz::test::SatStatusPeer::Acuse;

constexpr char kUuid[] = "6F4E3D2C-1111-4222-8333-944455556666";

// Both arguments are pasted into the XML as they are, so the caller must escape them: an ampersand
// in the issuer's RFC is passed as "&amp;".
std::string Stamped(const std::string& emisor, const std::string& total) {
  return "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" Version=\"3.3\" Total=\"" + total +
         "\"><cfdi:Emisor Rfc=\"" + emisor + "\" Nombre=\"X\"/><cfdi:Receptor Rfc=\"XAXX010101000\"/>"
         "<cfdi:Complemento><tfd:TimbreFiscalDigital Version=\"1.1\" UUID=\"" + kUuid +
         "\"/></cfdi:Complemento></cfdi:Comprobante>";
}

// One status peer serves the whole suite. SetUp clears it and writes a new settings folder for
// each test, so what the peer has recorded counts from 0 in each of them.
class CfdiSatTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { peer_ = new zzz::test::SatStatusPeer; }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }
  void SetUp() override {
    peer_->Clear();
    // The slash is needed because file names are appended to this path directly.
    config_ = zzz::test::MakeTempDir("satini") + "/";
    zzz::test::WriteFile(config_ + "server.ini", "[PAC_WebServSat]\r\nURL=" + peer_->Url() + "\r\n");
  }
  // Goes through the engine's public entry and picks the service by its key. No user or password
  // is set.
  TPACRespuestaTimbrado Ask(const std::string& xml) {
    TSolicitudCrearCfdi r;
    r.Pac = "WebServSat";
    r.CfdiXml = xml;
    r.ConfigDirectory = config_;
    TPACRespuestaTimbrado a;
    GMultiPACEngine.ConsultaComprobante(r, a);
    return a;
  }

  static zzz::test::SatStatusPeer* peer_;
  std::string config_;
};

zzz::test::SatStatusPeer* CfdiSatTest::peer_ = nullptr;

TEST_F(CfdiSatTest, ExpressionIsTheDocumentsTextAsWritten) {
  // The entity must reach the service as written: the values are taken from the document's text,
  // so "&amp;" is not decoded and "1160.00" keeps its zeros.
  Ask(Stamped("A&amp;B010101AB1", "1160.00"));
  // A retention document has no cfdi:Emisor, receiver or total.
  Ask("<retenciones:Retenciones><tfd:TimbreFiscalDigital UUID=\"R-1\"/></retenciones:Retenciones>");
  const auto e = peer_->Expressions();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0], std::string("?re=A&amp;B010101AB1&rr=XAXX010101000&tt=1160.00&id=") + kUuid);
  // A value that can't be found is sent as the marker "@NotFound@" and doesn't stop the query; the
  // UUID is still found.
  EXPECT_EQ(e[1], "?re=@NotFound@&rr=@NotFound@&tt=@NotFound@&id=R-1");
  // The quotes belong to the SOAPAction header value.
  EXPECT_EQ(peer_->Actions()[0], "\"http://tempuri.org/IConsultaCFDIService/Consulta\"");
}

TEST_F(CfdiSatTest, AcknowledgmentIntoTheAnswer) {
  // Mensaje joins the first two texts with a hyphen after trimming, so "Vigente" and "" give
  // "Vigente-", and three empty texts give "-". A rejected request or a cancelled document is not
  // cancelable, even when the third text says that it is. A cancelled document still counts as
  // stamped.
  struct Case {
    Acuse acuse;
    bool timbre, cancelado, cancelable;
    const char* codigo;
    const char* mensaje;
  } const kCases[] = {
      {{"Vigente", "", "Cancelable con aceptación"}, true, false, true, "Vigente", "Vigente-"},
      {{"Vigente", "", "No cancelable"}, true, false, false, "Vigente", "Vigente-"},
      {{"Vigente", "En proceso", "Cancelable con aceptación"}, true, false, true, "Vigente", "Vigente-En proceso"},
      {{"Vigente", "Solicitud rechazada", "Cancelable con aceptación"}, true, false, false, "Vigente",
       "Vigente-Solicitud rechazada"},
      {{"Cancelado", " Cancelado con aceptación ", "Cancelable con aceptación"}, true, true, false, "Cancelado",
       "Cancelado-Cancelado con aceptación"},
      {{"", "", ""}, false, false, false, "", "-"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.mensaje);
    peer_->Answer(c.acuse);
    const TPACRespuestaTimbrado a = Ask(Stamped("EKU9003173C9", "10.00"));
    EXPECT_EQ(a.TieneTimbre, c.timbre);
    EXPECT_EQ(a.Cancelado, c.cancelado);
    EXPECT_EQ(a.EsCancelable, c.cancelable);
    EXPECT_EQ(a.Codigo, c.codigo);
    EXPECT_EQ(a.Mensaje, c.mensaje);
    // The UUID expected back is that of the document asked about.
    EXPECT_EQ(a.Uuid, kUuid);
    EXPECT_EQ(a.PACUrl, peer_->Url());
    EXPECT_NE(a.PACRequest.find("<expresionImpresa>"), std::string::npos);
    EXPECT_NE(a.PACResponse.find("ConsultaResult"), std::string::npos);
  }
}

TEST_F(CfdiSatTest, FailedCallsAnswer999WithTheCapturedTexts) {
  // In both modes the peer sends something back, so the response text must be kept along with the
  // request, although the call failed.
  for (const char* mode : {"fault", "down"}) {
    SCOPED_TRACE(mode);
    Acuse acuse;
    acuse.mode = mode;
    peer_->Answer(acuse);
    const TPACRespuestaTimbrado a = Ask(Stamped("EKU9003173C9", "10.00"));
    EXPECT_EQ(a.Codigo, "999");
    EXPECT_TRUE(a.Mensaje.starts_with("Error Exception ")) << a.Mensaje;
    EXPECT_FALSE(a.TieneTimbre);
    EXPECT_FALSE(a.Cancelado);
    EXPECT_NE(a.PACRequest.find("<expresionImpresa>"), std::string::npos);
    EXPECT_NE(a.PACResponse, "");
  }
  // Nobody listening: no answer text at all.
  int port = 0;
  {
    // The peer lives just long enough to obtain a port number. After this block the port has no
    // listener, so the connection fails.
    zzz::test::HttpPeer<> gone;
    gone.Start();
    port = gone.port;
  }
  // Replaces the settings from SetUp. The unreadable TimeOut must not prevent the call: the
  // expected error is the transport's, not one about the setting.
  zzz::test::WriteFile(config_ + "server.ini",
                       "[HTTPWeb]\r\nTimeOut=no-number\r\n[PAC_WebServSat]\r\nURL=http://127.0.0.1:" +
                           std::to_string(port) + "/ConsultaCFDIService.svc\r\n");
  const TPACRespuestaTimbrado a = Ask(Stamped("EKU9003173C9", "10.00"));
  EXPECT_EQ(a.Codigo, "999");
  EXPECT_NE(a.Mensaje.find("SOAP transport failure"), std::string::npos) << a.Mensaje;
}

TEST(CfdiSatAddress, TheKeyServesOnlyTheStatusQuery) {
  EXPECT_TRUE(cfdi::pac::ServesStatusQuery("WebServSat"));
  EXPECT_FALSE(cfdi::pac::ServesStatusQuery("xpd"));
  TSolicitudCrearCfdi r;
  r.Pac = "WebServSat";
  TPACRespuestaTimbrado a;
  // The request has neither a document nor a settings folder, yet the answer is about the key: an
  // operation that the key doesn't serve is reported as an unknown PAC.
  GMultiPACEngine.SolicitaCancelacion(r, a);
  EXPECT_EQ(a.Codigo, "998");
  EXPECT_EQ(a.Mensaje, "PAC No Existe");
}

}  // namespace

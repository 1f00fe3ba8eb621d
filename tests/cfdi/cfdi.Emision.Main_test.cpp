// One CFDI 3.3 from its INI text to the stamp with the offline test
// provider and the public test CSD: the sealed XML checked against the tax
// authority's schema and transform and openssl; documents stopped before
// anything is sent; the connection failures that may be retried.
#include "cfdi/cfdi.Emision.Main.h"

#include <gtest/gtest.h>

#include <string>

#include "Cfdi33References.h"
#include "cfdi/KVX.XMLs.h"
#include "cfdi/sellado/cfdi.Sellado.SealingKey.h"
#include "cfdi/standard/cfdi.Standard.Ini2Xml33.h"
#include "platform/FaultPoints.h"
#include "support/CfdiDocuments.h"

namespace {

using cfdi::TPACRespuestaTimbrado;
using cfdi::TSolicitudCrearCfdi;
using cfdi::emision::CreateCfdi33;
using cfdi::emision::MarkRetriableConnectionFailure;
using cfdi::emision::SealAndStampCfdi33;
using namespace zzz::test::cfdi33;
using zzz::test::EditIni;
using zzz::test::IniRemove;
using zzz::test::IniSet;

// A key that would answer "PAC No Existe" if the document reached the
// stamping engine: a stopped document must answer something else.
constexpr const char* kNoProvider = "NingunPAC";

// The base income document's header and parties (no payment terms,
// discount, rate or mail) with concepts and taxes of its own: a commission,
// and a third party's equipment sold on its behalf.
const std::string& Ini() {
  static const std::string text =
      EditIni(zzz::test::IncomeIni33(),
              {IniSet("Comprobante", "Folio", "2001"), IniSet("Comprobante", "Fecha", "2024-05-10T11:12:13"),
               IniRemove("Comprobante", "CondicionesDePago"), IniSet("Comprobante", "SubTotal", "1200"),
               IniRemove("Comprobante", "Descuento"), IniRemove("Comprobante", "TipoCambio"),
               IniSet("Comprobante", "Total", "1392"), IniRemove("Comprobante", "Correo"), IniRemove("Concepto1"),
               IniRemove("Concepto2"), IniRemove("Impuestos")}) +
      "[Concepto1]\r\nClaveProdServ=84111506\r\nCantidad=1\r\nClaveUnidad=E48\r\n"
      "Descripcion=Comisión & gastos\r\nValorUnitario=200\r\nImporte=200\r\n"
      "ImpuestosTraslado1Base=200.00\r\nImpuestosTraslado1Impuesto=002\r\n"
      "ImpuestosTraslado1TipoFactor=Tasa\r\nImpuestosTraslado1TasaOCuota=0.160000\r\n"
      "ImpuestosTraslado1Importe=32.00\r\n"
      "[Concepto2]\r\nClaveProdServ=43211503\r\nCantidad=1\r\nClaveUnidad=H87\r\n"
      "Descripcion=Equipo vendido por cuenta de tercero\r\nValorUnitario=1000\r\nImporte=1000\r\n"
      "ImpuestosTraslado1Base=1000.00\r\nImpuestosTraslado1Impuesto=002\r\n"
      "ImpuestosTraslado1TipoFactor=Tasa\r\nImpuestosTraslado1TasaOCuota=0.160000\r\n"
      "ImpuestosTraslado1Importe=160.00\r\n"
      "[Concepto2ComplementoConceptoPorCuentadeTerceros]\r\nversion=1.1\r\nrfc=AAA010101AAA\r\n"
      "[Concepto2ComplementoConceptoPorCuentadeTercerosInformacionFiscalTercero]\r\n"
      "calle=Reforma\r\nmunicipio=Pachuca\r\nestado=Hidalgo\r\npais=México\r\ncodigoPostal=42000\r\n"
      "[Impuestos]\r\nTotalImpuestosTrasladados=192.00\r\nImpuestosTraslado1Impuesto=002\r\n"
      "ImpuestosTraslado1TipoFactor=Tasa\r\nImpuestosTraslado1TasaOCuota=0.160000\r\n"
      "ImpuestosTraslado1Importe=192.00\r\n";
  return text;
}

TSolicitudCrearCfdi Request(const Csd33& csd, const std::string& pac, const std::string& ini = Ini()) {
  TSolicitudCrearCfdi r;
  r.IniText = ini;
  r.Pac = pac;
  r.User = "usuario";
  r.Password = "secreto";
  r.CertificadoPublico = csd.certificado;
  r.CertificadoPublicoNumero = csd.no_certificado;
  r.LlavePrivadaXml = csd.llave_xml_base64;
  return r;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(CreateCfdi33, StampsADocumentWhoseSealAndStringTheTaxAuthorityAccepts) {
  ZZZ_REQUIRE_CFDI33_REFERENCES();
  const Csd33 csd = TestCsd();
  TSolicitudCrearCfdi request = Request(csd, "MvxTest");
  TPACRespuestaTimbrado answer;
  CreateCfdi33(request, 2, answer);

  EXPECT_EQ(answer.Codigo, "OK");
  EXPECT_TRUE(answer.TieneTimbre);
  EXPECT_FALSE(answer.PuedeReintentar);
  EXPECT_TRUE(Has(answer.CfdiXml, "<tfd:TimbreFiscalDigital ")) << answer.CfdiXml;
  EXPECT_EQ(answer.PACRequest.find("secreto"), std::string::npos);

  const std::string& xml = request.CfdiXml;
  EXPECT_FALSE(Has(xml, "**¡")) << xml;
  EXPECT_TRUE(Has(xml, "NoCertificado=\"" + csd.no_certificado + "\"")) << xml;
  EXPECT_TRUE(Has(xml, "Certificado=\"" + csd.certificado + "\""));
  EXPECT_TRUE(Has(xml, "<terceros:PorCuentadeTerceros ")) << xml;
  // The stamped XML is the sent one with the stamp added.
  EXPECT_TRUE(Has(answer.CfdiXml, kvx::XmlTextBetween("<cfdi:Comprobante", ">", xml)));

  EXPECT_EQ(request.CadenaOriginal(), XsltCadena(xml));
  EXPECT_TRUE(Has(request.CadenaOriginal(), "|" + csd.no_certificado + "|")) << request.CadenaOriginal();
  const std::string sello = kvx::XmlAttrValue("Sello", kvx::XmlTextBetween("<cfdi:Comprobante", ">", xml));
  EXPECT_TRUE(OpensslVerify(request.CadenaOriginal(), sello, csd.certificado)) << sello;
  auto valid = ValidateCfdi33("<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + xml);
  EXPECT_EQ(valid.status, 0) << valid.out << "\n" << xml;
}

// The halves a caller stores between: the build and seal send nothing and
// leave the answer as it was; the document they leave is the one
// CreateCfdi33 sends, with a key read once or from the request alike; sent
// as it stands, it is stamped.
TEST(CreateCfdi33, BuildAndSealSendsNothingAndTheSealedDocumentIsWhatIsSent) {
  ZZZ_REQUIRE_CFDI33_REFERENCES();
  const Csd33 csd = TestCsd();
  TSolicitudCrearCfdi whole = Request(csd, "MvxTest");
  TPACRespuestaTimbrado whole_answer;
  CreateCfdi33(whole, 2, whole_answer);

  const cfdi::sellado::TSealingKey key(csd.certificado, csd.llave_xml_base64);
  for (const cfdi::sellado::TSealingKey* k : {static_cast<const cfdi::sellado::TSealingKey*>(nullptr), &key}) {
    SCOPED_TRACE(k ? "key read once" : "key from the request");
    TSolicitudCrearCfdi request = Request(csd, "MvxTest");
    TPACRespuestaTimbrado answer;
    ASSERT_TRUE(cfdi::emision::BuildAndSealCfdi33(request, 2, answer, k));
    EXPECT_EQ(answer.Codigo, "");
    EXPECT_FALSE(answer.TieneTimbre);
    EXPECT_EQ(answer.CfdiXml, "");
    EXPECT_EQ(request.CfdiXml, whole.CfdiXml);
    EXPECT_EQ(request.CadenaOriginal(), whole.CadenaOriginal());
    cfdi::emision::StampSealedCfdi33(request, answer);
    EXPECT_TRUE(answer.TieneTimbre);
    EXPECT_EQ(answer.Uuid, whole_answer.Uuid) << "one seal, one stamp";
  }
  // A document stopped before sending answers false with its reason.
  TSolicitudCrearCfdi stopped = Request(csd, "MvxTest", EditIni(Ini(), {IniRemove("Receptor", "UsoCFDI")}));
  TPACRespuestaTimbrado answer;
  EXPECT_FALSE(cfdi::emision::BuildAndSealCfdi33(stopped, 2, answer, &key));
  EXPECT_EQ(answer.Codigo, "998");
  EXPECT_EQ(answer.Mensaje, "Error de datos de origen");
}

// What each request must come back with, and whether it reached the engine.
TEST(CreateCfdi33, DocumentsStoppedOrPassedThroughAsTheyStand) {
  ZZZ_REQUIRE_CFDI33_REFERENCES();
  const Csd33 csd = TestCsd();
  const std::string preset =
      "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" Version=\"3.3\" Folio=\"PREVIO\" "
      "Sello=\"abc\"><cfdi:Emisor Rfc=\"EKU9003173C9\"/></cfdi:Comprobante>";
  struct Case {
    const char* name;
    std::string ini;
    std::string pac;
    std::string key;         // "" keeps the test key
    std::string preset_xml;  // the request's CfdiXml on the way in
    bool fail_signature;
    std::string codigo;
    std::string mensaje;      // the answer's Mensaje starts with it
    bool stamped;
    std::string request_xml;  // a text the request's CfdiXml holds afterwards
  };
  const Case cases[] = {
      {"receiver without UsoCFDI", EditIni(Ini(), {IniRemove("Receptor", "UsoCFDI")}), kNoProvider, "", "", false,
       "998", "Error de datos de origen", false, "UsoCFDI=\"**¡ERROR!**\""},
      {"concept without ClaveProdServ", EditIni(Ini(), {IniRemove("Concepto2", "ClaveProdServ")}), kNoProvider, "",
       "", false, "998", "Error de datos de origen", false, "<cfdi:Concepto ClaveProdServ=\"**¡ERROR!**\""},
      {"unknown provider key", Ini(), kNoProvider, "", "", false, "998", "PAC No Existe", false,
       "Sello=\""},
      {"caller's XML sent as it stands", Ini(), "MvxTest", "", preset, false, "OK", "CFDI Correcto", true,
       preset},
      {"caller's XML with an error mark", Ini(), kNoProvider, "",
       "<cfdi:Comprobante Version=\"3.3\" Folio=\"**¡ERROR!**\"/>", false, "998", "Error de datos de origen",
       false, "Folio=\"**¡ERROR!**\""},
      {"key that is no RSA key", Ini(), "MvxTest",
       platform::Base64Encode("<RSAKeyValue><Modulus>AQAB</Modulus></RSAKeyValue>"), "", false, "998",
       "El sello del CFDI no se pudo generar: Error: Can not Import PrivateKey", false,
       "Sello=\"Error: Can not Import PrivateKey"},
      {"key missing", Ini(), "MvxTest", " ", "", false, "998",
       "El sello del CFDI no se pudo generar: Error:Error: LlavePrivadaXML", false, "Sello=\"Error:"},
      {"signature refused", Ini(), "MvxTest", "", "", true, "998", "El sello del CFDI no se pudo generar: Error: sign",
       false, "Sello=\"Error: sign"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSolicitudCrearCfdi request = Request(csd, c.pac, c.ini);
    if (!c.key.empty()) request.LlavePrivadaXml = c.key;
    request.CfdiXml = c.preset_xml;
    if (c.fail_signature) platform::ArmFault(platform::FaultPoint::Sign, 1);
    TPACRespuestaTimbrado answer;
    answer.PuedeReintentar = false;
    CreateCfdi33(request, 2, answer);
    platform::DisarmAllFaults();

    EXPECT_EQ(answer.Codigo, c.codigo);
    EXPECT_EQ(answer.Mensaje.rfind(c.mensaje, 0), 0u) << answer.Mensaje;
    EXPECT_EQ(answer.TieneTimbre, c.stamped);
    EXPECT_FALSE(answer.PuedeReintentar);
    EXPECT_TRUE(Has(request.CfdiXml, c.request_xml)) << request.CfdiXml;
    // The string is formed from the built document whatever is sent.
    EXPECT_TRUE(Has(request.CadenaOriginal(), "|" + csd.no_certificado + "|")) << request.CadenaOriginal();
    if (c.codigo == "998" && c.mensaje != "PAC No Existe") {
      EXPECT_EQ(answer.CfdiXml, "");
      EXPECT_EQ(answer.Uuid, "");
      EXPECT_EQ(answer.PACRequest, "");
    }
    if (c.stamped) {
      EXPECT_TRUE(Has(answer.CfdiXml, "Folio=\"PREVIO\"")) << answer.CfdiXml;
    }
  }
}

// A built text that does not load as a CFDI 3.3 stops with the loader's
// reason; the request stays as it came.
TEST(CreateCfdi33, TextThatDoesNotLoadGivesTheReason) {
  const Csd33 csd{"Y2VydA==", "a2V5", "30001000000500003416"};
  const std::string built = cfdi::standard::Ini2Xml33(Ini(), 2);
  struct Case {
    const char* name;
    std::string xml;
    std::string reason;
  };
  const Case cases[] = {
      {"cut short", built.substr(0, built.size() - 12), "no es un XML bien formado ("},
      {"another version", ReplaceAll(built, "Version=\"3.3\"", "Version=\"3.2\""),
       "la Version del Comprobante es \"3.2\", no 3.3"},
      {"no version", ReplaceAll(built, "Version=\"3.3\"", ""), "el Comprobante no tiene Version"},
      {"empty", "", "el texto está vacío"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSolicitudCrearCfdi request = Request(csd, kNoProvider);
    TPACRespuestaTimbrado answer;
    SealAndStampCfdi33(request, c.xml, answer);
    EXPECT_EQ(answer.Codigo, "998");
    EXPECT_EQ(answer.Mensaje.rfind("El XML del CFDI no se pudo cargar: " + c.reason, 0), 0u) << answer.Mensaje;
    EXPECT_FALSE(answer.PuedeReintentar);
    EXPECT_FALSE(answer.TieneTimbre);
    EXPECT_EQ(request.CfdiXml, "");
    EXPECT_EQ(request.CadenaOriginal(), "");
  }
}

TEST(MarkRetriableConnectionFailure, ConnectionTextsInAnyCaseSetTheFlagAndNothingClearsIt) {
  struct Case {
    const char* mensaje;
    bool before;
    bool after;
  };
  static const Case kCases[] = {
      {"Error de conexion con el servicio", false, true},
      {"eRRoR dE CoNeXiOn", false, true},
      {"999 No se pudo acceder al servicio de timbrado", false, true},
      {"NO SE PUDO RESOLVER EL NOMBRE DE SERVIDOR: pac.example", false, true},
      {"no se pudo resolver el nombre de servidor", false, true},
      {"Error Exception tiempo de espera agotado", false, false},
      {"CFDI rechazado: sello inválido", false, false},
      {"", false, false},
      {"Error Exception conexión reiniciada", true, true},
      {"", true, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.mensaje);
    TPACRespuestaTimbrado answer;
    answer.Codigo = "999";
    answer.Mensaje = c.mensaje;
    answer.PuedeReintentar = c.before;
    MarkRetriableConnectionFailure(answer);
    EXPECT_EQ(answer.PuedeReintentar, c.after);
    EXPECT_EQ(answer.Mensaje, c.mensaje);
    EXPECT_EQ(answer.Codigo, "999");
  }
}

}  // namespace

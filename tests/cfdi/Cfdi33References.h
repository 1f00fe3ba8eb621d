// The outside references a sealed CFDI 3.3 is checked against: the tax
// authority's schemas (xmllint), its original-string transform (xsltproc),
// and openssl signing and verifying with the public test CSD EKU9003173C9.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "cfdi/sellado/cfdi.Sellado.Certificates.h"
#include "core/KVX.Currency.h"
#include "platform/Crypto.h"
#include "support/TestEnv.h"

namespace zzz::test::cfdi33 {

inline std::string Csd(const std::string& name) { return SatDir() + "/csd-test/" + name; }
inline std::string Cfd(const std::string& rel) { return SatDir() + "/sitio_internet/cfd/" + rel; }

// The issuer's certificate and key as the emission receives them: the
// certificate in Base64, the key as Base64 of its XML key form.
struct Csd33 {
  std::string certificado;
  std::string llave_xml_base64;
  std::string no_certificado;
};

inline Csd33 TestCsd() {
  Csd33 c;
  c.certificado = platform::Base64Encode(ReadFile(Csd("EKU9003173C9.cer")));
  std::string xml = platform::PrivateKeyToXml(ReadFile(Csd("EKU9003173C9.key")), "12345678a");
  EXPECT_NE(xml, "");
  c.llave_xml_base64 = platform::Base64Encode(xml);
  cfdi::sellado::TCertificate509 cert;
  EXPECT_TRUE(cert.LoadBase64(c.certificado));
  c.no_certificado = cert.NoCert();
  return c;
}

inline std::string Scratch() {
  static const std::string dir = MakeTempDir("cfdi33");
  return dir;
}

// The original string by the tax authority's transform.
inline std::string XsltCadena(const std::string& xml) {
  std::string file = Scratch() + "/cadena.xml";
  WriteFile(file, xml);
  auto r = RunCommand({"xsltproc", Cfd("3/cadenaoriginal_3_3/cadenaoriginal_3_3.xslt"), file});
  EXPECT_EQ(r.status, 0) << r.out;
  return r.out;
}

// xmllint's verdict against cfdv33.xsd together with terceros11.xsd (a
// concept complement is checked strictly, so its schema must be loaded).
inline CommandResult ValidateCfdi33(const std::string& xml) {
  std::string schema = Scratch() + "/cfdi33_terceros.xsd";
  WriteFile(schema,
            "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
            "<xs:import namespace=\"http://www.sat.gob.mx/cfd/3\" schemaLocation=\"" +
                Cfd("3/cfdv33.xsd") +
                "\"/><xs:import namespace=\"http://www.sat.gob.mx/terceros\" schemaLocation=\"" +
                Cfd("terceros/terceros11.xsd") + "\"/></xs:schema>");
  std::string file = Scratch() + "/doc.xml";
  WriteFile(file, xml);
  return RunCommand({"xmllint", "--noout", "--nonet", "--schema", schema, file}, "", true);
}

// xmllint's verdict on a payment CFDI: cfdv33.xsd with Pagos10.xsd and the
// stamp's TimbreFiscalDigitalv11.xsd, each complement checked strictly.
inline CommandResult ValidatePaymentCfdi33(const std::string& xml) {
  std::string schema = Scratch() + "/cfdi33_pagos.xsd";
  WriteFile(schema,
            "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
            "<xs:import namespace=\"http://www.sat.gob.mx/cfd/3\" schemaLocation=\"" +
                Cfd("3/cfdv33.xsd") +
                "\"/><xs:import namespace=\"http://www.sat.gob.mx/Pagos\" schemaLocation=\"" +
                Cfd("Pagos/Pagos10.xsd") +
                "\"/><xs:import namespace=\"http://www.sat.gob.mx/TimbreFiscalDigital\" schemaLocation=\"" +
                Cfd("TimbreFiscalDigital/TimbreFiscalDigitalv11.xsd") + "\"/></xs:schema>");
  std::string file = Scratch() + "/pago.xml";
  WriteFile(file, xml);
  return RunCommand({"xmllint", "--noout", "--nonet", "--schema", schema, file}, "", true);
}

// openssl's PKCS#1 v1.5 signature of `data` with the test key (raw bytes).
inline std::string OpensslSign(const std::string& data, const std::string& digest = "-sha256") {
  std::string file = Scratch() + "/sign.txt";
  WriteFile(file, data);
  auto r = RunCommand({"openssl", "dgst", digest, "-sign", Csd("EKU9003173C9.key"), "-keyform", "DER",
                       "-passin", "pass:12345678a", file});
  EXPECT_EQ(r.status, 0);
  return r.out;
}

// openssl's verdict on a Base64 seal over `data` with the certificate's key.
inline bool OpensslVerify(const std::string& data, const std::string& seal_base64,
                          const std::string& certificado_base64, const std::string& digest = "-sha256") {
  std::string dir = Scratch();
  WriteFile(dir + "/verify.cer", platform::Base64Decode(certificado_base64));
  auto pub = RunCommand({"openssl", "x509", "-inform", "DER", "-in", dir + "/verify.cer", "-pubkey", "-noout"});
  if (pub.status != 0) return false;
  WriteFile(dir + "/verify.pub", pub.out);
  WriteFile(dir + "/verify.sig", platform::Base64Decode(seal_base64));
  WriteFile(dir + "/verify.txt", data);
  auto r = RunCommand({"openssl", "dgst", digest, "-verify", dir + "/verify.pub", "-signature",
                       dir + "/verify.sig", dir + "/verify.txt"},
                      "", true);
  return r.status == 0 && r.out.find("Verified OK") != std::string::npos;
}

// The value of an XPath number expression over the document (xmllint); 0
// for an empty node set.
inline kvx::Currency XPathAmount(const std::string& xml, const std::string& expression) {
  const std::string file = Scratch() + "/xpath.xml";
  WriteFile(file, xml);
  auto r = RunCommand({"xmllint", "--xpath", expression, file}, "", true);
  std::string out = r.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  if (out.empty() || out == "NaN") return {};
  auto v = kvx::Currency::Parse(out);
  EXPECT_TRUE(v.has_value()) << expression << " gave " << out;
  return v.value_or(kvx::Currency());
}

inline std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
    text.replace(pos, from.size(), to);
  return text;
}

#define ZZZ_REQUIRE_CFDI33_REFERENCES() \
  do {                                  \
    ZZZ_REQUIRE_SAT();                  \
    ZZZ_REQUIRE_PROGRAM("xsltproc");    \
    ZZZ_REQUIRE_PROGRAM("xmllint");     \
    ZZZ_REQUIRE_PROGRAM("openssl");     \
  } while (0)

}  // namespace zzz::test::cfdi33

// What the addenda of a stamped CFDI 3.3 must leave alone, checked against
// the outside references: the original string (the tax authority's
// transform) and the seal over it (openssl, the test CSD), the stamp's own
// string, and, with cfdi:Addenda taken away, the stamped document itself
// (canonical form) valid against cfdv33.xsd with the stamp's schema (the
// Addenda wildcard is strict, so its content is left out of that check).
//
//   ExpectAddendaOutsideTheSeal(stamped, with_addenda);
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "../Cfdi33References.h"
#include "cfdi/KVX.XMLs.h"

namespace zzz::test::cfdi33 {

// The document without cfdi:Addenda, canonical (addenda_canonical.py).
inline std::string CanonicalWithoutAddenda(const std::string& xml) {
  const auto r = RunCommand({"python3", SourceDir() + "/tests/cfdi/addenda/addenda_canonical.py"}, xml, true);
  EXPECT_EQ(r.status, 0) << r.out;
  return r.out;
}

// The stamp's string by its transform, over the stamp's element alone.
inline std::string XsltCadenaTfd11(const std::string& xml) {
  const size_t at = xml.find("<tfd:TimbreFiscalDigital ");
  EXPECT_NE(at, std::string::npos);
  if (at == std::string::npos) return "";
  const auto r = RunCommand({"xsltproc", Cfd("TimbreFiscalDigital/cadenaoriginal_TFD_1_1.xslt"), "-"},
                            xml.substr(at, xml.find("/>", at) + 2 - at));
  EXPECT_EQ(r.status, 0) << r.out;
  return r.out;
}

inline void ExpectAddendaOutsideTheSeal(const std::string& stamped, const std::string& out) {
  const std::string cadena = XsltCadena(stamped);
  EXPECT_FALSE(cadena.empty());
  EXPECT_EQ(XsltCadena(out), cadena);
  const std::string sello = kvx::XmlAttrValue("Sello", kvx::XmlTextBetween("<cfdi:Comprobante", ">", out));
  EXPECT_TRUE(OpensslVerify(cadena, sello, TestCsd().certificado));
  EXPECT_EQ(XsltCadenaTfd11(out), XsltCadenaTfd11(stamped));

  const std::string bare = CanonicalWithoutAddenda(out);
  EXPECT_EQ(bare, CanonicalWithoutAddenda(stamped));
  const std::string schema = Scratch() + "/cfdi33_tfd11.xsd";
  WriteFile(schema,
            "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
            "<xs:import namespace=\"http://www.sat.gob.mx/cfd/3\" schemaLocation=\"" +
                Cfd("3/cfdv33.xsd") +
                "\"/><xs:import namespace=\"http://www.sat.gob.mx/TimbreFiscalDigital\" schemaLocation=\"" +
                Cfd("TimbreFiscalDigital/TimbreFiscalDigitalv11.xsd") + "\"/></xs:schema>");
  const std::string file = Scratch() + "/without_addenda.xml";
  WriteFile(file, bare);
  const auto valid = RunCommand({"xmllint", "--noout", "--nonet", "--schema", schema, file}, "", true);
  EXPECT_EQ(valid.status, 0) << valid.out;
}

}  // namespace zzz::test::cfdi33

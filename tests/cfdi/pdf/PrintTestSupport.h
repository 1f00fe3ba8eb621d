// What the print tests share: a CFDI 3.3 stamped by the offline test
// provider "MvxTest" from a CFDI INI text, and its stamp element's text.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "../Cfdi33References.h"
#include "cfdi/cfdi.Emision.Main.h"

namespace zzz::test::print {

// Stamped once per text: the provider answers a seal it stamped before with
// "307".
inline std::string StampedXml(const std::string& ini) {
  static std::map<std::string, std::string> stamped;
  if (auto it = stamped.find(ini); it != stamped.end()) return it->second;
  const auto csd = zzz::test::cfdi33::TestCsd();
  cfdi::TSolicitudCrearCfdi r;
  r.IniText = ini;
  r.Pac = "MvxTest";
  r.User = "usuario";
  r.Password = "secreto";
  r.CertificadoPublico = csd.certificado;
  r.CertificadoPublicoNumero = csd.no_certificado;
  r.LlavePrivadaXml = csd.llave_xml_base64;
  cfdi::TPACRespuestaTimbrado answer;
  cfdi::emision::CreateCfdi33(r, 2, answer);
  EXPECT_EQ(answer.Codigo, "OK") << answer.Mensaje;
  return stamped[ini] = answer.CfdiXml;
}

inline std::string StampText(const std::string& xml) {
  const size_t at = xml.find("<tfd:TimbreFiscalDigital");
  const size_t end = xml.find("/>", at);
  return xml.substr(at, end + 2 - at);
}

// The PDF's text as pdftotext lays it out, and what zbarimg reads from its
// first page rendered at 200 dpi (the page's PNG written beside the PDF).
inline std::string PdfText(const std::string& pdf) {
  auto text = RunCommand({"pdftotext", "-layout", pdf, "-"});
  EXPECT_EQ(text.status, 0) << text.out;
  return text.out;
}
inline std::string PdfQr(const std::string& pdf) {
  auto png = RunCommand({"pdftoppm", "-r", "200", "-png", "-singlefile", pdf, pdf + ".page"});
  EXPECT_EQ(png.status, 0) << png.out;
  return RunCommand({"zbarimg", "--raw", "-q", pdf + ".page.png"}).out;
}

}  // namespace zzz::test::print

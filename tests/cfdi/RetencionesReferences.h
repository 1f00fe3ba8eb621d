// The outside references a sealed retention document is checked against:
// the tax authority's Retenciones 1.0 schema with the dividends, interest and
// retirement-plans schemas (xmllint), its original-string transform
// retenciones.xslt (xsltproc), and the base INI text of the tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Cfdi33References.h"
#include "support/CfdiDocuments.h"
#include "support/TestEnv.h"

namespace zzz::test::retenciones {

inline std::string Esquemas(const std::string& rel) { return SatDir() + "/esquemas/retencionpago/1/" + rel; }

// The base: a retention of dividends paid (CveRetenc 14) by EKU9003173C9 to
// the national receiver URE180429TM6, one withheld ISR, no complement.
inline std::string BaseIni() {
  const std::string text = CfdiDocument("ret10.ini");
  EXPECT_FALSE(text.empty()) << "tests/cfdi/documents/ret10.ini cannot be read";
  return EditIni(text, {});
}

// The edits that add each complement (as the drafts write them).
inline std::vector<IniEdit> DividendosEdits() {
  return {IniSet("Dividendos", "Version", "1.0"),      IniSet("DividOUtil", "CveTipDivOUtil", "01"),
          IniSet("DividOUtil", "MontISRAcredRetMexico", "150"), IniSet("DividOUtil", "MontISRAcredRetExtranjero", "0"),
          IniSet("DividOUtil", "MontRetExtDivExt", ""),  IniSet("DividOUtil", "TipoSocDistrDiv", "Sociedad Nacional"),
          IniSet("DividOUtil", "MontISRAcredNal", "150"), IniSet("DividOUtil", "MontDivAcumNal", "1500"),
          IniSet("DividOUtil", "MontDivAcumExt", ""),   IniSet("Remanente", "ProporcionRem", "0.5")};
}
inline std::vector<IniEdit> InteresesEdits() {
  return {IniSet("Intereses", "Version", "1.0"),          IniSet("Intereses", "SistFinanciero", "SI"),
          IniSet("Intereses", "RetiroAORESRetInt", "NO"), IniSet("Intereses", "OperFinancDerivad", "NO"),
          IniSet("Intereses", "MontIntNominal", "1200.50"), IniSet("Intereses", "MontIntReal", "800"),
          IniSet("Intereses", "Perdida", "0")};
}
inline std::vector<IniEdit> PlanesEdits(int deposits = 3) {
  std::vector<IniEdit> e = {IniSet("Planesderetiro", "Version", "1.1"),
                            IniSet("Planesderetiro", "SistemaFinanc", "SI"),
                            IniSet("Planesderetiro", "MontTotAportAnioInmAnterior", "5000"),
                            IniSet("Planesderetiro", "MontIntRealesDevengAniooInmAnt", "0"),
                            IniSet("Planesderetiro", "HuboRetirosAnioInmAntPer", "NO"),
                            IniSet("Planesderetiro", "MontTotRetiradoAnioInmAntPer", ""),
                            IniSet("Planesderetiro", "MontTotExentRetiradoAnioInmAnt", ""),
                            IniSet("Planesderetiro", "MontTotExedenteAnioInmAnt", ""),
                            IniSet("Planesderetiro", "HuboRetirosAnioInmAnt", "NO"),
                            IniSet("Planesderetiro", "MontTotRetiradoAnioInmAnt", ""),
                            IniSet("Planesderetiro", "NumReferencia", "REF-1")};
  static const char* const kTipos[] = {"a", "b", "c"};
  for (int n = 1; n <= deposits; ++n) {
    const std::string s = "Planesderetiro_Concepto" + std::to_string(n);
    e.push_back(IniSet(s, "TipoAportacionODeposito", kTipos[(n - 1) % 3]));
    e.push_back(IniSet(s, "MontAportODep", std::to_string(1000 * n)));
    if (n != 2) e.push_back(IniSet(s, "RFCFiduciaria", "EKU9003173C9"));
  }
  return e;
}
inline std::vector<IniEdit> Join(std::vector<std::vector<IniEdit>> parts) {
  std::vector<IniEdit> all;
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// xmllint's verdict against retencionpagov1.xsd with the three complements'
// schemas (the document's Complemento is checked strictly).
inline CommandResult Validate(const std::string& xml) {
  const std::string dir = cfdi33::Scratch();
  const std::string schema = dir + "/retenciones_all.xsd";
  std::string imports;
  for (const auto& [ns, file] : std::vector<std::pair<std::string, std::string>>{
           {"", "retencionpagov1.xsd"},
           {"/dividendos", "dividendos/dividendos.xsd"},
           {"/intereses", "intereses/intereses.xsd"},
           {"/planesderetiro11", "planesderetiro11/planesderetiro11.xsd"}})
    imports += "<xs:import namespace=\"http://www.sat.gob.mx/esquemas/retencionpago/1" + ns +
               "\" schemaLocation=\"" + Esquemas(file) + "\"/>";
  WriteFile(schema, "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">" + imports + "</xs:schema>");
  const std::string file = dir + "/retencion.xml";
  WriteFile(file, xml);
  return RunCommand({"xmllint", "--noout", "--nonet", "--schema", schema, file}, "", true);
}

// The original string by the tax authority's transform.
inline std::string XsltRetenciones(const std::string& xml) {
  const std::string file = cfdi33::Scratch() + "/retencion_cadena.xml";
  WriteFile(file, xml);
  auto r = RunCommand({"xsltproc", Esquemas("retenciones.xslt"), file});
  EXPECT_EQ(r.status, 0) << r.out;
  return r.out;
}

}  // namespace zzz::test::retenciones

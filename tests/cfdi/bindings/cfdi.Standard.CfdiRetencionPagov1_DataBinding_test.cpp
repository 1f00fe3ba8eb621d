// The Retenciones 1.0 binding: read from a hand-written document, built the
// way retention emission builds one (validated against retencionpagov1.xsd).
#include "cfdi/bindings/cfdi.Standard.CfdiRetencionPagov1_DataBinding.h"

#include <gtest/gtest.h>

#include "support/TestEnv.h"

namespace {

namespace r = cfdi::Standard::CfdiRetencionPagov1_DataBinding;

// GetRetenciones accepts a root only in this namespace; the same local name in another one raises
// EIntfCastError.
constexpr const char* kRetNs = "http://www.sat.gob.mx/esquemas/retencionpago/1";

// The fixed root text retention emission starts from.
r::IXMLRetenciones EmissionRoot() {
  // Parsing a root that already binds the prefix makes the children created later take it too.
  // NewRetenciones would not do here, since its root uses the default namespace and has no prefix.
  return r::GetRetenciones(xml::LoadXMLDocument(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><retenciones:Retenciones "
      "xmlns:retenciones=\"http://www.sat.gob.mx/esquemas/retencionpago/1\"/>"));
}

TEST(RetencionPagov1Binding, NewRetencionesIsAnEmptyUnprefixedRoot) {
  auto root = r::NewRetenciones();
  // The XML declaration belongs to the document, so it is read through OwnerDocument() and not
  // from the root node.
  EXPECT_EQ(root->OwnerDocument()->XML(),
            std::string("<?xml version=\"1.0\"?><Retenciones xmlns=\"") + kRetNs + "\"/>");
  EXPECT_THROW(r::GetRetenciones(xml::LoadXMLDocument("<Retenciones xmlns=\"http://www.sat.gob.mx/cfd/3\"/>")),
               xml::EIntfCastError);
}

TEST(RetencionPagov1Binding, ReadsAHandWrittenDocument) {
  auto root = r::GetRetenciones(xml::LoadXMLDocument(
      zzz::test::ReadFile(zzz::test::SourceDir() + "/tests/cfdi/documents/ret10.xml")));
  EXPECT_EQ(root->FolioInt(), "R-15");
  EXPECT_EQ(root->CveRetenc(), "14");
  EXPECT_EQ(root->Emisor()->RFCEmisor(), "EKU9003173C9");
  EXPECT_EQ(root->Receptor()->Nacionalidad(), "Nacional");
  EXPECT_EQ(root->Receptor()->Nacional()->NomDenRazSocR(), "UNIVERSIDAD ROBOTICA ESPAÑOLA");
  EXPECT_EQ(root->Periodo()->MesFin(), 12);
  EXPECT_EQ(root->Periodo()->Ejerc(), 2018);
  auto totales = root->Totales();
  EXPECT_EQ(totales->montoTotRet(), "1000.00");
  // Totales is both the element with the total attributes and the list of its ImpRetenidos
  // children, indexed from 0.
  ASSERT_EQ(totales->Count(), 2);
  EXPECT_EQ(totales->ImpRetenidos(1)->TipoPagoRet(), "Pago provisional");
  // The complement's content is reached as plain nodes by position, and LocalName() leaves the
  // prefix out.
  EXPECT_EQ(root->Complemento()->ChildAt(0)->LocalName(), "TimbreFiscalDigital");
}

TEST(RetencionPagov1Binding, EmissionBuildsAValidPrefixedDocument) {
  // The last step needs the schema files and the xmllint program, so both requirements stand
  // before any work.
  ZZZ_REQUIRE_SAT();
  ZZZ_REQUIRE_PROGRAM("xmllint");
  auto root = EmissionRoot();
  root->SetAttribute("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
  root->SetVersion("1.0");
  // This setter does not skip an empty value, unlike Setserie in the CFD 2.2 binding. The next
  // call replaces the value before the document is validated.
  root->SetFolioInt("");  // written as given: present and empty
  EXPECT_NE(root->XML().find("FolioInt=\"\""), std::string::npos);
  root->SetFolioInt("R-1");
  root->SetSello("c2VsbG8=");
  root->SetNumCert("30001000000300023708");
  root->SetCert("Y2VydA==");
  root->SetFechaExp("2019-02-11T13:05:44-06:00");
  root->SetCveRetenc("14");
  root->Emisor()->SetRFCEmisor("EKU9003173C9");
  root->Receptor()->SetNacionalidad("Extranjero");
  // Only Extranjero is touched: calling Nacional() as well, even just to read it, would append the
  // other branch of the choice to the document.
  root->Receptor()->Extranjero()->SetNomDenRazSocR("ACME INC");
  root->Periodo()->SetMesIni(1);
  root->Periodo()->SetMesFin(12);
  root->Periodo()->SetEjerc(2018);
  auto totales = root->Totales();
  totales->SetmontoTotOperacion("100.00");
  totales->SetmontoTotGrav("100.00");
  totales->SetmontoTotExent("0.00");
  totales->SetmontoTotRet("10.00");
  for (const char* tipo : {"Pago provisional", "Pago definitivo"}) {
    auto imp = totales->Add();
    imp->SetmontoRet("5.00");
    imp->SetTipoPagoRet(tipo);
  }
  // The loop left "Pago provisional" at 0 and "Pago definitivo" at 1. Inserting at 0 shifts them
  // to 1 and 2, giving three items with the "0.00" one first.
  auto first = totales->Insert(0);
  first->SetmontoRet("0.00");
  first->SetTipoPagoRet("Pago definitivo");
  ASSERT_EQ(totales->Count(), 3);
  EXPECT_EQ(totales->ImpRetenidos(0)->montoRet(), "0.00");
  EXPECT_EQ(totales->ImpRetenidos(1)->TipoPagoRet(), "Pago provisional");

  const std::string text = root->XML();
  EXPECT_NE(text.find("<retenciones:Periodo MesIni=\"1\" MesFin=\"12\" Ejerc=\"2018\"/>"), std::string::npos);
  // The trailing space in the first search makes the whole name match and holds because each of
  // these elements has at least one attribute. The second search proves that no element was also
  // written without the prefix.
  for (const char* name : {"Emisor", "Receptor", "Extranjero", "Periodo", "Totales", "ImpRetenidos"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(text.find(std::string("<retenciones:") + name + " "), std::string::npos);
    EXPECT_EQ(text.find(std::string("<") + name), std::string::npos);
  }
  const std::string dir = zzz::test::MakeTempDir("ret");
  zzz::test::WriteFile(dir + "/ret.xml", text);
  // With --nonet xmllint fetches nothing from the network, so the schema has to resolve from local
  // files; --noout keeps the document itself out of its output. Exit status 0 means the document
  // is valid.
  auto res = zzz::test::RunCommand({"xmllint", "--noout", "--nonet", "--schema",
                                    zzz::test::SatDir() + "/esquemas/retencionpago/1/retencionpagov1.xsd",
                                    dir + "/ret.xml"},
                                   "", true);
  // On failure the message shows the validator's output followed by the document that was checked.
  EXPECT_EQ(res.status, 0) << res.out << text;
}

TEST(RetencionPagov1Binding, ReadingCreatesAndTypedReadsFail) {
  auto root = EmissionRoot();
  auto receptor = root->Receptor();
  receptor->Nacional()->SetRFCRecep("URE180429TM6");
  receptor->Extranjero();  // reading the other choice appends it, empty
  EXPECT_EQ(receptor->XML(),
            "<retenciones:Receptor><retenciones:Nacional RFCRecep=\"URE180429TM6\"/><retenciones:Extranjero/>"
            "</retenciones:Receptor>");
  // Periodo() creates the element without attributes, and a missing number does not read as 0
  // here: the conversion fails. anoAprobacion in the CFD 2.2 binding gives 0 instead.
  EXPECT_THROW(root->Periodo()->Ejerc(), xml::EConvertError);
  // Raw text gets in through SetAttribute, and the typed reader rejects it only when it is read.
  root->Periodo()->SetAttribute("MesIni", "enero");
  EXPECT_THROW(root->Periodo()->MesIni(), xml::EConvertError);
}

}  // namespace

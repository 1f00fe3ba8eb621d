/*
 * Checks the payment complement of a CFDI 3.3 document on its way from INI text to XML, to the
 * original string and to the seal. Apart from the two binding tests, which work on the nodes
 * directly, the tests start from one valid payment text, apply small edits to it and compare what
 * comes out. A missing value that is needed generally shows up as an error mark in the XML, so
 * many expectations look for that mark rather than for an exception. The later tests hand the
 * result to outside judges: the official transform, the schema validation and OpenSSL.
 */
#include "cfdi/complementos/cfdi.Complementos.Pagos.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../Cfdi33References.h"
#include "cfdi/KVX.XMLs.h"
#include "cfdi/complementos/cfdi.Complementos.Main.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalCFDI33.h"
#include "cfdi/sellado/cfdi.Sellado.GeneraSello.h"
#include "cfdi/standard/cfdi.Standard.Ini2Xml33.h"
#include "support/CfdiDocuments.h"

namespace {

namespace cm = cfdi::complementos;
namespace pg = cfdi::complementos::Pagos_DataBinding;
namespace c33 = cfdi::Standard::cfdv33_DataBinding;
using zzz::test::EditIni;
using zzz::test::IniEdit;
using zzz::test::IniRemove;
using zzz::test::IniSet;
using namespace zzz::test::cfdi33;

// A payment CFDI as the payment process writes it: one payment of an
// instalment invoice.
const std::string kPaymentIni =
    "[Comprobante]\r\nVersion=3.3\r\nSerie=PA\r\nFolio=12\r\nFecha=2024-03-20T12:00:00\r\nSubTotal=0\r\n"
    "Moneda=XXX\r\nTotal=0\r\nTipoDeComprobante=P\r\nLugarExpedicion=42501\r\n"
    "[Emisor]\r\nRfc=EKU9003173C9\r\nNombre=ESCUELA KEMPER URGATE\r\nRegimenFiscal=601\r\n"
    "[Receptor]\r\nRfc=URE180429TM6\r\nNombre=UNIVERSIDAD ROBOTICA ESPAÑOLA\r\nUsoCFDI=P01\r\n"
    "[Concepto1]\r\nClaveProdServ=84111506\r\nCantidad=1\r\nClaveUnidad=ACT\r\nDescripcion=Pago\r\n"
    "ValorUnitario=0\r\nImporte=0\r\n"
    "[Pagos]\r\nVersion=1.0\r\n"
    "[Pagos1]\r\nFechaPago=2024/03/20T11:00:00\r\nFormaDePagoP=03\r\nMonedaP=MXN\r\nMonto=1160.00\r\n"
    "[PagosDoctoRelacionado1.1]\r\nIdDocumento=6F3E5B7C-1A2B-4C3D-8E9F-0A1B2C3D4E5F\r\nSerie=A\r\nFolio=1001\r\n"
    "MonedaDR=MXN\r\nMetodoDePagoDR=PPD\r\nNumParcialidad=1\r\nImpSaldoAnt=1160.00\r\nImpPagado=1160.00\r\n"
    "ImpSaldoInsoluto=0.00\r\n";

// The two related documents of the second payment in the section table below both carry this id,
// and both are expected in the output, so equal ids are neither merged nor dropped.
const std::string kUuid2 = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";

// The document's XML with its complement, as the emission builds it.
std::string Built(const std::string& ini) {
  // The same INI text is read twice: first for the base document, then for the complement that
  // goes into it. An edit therefore reaches both steps, and an exception from either one leaves
  // through here.
  return cm::InsertComplementsIntoXml(cfdi::standard::Ini2Xml33(ini, 2), ini);
}

// The complement's own text, cut from the built document.
std::string Complement(const std::string& xml) {
  // The name with its final s matches the container and not a single pago10:Pago inside it. A
  // document without a complement, or with a self-closed one that has no end tag, gives an empty
  // string.
  size_t from = xml.find("<pago10:Pagos");
  size_t to = xml.find("</pago10:Pagos>");
  if (from == std::string::npos || to == std::string::npos) return "";
  // The 15 is the length of the closing tag, which is thereby kept in the cut. It has to change
  // together with the text searched for above.
  return xml.substr(from, to + 15 - from);
}

TEST(PagosBinding, NewDocumentAndPrefixedItems) {
  auto pagos = pg::NewPagos();
  EXPECT_EQ(pagos->XML(), "<pago10:Pagos/>");
  auto pago = pagos->Add();
  auto docto = pago->DoctoRelacionado()->Add();
  auto impuestos = pago->Impuestos()->Add();
  auto retenciones = impuestos->Retenciones();
  // Asking for the retentions again must hand back the node made the first time. A second node
  // would put another Retenciones element in the XML compared at the end of this test.
  EXPECT_TRUE(retenciones->SameNode(impuestos->Retenciones()));
  retenciones->Add()->SetImpuesto("002");
  impuestos->Traslados()->Add()->SetImpuesto("002");
  // The number is set after the tax nodes exist, yet the related document still comes first in the
  // XML: elements keep the order in which they were added, and an earlier handle goes on writing
  // to its own node.
  docto->SetNumParcialidad(3);
  EXPECT_EQ(pagos->XML(),
            "<pago10:Pagos><pago10:Pago><pago10:DoctoRelacionado NumParcialidad=\"3\"/><pago10:Impuestos>"
            "<pago10:Retenciones><pago10:Retencion Impuesto=\"002\"/></pago10:Retenciones><pago10:Traslados>"
            "<pago10:Traslado Impuesto=\"002\"/></pago10:Traslados></pago10:Impuestos></pago10:Pago></pago10:Pagos>");
}

TEST(PagosBinding, ReaderOfAStoredComplement) {
  auto pagos = cm::PagosFromXml(
      "<pago10:Pagos xmlns:pago10=\"http://www.sat.gob.mx/Pagos\" Version=\"1.0\">"
      "<pago10:Pago Monto=\"5\"><pago10:DoctoRelacionado NumParcialidad=\"3\"/><pago10:DoctoRelacionado/>"
      "</pago10:Pago><pago10:Pago><pago10:DoctoRelacionado/><pago10:DoctoRelacionado/></pago10:Pago></pago10:Pagos>");
  EXPECT_EQ(pagos->Version(), "1.0");
  // The checks below index both payments, so a wrong count ends the test here instead of letting
  // them run on nodes that are not there.
  ASSERT_EQ(pagos->Count(), 2);
  EXPECT_EQ(pagos->Pago(0)->Monto(), "5");
  // The stored text holds four related documents in all, two under each payment. A count of 2 for
  // each shows that the list takes only the children of its own payment.
  EXPECT_EQ(pagos->Pago(0)->DoctoRelacionado()->Count(), 2);
  EXPECT_EQ(pagos->Pago(1)->DoctoRelacionado()->Count(), 2);
  EXPECT_EQ(pagos->Pago(0)->DoctoRelacionado()->DoctoRelacionado(0)->NumParcialidad(), 3);
  // The second related document has no NumParcialidad. Reading it as a number throws and does not
  // return 0, so a caller has to expect the exception when the attribute may be absent.
  EXPECT_THROW(pagos->Pago(0)->DoctoRelacionado()->DoctoRelacionado(1)->NumParcialidad(), xml::EConvertError);
  // The namespace is the right one but is bound to the prefix p. The reader refuses it, so the
  // match depends on the pago10 prefix and not on the namespace alone.
  EXPECT_THROW(cm::PagosFromXml("<p:Pagos xmlns:p=\"http://www.sat.gob.mx/Pagos\"/>"), xml::EIntfCastError);
}

struct BuildCase {
  const char* name;
  std::vector<IniEdit> edits;
  // Each text has to appear literally in the complement, so a text that spans several attributes
  // also fixes their order and that nothing stands between them.
  std::vector<std::string> contains;
  std::vector<std::string> lacks;
};

TEST(PagosFromIni, WhatTheSectionsGiveInTheComplement) {
  const std::string d = "PagosDoctoRelacionado1.1";
  // Section names carry the payment number and then the item number, so PagosDoctoRelacionado2.1
  // is the first document of the second payment. The retention case fills only number 3 and still
  // expects one Retencion, so a gap in the numbering does not stop the reading. With only the
  // transferred total given, the retained total is written as 0.00 and no Retenciones node
  // appears.
  const BuildCase cases[] = {
      {"the date's slashes become dashes", {}, {"FechaPago=\"2024-03-20T11:00:00\""}, {}},
      {"a payment without date carries the error mark",
       {IniRemove("Pagos1", "FechaPago")},
       {"FechaPago=\"**¡ERROR!**\""},
       {}},
      {"pesos carry no exchange rate", {IniSet("Pagos1", "TipoCambioP", "1")}, {}, {"TipoCambioP"}},
      {"another currency states its rate; a missing one is marked",
       {IniSet("Pagos1", "MonedaP", "USD")},
       {"MonedaP=\"USD\" TipoCambioP=\"**¡ERROR!**\" Monto="},
       {}},
      {"a bank chain comes whole",
       {IniSet("Pagos1", "TipoCadPago", "01")},
       {"TipoCadPago=\"01\" CertPago=\"\" CadPago=\"\" SelloPago=\"\""},
       {}},
      {"balances only for instalments",
       {IniSet(d, "MetodoDePagoDR", "PUE")},
       {"MetodoDePagoDR=\"PUE\" NumParcialidad=\"1\" ImpPagado=\"1160.00\"/>"},
       {"ImpSaldoAnt", "ImpSaldoInsoluto"}},
      {"instalments state both balances; missing ones are marked",
       {IniRemove(d, "ImpSaldoAnt"), IniRemove(d, "ImpSaldoInsoluto")},
       {"ImpSaldoAnt=\"**¡ERROR!**\" ImpPagado=\"1160.00\" ImpSaldoInsoluto=\"**¡ERROR!**\""},
       {}},
      {"an instalment number that is not a whole number is marked, never 0",
       {IniSet(d, "NumParcialidad", "uno")},
       {"NumParcialidad=\"**¡ERROR!**\""},
       {"NumParcialidad=\"0\""}},
      {"a tax node with one total",
       {IniSet("PagosImpuestos1.1", "TotalImpuestosTrasladados", "16.00")},
       {"/><pago10:Impuestos TotalImpuestosRetenidos", "TotalImpuestosRetenidos=\"0.00\" TotalImpuestosTrasladados=\"16.00\"/>"},
       {"Retenciones"}},
      {"the third retention's amount is its own",
       {IniSet("PagosImpuestos1.1", "TotalImpuestosRetenidos", "3.00"),
        IniSet("PagosImpuestos1.1", "ImpuestosRetencion3Impuesto", "001"),
        IniSet("PagosImpuestos1.1", "ImpuestosRetencion3Importe", "3.00")},
       {"<pago10:Retenciones><pago10:Retencion Impuesto=\"001\" Importe=\"3.00\"/></pago10:Retenciones>"},
       {}},
      {"a second payment reads its own sections",
       {IniSet("Pagos2", "FechaPago", "2024/03/21T09:00:00"), IniSet("Pagos2", "FormaDePagoP", "01"),
        IniSet("Pagos2", "MonedaP", "MXN"), IniSet("Pagos2", "Monto", "10.00"),
        IniSet("PagosDoctoRelacionado2.1", "IdDocumento", kUuid2), IniSet("PagosDoctoRelacionado2.1", "ImpPagado", "4.00"),
        IniSet("PagosDoctoRelacionado2.2", "IdDocumento", kUuid2), IniSet("PagosDoctoRelacionado2.2", "ImpPagado", "6.00"),
        IniSet("PagosImpuestos2.1", "TotalImpuestosTrasladados", "1.00")},
       {"Monto=\"10.00\"><pago10:DoctoRelacionado IdDocumento=\"" + kUuid2 + "\" MonedaDR=\"**¡ERROR!**\" "
        "MetodoDePagoDR=\"**¡ERROR!**\" ImpPagado=\"4.00\"/>"
        "<pago10:DoctoRelacionado IdDocumento=\"" + kUuid2 + "\" MonedaDR=\"**¡ERROR!**\" "
        "MetodoDePagoDR=\"**¡ERROR!**\" ImpPagado=\"6.00\"/>"
        "<pago10:Impuestos TotalImpuestosRetenidos=\"0.00\" TotalImpuestosTrasladados=\"1.00\"/></pago10:Pago>"},
       {}},
  };
  for (const BuildCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string xml = Built(EditIni(kPaymentIni, c.edits));
    std::string complement = Complement(xml);
    // An empty complement would satisfy every absence check below, so it must fail first. The
    // assertion leaves the whole test, and the cases after it are not run.
    ASSERT_NE(complement, "") << xml;
    for (const std::string& part : c.contains) EXPECT_NE(complement.find(part), std::string::npos) << part << "\n" << complement;
    for (const std::string& part : c.lacks) EXPECT_EQ(complement.find(part), std::string::npos) << part << "\n" << complement;
  }
}

// A value the payment needs and the INI text lacks is marked, so the
// document stops before sealing; left empty, as it stood before, the schema
// refuses the sealed document (a catalogue value, which the reference
// folder's catalogue schema leaves as plain text, is refused when absent).
TEST(PagosFromIni, ARequiredValueMissingStopsTheDocumentBeforeSealing) {
  ZZZ_REQUIRE_CFDI33_REFERENCES();
  const std::string d = "PagosDoctoRelacionado1.1";
  // The first name in marked has a second role: it is the attribute the validator's message must
  // mention, so the order of the names matters. The last case lists TasaOCuota first for that
  // reason.
  const struct {
    const char* name;
    std::vector<IniEdit> edits;
    std::vector<std::string> marked;
    bool absent = false;  // checked without the attribute rather than empty
  } cases[] = {
      {"a payment in another currency without its rate", {IniSet("Pagos1", "MonedaP", "USD")}, {"TipoCambioP"}},
      {"an instalment document without its balances",
       {IniRemove(d, "ImpSaldoAnt"), IniRemove(d, "ImpSaldoInsoluto")},
       {"ImpSaldoAnt", "ImpSaldoInsoluto"}},
      {"a document without currency and method", {IniRemove(d, "MonedaDR"), IniRemove(d, "MetodoDePagoDR")},
       {"MonedaDR", "MetodoDePagoDR"}, true},
      {"a transfer without its factor, rate and amount",
       {IniSet("PagosImpuestos1.1", "TotalImpuestosTrasladados", "16.00"),
        IniSet("PagosImpuestos1.1", "ImpuestosTraslado1Impuesto", "002")},
       {"TasaOCuota", "Importe", "TipoFactor"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string xml = Built(EditIni(kPaymentIni, c.edits));
    // The search covers the whole document, not just the complement. The leading blank makes the
    // full attribute name match and not the tail of a longer one.
    for (const std::string& attr : c.marked)
      EXPECT_NE(xml.find(" " + attr + "=\"**¡ERROR!**\""), std::string::npos) << attr << "\n" << xml;
    // The seal marks are replaced with filler values so that the refusal looked for below comes
    // from the payment's attribute and not from a mark left in the header.
    xml = ReplaceAll(ReplaceAll(ReplaceAll(xml, "**¡NoCertificado!**", "30001000000500003416"), "**¡Sello!**", "AAAA"),
                     "**¡Certificado!**", "AAAA");
    // This has to run before the remaining marks are blanked, because it finds the attributes by
    // their mark. MonedaDR then disappears completely, while in the other cases an attribute such
    // as TipoCambioP stays with an empty value.
    if (c.absent)
      for (const std::string& attr : c.marked) xml = ReplaceAll(xml, " " + attr + "=\"**¡ERROR!**\"", "");
    auto refused =
        ValidatePaymentCfdi33("<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + ReplaceAll(xml, "**¡ERROR!**", ""));
    EXPECT_NE(refused.status, 0) << xml;
    EXPECT_NE(refused.out.find("attribute '" + c.marked.front() + "'"), std::string::npos) << refused.out;
  }
}

TEST(PagosFromIni, OnlyVersionOneZeroBuildsAndDeclaresTheNamespace) {
  for (const char* version : {"1.1", "1,0", "v1.0"}) {
    SCOPED_TRACE(version);
    inifiles::TMemIniFile ini;
    ini.SetText(EditIni(kPaymentIni, {IniSet("Pagos", "Version", version)}));
    // The root comes from the unedited text and is made anew for each version, so a pago10
    // declaration found on it could only have come from the call below.
    auto root = c33::GetComprobante33(xml::LoadXMLDocument(cfdi::standard::Ini2Xml33(kPaymentIni, 2)));
    EXPECT_EQ(cm::PagosFromIni(ini, root, "X"), "");
    // A refused version must leave the root as it was, not just return an empty text. Otherwise
    // the document would declare a namespace it does not use.
    EXPECT_EQ(root->XML().find("xmlns:pago10"), std::string::npos);
  }
  std::string xml = Built(kPaymentIni);
  EXPECT_NE(xml.find("xmlns:pago10=\"http://www.sat.gob.mx/Pagos\""), std::string::npos) << xml;
  // The blank in front and the closing quote pin the pair to the end of the attribute's value, so
  // it is added after the locations already there and does not replace them.
  EXPECT_NE(xml.find(" http://www.sat.gob.mx/Pagos http://www.sat.gob.mx/sitio_internet/cfd/Pagos/Pagos10.xsd\""),
            std::string::npos)
      << xml;
}

TEST(PagosFromIni, ARelatedDocumentWithoutIdIsRefusedNotInvented) {
  // A missing currency or balance is only marked, but a missing document id throws, and the
  // exception passes through the insertion of the complement up to the caller.
  EXPECT_THROW(Built(EditIni(kPaymentIni, {IniRemove("PagosDoctoRelacionado1.1", "IdDocumento")})),
               cm::EComplementoError);
}

// The original string equals the official transform's, with the complement's
// tax nodes and every payment's bank chain in its own place.
TEST(CadenaPagos, EqualsTheOfficialTransform) {
  ZZZ_REQUIRE_CFDI33_REFERENCES();
  // This payment is in USD and so brings its own rate; without one the rate would carry the error
  // mark. Its document uses PUE, so no balances are needed.
  const std::vector<IniEdit> second_payment = {
      IniSet("Pagos2", "FechaPago", "2024/03/21T09:00:00"), IniSet("Pagos2", "FormaDePagoP", "03"),
      IniSet("Pagos2", "MonedaP", "USD"), IniSet("Pagos2", "TipoCambioP", "17.500000"),
      IniSet("Pagos2", "Monto", "10.00"), IniSet("PagosDoctoRelacionado2.1", "IdDocumento", kUuid2),
      IniSet("PagosDoctoRelacionado2.1", "MonedaDR", "USD"), IniSet("PagosDoctoRelacionado2.1", "MetodoDePagoDR", "PUE"),
      IniSet("PagosDoctoRelacionado2.1", "ImpPagado", "10.00")};
  // The edits are taken by value, so chain1 stays unchanged and can be used for both of the
  // two-payment cases.
  auto with = [&](std::vector<IniEdit> edits, bool two) {
    if (two) edits.insert(edits.end(), second_payment.begin(), second_payment.end());
    return edits;
  };
  // The chain holds pipes, which also separate the fields of the original string, and uneven
  // blanks. Both have to come out exactly as the official transform gives them.
  const std::vector<IniEdit> chain1 = {IniSet("Pagos1", "TipoCadPago", "01"), IniSet("Pagos1", "CertPago", "MIIC"),
                                       IniSet("Pagos1", "CadPago", "||1 | 2024 |  SPEI |x||"),
                                       IniSet("Pagos1", "SelloPago", "c2VsbG8=")};
  // The values differ from those of the first chain, so a chain read from the wrong payment or put
  // in the wrong place changes the string.
  const std::vector<IniEdit> chain2 = {IniSet("Pagos2", "TipoCadPago", "01"), IniSet("Pagos2", "CertPago", "MIID"),
                                       IniSet("Pagos2", "CadPago", "|| 7 |  segunda  cadena | 9 ||"),
                                       IniSet("Pagos2", "SelloPago", "dG9v")};
  struct Case {
    const char* name;
    std::vector<IniEdit> edits;
  };
  std::vector<IniEdit> both_chains = with(chain1, true);
  both_chains.insert(both_chains.end(), chain2.begin(), chain2.end());
  const Case cases[] = {
      {"one payment of one invoice", {}},
      {"the least a payment and its document hold",
       {IniRemove("PagosDoctoRelacionado1.1", "Serie"), IniRemove("PagosDoctoRelacionado1.1", "Folio"),
        IniRemove("PagosDoctoRelacionado1.1", "NumParcialidad"), IniSet("PagosDoctoRelacionado1.1", "MetodoDePagoDR", "PUE")}},
      {"an operation number present but empty", {IniSet("Pagos1", "TipoCadPago", "01")}},
      {"bank data and blanks to fold",
       {IniSet("Pagos1", "NumOperacion", "  op   17 "), IniSet("Pagos1", "RfcEmisorCtaOrd", "BSM970519DU8"),
        IniSet("Pagos1", "NomBancoOrdExt", "Banco  &  Cía"), IniSet("Pagos1", "CtaOrdenante", "1234567890"),
        IniSet("Pagos1", "RfcEmisorCtaBen", "BBA830831LJ2"), IniSet("Pagos1", "CtaBeneficiario", "0987654321")}},
      {"tax nodes with retentions and transfers",
       {IniSet("PagosImpuestos1.1", "TotalImpuestosRetenidos", "10.00"),
        IniSet("PagosImpuestos1.1", "TotalImpuestosTrasladados", "16.00"),
        IniSet("PagosImpuestos1.1", "ImpuestosRetencion1Impuesto", "001"),
        IniSet("PagosImpuestos1.1", "ImpuestosRetencion1Importe", "10.00"),
        IniSet("PagosImpuestos1.1", "ImpuestosTraslado1Impuesto", "002"),
        IniSet("PagosImpuestos1.1", "ImpuestosTraslado1TipoFactor", "Tasa"),
        IniSet("PagosImpuestos1.1", "ImpuestosTraslado1TasaOCuota", "0.160000"),
        IniSet("PagosImpuestos1.1", "ImpuestosTraslado1Importe", "16.00"),
        IniSet("PagosImpuestos1.2", "TotalImpuestosTrasladados", "8.00")}},
      {"two payments, the first with a chain", with(chain1, true)},
      {"two payments, each with its own chain", both_chains},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string xml = Built(EditIni(kPaymentIni, c.edits));
    // Both strings come from the same XML text, here parsed and read through the binding, below
    // given to the transform as it stands.
    std::string ours = cfdi::sellado::CadenaOriginalCFDI33(c33::GetComprobante33(xml::LoadXMLDocument(xml)));
    std::string official = XsltCadena(xml);
    // Two strings that both lacked the payment would also be equal, so the official one must first
    // show it: version 1.0, the date 2024/03/20T11:00:00 with its dashes, then payment form 03.
    ASSERT_NE(official.find("|1.0|2024-03-20T11:00:00|03|"), std::string::npos) << official;
    EXPECT_EQ(ours, official) << xml;
  }
}

TEST(CadenaPagos, ASealedPaymentValidatesAndVerifies) {
  ZZZ_REQUIRE_CFDI33_REFERENCES();
  const Csd33 csd = TestCsd();
  // The certificate number is part of the original string, so it must be in place before the
  // string is made. Putting it in later would leave a seal over different content.
  std::string xml = ReplaceAll(Built(kPaymentIni), "**¡NoCertificado!**", csd.no_certificado);
  std::string cadena = XsltCadena(xml);
  std::string sello = cfdi::sellado::GeneraSello(csd.certificado, csd.llave_xml_base64, cadena, "SHA-256", false);
  // The seal and the certificate are not part of the original string, so they can go in after
  // signing. The string computed above still holds for the verification at the end.
  xml = ReplaceAll(ReplaceAll(xml, "**¡Sello!**", sello), "**¡Certificado!**", csd.certificado);
  auto valid = ValidatePaymentCfdi33("<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + xml);
  EXPECT_EQ(valid.status, 0) << valid.out << "\n" << xml;
  EXPECT_TRUE(OpensslVerify(cadena, sello, csd.certificado));
}

}  // namespace

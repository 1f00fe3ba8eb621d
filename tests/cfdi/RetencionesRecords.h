// Retention records and the Retenciones INI texts they give, byte for
// byte: the writer's cases, which the XML builder's tests take through the
// document as well.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cfdi/KVX.RetencionesIni.h"

namespace cfdi::retenciones::fixtures {

using kvx::Currency;

// The parse result is dereferenced unchecked, so pass only literals that parse as an amount.
inline Currency Amount(const char* text) { return *Currency::Parse(text); }

// A record of the test taxpayer to a national receiver, without complements
// or withheld taxes; each case changes what it is about.
inline TRetentionRecord BaseRecord() {
  TRetentionRecord r;
  TRetentionMaster& m = r.master;
  // Type code and number joined give the idUnico of the Extras section, RetPa1502.
  m.Type_Code = "RetPa";
  m.Number = 1502;
  // The time of day matters: the expired certificate case ends one second earlier, at 14:07:08.
  m.DateTime = kvx::EncodeDateTime(2021, 3, 5, 14, 7, 9);
  m.CveRetenc = "14";
  m.DescRetenc = "Dividendos pagados";
  m.MesIni = int64_t{1};
  m.MesFin = int64_t{12};
  m.Ejerc = int64_t{2021};
  // Trailing zeros are given on purpose here and below: 1500.00 is expected back as 1500, and
  // 1234.50 as 1234.5.
  m.montoTotOperacion = Amount("1500.00");
  m.montoTotGrav = Amount("1234.50");
  m.montoTotExent = Amount("265.5");
  m.montoTotRet = Amount("0.3");
  // The validity runs from June 2019 to June 2023 and so encloses the document's date; moving
  // either date past it brings the error mark into NumCert.
  r.company = TRetentionCompany{"EKU9003173C9", "ESCUELA KEMPER URGATE", "", "30001000000400002434",
                                kvx::EncodeDate(2019, 6, 17), kvx::EncodeDate(2023, 6, 17)};
  // The tax id carries a dash and a blank, so every case that keeps this receiver also checks that
  // both are dropped, giving URE180429TM6.
  r.receiver = TRetentionReceiver{"URE-180429 TM6", "RECEPTOR SA", "", "pagos@receptor.mx"};
  return r;
}

// The sections of the base record, as written.
inline std::string Retenciones(const std::string& numcert = "30001000000400002434") {
  // The argument is the whole value of NumCert, so a case can pass the number followed by an error
  // mark, or the mark alone.
  return "[Retenciones]\r\nVersion=1.0\r\nFolioInt=1502\r\nNumCert=" + numcert +
         "\r\nFechaExp=2021/03/05T14:07:09\r\nCveRetenc=14\r\nDescRetenc=Dividendos pagados\r\n\r\n";
}
inline const std::string kEmisor = "[Emisor]\r\nRFCEmisor=EKU9003173C9\r\nNomDenRazSocE=ESCUELA KEMPER URGATE\r\nCURPE=\r\n\r\n";
// Both arguments are the values as the writer leaves them, not as the record holds them: the tax
// id already without dashes and blanks, the name with its line breaks already turned into blanks.
inline std::string Receptor(const std::string& name = "RECEPTOR SA", const std::string& rfc = "URE180429TM6") {
  return "[Receptor]\r\nNacionalidad=Nacional\r\nRFCRecep=" + rfc + "\r\nNomDenRazSocR=" + name +
         "\r\nCURPR=\r\nNumRegIdTrib=\r\n\r\n";
}
// Periodo and Totales are one constant because they follow each other directly; a case that
// changes a total spells both out.
inline const std::string kPeriodoTotales =
    "[Periodo]\r\nMesIni=1\r\nMesFin=12\r\nEjerc=2021\r\n\r\n"
    "[Totales]\r\nmontoTotOperacion=1500\r\nmontoTotGrav=1234.5\r\nmontoTotExent=265.5\r\nmontoTotRet=0.3\r\n\r\n";
// The argument is a complete line with its CR LF. An empty one stands for a missing Correo key,
// not for a key with an empty value.
inline std::string Extras(const std::string& correo_line = "Correo=pagos@receptor.mx\r\n") {
  return "[Extras]\r\nidUnico=RetPa1502\r\n" + correo_line + "\r\n";
}
// Keep this below kEmisor and kPeriodoTotales: these strings are initialised in the order they are
// defined, and this one reads both.
inline const std::string kBase = Retenciones() + kEmisor + Receptor() + kPeriodoTotales + Extras();

// One change to the base record and the full text it must give. The change is applied to a record
// of its own, so cases do not build on each other.
struct Case {
  const char* name;
  std::function<void(TRetentionRecord&)> change;
  std::string expected;
  // A value the writer copies that the tax authority's schema refuses
  // (beside the error marks the XML builder leaves).
  bool schema_refuses = false;
};

// The expected texts also fix the order of sections: complements come after Totales, withheld
// taxes after the complements, and Extras last. An e-mail made only of blanks or a tab loses its
// Correo line, but one with blanks around it is copied untrimmed. Retirement plans switched on
// without a row still give their section, with empty values except Version and
// MontIntRealesDevengAniooInmAnt, which is 0. A CR LF inside a name becomes two blanks, one for
// each character.
inline std::vector<Case> Cases() {
  return {
      {"no detail rows: no ImpRetenidos section", [](TRetentionRecord&) {}, kBase},
      {"tax id with dashes and blanks", [](TRetentionRecord& r) { r.receiver->Tax_Id = "XyZ-123 456"; },
       Retenciones() + kEmisor + Receptor("RECEPTOR SA", "XyZ123456") + kPeriodoTotales + Extras(), true},
      {"retirement plans switched on without a retirement row",
       [](TRetentionRecord& r) { r.master.RetirosActivos = true; },
       Retenciones() + kEmisor + Receptor() + kPeriodoTotales +
           "[Planesderetiro]\r\nVersion=1.1\r\nSistemaFinanc=\r\nMontTotAportAnioInmAnterior=\r\n"
           "MontIntRealesDevengAniooInmAnt=0\r\nHuboRetirosAnioInmAntPer=\r\nMontTotRetiradoAnioInmAntPer=\r\n"
           "MontTotExentRetiradoAnioInmAnt=\r\nMontTotExedenteAnioInmAnt=\r\nHuboRetirosAnioInmAnt=\r\n"
           "MontTotRetiradoAnioInmAnt=\r\nNumReferencia=\r\n\r\n" +
           Extras()},
      {"no certificate", [](TRetentionRecord& r) { r.company->Certificate_Number.reset(); },
       Retenciones("**¡ERROR!** Sin certificado") + kEmisor + Receptor() + kPeriodoTotales + Extras()},
      {"no company row: empty issuer, no certificate", [](TRetentionRecord& r) { r.company.reset(); },
       Retenciones("**¡ERROR!** Sin certificado") + "[Emisor]\r\nRFCEmisor=\r\nNomDenRazSocE=\r\nCURPE=\r\n\r\n" +
           Receptor() + kPeriodoTotales + Extras()},
      {"certificate expired before the document's date",
       [](TRetentionRecord& r) { r.company->ValidTo = kvx::EncodeDateTime(2021, 3, 5, 14, 7, 8); },
       Retenciones("30001000000400002434 **¡ERROR!** Fuera de vigencia") + kEmisor + Receptor() + kPeriodoTotales +
           Extras()},
      {"certificate not yet valid",
       [](TRetentionRecord& r) { r.company->ValidFrom = kvx::EncodeDate(2021, 3, 6); },
       Retenciones("30001000000400002434 **¡ERROR!** Fuera de vigencia") + kEmisor + Receptor() + kPeriodoTotales +
           Extras()},
      {"no receiver row (Null e-mail)", [](TRetentionRecord& r) { r.receiver.reset(); },
       Retenciones() + kEmisor +
           "[Receptor]\r\nNacionalidad=Nacional\r\nRFCRecep=\r\nNomDenRazSocR=\r\nCURPR=\r\nNumRegIdTrib=\r\n\r\n" +
           kPeriodoTotales + Extras("")},
      {"blank e-mail", [](TRetentionRecord& r) { r.receiver->email = "   "; },
       Retenciones() + kEmisor + Receptor() + kPeriodoTotales + Extras("")},
      {"e-mail of a tab only", [](TRetentionRecord& r) { r.receiver->email = "\t"; },
       Retenciones() + kEmisor + Receptor() + kPeriodoTotales + Extras("")},
      {"e-mail with blanks around it", [](TRetentionRecord& r) { r.receiver->email = " a@b.mx  "; },
       Retenciones() + kEmisor + Receptor() + kPeriodoTotales + Extras("Correo= a@b.mx  \r\n")},
      {"a name holding a line break and a section of its own",
       [](TRetentionRecord& r) { r.receiver->Name = "RECEPTOR SA\r\n[Extras]\r\nCorreo=otro@fuera.mx"; },
       Retenciones() + kEmisor + Receptor("RECEPTOR SA  [Extras]  Correo=otro@fuera.mx") + kPeriodoTotales +
           Extras()},
      {"foreign receiver, Null amounts, Null date",
       [](TRetentionRecord& r) {
         // A foreign receiver still gets its RFCRecep line, and NumRegIdTrib keeps its dash,
         // unlike the tax id.
         r.master.Extranjero = true;
         r.master.NumRegIdTrib = "123-456";
         // A Null total is written as 0, not left empty.
         r.master.montoTotExent = std::monostate{};
         // Without a date FechaExp is empty, and NumCert carries no validity mark.
         r.master.DateTime.reset();
       },
       "[Retenciones]\r\nVersion=1.0\r\nFolioInt=1502\r\nNumCert=30001000000400002434\r\nFechaExp=\r\n"
       "CveRetenc=14\r\nDescRetenc=Dividendos pagados\r\n\r\n" +
           kEmisor +
           "[Receptor]\r\nNacionalidad=Extranjero\r\nRFCRecep=URE180429TM6\r\nNomDenRazSocR=RECEPTOR SA\r\nCURPR=\r\n"
           "NumRegIdTrib=123-456\r\n\r\n"
           "[Periodo]\r\nMesIni=1\r\nMesFin=12\r\nEjerc=2021\r\n\r\n"
           "[Totales]\r\nmontoTotOperacion=1500\r\nmontoTotGrav=1234.5\r\nmontoTotExent=0\r\nmontoTotRet=0.3\r\n\r\n" +
           Extras()},
      {"dividends, interest, retirement plans with three deposits, two withheld taxes",
       [](TRetentionRecord& r) {
         TRetentionMaster& m = r.master;
         m.dividendosActivo = true;
         m.CveTipDivOUtil = "01";
         m.MontISRAcredRetMexico = Amount("100.10");
         m.MontISRAcredRetExtranjero = Amount("0");
         // Null and zero look the same in this section: this amount and the zero above are both
         // written as 0.
         m.MontRetExtDivExt = std::monostate{};
         m.TipoSocDistrDiv = "Sociedad Nacional";
         m.MontISRAcredNal = Amount("12345678.9999");
         m.MontDivAcumNal = Amount("1500");
         // The smallest step of four decimals must survive, neither rounded to 0 nor put in
         // exponent form.
         m.MontDivAcumExt = Amount("0.0001");
         m.ProporcionRem = 0.123456;
         m.interesesActivo = true;
         m.SistFinanciero = "SI";
         m.RetiroAORESRetInt = "NO";
         m.OperFinancDerivad = "NO";
         m.MontIntNominal = Amount("2000");
         m.MontIntReal = Amount("150.75");
         m.Perdida = Amount("-3.5");
         m.RetirosActivos = true;
         TRetentionRetirement p;
         p.SistemaFinanc = "SI";
         p.MontTotAportAnioInmAnterior = Amount("5000");
         // Zero is written as 0 for this amount, while the zero in MontTotRetiradoAnioInmAntPer
         // below gives an empty value, as the Null after it does.
         p.MontIntRealesDevengAniooInmAnt = Amount("0");
         p.HuboRetirosAnioInmAntPer = "NO";
         p.MontTotRetiradoAnioInmAntPer = Amount("0");
         p.MontTotExentRetiradoAnioInmAnt = std::monostate{};
         p.MontTotExedenteAnioInmAnt = Amount("12.5");
         p.HuboRetirosAnioInmAnt = "SI";
         p.MontTotRetiradoAnioInmAnt = Amount("700");
         p.NumReferencia = "REF-1";
         // Deposits are numbered from 1 in list order. The third amount is a floating point
         // number, 333333333333333.33 or so, and is expected with 15 digits and no fraction.
         p.deposits = {{"a", Amount("100"), "FID010101AAA"}, {"b", Amount("200.5"), ""}, {"c", 1e15 / 3, ""}};
         r.retirement = p;
         // Each row becomes its own ImpRetenidos section, numbered from 1. The second row shows a
         // Null base written as 0 and an empty tax code kept as an empty value.
         r.taxes = {{Amount("1500"), "01", Amount("150"), "Pago definitivo"},
                    {std::monostate{}, "", Amount("0.25"), "Pago provisional"}};
       },
       Retenciones() + kEmisor + Receptor() + kPeriodoTotales +
           "[Dividendos]\r\nVersion=1.0\r\n\r\n"
           "[DividOUtil]\r\nCveTipDivOUtil=01\r\nMontISRAcredRetMexico=100.1\r\nMontISRAcredRetExtranjero=0\r\n"
           "MontRetExtDivExt=0\r\nTipoSocDistrDiv=Sociedad Nacional\r\nMontISRAcredNal=12345678.9999\r\n"
           "MontDivAcumNal=1500\r\nMontDivAcumExt=0.0001\r\n\r\n"
           "[Remanente]\r\nProporcionRem=0.123456\r\n\r\n"
           "[Intereses]\r\nVersion=1.0\r\nSistFinanciero=SI\r\nRetiroAORESRetInt=NO\r\nOperFinancDerivad=NO\r\n"
           "MontIntNominal=2000\r\nMontIntReal=150.75\r\nPerdida=-3.5\r\n\r\n"
           "[Planesderetiro]\r\nVersion=1.1\r\nSistemaFinanc=SI\r\nMontTotAportAnioInmAnterior=5000\r\n"
           "MontIntRealesDevengAniooInmAnt=0\r\nHuboRetirosAnioInmAntPer=NO\r\nMontTotRetiradoAnioInmAntPer=\r\n"
           "MontTotExentRetiradoAnioInmAnt=\r\nMontTotExedenteAnioInmAnt=12.5\r\nHuboRetirosAnioInmAnt=SI\r\n"
           "MontTotRetiradoAnioInmAnt=700\r\nNumReferencia=REF-1\r\n\r\n"
           "[Planesderetiro_Concepto1]\r\nTipoAportacionODeposito=a\r\nMontAportODep=100\r\n"
           "RFCFiduciaria=FID010101AAA\r\n\r\n"
           "[Planesderetiro_Concepto2]\r\nTipoAportacionODeposito=b\r\nMontAportODep=200.5\r\nRFCFiduciaria=\r\n\r\n"
           "[Planesderetiro_Concepto3]\r\nTipoAportacionODeposito=c\r\nMontAportODep=333333333333333\r\n"
           "RFCFiduciaria=\r\n\r\n"
           "[ImpRetenidos1]\r\nBaseRet=1500\r\nImpuesto=01\r\nmontoRet=150\r\nTipoPagoRet=Pago definitivo\r\n\r\n"
           "[ImpRetenidos2]\r\nBaseRet=0\r\nImpuesto=\r\nmontoRet=0.25\r\nTipoPagoRet=Pago provisional\r\n\r\n" +
           Extras()},
  };
}

}  // namespace cfdi::retenciones::fixtures

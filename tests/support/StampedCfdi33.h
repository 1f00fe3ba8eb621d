// Stamped CFDI 3.3 documents for the tests that read a stamped document
// (the receiving companies' addenda): each made once per test program by
// the emission's own road, CreateCfdi33 on the offline provider "MvxTest"
// with the tax authority's test CSD (EKU9003173C9), from the base INI text
// of support/CfdiDocuments.h with the edits below.
//
//   const std::string& xml = zzz::test::StampedCfdi33("income");
//
// The documents:
//   "income"        series A folio 1001, a discount, three concepts: IVA 16 %
//                   (a concept discount), IEPS 8 % with IVA 16 %, IVA 0 % with
//                   ISR and IVA withheld; descriptions over 50 characters
//                   with "&", "<", ">" and accented letters.
//   "no-transfers"  two concepts, one with ISR withheld, no tax transferred.
//   "credit-usd"    a credit note (E) in USD, series NC folio 77, related to
//                   an earlier CFDI, one concept with IVA 16 %.
//   "markup"        one concept whose description holds every character the
//                   writer escapes and the texts unwrap edits look for:
//                   Tubo 1/2" <Cuerpo> & codo/> 'PVC' </Addenda>
//   "payroll"       a paycheck (N) with its payroll 1.2 complement, series NM
//                   folio 12 (tests/cfdi/documents/payroll33.ini).
//
// A stamping failure fails the calling test and gives "".
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

#include "cfdi/cfdi.Emision.Main.h"
#include "cfdi/sellado/cfdi.Sellado.Certificates.h"
#include "platform/Crypto.h"
#include "support/CfdiDocuments.h"
#include "support/TestEnv.h"

namespace zzz::test {

// The CFDI INI text a stamped document of StampedCfdi33 is made from.
inline std::string StampedCfdi33Ini(const std::string& name) {
  const std::string base = IncomeIni33();
  // A paycheck as the payroll queue hands it on: tests/cfdi/documents/payroll33.ini
  // with its issue date.
  if (name == "payroll")
    return EditIni(CfdiDocument("payroll33.ini"), {IniSet("Comprobante", "Fecha", "2024-05-15T12:04:59"),
                                                   IniSet("Extras", "FechaEmision", "2024-05-15T12:04:59")});
  if (name == "income")
    return EditIni(base, {IniSet("Comprobante", "SubTotal", "1800"), IniSet("Comprobante", "Descuento", "100"),
                          IniSet("Comprobante", "Total", "1812.67"), IniRemove("Concepto1"), IniRemove("Concepto2"),
                          IniRemove("Impuestos")}) +
           "[Concepto1]\r\nClaveProdServ=43211503\r\nCantidad=2\r\nUnidad=Pieza\r\nClaveUnidad=H87\r\n"
           "NoIdentificacion=LAP-01\r\n"
           "Descripcion=Computadora portátil & accesorios <modelo 2024> con garantía extendida\r\n"
           "ValorUnitario=500\r\nImporte=1000\r\nDescuento=100\r\n"
           "ImpuestosTraslado1Base=900.00\r\nImpuestosTraslado1Impuesto=002\r\nImpuestosTraslado1TipoFactor=Tasa\r\n"
           "ImpuestosTraslado1TasaOCuota=0.160000\r\nImpuestosTraslado1Importe=144.00\r\n"
           "[Concepto2]\r\nClaveProdServ=50202306\r\nCantidad=3\r\nUnidad=Caja\r\nClaveUnidad=XBX\r\n"
           "NoIdentificacion=BEB-24\r\nDescripcion=Bebida energética sabor maracuyá, caja con 24 latas de 355 ml\r\n"
           "ValorUnitario=100\r\nImporte=300\r\n"
           "ImpuestosTraslado1Base=300.00\r\nImpuestosTraslado1Impuesto=003\r\nImpuestosTraslado1TipoFactor=Tasa\r\n"
           "ImpuestosTraslado1TasaOCuota=0.080000\r\nImpuestosTraslado1Importe=24.00\r\n"
           "ImpuestosTraslado2Base=300.00\r\nImpuestosTraslado2Impuesto=002\r\nImpuestosTraslado2TipoFactor=Tasa\r\n"
           "ImpuestosTraslado2TasaOCuota=0.160000\r\nImpuestosTraslado2Importe=48.00\r\n"
           "[Concepto3]\r\nClaveProdServ=84111506\r\nCantidad=1\r\nClaveUnidad=E48\r\n"
           "Descripcion=Honorarios < asesoría fiscal & contable del ejercicio, según contrato\r\n"
           "ValorUnitario=500\r\nImporte=500\r\n"
           "ImpuestosTraslado1Base=500.00\r\nImpuestosTraslado1Impuesto=002\r\nImpuestosTraslado1TipoFactor=Tasa\r\n"
           "ImpuestosTraslado1TasaOCuota=0.000000\r\nImpuestosTraslado1Importe=0.00\r\n"
           "ImpuestosRetencion1Base=500.00\r\nImpuestosRetencion1Impuesto=002\r\nImpuestosRetencion1TipoFactor=Tasa\r\n"
           "ImpuestosRetencion1TasaOCuota=0.106667\r\nImpuestosRetencion1Importe=53.33\r\n"
           "ImpuestosRetencion2Base=500.00\r\nImpuestosRetencion2Impuesto=001\r\nImpuestosRetencion2TipoFactor=Tasa\r\n"
           "ImpuestosRetencion2TasaOCuota=0.100000\r\nImpuestosRetencion2Importe=50.00\r\n"
           "[Impuestos]\r\nTotalImpuestosRetenidos=103.33\r\nTotalImpuestosTrasladados=216.00\r\n"
           "ImpuestosRetencion1Impuesto=001\r\nImpuestosRetencion1Importe=50.00\r\n"
           "ImpuestosRetencion2Impuesto=002\r\nImpuestosRetencion2Importe=53.33\r\n"
           "ImpuestosTraslado1Impuesto=002\r\nImpuestosTraslado1TipoFactor=Tasa\r\n"
           "ImpuestosTraslado1TasaOCuota=0.160000\r\nImpuestosTraslado1Importe=192.00\r\n"
           "ImpuestosTraslado2Impuesto=003\r\nImpuestosTraslado2TipoFactor=Tasa\r\n"
           "ImpuestosTraslado2TasaOCuota=0.080000\r\nImpuestosTraslado2Importe=24.00\r\n"
           "ImpuestosTraslado3Impuesto=002\r\nImpuestosTraslado3TipoFactor=Tasa\r\n"
           "ImpuestosTraslado3TasaOCuota=0.000000\r\nImpuestosTraslado3Importe=0.00\r\n";
  if (name == "no-transfers")
    return EditIni(
               base,
               {IniRemove("Comprobante", "Descuento"), IniSet("Comprobante", "Total", "1450.00"),
                IniRemove("Concepto1", "ImpuestosTraslado1Base"), IniRemove("Concepto1", "ImpuestosTraslado1Impuesto"),
                IniRemove("Concepto1", "ImpuestosTraslado1TipoFactor"),
                IniRemove("Concepto1", "ImpuestosTraslado1TasaOCuota"),
                IniRemove("Concepto1", "ImpuestosTraslado1Importe"), IniRemove("Concepto2"), IniRemove("Impuestos")}) +
           "[Concepto2]\r\nClaveProdServ=84111506\r\nCantidad=1\r\nClaveUnidad=E48\r\nDescripcion=Honorarios\r\n"
           "ValorUnitario=500\r\nImporte=500\r\n"
           "ImpuestosRetencion1Base=500.00\r\nImpuestosRetencion1Impuesto=001\r\nImpuestosRetencion1TipoFactor=Tasa\r\n"
           "ImpuestosRetencion1TasaOCuota=0.100000\r\nImpuestosRetencion1Importe=50.00\r\n"
           "[Impuestos]\r\nTotalImpuestosRetenidos=50.00\r\nImpuestosRetencion1Impuesto=001\r\n"
           "ImpuestosRetencion1Importe=50.00\r\n";
  if (name == "credit-usd")
    return EditIni(base, {IniSet("Comprobante", "Serie", "NC"), IniSet("Comprobante", "Folio", "77"),
                          IniRemove("Comprobante", "CondicionesDePago"), IniSet("Comprobante", "SubTotal", "100.00"),
                          IniRemove("Comprobante", "Descuento"), IniSet("Comprobante", "Moneda", "USD"),
                          IniSet("Comprobante", "TipoCambio", "17.250000"), IniSet("Comprobante", "Total", "116.00"),
                          IniSet("Comprobante", "TipoDeComprobante", "E"), IniSet("Receptor", "UsoCFDI", "G02"),
                          IniRemove("Concepto1"), IniRemove("Concepto2"), IniRemove("Impuestos")}) +
           "[CfdiRelacionados]\r\nTipoRelacion=01\r\n"
           "[CfdiRelacionado1]\r\nUUID=6E1B4A52-7C3D-4F0E-9A21-3B8D5C7E9F10\r\n"
           "[Concepto1]\r\nClaveProdServ=84111506\r\nCantidad=1\r\nClaveUnidad=ACT\r\n"
           "Descripcion=Bonificación por volumen de compra del trimestre\r\nValorUnitario=100.00\r\nImporte=100.00\r\n"
           "ImpuestosTraslado1Base=100.00\r\nImpuestosTraslado1Impuesto=002\r\nImpuestosTraslado1TipoFactor=Tasa\r\n"
           "ImpuestosTraslado1TasaOCuota=0.160000\r\nImpuestosTraslado1Importe=16.00\r\n"
           "[Impuestos]\r\nTotalImpuestosTrasladados=16.00\r\nImpuestosTraslado1Impuesto=002\r\n"
           "ImpuestosTraslado1TipoFactor=Tasa\r\nImpuestosTraslado1TasaOCuota=0.160000\r\n"
           "ImpuestosTraslado1Importe=16.00\r\n";
  if (name == "markup")
    return EditIni(base, {IniSet("Comprobante", "Folio", "1002"), IniRemove("Comprobante", "Descuento"),
                          IniSet("Comprobante", "SubTotal", "1000"), IniSet("Comprobante", "Total", "1160.00"),
                          IniSet("Concepto1", "Descripcion", "Tubo 1/2\" <Cuerpo> & codo/> 'PVC' </Addenda>"),
                          IniRemove("Concepto2"), IniRemove("Impuestos")}) +
           "[Impuestos]\r\nTotalImpuestosTrasladados=160.00\r\nImpuestosTraslado1Impuesto=002\r\n"
           "ImpuestosTraslado1TipoFactor=Tasa\r\nImpuestosTraslado1TasaOCuota=0.160000\r\n"
           "ImpuestosTraslado1Importe=160.00\r\n";
  throw std::invalid_argument("no stamped CFDI named '" + name + "'");
}

// The stamped XML of the named document (see above), made on first use.
inline const std::string& StampedCfdi33(const std::string& name) {
  static std::mutex mutex;
  static std::map<std::string, std::string> made;
  std::lock_guard<std::mutex> lock(mutex);
  if (auto it = made.find(name); it != made.end()) return it->second;
  const std::string dir = SatDir() + "/csd-test/";
  cfdi::TSolicitudCrearCfdi request;
  request.IniText = StampedCfdi33Ini(name);
  request.Pac = "MvxTest";
  request.User = "usuario";
  request.Password = "secreto";
  request.CertificadoPublico = platform::Base64Encode(ReadFile(dir + "EKU9003173C9.cer"));
  cfdi::sellado::TCertificate509 cert;
  cert.LoadBase64(request.CertificadoPublico);
  request.CertificadoPublicoNumero = cert.NoCert();
  request.LlavePrivadaXml =
      platform::Base64Encode(platform::PrivateKeyToXml(ReadFile(dir + "EKU9003173C9.key"), "12345678a"));
  cfdi::TPACRespuestaTimbrado answer;
  cfdi::emision::CreateCfdi33(request, 2, answer);
  EXPECT_EQ(answer.Codigo, "OK") << name << ": " << answer.Mensaje;
  return made[name] = answer.Codigo == "OK" ? answer.CfdiXml : std::string();
}

}  // namespace zzz::test

// One printed CFDI 3.3 of ten concepts, stamped by the offline test provider,
// from its XML and INI text to the PDF with the project's default template:
// the whole print, and its three phases apart (the tables filled, QR code
// included; the template run into the workbook file; the PDF export). The
// test CSD is read from the tax authority's files (ZZZ_SAT_DIR, as for the
// tests). The one-page CFDI 3.2 of the tests prints the same way, and so do
// the payroll and the payment CFDI 3.3 of the tests with their pages.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "cfdi/cfdi.Emision.Main.h"
#include "cfdi/pdf/cfdi.Pdf.Cfdi2PDF_Flexcel.h"
#include "platform/Crypto.h"
#include "support/CfdiDocuments.h"
#include "support/TestEnv.h"

namespace {

using cfdi::pdf::TCfdi2Pdf_Flexcel;

struct Inputs {
  std::string xml, ini, tpl, dir;
  bool ok = false;
};

const Inputs& Data() {
  static const Inputs in = [] {
    Inputs d;
    const std::string sat = zzz::test::SatDir();
    if (sat.empty()) return d;
    d.ini = zzz::test::TenConceptsIni33();
    const std::string csd = sat + "/csd-test/";
    cfdi::TSolicitudCrearCfdi r;
    r.IniText = d.ini;
    r.Pac = "MvxTest";
    r.User = "usuario";
    r.Password = "secreto";
    r.CertificadoPublico = platform::Base64Encode(zzz::test::ReadFile(csd + "EKU9003173C9.cer"));
    r.CertificadoPublicoNumero = "30001000000500003416";
    r.LlavePrivadaXml =
        platform::Base64Encode(platform::PrivateKeyToXml(zzz::test::ReadFile(csd + "EKU9003173C9.key"), "12345678a"));
    cfdi::TPACRespuestaTimbrado answer;
    cfdi::emision::CreateCfdi33(r, 2, answer);
    if (answer.Codigo != "OK") return d;
    d.xml = answer.CfdiXml;
    d.tpl = zzz::test::ReadFile(zzz::test::SourceDir() + "/schema/reports/Report_CFDI.xlsx");
    d.dir = zzz::test::MakeTempDir("print-bench") + "/";
    d.ok = true;
    return d;
  }();
  return in;
}

const char* Missing() {
  static const std::string text = zzz::test::SatDirRequirement() + " is missing (or the document did not stamp)";
  return text.c_str();
}

void Prepare(TCfdi2Pdf_Flexcel& p, const Inputs& d) {
  platform::TMemoryStream tpl(d.tpl);
  p.SetStreamTemplate(tpl);
  p.XML_Text = d.xml;
  p.SetIN1Text(d.ini);
  p.FileName = d.dir + "doc.xls";
  p.FileNamePDF = d.dir + "doc.pdf";
}

void BM_PrintCfdi33_10Concepts_Whole(benchmark::State& state) {
  const Inputs& d = Data();
  if (!d.ok) return state.SkipWithError(Missing());
  for (auto _ : state) {
    TCfdi2Pdf_Flexcel p;
    Prepare(p, d);
    if (p.CreateXLS_File() != "OK" || p.CreatePDF_File() != "OK") return state.SkipWithError("the print failed");
  }
}
BENCHMARK(BM_PrintCfdi33_10Concepts_Whole)->Unit(benchmark::kMillisecond);

void BM_PrintCfdi33_10Concepts_Fill(benchmark::State& state) {
  const Inputs& d = Data();
  if (!d.ok) return state.SkipWithError(Missing());
  TCfdi2Pdf_Flexcel p;
  Prepare(p, d);
  for (auto _ : state) {
    p.DefineComprobanteFields();
    p.FillFromCfdi33();
  }
}
BENCHMARK(BM_PrintCfdi33_10Concepts_Fill)->Unit(benchmark::kMillisecond);

void BM_PrintCfdi33_10Concepts_TemplateRun(benchmark::State& state) {
  const Inputs& d = Data();
  if (!d.ok) return state.SkipWithError(Missing());
  TCfdi2Pdf_Flexcel p;
  Prepare(p, d);
  for (auto _ : state) {
    state.PauseTiming();
    p.DefineComprobanteFields();
    p.FillFromCfdi33();
    state.ResumeTiming();
    if (p.CreateXLS_Ver6_File() != "OK") return state.SkipWithError("the template run failed");
  }
}
BENCHMARK(BM_PrintCfdi33_10Concepts_TemplateRun)->Unit(benchmark::kMillisecond);

void BM_PrintCfdi33_10Concepts_PdfExport(benchmark::State& state) {
  const Inputs& d = Data();
  if (!d.ok) return state.SkipWithError(Missing());
  TCfdi2Pdf_Flexcel p;
  Prepare(p, d);
  if (p.CreateXLS_File() != "OK") return state.SkipWithError("the print failed");
  for (auto _ : state)
    if (p.CreatePDF_File() != "OK") return state.SkipWithError("the export failed");
}
BENCHMARK(BM_PrintCfdi33_10Concepts_PdfExport)->Unit(benchmark::kMillisecond);

// The one-page CFDI 3.2 of the tests (three lines, customs entries, four
// taxes, a TimbreFiscalDigital 1.0): the whole print and its fill.
void PrepareCfdi32(TCfdi2Pdf_Flexcel& p, const Inputs& d) {
  Prepare(p, d);
  p.XML_Text = zzz::test::CfdiDocument("print32.xml");
  p.SetIN1Text("[Comprobante]\r\nFolioInterno=FI-32\r\n[Extras]\r\nNotas=nota\r\n");
  p.FileName = d.dir + "doc32.xls";
  p.FileNamePDF = d.dir + "doc32.pdf";
}

void BM_PrintCfdi32_OnePage_Whole(benchmark::State& state) {
  const Inputs& d = Data();
  if (!d.ok) return state.SkipWithError(Missing());
  for (auto _ : state) {
    TCfdi2Pdf_Flexcel p;
    PrepareCfdi32(p, d);
    if (p.CreateXLS_File() != "OK" || p.CreatePDF_File() != "OK") return state.SkipWithError("the print failed");
  }
}
BENCHMARK(BM_PrintCfdi32_OnePage_Whole)->Unit(benchmark::kMillisecond);

void BM_PrintCfdi32_OnePage_Fill(benchmark::State& state) {
  const Inputs& d = Data();
  if (!d.ok) return state.SkipWithError(Missing());
  TCfdi2Pdf_Flexcel p;
  PrepareCfdi32(p, d);
  for (auto _ : state) {
    p.DefineComprobanteFields();
    p.FillFromCfdi32();
  }
}
BENCHMARK(BM_PrintCfdi32_OnePage_Fill)->Unit(benchmark::kMillisecond);

// The payroll CFDI (three perceptions with overtime, two deductions, one
// other payment, with the INI values of its quantities) and the payment
// CFDI (one payment settling two invoices) of the tests, printed whole with
// the default template: their complement pages filled as well.
void PrintWhole(benchmark::State& state, const char* document, const char* ini) {
  const Inputs& d = Data();
  if (!d.ok) return state.SkipWithError(Missing());
  const std::string xml = zzz::test::CfdiDocument(document);
  for (auto _ : state) {
    TCfdi2Pdf_Flexcel p;
    Prepare(p, d);
    p.XML_Text = xml;
    p.SetIN1Text(ini);
    if (p.CreateXLS_File() != "OK" || p.CreatePDF_File() != "OK") return state.SkipWithError("the print failed");
  }
}

void BM_PrintPayroll33_Whole(benchmark::State& state) {
  PrintWhole(state, "print33_nomina.xml",
             "[NominaReceptor]\r\nExt_SalarioPeriodo=1500.00\r\n[NominaPercepcion1]\r\nExt_Cantidad=4\r\n");
}
BENCHMARK(BM_PrintPayroll33_Whole)->Unit(benchmark::kMillisecond);

void BM_PrintPayment33_Whole(benchmark::State& state) { PrintWhole(state, "print33_pagos.xml", ""); }
BENCHMARK(BM_PrintPayment33_Whole)->Unit(benchmark::kMillisecond);

}  // namespace

// The print driver on the test MariaDB: a stored CFDI 3.3 of 3 concepts (one
// page) and of 300 concepts (about ten pages) printed with the project's
// default template from the company's reference, and a one-page retention
// document, each whole (CreateCFDIPDFXLS_File / ...Retenciones...) against
// its printout alone on the same template and texts (the baseline), and the
// driver's own steps apart: template lookup with unpacking, and the
// catalogue descriptions. Counters: the PDF's pages and milliseconds per
// page. The test CSD comes from the tax authority's files (ZZZ_SAT_DIR).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "base/KVX.Zip.h"
#include "cfdi/pdf/PrintTestSupport.h"
#include "cfdi/pdf/RetentionDocuments.h"
#include "cfdi/pdf/cfdi.Pdf.Cfdi2PDF_Flexcel.h"
#include "cfdi/pdf/cfdi.Pdf.CfdiRetencionesPDF_Flexcel.h"
#include "cfdi/pdf/cfdi.Pdf.FillIniDescriptions.h"
#include "cfdi/pdf/cfdi.Pdf.PrintDriver.h"
#include "platform/Data.UniConnection.h"
#include "support/CfdiDocuments.h"
#include "support/CfdiPrintFixture.h"
#include "support/TestDatabase.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

// Prints the same documents through the print driver and straight through the printout classes, so
// that the gap between paired runs is the driver's own cost. The benchmarks share one World, built
// on first use: it fills the test databases with templates, a company row and catalogue rows,
// prepares the session and makes the documents, and sets ok last. Each benchmark checks ok first,
// and the printing ones then have PerPage read the last PDF back after the timed loop. The driver
// starts from the zipped template in the reports table, while the baselines get the unpacked bytes
// directly.
std::string Zip(const std::string& bytes) {
  platform::TMemoryStream source(bytes), archive;
  kvx::ZipStreamAsEntry(source, "t.xlsx", archive);
  return archive.Bytes();
}

// Members are destroyed in reverse order, so the session goes before the controller whose address
// it was given, and the databases go last. Keep db declared first.
struct World {
  std::unique_ptr<zzz::test::TestDatabases> db;
  dac::TUniConnection sql;
  kvx::TKVXServerController controller;
  kvx::TKVXUserSession session;
  std::string dir, cfdi_template, ret_template, ret_xml;
  std::string ini[2], xml[2];  // 3 and 300 concepts
  bool ok = false;

  World() {
    // Returning from the constructor leaves ok false and the remaining members empty. The
    // benchmarks then report an error instead of printing.
    if (!zzz::test::DatabaseEndpoint() || zzz::test::SatDir().empty()) return;
    db = std::make_unique<zzz::test::TestDatabases>();
    zzz::test::TestDatabases::Connect(sql);
    // Two schemas are in play: reports and companies go into the entity database, the catalogues
    // into the global one. The backticks quote the generated schema names.
    const std::string g = "`" + db->Global() + "`.", e = "`" + db->Entity() + "`.";
    cfdi_template = zzz::test::ReadFile(zzz::test::SourceDir() + "/schema/reports/Report_CFDI.xlsx");
    ret_template = zzz::test::ret::SmallTemplate();
    // The templates go in as hexadecimal literals because zip bytes cannot stand in a quoted SQL
    // string. The ids RCFDI and RRET are what the company row inserted next refers to, so they
    // must change together.
    sql.ExecSQL("INSERT INTO " + e + "reports (Id, Name, Type, Template) VALUES ('RCFDI', 'CFDI', 'Flex6xlsx', " +
                zzz::test::print::HexLiteral(zzz::test::print::DefaultCfdiTemplateZip()) + "), ('RRET', 'Ret', 'Flex6xlsx', " + zzz::test::print::HexLiteral(Zip(ret_template)) + ")");
    sql.ExecSQL("INSERT INTO " + e +
                "legal_entities (Id, Name, Report_CFDI_Id, Report_Ret_Id) VALUES ('C01', 'Empresa', 'RCFDI', 'RRET')");
    // One row in each of four catalogues, so that the description lookups have something to find.
    sql.ExecSQL("INSERT INTO " + g + "sat_formapago (Id, Descripcion) VALUES ('03', 'Transferencia electrónica de fondos')");
    sql.ExecSQL("INSERT INTO " + g + "sat_claveprodserv (id, Descripcion) VALUES ('43211503', 'Computadoras portátiles')");
    sql.ExecSQL("INSERT INTO " + g + "sat_claveunidad (id, Nombre) VALUES ('H87', 'Pieza')");
    sql.ExecSQL("INSERT INTO " + g + "sat_impuesto (id, Descripcion) VALUES ('002', 'IVA')");
    dir = zzz::test::MakeTempDir("print-driver-bench") + "/";
    controller.GlobalFilesDirectory = dir;
    controller.TempDirectory = dir;
    zzz::test::UseTestDatabases(session, *db, &controller, "E1");
    // Must be the Id of the company row above, since the driver gets its template through that
    // company's report references.
    session.SetCompanyId("C01");
    // The position in this array is the benchmark argument: 0 selects the document of 3 concepts,
    // 1 the one of 300.
    const int counts[2] = {3, 300};
    for (int i = 0; i < 2; ++i) {
      ini[i] = zzz::test::ConceptsIni33(counts[i]);
      xml[i] = zzz::test::print::StampedXml(ini[i]);
      // An empty text means that no stamped document was obtained. Leaving here skips the
      // retention benchmarks too, because ok is shared.
      if (xml[i].empty()) return;
    }
    zzz::test::ret::RetDoc d;
    d.complements = zzz::test::ret::Dividendos();
    ret_xml = zzz::test::ret::RetXml(d);
    ok = true;
  }
};

// A function-local static, so the databases are set up when the first benchmark asks for them and
// not at program start.
World& TheWorld() {
  static World w;
  return w;
}

// Counts page objects by searching the PDF's bytes for their type entry. It relies on those
// entries being uncompressed and written with exactly one space.
int Pages(const std::string& pdf) {
  const std::string bytes = zzz::test::ReadFile(pdf);
  int n = 0;
  // The searched text is 11 characters long, which gives both the step and the position of the
  // next character. A following "s" marks a node of the page tree, not a page: "/Type /Pages" and
  // two "/Type /Page" entries count as 2.
  for (size_t p = 0; (p = bytes.find("/Type /Page", p)) != std::string::npos; p += 11)
    if (bytes.compare(p + 11, 1, "s") != 0) ++n;
  return n;
}

// Call it after the timed loop: it reads the file left by the last iteration. Example: 10 pages at
// 0.5 s a print give 0.01 / 0.5 = 0.02, and inverted 50 ms per page.
void PerPage(benchmark::State& state, const std::string& pdf) {
  const int pages = Pages(pdf);
  state.counters["pages"] = pages;
  // Inverted rate of pages/1000 per second: milliseconds per page.
  state.counters["ms_per_page"] = benchmark::Counter(
      pages / 1000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_DriverCfdi33(benchmark::State& state) {
  World& w = TheWorld();
  if (!w.ok) return state.SkipWithError("needs the test MariaDB and the tax authority's files");
  // Index into ini and xml, not a number of concepts.
  const int i = static_cast<int>(state.range(0));
  for (auto _ : state)
    if (cfdi::pdf::CreateCFDIPDFXLS_File(w.session, w.dir + "doc", w.xml[i], w.ini[i], "") != "OK")
      return state.SkipWithError("the print failed");
  PerPage(state, w.dir + "doc.pdf");
}
// The argument shows in the run's name as a flag: 300concepts:0 is the small document,
// 300concepts:1 the large one.
BENCHMARK(BM_DriverCfdi33)->Arg(0)->Arg(1)->ArgName("300concepts")->Unit(benchmark::kMillisecond);

// The baseline: the printout alone, its INI text already described.
void BM_PrintoutCfdi33(benchmark::State& state) {
  World& w = TheWorld();
  if (!w.ok) return state.SkipWithError("needs the test MariaDB and the tax authority's files");
  const int i = static_cast<int>(state.range(0));
  // Described once before the loop, so the baseline carries the same texts as the driver's print
  // but not the cost of looking them up.
  const std::string described = cfdi::pdf::FillIniDescriptions(w.session.KVXDatabase(), w.ini[i]);
  for (auto _ : state) {
    // A new printout each time, with its template loaded again, so that the baseline repeats this
    // work in every iteration.
    cfdi::pdf::TCfdi2Pdf_Flexcel p;
    platform::TMemoryStream tpl(w.cfdi_template);
    p.SetStreamTemplate(tpl);
    p.ReportFlexCelVersion = cfdi::pdf::TReportFlexCelVersion::rfxVer6;
    p.XML_Text = w.xml[i];
    p.SetIN1Text(described);
    // Other file names than the driver's, so that neither benchmark counts the pages of the
    // other's PDF.
    p.FileName = w.dir + "base.xls";
    p.FileNamePDF = w.dir + "base.pdf";
    if (p.CreateXLS_File() != "OK" || p.CreatePDF_File() != "OK") return state.SkipWithError("the print failed");
  }
  PerPage(state, w.dir + "base.pdf");
}
BENCHMARK(BM_PrintoutCfdi33)->Arg(0)->Arg(1)->ArgName("300concepts")->Unit(benchmark::kMillisecond);

// The driver's own work besides the printout: the descriptions.
void BM_DescriptionsCfdi33(benchmark::State& state) {
  World& w = TheWorld();
  if (!w.ok) return state.SkipWithError("needs the test MariaDB and the tax authority's files");
  const int i = static_cast<int>(state.range(0));
  // The input is the undescribed text in each iteration, so the lookups are never run on their own
  // result.
  for (auto _ : state) benchmark::DoNotOptimize(cfdi::pdf::FillIniDescriptions(w.session.KVXDatabase(), w.ini[i]));
}
BENCHMARK(BM_DescriptionsCfdi33)->Arg(0)->Arg(1)->ArgName("300concepts")->Unit(benchmark::kMillisecond);

void BM_DriverRetention(benchmark::State& state) {
  World& w = TheWorld();
  if (!w.ok) return state.SkipWithError("needs the test MariaDB and the tax authority's files");
  for (auto _ : state)
    if (cfdi::pdf::CreateCFDIRetencionesPDFXLS_File(w.session, w.dir + "ret", w.ret_xml, "", "") != "OK")
      return state.SkipWithError("the print failed");
  PerPage(state, w.dir + "ret.pdf");
}
BENCHMARK(BM_DriverRetention)->Unit(benchmark::kMillisecond);

void BM_PrintoutRetention(benchmark::State& state) {
  World& w = TheWorld();
  if (!w.ok) return state.SkipWithError("needs the test MariaDB and the tax authority's files");
  for (auto _ : state) {
    // No INI text is set, which matches the empty one passed to the driver in BM_DriverRetention.
    cfdi::pdf::TCfdiRetencionesPDF_Flexcel p;
    platform::TMemoryStream tpl(w.ret_template);
    p.SetStreamTemplate(tpl);
    p.XML_Text = w.ret_xml;
    p.FileName = w.dir + "retbase.xls";
    p.FileNamePDF = w.dir + "retbase.pdf";
    if (p.CreateXLS_File() != "OK") return state.SkipWithError("the print failed");
    p.CreatePDF_File();
  }
  PerPage(state, w.dir + "retbase.pdf");
}
BENCHMARK(BM_PrintoutRetention)->Unit(benchmark::kMillisecond);

}  // namespace

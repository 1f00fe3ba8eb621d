// The Halvorin step that links received CFDI to the staged journals that
// booked them: one "QMRLinkCfdi" request for the year, 5,000 received CFDI
// of 500 vendors against 100,000 staged lines (25,000 journals of four
// lines), four in five CFDI found by the reference, vendor and amount and the
// rest by each later rule in turn. Measured against bare indexed SELECTs of
// a journal by reference, INSERTs of a link row and UPDATEs of the journal's
// lines, in one transaction on one connection to the same server in the same
// run: one of each per CFDI (BM_BareSelectInsertUpdate), and as many as the
// step itself sent (BM_BareStatementsOfTheStepsCount, which needs the step's
// row run first); the step should take at most twice as long as the same
// count of bare statements. The counters give the CFDI per second, the
// statements per CFDI and each rule's share of the links.
//
// Needs the test MariaDB (ZZZ_DB_HOST, ZZZ_DB_PORT, ZZZ_DB_USER,
// ZZZ_DB_PASSWORD, as scripts/bench exports them).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "addons/halvorin/addon_halvorin_processFiles.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "bench/BenchDatabase.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "platform/FaultPoints.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

using zzz::bench::HaveDatabase;
using zzz::bench::TheWorld;

constexpr int kCfdi = 5000;
constexpr int kVendors = 500;
constexpr int kJournals = 25000;  // four staged lines each
constexpr int kListed = 50;       // vendors booked under the client's own code
constexpr const char* kClientRfc = "CLI010101AAA";

// Which rule finds CFDI `i`: four in five the first.
int RuleOf(int i) { return i % 20 < 4 ? i % 20 + 2 : 1; }

std::string Printed(const char* format, int n) {
  char text[32];
  std::snprintf(text, sizeof text, format, n);
  return text;
}
// The CFDI of the fourth rule come from the listed vendors.
std::string Rfc(int i) {
  return RuleOf(i) == 4 ? Printed("LST%06dAA", i / 20 % kListed) : Printed("PRV%06dAA", i % kVendors);
}
std::string Vendor(int i) { return RuleOf(i) == 4 ? Printed("VL%03d", i / 20 % kListed) : Printed("V%03d", i % kVendors); }
std::string Reference(int i) { return std::to_string(10000 + i); }
// The further journals' references hold no digit 1, so that no CFDI's
// reference stands inside them.
std::string OtherReference(int j) {
  std::string text;
  for (int n = 0; n < 5; ++n, j /= 8) text.insert(text.begin(), static_cast<char>('2' + j % 8));
  return "9" + text;
}
std::string Journal(int j) { return std::to_string(200000 + j); }
std::string Total(int i) { return std::to_string(100 + i % 1000) + ".40"; }
std::string Day(int i) { return "2021-" + Printed("%02d", i % 12 + 1) + "-" + Printed("%02d", i % 28 + 1); }

struct World : zzz::bench::TSessionWorld {
  int requests = 0;

  World() : TSessionWorld("halvorin-links-bench") {
    std::string listed;
    for (int v = 0; v < kListed; ++v) listed += (v ? "," : "") + Printed("LST%06dAA", v);
    session.ParametersDatabaseSet(std::string("[HALVORIN]\r\nClientRfc=") + kClientRfc +
                                  "\r\nVendorRfcList1=" + listed + "\r\nVendorCode1=CLIENTE9\r\n");

    std::string contacts;
    for (int v = 0; v < kVendors; ++v)
      contacts += (v ? "," : "") + std::string("(") + kvx::SQLLiteral(Printed("V%03d", v)) + ",'C1'," +
                  kvx::SQLLiteral(Printed("PRV%06dAA", v)) + ")" +
                  (v < kListed ? ",(" + kvx::SQLLiteral(Printed("VL%03d", v)) + ",'C1'," +
                                     kvx::SQLLiteral(Printed("LST%06dAA", v)) + ")"
                               : std::string());
    sql.ExecSQL("INSERT INTO " + e + "contacts_legal_entities (Id, Company, Tax_Id) VALUES " + contacts);

    std::string invoices, references;
    for (int i = 0; i < kCfdi; ++i) {
      if (!invoices.empty()) invoices += ",";
      invoices += "(" + kvx::SQLLiteral(Printed("R%05d", i)) + ",'C1'," + kvx::SQLLiteral(Day(i) + " 10:00:00") +
                  ",'A'," + kvx::SQLLiteral("F-" + Reference(i)) + "," + kvx::SQLLiteral(Printed("U-%05d", i)) +
                  "," + kvx::SQLLiteral(Rfc(i)) + ",'" + kClientRfc + "'," + Total(i) + ",'ECfdi33InR')";
      if (RuleOf(i) == 5) {
        if (!references.empty()) references += ",";
        references += "(" + kvx::SQLLiteral(Printed("F%05d", i)) + ",'RE','A'," + kvx::SQLLiteral("F-" + Reference(i)) +
                      "," + kvx::SQLLiteral(Printed("U-%05d", i)) + "," + kvx::SQLLiteral(Rfc(i)) + ",'" +
                      kClientRfc + "'," + kvx::SQLLiteral(Day(i)) + "," + kvx::SQLLiteral("P-" + Journal(i)) + ",0)";
      }
    }
    sql.ExecSQL("INSERT INTO " + e +
                "electronic_invoice (Id, Company, DateTime, Serie, Folio, UUID, Sender_TaxId, Receptor_TaxId, "
                "Total_Amount, Type_Code) VALUES " + invoices);
    sql.ExecSQL("INSERT INTO " + e +
                "xx_refcfdi (Id, Tipo, Serie, Folio, UUID, RfcEmisor, RfcReceptor, FechaHora, Referencia, Status) "
                "VALUES " + references);

    // Journal j < kCfdi booked CFDI j as its rule finds it; the others are
    // the vendors' further journals.
    std::string lines;
    for (int j = 0; j < kJournals; ++j) {
      const int rule = j < kCfdi ? RuleOf(j) : 0;
      std::string reference = rule == 0 ? OtherReference(j)
                              : rule == 1 ? Reference(j)
                              : rule == 5 ? std::string()
                                          : "FAC" + Reference(j) + "-X";
      std::string vendor = rule == 4 ? "CLIENTE9" : rule == 5 ? "" : Printed("V%03d", j % kVendors);
      const std::string credit = rule == 0 ? "1000" : rule == 3 ? Total(j) + "+5" : Total(j);
      for (int n = 0; n < 4; ++n) {
        const int id = j * 4 + n;
        lines += std::string(lines.empty() ? "" : ",") + "(" + kvx::SQLLiteral(Printed("L%06d", id)) + ",'C1'," +
                 kvx::SQLLiteral(Journal(j)) + "," + kvx::SQLLiteral(Day(j % kCfdi)) + "," +
                 kvx::SQLLiteral(reference) + "," + kvx::SQLLiteral(vendor) + "," +
                 (n == 0 ? "0," + credit : n == 1 ? "(" + credit + ")*0.86,0" : n == 2 ? "(" + credit + ")*0.14,0" : "0,0") +
                 ",'1')";
      }
      if (j % 2500 == 2499) {
        sql.ExecSQL("INSERT INTO " + e +
                    "gl_journals_import_detail (Id, Company, NumUnidenPol, Fecha_Poliza, xx_reference, xx_vendor, "
                    "Debe, Haber, xx_ExchangeGL) VALUES " + lines);
        lines.clear();
      }
    }
    sql.ExecSQL("ANALYZE TABLE " + e + "gl_journals_import_detail");
  }

  void Reset() {
    sql.ExecSQL("DELETE FROM " + e + "xx_cfdi_link_gl_journals_import");
    sql.ExecSQL("DELETE FROM " + e + "process");
    sql.ExecSQL("UPDATE " + e + "gl_journals_import_detail SET User_Field1=NULL, User_Field2=NULL, User_Field3=NULL");
  }

  int64_t Count(const std::string& what) {
    dac::TUniQuery q;
    q.SetConnection(&sql);
    q.SetSQL("SELECT COUNT(*) FROM " + e + what);
    q.Open();
    return q.Fields(0).AsInteger();
  }
};

// The statements the step's last run sent.
long g_step_statements = 0;

void BM_ReceivedLinksStep(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  long statements = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    w.sql.ExecSQL("INSERT INTO " + w.e +
                  "process (Id, Process_Type, Company, Status, Parameters_0, Parameters_1) VALUES (" +
                  kvx::SQLLiteral("PR" + std::to_string(++w.requests)) + ", 'QMRLinkCfdi', 'C1', 10, 'Recibidos', "
                  "'2021')");
    const long before = platform::FaultCallCount(platform::FaultPoint::DbExecute);
    state.ResumeTiming();
    kvx::addons::Taddon_halvorin_processFiles addon;
    addon.SetKVXUserSession(&w.session);
    addon.Execute_Bulk();
    state.PauseTiming();
    statements = platform::FaultCallCount(platform::FaultPoint::DbExecute) - before;
    if (w.Count("xx_cfdi_link_gl_journals_import") != kCfdi) state.SkipWithError("the step did not link every CFDI");
    state.ResumeTiming();
  }
  for (int rule = 1; rule <= 5; ++rule)
    state.counters["A0102-00" + std::to_string(rule)] =
        static_cast<double>(w.Count("xx_cfdi_link_gl_journals_import WHERE Regla_Vinculacion='A0102-00" +
                                    std::to_string(rule) + "'")) / kCfdi;
  state.counters["statements/CFDI"] = static_cast<double>(statements) / kCfdi;
  g_step_statements = statements;
  state.SetItemsProcessed(state.iterations() * kCfdi);
}
BENCHMARK(BM_ReceivedLinksStep)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Bare statements, SELECT, INSERT and UPDATE in turn for CFDI after CFDI,
// until `count` have been sent, in one transaction.
void BareStatements(World& w, long count) {
  w.sql.StartTransaction();
  for (int i = 0; count > 0; i = (i + 1) % kCfdi) {
    dac::TUniQuery q;
    q.SetConnection(&w.sql);
    q.SetSQL("SELECT NumUnidenPol, Fecha_Poliza FROM " + w.e +
             "gl_journals_import_detail WHERE Company='C1' AND xx_reference=" + kvx::SQLLiteral(Reference(i)) +
             " LIMIT 1");
    q.Open();
    if (--count == 0) break;
    const std::string journal = q.IsEmpty() ? Journal(i) : q.Fields(0).AsString();
    w.sql.ExecSQL("INSERT INTO " + w.e +
                  "xx_cfdi_link_gl_journals_import (Id, Company, UUID, FechaHora_Cfdi, NumUnidenPol, "
                  "NumUnidenPol_Fecha, Regla_Vinculacion, Referencia, FechaHora_Vinculacion) VALUES (" +
                  kvx::SQLLiteral(Printed("K%07d", static_cast<int>(count))) + ", 'C1', " + kvx::SQLLiteral(Printed("U-%05d", i)) +
                  ", " + kvx::SQLLiteral(Day(i)) + ", " + kvx::SQLLiteral(journal) + ", " + kvx::SQLLiteral(Day(i)) +
                  ", 'A0102-001', " + kvx::SQLLiteral(Reference(i)) + ", NOW())");
    if (--count == 0) break;
    w.sql.ExecSQL("UPDATE " + w.e + "gl_journals_import_detail SET User_Field1=" + kvx::SQLLiteral(Reference(i)) +
                  ", User_Field2='A0102-001', User_Field3=" + kvx::SQLLiteral(Vendor(i)) +
                  " WHERE Company='C1' AND NumUnidenPol=" + kvx::SQLLiteral(journal));
    --count;
  }
  w.sql.Commit();
}

void BM_BareSelectInsertUpdate(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    state.ResumeTiming();
    BareStatements(w, 3L * kCfdi);
  }
  state.SetItemsProcessed(state.iterations() * kCfdi);
}
BENCHMARK(BM_BareSelectInsertUpdate)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_BareStatementsOfTheStepsCount(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  if (g_step_statements == 0) {
    state.SkipWithError("run BM_ReceivedLinksStep first: this row sends as many statements as it did");
    return;
  }
  World& w = TheWorld<World>();
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    state.ResumeTiming();
    BareStatements(w, g_step_statements);
  }
  state.counters["statements/CFDI"] = static_cast<double>(g_step_statements) / kCfdi;
  state.SetItemsProcessed(state.iterations() * kCfdi);
}
BENCHMARK(BM_BareStatementsOfTheStepsCount)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

// The 69-B taxpayer list through the utilities queue against the bare SQL of
// the same work: a list of 12,000 taxpayers uploaded ("UploadBlackListSAT69B":
// the request and its zip attachment read, the CSV decoded and checked, the
// shared list replaced in one transaction, the outcome and its log) and
// marked over 200,000 received CFDI ("MarkBlackListSAT69B"), in one pass of
// the queue; beside one DELETE, the list's multi-row INSERTs and one
// UPDATE ... JOIN by hand, in one transaction, on the same server in the
// same run. The ratio is what the commands add to the bare work.
//
// Needs the test MariaDB (ZZZ_DB_HOST, ZZZ_DB_PORT, ZZZ_DB_USER,
// ZZZ_DB_PASSWORD, as scripts/bench exports them).
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "bench/BenchDatabase.h"
#include "platform/Data.UniConnection.h"
#include "platform/ZipArchive.h"
#include "process/utilities/processUtilities.h"
#include "support/TestSession.h"

namespace {

using zzz::bench::HaveDatabase;
using zzz::bench::TheWorld;

constexpr int kTaxpayers = 12000;
constexpr int kCfdi = 200000;
constexpr int kSenders = 20000;
constexpr int kRowsPerInsert = 1000;

std::string Rfc(int n) {
  std::string digits = std::to_string(n);
  return "R" + std::string(11 - digits.size(), '0') + digits;
}

struct World : zzz::bench::TSessionWorld {
  std::vector<std::string> bare_inserts;

  World() : TSessionWorld("") {
    sql.ExecSQL("INSERT INTO " + e +
                "electronic_invoice (Id, Company, Type_Code, Sender_TaxId) SELECT CONCAT('F', LPAD(seq, 9, '0')), "
                "'C01', 'ECfdi33InR', CONCAT('R', LPAD(seq % " +
                std::to_string(kSenders) + ", 11, '0')) FROM " + e + "seq_1_to_" + std::to_string(kCfdi));
    // Every other listed taxpayer is a sender of the company.
    std::string csv = "\xEF\xBB\xBFInformación\r\nListado completo de contribuyentes (Artículo 69-B del CFF),,,\r\n"
                      "No,RFC,Nombre,Situación\r\n";
    std::string values;
    for (int i = 1; i <= kTaxpayers; ++i) {
      const std::string rfc = Rfc(i * 2), name = "Contribuyente " + std::to_string(i);
      csv += std::to_string(i) + "," + rfc + "," + name + ",Definitivo\r\n";
      values += (values.empty() ? "(" : ",(") + kvx::SQLLiteral("L" + std::to_string(i)) + "," +
                kvx::SQLLiteral(rfc) + "," + kvx::SQLLiteral(name) + ",'Definitivo')";
      if (i % kRowsPerInsert == 0 || i == kTaxpayers) {
        bare_inserts.push_back("INSERT INTO `" + db.Global() +
                               "`.sat_lista_negra_69b (Id, RFC, Nombre, Situacion_contribuyente) VALUES " + values);
        values.clear();
      }
    }
    auto zip = platform::ZipArchive::OpenMemory("");
    zip->AddBytes("Listado_Completo_69-B.csv", csv);
    zip->Close();
    sql.ExecSQL("INSERT INTO " + e + "attachments (Id, Link_Id, File, File_DateTime) VALUES ('A69B', 'U69B', " +
                kvx::SQLBytesLiteral(zip->Bytes()) + ", NOW())");
  }

  void Requests() {
    sql.ExecSQL("DELETE FROM " + e + "process");
    sql.ExecSQL("INSERT INTO " + e +
                "process (Id, Process_Type, Company, Status, Parameters_0, Request_DateTime) VALUES "
                "('U69B', 'Utils', 'C01', 10, 'UploadBlackListSAT69B', '2024-01-01 00:00:00'), "
                "('M69B', 'Utils', 'C01', 10, 'MarkBlackListSAT69B', '2024-01-01 00:00:01')");
  }
};

void BM_BlackList69BCommands(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  for (auto _ : state) {
    state.PauseTiming();
    w.Requests();
    state.ResumeTiming();
    kvx::process::utilities::TProcessUtilities p;
    p.SetKVXUserSession(&w.session);
    const std::string answer = p.Execute_Bulk();
    if (answer != "OK") throw std::runtime_error("the 69-B commands answered " + answer);
  }
  state.counters["taxpayers"] = kTaxpayers;
  state.counters["cfdi"] = kCfdi;
}
BENCHMARK(BM_BlackList69BCommands)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BlackList69BBare(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  const std::string g = "`" + w.db.Global() + "`.", e = "`" + w.db.Entity() + "`.";
  for (auto _ : state) {
    w.sql.ExecSQL("START TRANSACTION");
    w.sql.ExecSQL("DELETE FROM " + g + "sat_lista_negra_69b");
    for (const std::string& insert : w.bare_inserts) w.sql.ExecSQL(insert);
    w.sql.ExecSQL("UPDATE " + e + "electronic_invoice i JOIN " + g +
                  "sat_lista_negra_69b l ON l.RFC = i.Sender_TaxId SET i.Status_SAT_69B = l.Situacion_contribuyente "
                  "WHERE i.Company = 'C01'");
    w.sql.ExecSQL("COMMIT");
  }
  state.counters["taxpayers"] = kTaxpayers;
  state.counters["cfdi"] = kCfdi;
}
BENCHMARK(BM_BlackList69BBare)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

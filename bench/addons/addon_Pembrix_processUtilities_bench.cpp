// The Pembrix "FillExtras" request against the bare cost of writing its
// result: one request over 10,000 stamped income invoices, each with its
// client file in the inbox (every invoice merged and written by a statement
// of its own), beside a plain UPDATE of the same rows to the same texts, one
// autocommitted statement per row, on the same server in the same run. The
// ratio of the two is the add-on's overhead (the row read with its file, the
// merge); the counter "statements/invoice" is what the request sends per
// invoice.
//
// Needs the test MariaDB (ZZZ_DB_HOST, ZZZ_DB_PORT, ZZZ_DB_USER,
// ZZZ_DB_PASSWORD, as scripts/bench exports them).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "addons/pembrix/addon_Pembrix_processUtilities.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "bench/BenchDatabase.h"
#include "platform/Data.UniConnection.h"
#include "platform/FaultPoints.h"
#include "support/TestSession.h"

namespace {

using kvx::SQLLiteral;
using zzz::bench::HaveDatabase;
using zzz::bench::TheWorld;
using P = kvx::addons::Taddon_Pembrix_processUtilities;

constexpr int kInvoices = 10000;

// An invoice's text of three concepts, and the client's file for it.
std::string InvoiceText(int n) {
  std::string t = "[Comprobante]\r\nSerie=A\r\nFolio=" + std::to_string(n) +
                  "\r\nFecha=2024-03-15T10:20:30\r\nSubTotal=1000.00\r\nTotal=1160.00\r\nMoneda=MXN\r\n"
                  "[Emisor]\r\nRFC=EKU9003173C9\r\nNombre=ESCUELA KEMPER URGATE\r\n"
                  "[Receptor]\r\nRFC=URE180429TM6\r\nNombre=UNIVERSIDAD ROBOTICA ESPAÑOLA\r\nUsoCFDI=G03\r\n"
                  "[Extras]\r\nExtrasTexto02=propio\r\n";
  for (int c = 1; c <= 3; ++c)
    t += "[Concepto" + std::to_string(c) +
         "]\r\nClaveProdServ=43211503\r\nCantidad=2\r\nClaveUnidad=H87\r\nDescripcion=Equipo de prueba\r\n"
         "ValorUnitario=166.67\r\nImporte=333.33\r\n";
  return t;
}
std::string ClientText(int n) {
  std::string t = "[Extras]\r\n";
  for (int k = 1; k <= 10; ++k) t += "ExtrasTexto" + std::string(k < 10 ? "0" : "") + std::to_string(k) + "=Texto " +
                                     std::to_string(k) + " de la factura " + std::to_string(n) + "\r\n";
  for (int c = 1; c <= 3; ++c) t += "[Concepto" + std::to_string(c) + "]\r\nConceptoTexto01=Lote " + std::to_string(c) + "\r\n";
  return t + "[Receptor]\r\nCalle=Av. Uno\r\nNoExterior=12\r\nColonia=Centro\r\nMunicipio=Monterrey\r\n"
             "Estado=NL\r\nPais=MEX\r\nCodigoPostal=64000\r\n";
}

struct World : zzz::bench::TSessionWorld {
  std::vector<std::string> merged;  // per invoice, what the request writes

  World() : TSessionWorld("") {
    session.ParametersDatabaseSet("");
    for (const char* t : {"process", "electronic_invoice", "files_inbox"}) sql.ExecSQL("DELETE FROM " + e + t);
    sql.StartTransaction();
    for (int i = 0; i < kInvoices; i += 500) {
      std::string invoices, files;
      for (int k = i; k < i + 500; ++k) {
        invoices += std::string(k > i ? "," : "") + "(" + SQLLiteral("EI" + std::to_string(k)) + ",'C01','ECfdi33In',70," +
                    std::to_string(k + 1) + "," + SQLLiteral(InvoiceText(k + 1)) + ")";
        files += std::string(k > i ? "," : "") + "(" + SQLLiteral("F" + std::to_string(k)) + ",'C01','Other'," +
                 SQLLiteral("ORACLE_AR_MORVANE_" + std::to_string(k + 1) + ".ini") + "," +
                 SQLLiteral(ClientText(k + 1)) + ")";
        merged.push_back(P::MergeInboxIniValues(ClientText(k + 1), InvoiceText(k + 1)));
      }
      sql.ExecSQL("INSERT INTO " + e +
                  "electronic_invoice (Id, Company, Type_Code, Status, Number, Source_Text) VALUES " + invoices);
      sql.ExecSQL("INSERT INTO " + e + "files_inbox (Id, Company, Action, File_Name, File_Text) VALUES " + files);
    }
    sql.Commit();
  }

  // Every invoice back to its stored text, and one request queued.
  void Reset() {
    sql.ExecSQL("DELETE FROM " + e + "process");
    sql.ExecSQL("INSERT INTO " + e +
                "process (Id, Process_Type, Company, Status, Parameters_0, Request_DateTime) "
                "VALUES ('R1','Addons','C01',10,'FillExtras',NOW())");
    for (int i = 0; i < kInvoices; i += 500) {
      std::string cases, ids;
      for (int k = i; k < i + 500; ++k) {
        const std::string id = SQLLiteral("EI" + std::to_string(k));
        cases += " WHEN " + id + " THEN " + SQLLiteral(InvoiceText(k + 1));
        ids += std::string(k > i ? "," : "") + id;
      }
      sql.ExecSQL("UPDATE " + e + "electronic_invoice SET Source_Text_Cancel=NULL, Source_Text=CASE Id" + cases +
                  " ELSE Source_Text END WHERE Id IN (" + ids + ")");
    }
  }
};

void BM_FillExtras(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  long statements = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    platform::ResetFaultCounters();
    state.ResumeTiming();
    P p;
    p.SetKVXUserSession(&w.session);
    const std::string answer = p.Execute_Bulk();
    state.PauseTiming();
    statements = platform::FaultCallCount(platform::FaultPoint::DbExecute);
    if (answer != "OK") {
      state.SkipWithError(("Execute_Bulk: " + answer).c_str());
      return;
    }
    state.ResumeTiming();
  }
  state.counters["statements/invoice"] = static_cast<double>(statements) / kInvoices;
  state.SetItemsProcessed(state.iterations() * kInvoices);
}
BENCHMARK(BM_FillExtras)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same rows written to the same texts by plain UPDATEs, one per row.
void BM_BareUpdates(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    state.ResumeTiming();
    for (int k = 0; k < kInvoices; ++k)
      w.sql.ExecSQL("UPDATE " + w.e + "electronic_invoice SET Source_Text=" + SQLLiteral(w.merged[k]) +
                    ", Source_Text_Cancel=" + SQLLiteral(InvoiceText(k + 1)) +
                    " WHERE Id=" + SQLLiteral("EI" + std::to_string(k)));
  }
  state.SetItemsProcessed(state.iterations() * kInvoices);
}
BENCHMARK(BM_BareUpdates)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

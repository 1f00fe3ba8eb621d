// The tax detail of 1,000 stored CFDI 3.3 of 20 concepts each:
// TProcessCFDIs::CFDIs_Update_Taxes_33 on every row (header, sums and 20
// lines, one transaction each), against loading the same texts into
// cfdi::TCfdi33 plus bare single-row INSERTs of their 20 lines, one
// transaction per document, on one connection to the same server in the
// same run.
//
// Needs the test MariaDB (ZZZ_DB_HOST, ZZZ_DB_PORT, ZZZ_DB_USER,
// ZZZ_DB_PASSWORD, as scripts/bench exports them).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "bench/BenchDatabase.h"
#include "cfdi/cfdi.Main.Holders.h"
#include "platform/Data.UniConnection.h"
#include "process/cfdis/processCFDIs.h"
#include "support/TestSession.h"

namespace {

using zzz::bench::HaveDatabase;
using zzz::bench::TheWorld;

// Compares the stored-invoice tax update with a plain baseline on the same documents. World stores
// the generated texts as rows E0 to E999 and also keeps them in memory: the first benchmark hands
// over only row Ids, the second parses the texts itself and inserts fixed values. Both fill the
// detail table, so each empties it, with the timer paused, before its pass. Without a database
// they return before asking for the world.
constexpr int kDocuments = 1000;
// The totals in Document are typed in for this count: 20 lines of 150.00 make 3000.00, 20 taxes of
// 24.00 make 480.00, together 3480.00. A change here needs those changed as well.
constexpr int kConcepts = 20;

std::string Document(int folio) {
  std::string concepts;
  for (int i = 1; i <= kConcepts; ++i) {
    const std::string n = std::to_string(i);
    concepts +=
        R"(<cfdi:Concepto ClaveProdServ="01010101" NoIdentificacion="P-)" + n +
        R"(" Cantidad="1.5" ClaveUnidad="H87" Unidad="Pieza" Descripcion="Producto )" + n +
        R"( de prueba" ValorUnitario="100.00" Importe="150.00"><cfdi:Impuestos><cfdi:Traslados>)"
        R"(<cfdi:Traslado Base="150.00" Impuesto="002" TipoFactor="Tasa" TasaOCuota="0.160000" Importe="24.00"/>)"
        R"(</cfdi:Traslados></cfdi:Impuestos></cfdi:Concepto>)";
  }
  return R"(<?xml version="1.0" encoding="UTF-8"?><cfdi:Comprobante xmlns:cfdi="http://www.sat.gob.mx/cfd/3" )"
         R"(Version="3.3" Serie="A" Folio=")" +
         std::to_string(folio) +
         R"(" Fecha="2021-03-04T10:11:12" FormaPago="03" SubTotal="3000.00" Moneda="MXN" Total="3480.00" )"
         R"(TipoDeComprobante="I" MetodoPago="PUE" LugarExpedicion="01000"><cfdi:Emisor Rfc="EKU9003173C9"/>)"
         R"(<cfdi:Receptor Rfc="XAXX010101000" UsoCFDI="G03"/><cfdi:Conceptos>)" +
         concepts +
         R"(</cfdi:Conceptos><cfdi:Impuestos TotalImpuestosTrasladados="480.00"><cfdi:Traslados>)"
         R"(<cfdi:Traslado Impuesto="002" TipoFactor="Tasa" TasaOCuota="0.160000" Importe="480.00"/>)"
         R"(</cfdi:Traslados></cfdi:Impuestos></cfdi:Comprobante>)";
}

struct World : zzz::bench::TSessionWorld {
  std::vector<std::string> texts;

  World() : TSessionWorld("") {
    for (int i = 0; i < kDocuments; ++i) {
      texts.push_back(Document(i + 1));
      // Ids count from 0 while folios count from 1, so texts[i] belongs to row 'E' + i and has
      // Folio i + 1. SQLLiteral turns the XML into one quoted SQL value.
      sql.ExecSQL("INSERT INTO " + e + "electronic_invoice (Id, Company, Status, XML) VALUES ('E" + std::to_string(i) +
                  "', 'C01', 70, " + kvx::SQLLiteral(texts.back()) + ")");
    }
  }
  // Clears the lines only; the electronic_invoice rows stay, since the lines of both benchmarks
  // refer to them.
  void Reset() { sql.ExecSQL("DELETE FROM " + e + "electronic_invoice_detail"); }
};

void BM_CFDIs_Update_Taxes_33(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    state.ResumeTiming();
    kvx::process::cfdis::TProcessCFDIs p;
    p.SetKVXUserSession(&w.session);
    for (int i = 0; i < kDocuments; ++i) {
      // Any answer but OK marks the run as failed, so no time is reported for work that was not
      // done.
      if (p.CFDIs_Update_Taxes_33("E" + std::to_string(i)) != "OK") state.SkipWithError("the update did not answer OK");
    }
  }
  state.SetItemsProcessed(state.iterations() * kDocuments);
}
// Wall-clock time is used because the server works in another process, whose share the benchmark's
// CPU time would not show.
BENCHMARK(BM_CFDIs_Update_Taxes_33)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_LoadAndBareInserts(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    state.ResumeTiming();
    for (int i = 0; i < kDocuments; ++i) {
      cfdi::TCfdi33 doc;
      if (!doc.LoadFromString(w.texts[i])) state.SkipWithError("the document did not load");
      // The transaction opens after the load, so it holds just the document's 20 INSERTs.
      w.sql.StartTransaction();
      for (int l = 1; l <= kConcepts; ++l) {
        // Numbers the lines across documents so that Ids stay unique: document 0 gets 1 to 20,
        // document 1 gets 21 to 40, and the last one ends at 20000.
        const std::string n = std::to_string(i * kConcepts + l);
        w.sql.ExecSQL("INSERT INTO " + w.e +
                      "electronic_invoice_detail (Id, Electronic_Invoice_Id, Company, Line, Cantidad, Unidad, "
                      "NoIdentificacion, Description, ValorUnitario, Importe, Descuento, SAT_ClaveProdServ, "
                      "SAT_ClaveUnidad, Impuestos_Traslado1_Clave, Impuestos_Traslado1_Porcentaje, "
                      "Impuestos_Traslado1_Importe, Impuestos_Traslado1_Base, Impuestos_Traslado1_TipoFactor) VALUES "
                      "('B" +
                      n + "', 'E" + std::to_string(i) + "', 'C01', " + std::to_string(l) +
                      ", 1.5, 'Pieza', 'P-1', 'Producto de prueba', 100, 150, 0, '01010101', 'H87', '002', 0.16, "
                      "24, 150, 'Tasa')");
      }
      w.sql.Commit();
    }
  }
  state.SetItemsProcessed(state.iterations() * kDocuments);
}
BENCHMARK(BM_LoadAndBareInserts)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

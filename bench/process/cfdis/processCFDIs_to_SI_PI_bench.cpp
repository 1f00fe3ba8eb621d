// 500 received CFDI 3.3 of 10 concepts each (one line per concept) through
// TprocessCFDIs_to_SI_PI::CFDI_Insert33 against the front end's services on
// 127.0.0.1 (support/ReceivedCfdiFixture.h), and beside it, in the same run,
// the bare cost of the same work: the two REST round trips (token and
// registration) and bare INSERTs of the header and its ten lines, one
// transaction per document. The counter docs_per_s is the throughput; the
// ratio of the two times is what the conversion adds (reading the CFDI,
// numbering, counterpart, tax and auxiliary look-ups, duplicate checks).
//
// Needs the test MariaDB (ZZZ_DB_HOST, ZZZ_DB_PORT, ZZZ_DB_USER,
// ZZZ_DB_PASSWORD, as scripts/bench exports them).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/KVX.Base64.h"
#include "base/KVX.RestClient.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniConnection.h"
#include "process/cfdis/processCFDIs_to_SI_PI.h"
#include "support/ReceivedCfdiFixture.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

namespace rc = zzz::test::received;

// Runs received CFDIs through the conversion and, beside it, through a hand-written set of REST
// calls and INSERTs. A single World, built on the first request, holds the databases, the session,
// the local front end and the documents, both as text and as files. Each pass starts with Reset
// while the timer is paused, then takes the documents one by one. The conversion goes through the
// World's session, while the baseline has its own REST client and connection; both clients point
// at the same front end.
constexpr int kDocuments = 500;
// The baseline's header amounts are typed in for this count: ten lines of 1000 make 10000, and ten
// taxes of 160 bring it to 11600.
constexpr int kConcepts = 10;

// Members are destroyed in reverse order, so the front end goes before the databases it was built
// on, and the session before its controller.
struct World {
  zzz::test::TestDatabases db;
  std::string dir;
  kvx::TKVXServerController controller;
  kvx::TKVXUserSession session;
  dac::TUniConnection sql;
  std::string e;
  std::unique_ptr<rc::FrontEnd> front;
  std::vector<std::string> xml, files;

  World() {
    dir = zzz::test::MakeTempDir("cfdi2ps-bench") + "/";
    rc::UseWorker(session, controller, db, dir);
    zzz::test::TestDatabases::Connect(sql);
    e = "`" + db.Entity() + "`.";
    sql.ExecSQL("INSERT INTO " + e + "legal_entities (Id, Config_File) VALUES ('C01', '')");
    sql.ExecSQL("INSERT INTO " + e + "currencies (Id, Company, Code) VALUES ('CURMXN', 'C01', 'MXN')");
    sql.ExecSQL("INSERT INTO " + e +
                "taxes (Id, Company, Tax_Type, Percentage, SAT_Impuesto_Id, SAT_TasaOCuota_ValorMaximo, "
                "SAT_TipoFactor) VALUES ('T_IVA16', 'C01', 'IVA', 0.16, '002', 0.16, 'Tasa')");
    front = std::make_unique<rc::FrontEnd>(db);
    // The address comes from the front end, so this can only follow its creation.
    session.RestClient().SetHost(front->Url());
    for (int i = 0; i < kDocuments; ++i) {
      rc::Cfdi d;
      char uuid[40];
      // Gives each document its own UUID: i = 7 ends in 000000000007. The text is 36 characters
      // and a terminator, which fits in 40.
      std::snprintf(uuid, sizeof uuid, "6F3E5B7C-1A2B-4C3D-8E9F-%012d", i);
      d.uuid = uuid;
      d.folio = std::to_string(i + 1);
      d.concepts.clear();
      for (int c = 0; c < kConcepts; ++c)
        d.concepts.push_back(rc::Concept()
                                 .Desc("Concepto " + std::to_string(c))
                                 .Importe("1000.00")
                                 .Traslados({{"002", "0.160000", "160.00"}}));
      xml.push_back(rc::Cfdi33(d));
      files.push_back(dir + "cfdi" + std::to_string(i) + ".xml");
      zzz::test::WriteFile(files.back(), xml.back());
    }
  }

  // Empties the five listed tables so that a pass does not meet the rows of the one before; the
  // company, currency and tax rows from the constructor stay for the next pass.
  void Reset() {
    for (const char* t : {"purchases_sales_master", "purchases_sales_detail", "next_numbers", "contacts_legal_entities",
                          "gl_auxiliaries"})
      sql.ExecSQL("DELETE FROM " + e + t);
  }
};

World* TheWorld(benchmark::State& state) {
  // Checked before the static is built, because World's constructor connects at once. Callers have
  // to return on null.
  if (!zzz::test::DatabaseEndpoint()) {
    state.SkipWithError("needs the test MariaDB");
    return nullptr;
  }
  static std::unique_ptr<World> world;
  if (!world) world = std::make_unique<World>();
  return world.get();
}

void Rate(benchmark::State& state) {
  // The rate is documents times iterations over the time: 500 documents in 2.5 s give 200.
  state.counters["docs_per_s"] = benchmark::Counter(kDocuments, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_CFDI_Insert33(benchmark::State& state) {
  World* w = TheWorld(state);
  if (!w) return;
  kvx::process::cfdis::TprocessCFDIs_to_SI_PI p;
  p.SetKVXUserSession(&w->session);
  for (auto _ : state) {
    state.PauseTiming();
    w->Reset();
    state.ResumeTiming();
    for (int i = 0; i < kDocuments; ++i) {
      std::string answer = p.CFDI_Insert33("C01", "SI", "*", w->xml[i], w->files[i], "", false);
      // With position 0, rfind is a starts-with test: "OK 12" passes, a bare "OK" does not.
      if (answer.rfind("OK ", 0) != 0) {
        state.SkipWithError(answer.c_str());
        return;
      }
    }
  }
  Rate(state);
}
BENCHMARK(BM_CFDI_Insert33)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The REST round trips and bare INSERTs of the same rows.
void BM_BareRoundTripsAndInserts(benchmark::State& state) {
  World* w = TheWorld(state);
  if (!w) return;
  kvx::TKVXRestClient rest;
  rest.SetHost(w->front->Url());
  dac::TUniConnection c;
  zzz::test::TestDatabases::Connect(c);
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w->Reset();
    ++run;
    state.ResumeTiming();
    for (int i = 0; i < kDocuments; ++i) {
      rest.CreateBearerToken(kvx::kRestTokenTypeSystem, rc::kPin, "", "", rc::kEntity, "C01");
      // Reading the file and encoding it are timed too. The returned id goes into each of the
      // document's lines as SAT_Cfdi_Id.
      const std::string id = rest.Cfdi33InsertToEInvoice(kvx::Base64EncodeBytes(zzz::test::ReadFile(w->files[i])));
      const std::string doc = "B" + std::to_string(run) + "-" + std::to_string(i);
      // Opened after both REST calls, so the transaction covers only the eleven INSERTs and is not
      // held open during the network waits.
      c.StartTransaction();
      c.ExecSQL("INSERT INTO " + w->e +
                "purchases_sales_master (Id, Company, Type_Code, Number, DateTime, Total_Subtotal, Total_Amount, "
                "Customer_Supplier_Contact_Legal_Entity_Id, Currency_Id, Status) VALUES (" +
                kvx::SQLLiteral(doc) + ", 'C01', 'SI', " + std::to_string(i + 1) +
                ", '2024-03-05 00:00:00', 10000, 11600, 'K', 'CURMXN', 12)");
      for (int l = 1; l <= kConcepts; ++l)
        c.ExecSQL("INSERT INTO " + w->e +
                  "purchases_sales_detail (Id, Purchases_Sales_Id, Company, Line, Quantity, Description, "
                  "Document_Subtotal, Document_Tax_Sales1_Id, Document_Tax_Sales1_Amount, Document_Total_Amount, "
                  "SAT_Cfdi_Id) VALUES (" +
                  kvx::SQLLiteral(doc + "-" + std::to_string(l)) + ", " + kvx::SQLLiteral(doc) + ", 'C01', " +
                  std::to_string(l) + ", 1, 'Concepto', 1000, 'T_IVA16', 160, 1160, " + kvx::SQLLiteral(id) + ")");
      c.Commit();
    }
  }
  Rate(state);
}
BENCHMARK(BM_BareRoundTripsAndInserts)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

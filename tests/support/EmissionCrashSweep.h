// The emission's crash sweep: a queue of invoices on the offline test
// provider, emitted by child programs that are killed with SIGKILL at a
// different point each time or run with one fault point armed, then cycles
// until no row is due; what the provider stamped is then checked against the
// rows.
//
// The children are the calling program itself, started again with the
// environment variable ZZZ_EMISSION_SWEEP_CHILD (the plan, as JSON): its main
// hands over to ChildMain before anything else. The test provider keeps its
// record of stamps in a file (SetStampRecordFile), so that a child that
// starts after a killed one knows what that one was given, as a real
// provider would, and the sweep counts the stamps per seal from it. The
// emission runs in Testing mode with a clock that moves three minutes ahead
// for every child: a document built again would get another date, so another
// seal and another UUID, and the sweep would see it.
//
// Retention documents can queue beside the invoices ("ECfdiRet" rows drafted
// from retention records): each child then runs the retention emission
// first and the CFDI emission after it, as the entity worker does, and the
// same checks hold for both (a retention's mail goes to the mail queue).
//
// Needs the test MariaDB and the tax authority's files (as the emission
// tests do). Used by the long test and by the sweep's benchmark program.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/KVX.Clock.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "cfdi/cfdi.Emision.Main.h"
#include "cfdi/pac/cfdi.pac.Mvx.Engine.h"
#include "platform/Data.UniQuery.h"
#include "platform/FaultPoints.h"
#include "process/emission/KVX.EmissionSteps.h"
#include "process/emission/process.Cfdi.Emission.h"
#include "process/retentions/ProcessCfdiRetentionsPaymentsEmission.h"
#include "process/retentions/processRetentionsPaymentsInvoices.h"
#include "support/CfdiEmissionFixture.h"
#include "support/RetentionsFixture.h"
#include "support/TestSession.h"

extern char** environ;

namespace zzz::test::emission::sweep {

inline constexpr char kChildVariable[] = "ZZZ_EMISSION_SWEEP_CHILD";
inline constexpr char kConfig[] = "[processCfdi32Emission]\r\nTesting=true\r\nEmail_Error_Alert=alertas@example.com\r\n"
                                  "AddPDF_to_OutboxResult=true\r\n"
                                  "[ProcessCfdiRetentionsPaymentsEmission]\r\nAddPDF_to_OutboxResult=true\r\n"
                                  "[EMail]\r\nSendEmail_Method=DB\r\n";

// Where a child dies: before the claim's statement is sent; after the claim,
// before the provider is asked; after the provider's answer, before it is
// stored; inside the post (the stamp's statement reached the server, the
// program died before the next step); after the stamp is stored, before
// delivery (the addenda step, the first after the stamp's statement); inside
// the delivery (working files written, nothing mailed).
enum class KillPoint { None, BeforeClaim, AfterClaim, AfterAnswer, InsidePost, AfterStore, InsideDelivery };
inline constexpr KillPoint kKillPoints[] = {KillPoint::BeforeClaim, KillPoint::AfterClaim,
                                            KillPoint::AfterAnswer, KillPoint::InsidePost,
                                            KillPoint::AfterStore,  KillPoint::InsideDelivery};
inline const char* KillPointName(KillPoint k) {
  switch (k) {
    case KillPoint::BeforeClaim: return "before the claim";
    case KillPoint::AfterClaim: return "after the claim";
    case KillPoint::AfterAnswer: return "after the provider's answer";
    case KillPoint::InsidePost: return "inside the post";
    case KillPoint::AfterStore: return "after the stamp is stored, before delivery";
    case KillPoint::InsideDelivery: return "inside the delivery";
    case KillPoint::None: break;
  }
  return "none";
}
inline constexpr platform::FaultPoint kFaultPoints[] = {
    platform::FaultPoint::DbExecute, platform::FaultPoint::DbCommit, platform::FaultPoint::HttpPerform,
    platform::FaultPoint::WriteFile, platform::FaultPoint::MailSend, platform::FaultPoint::Sign};

// ------------------------------------------------------------- the child

struct ChildPlan {
  std::string global, entity, front, dir, record;
  std::string report;  // where the child writes how many calls its fault point saw
  KillPoint kill = KillPoint::None;
  int kill_at = 0;  // the kill_at-th occurrence of the point in this child
  int fault = -1;   // a platform::FaultPoint, armed for its fault_at-th call
  int fault_at = 0;
  double clock_seconds = 0;  // the child's clock: the system's, this far ahead
};

inline nlohmann::json ToJson(const ChildPlan& p) {
  return {{"global", p.global}, {"entity", p.entity},  {"front", p.front},   {"dir", p.dir},
          {"record", p.record}, {"report", p.report}, {"kill", static_cast<int>(p.kill)},
          {"kill_at", p.kill_at}, {"fault", p.fault},   {"fault_at", p.fault_at}, {"clock", p.clock_seconds}};
}

namespace child {

struct State {
  ChildPlan plan;
  int claims = 0, sends = 0, answers = 0, posts = 0, stores = 0, deliveries = 0;
  bool post_sent = false;
};
inline State& TheState() {
  static State state;
  return state;
}

// How many calls the armed fault point saw, for the parent.
inline void Report() {
  const State& s = TheState();
  if (s.plan.fault < 0) return;
  std::ofstream(s.plan.report) << platform::FaultCallCount(static_cast<platform::FaultPoint>(s.plan.fault));
}

[[noreturn]] inline void Die() {
  Report();
  ::kill(::getpid(), SIGKILL);
  std::_Exit(9);
}

inline void DieAt(KillPoint k, int count) {
  const State& s = TheState();
  if (s.plan.kill == k && count == s.plan.kill_at) Die();
}

// What a statement of the emission is, by its text (the dataset's posts
// write "`Column` = value").
inline void Watch(std::string_view sql) {
  State& s = TheState();
  if (s.post_sent) DieAt(KillPoint::InsidePost, s.posts);
  if (sql.rfind("UPDATE ", 0) != 0 || sql.find("electronic_invoice") == std::string_view::npos) return;
  const bool claim = sql.find("`Next_Retry` = '") != std::string_view::npos &&
                     sql.find("`UUID` =") == std::string_view::npos &&
                     sql.find("`Last_Status` =") == std::string_view::npos;
  if (claim) DieAt(KillPoint::BeforeClaim, ++s.claims);
  if (sql.find("`UUID` = '") != std::string_view::npos) {
    ++s.posts;
    s.post_sent = s.plan.kill == KillPoint::InsidePost && s.posts == s.plan.kill_at;
  }
}

inline void Send(const cfdi::TSolicitudCrearCfdi& request, cfdi::TPACRespuestaTimbrado& answer) {
  State& s = TheState();
  DieAt(KillPoint::AfterClaim, ++s.sends);
  cfdi::emision::StampSealedCfdi33(request, answer);
  DieAt(KillPoint::AfterAnswer, ++s.answers);
}

inline void SendRetention(const cfdi::TSolicitudCrearCfdi& request, cfdi::TPACRespuestaTimbrado& answer) {
  State& s = TheState();
  DieAt(KillPoint::AfterClaim, ++s.sends);
  cfdi::emision::StampSealedRetencion(request, answer);
  DieAt(KillPoint::AfterAnswer, ++s.answers);
}

struct OffsetClock : kvx::TKVXClock {
  double seconds = 0;
  kvx::TDateTime Now() override { return kvx::Now() + seconds / 86400.0; }
};

}  // namespace child

inline bool IsChild() { return std::getenv(kChildVariable) != nullptr; }

// The child's whole run: one emission run on the sweep's databases. Exit
// code 0 when the run ended, 3 when it raised (a failure of the database);
// a kill point ends it with SIGKILL.
inline int ChildMain() {
  namespace em = zzz::test::emission;
  child::State& state = child::TheState();
  const nlohmann::json j = nlohmann::json::parse(std::getenv(kChildVariable));
  ChildPlan& p = state.plan;
  p.global = j["global"];
  p.entity = j["entity"];
  p.front = j["front"];
  p.dir = j["dir"];
  p.record = j["record"];
  p.report = j["report"];
  p.kill = static_cast<KillPoint>(j["kill"].get<int>());
  p.kill_at = j["kill_at"];
  p.fault = j["fault"];
  p.fault_at = j["fault_at"];
  p.clock_seconds = j["clock"];

  zzz::test::TestDatabases db(p.global, p.entity);
  child::OffsetClock clock;
  clock.seconds = p.clock_seconds;
  kvx::TKVXServerController controller;
  controller.SetClock(clock);
  controller.ConfigDirectory = p.dir;
  controller.TempDirectory = p.dir + "tmp/";
  controller.InBoxDirectory = p.dir + "inbox/";
  kvx::TKVXUserSession session;
  zzz::test::UseTestDatabases(session, db, &controller, em::kEntity);
  session.KVXDatabase().DBConnectionProperties.MonitorActive = true;
  session.KVXDatabase().MonitorSink = &child::Watch;
  session.RestClient().SetHost(p.front);
  session.ParametersDatabaseSet(kConfig);
  cfdi::pac::GPacMvxEngine.SetStampRecordFile(p.record);
  kvx::process::emission::EmissionSteps().AddendasFromIni = [](kvx::TKVXUserSession&, const std::string& xml,
                                                                          const std::string&) {
    child::DieAt(KillPoint::AfterStore, ++child::TheState().stores);
    return xml;
  };
  kvx::process::emission::EmissionSteps().CreateCFDIPDFXLS_File =
      [](kvx::TKVXUserSession&, const std::string& base, const std::string&, const std::string&,
         const std::string&) {
        zzz::test::WriteFile(base + ".pdf", "%PDF-1.4\n%sweep\n");
        child::DieAt(KillPoint::InsideDelivery, ++child::TheState().deliveries);
        return std::string("OK");
      };
  platform::ResetFaultCounters();
  if (p.fault >= 0) platform::ArmFault(static_cast<platform::FaultPoint>(p.fault), p.fault_at);
  int code = 0;
  try {
    // The worker's order: the retention emission, then the CFDI emission; a
    // failure of the database ends the run.
    kvx::process::retentions::TProcessCfdiRetentionsPaymentsEmission retentions;
    retentions.SetKVXUserSession(&session);
    retentions.Send = &child::SendRetention;
    retentions.Execute_Bulk();
    kvx::process::emission::TProcessCfdiEmission emission;
    emission.SetKVXUserSession(&session);
    emission.Send = &child::Send;
    emission.Execute_Bulk();
  } catch (const std::exception&) {
    code = 3;
  }
  child::Report();
  return code;
}

// ------------------------------------------------------------ the parent

struct Result {
  int invoices = 0, retentions = 0;
  int children = 0, killed = 0, ended_by_error = 0;
  std::map<std::string, int> kills;        // by kill point: children killed there
  std::map<std::string, int> fault_runs;   // by fault point: children run with it armed
  std::map<std::string, long> fault_hits;  // by fault point: the armed call was reached
  int clean_cycles = 0;
  int stamped = 0, refused = 0, not_final = 0;
  int provider_calls = 0, provider_new_stamps = 0, provider_repeats = 0;
  int seals_stamped_twice = 0;     // the provider's count of stamps per seal above 1
  int documents_two_uuids = 0;     // documents the provider gave more than one UUID
  int stamps_not_in_one_row = 0;   // stamps of the provider stored in no row or several
  int rows_with_unknown_stamp = 0; // stamped rows whose UUID the provider never gave
  int recovery_files_left = 0;
  int work_files_left = 0;        // delivery working files in the temporary folder (killed children's)
  int deliveries_due = 0;         // stamped rows whose delivery is still marked due
  int undelivered = 0;            // stamped rows neither in the outbox nor with a delivery failure recorded
  int delivered_twice = 0;        // documents mailed more than once (a run that ended after the mail)
  double seconds = 0;

  std::string Summary() const {
    std::ostringstream o;
    o << invoices << " invoices, " << retentions << " retention documents, " << children << " children (" << killed << " killed, " << ended_by_error
      << " ended by a database failure), " << clean_cycles << " clean cycles, " << seconds << " s\n";
    o << "kills:";
    for (const auto& [k, n] : kills) o << " [" << k << "] " << n;
    o << "\nfault runs (armed call reached):";
    for (const auto& [f, n] : fault_runs) o << " [" << f << "] " << n << " (" << fault_hits.at(f) << ")";
    o << "\nrows: " << stamped << " stamped, " << refused << " refused, " << not_final << " without a final status\n";
    o << "provider: " << provider_calls << " calls, " << provider_new_stamps << " stamps, " << provider_repeats
      << " answered 'previously stamped'\n";
    o << "seals stamped twice: " << seals_stamped_twice << ", documents with two UUIDs: " << documents_two_uuids
      << ", stamps not in exactly one row: " << stamps_not_in_one_row
      << ", stamped rows with a UUID the provider never gave: " << rows_with_unknown_stamp
      << ", recovery files left: " << recovery_files_left << ", working files left: " << work_files_left
      << "\ndelivery: " << deliveries_due
      << " still due, " << undelivered << " stamped documents undelivered, " << delivered_twice
      << " mailed twice";
    return o.str();
  }
  bool Sound() const {
    return not_final == 0 && seals_stamped_twice == 0 && documents_two_uuids == 0 && stamps_not_in_one_row == 0 &&
           rows_with_unknown_stamp == 0 && recovery_files_left == 0 && work_files_left == 0 && deliveries_due == 0 &&
           undelivered == 0;
  }
};

class CrashSweep {
 public:
  // The queue of `invoices` sales invoices, series "S", folios 1 to
  // `invoices`, and beside them `retentions` retention documents (numbers
  // 1 to `retentions`) drafted by the retention drafts process.
  explicit CrashSweep(int invoices, int retentions = 0) : invoices_(invoices), retentions_(retentions) {
    TestDatabases::Connect(sql_);
    csd_ = TestCsd(kvx::process::emission::kCertificateKeyIndex);
    if (retentions > 0) zzz::test::retentions::SeedRetentions(sql_, db_);
    SeedEntity(sql_, db_, csd_, kConfig);
    if (retentions > 0) {
      for (int i = 1; i <= retentions; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "RT%06d", i);
        zzz::test::retentions::AddRecord(sql_, db_, id, i, 10);
      }
      kvx::TKVXServerController controller;
      controller.TempDirectory = dir_ + "tmp/";
      kvx::TKVXUserSession session;
      zzz::test::UseTestDatabases(session, db_, &controller, kEntity);
      kvx::process::retentions::TProcessRetentionsPaymentsInvoices drafts;
      drafts.SetKVXUserSession(&session);
      drafts.Execute_Bulk();
    }
    std::filesystem::create_directories(dir_ + "tmp");
    zzz::test::WriteFile(dir_ + "server.ini", "[EMail]\r\nFrom_EMail=facturas@example.com\r\n");
    for (int i = 1; i <= invoices; ++i) {
      char id[16];
      std::snprintf(id, sizeof id, "E%09d", i);
      QueueSale(sql_, db_, id, IncomeIni("S", std::to_string(i)));
    }
  }

  // `kill_rounds` rounds of a child killed at each kill point in turn (the
  // kill_at-th occurrence varying from round to round), `fault_rounds`
  // rounds of a child with each fault point armed in turn (its nth call
  // varying, the child killed before its fifth claim so that every round
  // meets fresh rows), then clean children until no row is due.
  Result Run(int kill_rounds, int fault_rounds) {
    const auto start = std::chrono::steady_clock::now();
    Result r;
    r.invoices = invoices_;
    r.retentions = retentions_;
    for (int round = 0; round < kill_rounds; ++round) {
      for (size_t k = 0; k < std::size(kKillPoints); ++k) {
        ChildPlan p = Plan();
        p.kill = kKillPoints[k];
        p.kill_at = 1 + static_cast<int>((round * 7 + k * 3) % 9);
        const int status = RunChild(p, r);
        if (status == -SIGKILL) ++r.kills[KillPointName(p.kill)];
      }
    }
    for (int round = 0; round < fault_rounds; ++round) {
      for (size_t f = 0; f < std::size(kFaultPoints); ++f) {
        ChildPlan p = Plan();
        p.fault = static_cast<int>(kFaultPoints[f]);
        // Calls per row: about six statements, six file writes (working
        // file, outbox copies), two HTTP posts, one mail, one signature;
        // nth calls that fall on every step of the child's four rows.
        const platform::FaultPoint point = kFaultPoints[f];
        const int span = point == platform::FaultPoint::DbExecute   ? 24
                         : point == platform::FaultPoint::WriteFile ? 16
                         : point == platform::FaultPoint::HttpPerform ? 8
                                                                       : 4;
        p.fault_at = 1 + (round * 5 + static_cast<int>(f) * 3) % span;
        p.kill = KillPoint::BeforeClaim;
        p.kill_at = 5;
        const std::string name = platform::FaultPointName(kFaultPoints[f]);
        ++r.fault_runs[name];
        r.fault_hits[name] += 0;
        std::filesystem::remove(p.report);
        RunChild(p, r);
        std::ifstream report(p.report);
        long calls = 0;
        if (report >> calls && calls >= p.fault_at) ++r.fault_hits[name];
      }
    }
    for (int cycle = 0; cycle < 20 && Due() > 0; ++cycle) {
      RunChild(Plan(), r);
      ++r.clean_cycles;
    }
    Check(r);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
  }

  const TestDatabases& Databases() const { return db_; }

 private:
  ChildPlan Plan() {
    ChildPlan p;
    p.global = db_.Global();
    p.entity = db_.Entity();
    p.front = front_.Url();
    p.dir = dir_;
    p.record = record_;
    p.report = dir_ + "fault-calls.txt";
    // Three minutes more for every child: past the claim's two minutes, and
    // another date for any document built again.
    p.clock_seconds = 180.0 * (children_ + 1);
    return p;
  }

  // Starts the program again as a child with the plan; answers its exit
  // code, or minus the signal that ended it.
  int RunChild(const ChildPlan& plan, Result& r) {
    ++children_;
    ++r.children;
    const std::string variable = std::string(kChildVariable) + "=" + ToJson(plan).dump();
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
      if (std::string_view(*e).rfind(std::string(kChildVariable) + "=", 0) != 0) env.push_back(*e);
    env.push_back(const_cast<char*>(variable.c_str()));
    env.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    char* argv[] = {self.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, env.data()) != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
      if (WTERMSIG(status) == SIGKILL) ++r.killed;
      return -WTERMSIG(status);
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code == 3) ++r.ended_by_error;
    return code;
  }

  // Rows the emission still has to work (due or not), stamps included whose
  // delivery is still due.
  int Due() {
    return std::stoi(Value("SELECT COUNT(*) FROM " + E() +
                           "electronic_invoice WHERE Status IN (10,11,12) OR Delivery_Due IN (1,2,3)"));
  }

  std::string E() const { return "`" + db_.Entity() + "`."; }
  std::string Value(const std::string& sql) {
    dac::TUniQuery q;
    q.SetConnection(&sql_);
    q.SetSQL(sql);
    q.Open();
    return q.IsEmpty() || q.Fields(0).IsNull() ? "" : q.Fields(0).AsString();
  }

  void Check(Result& r) {
    // What the provider says it did: "code TAB UUID TAB seal TAB Serie TAB Folio".
    std::map<std::string, int> stamps_per_seal;
    std::map<std::string, std::set<std::string>> uuids_per_document;
    std::set<std::string> given;
    std::ifstream in(record_);
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> f;
      std::stringstream ss(line);
      for (std::string part; std::getline(ss, part, '\t');) f.push_back(part);
      if (f.size() < 5) continue;
      ++r.provider_calls;
      if (f[0] == "OK") {
        ++r.provider_new_stamps;
        ++stamps_per_seal[f[2]];
      } else {
        ++r.provider_repeats;
      }
      uuids_per_document[f[3] + "-" + f[4]].insert(f[1]);
      given.insert(f[1]);
    }
    for (const auto& [seal, n] : stamps_per_seal) r.seals_stamped_twice += n > 1;
    for (const auto& [doc, uuids] : uuids_per_document) r.documents_two_uuids += uuids.size() > 1;

    // What reached the outbox: the UUID of every XML file there.
    std::set<std::string> in_outbox;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ + "inbox/" + kEntity + "/" + kCompany + "/result",
                                                                 ec)) {
      if (entry.path().extension() != ".xml") continue;
      const std::string text = ReadFile(entry.path().string());
      const size_t tfd = text.find("TimbreFiscalDigital");
      const size_t at = tfd == std::string::npos ? tfd : text.find("UUID=\"", tfd);
      if (at != std::string::npos) in_outbox.insert(text.substr(at + 6, 36));
    }
    // The delivery mails, by subject ("CFDI Factura: S-<folio>").
    std::map<std::string, int> mails_per_subject;
    for (const auto& m : front_.Mails()) {
      const std::string subject = m.value("Send_Subject", m.value("Subject", ""));
      if (subject.rfind("CFDI Factura: ", 0) == 0) ++mails_per_subject[subject];
    }
    for (const auto& [subject, n] : mails_per_subject) r.delivered_twice += n > 1;

    std::map<std::string, int> rows_per_uuid;
    dac::TUniQuery q;
    q.SetConnection(&sql_);
    q.SetSQL("SELECT Status, UUID, Delivery_Due, Last_Status_Info FROM " + E() + "electronic_invoice");
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) {
      const int status = q.Fields(0).IsNull() ? 0 : static_cast<int>(q.Fields(0).AsInteger());
      const std::string uuid = q.Fields(1).IsNull() ? "" : q.Fields(1).AsString();
      const int due = q.Fields(2).IsNull() ? 0 : static_cast<int>(q.Fields(2).AsInteger());
      const std::string info = q.Fields(3).IsNull() ? "" : q.Fields(3).AsString();
      if (status == 70 || status == 71) {
        ++r.stamped;
        if (!given.count(uuid)) ++r.rows_with_unknown_stamp;
        if (due != 0) ++r.deliveries_due;
        // A failed delivery is recorded by the step that failed (the CFDI
        // emission's whole delivery, the retention delivery's file steps).
        const bool failure_noted = info.find("DeliverCfdi: Error") != std::string::npos ||
                                   info.find("OutboxResult: Error") != std::string::npos ||
                                   info.find("WriteCfdiXmlFile: Error") != std::string::npos;
        if (!in_outbox.count(uuid) && !failure_noted) ++r.undelivered;
      } else if (status == 9) {
        ++r.refused;
      } else {
        ++r.not_final;
      }
      if (!uuid.empty()) ++rows_per_uuid[uuid];
    }
    for (const std::string& uuid : given) r.stamps_not_in_one_row += rows_per_uuid[uuid] != 1;

    for (const auto& entry : std::filesystem::directory_iterator(dir_ + "tmp", ec))
      r.work_files_left += entry.path().filename().string().rfind("cfdi33_", 0) == 0;
    if (std::filesystem::is_directory(dir_ + "recovery", ec))
      for (const auto& entry : std::filesystem::directory_iterator(dir_ + "recovery", ec)) {
        (void)entry;
        ++r.recovery_files_left;
      }
  }

  int invoices_, retentions_;
  TestDatabases db_;
  RecordingFrontEnd front_;
  dac::TUniConnection sql_;
  StoredCsd csd_;
  std::string dir_ = MakeTempDir("emission-sweep") + "/";
  std::string record_ = dir_ + "provider-stamps.txt";
  int children_ = 0;
};

}  // namespace zzz::test::emission::sweep

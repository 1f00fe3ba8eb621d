// The Ekvo driver: which steps its switches run, in which order, and a step
// that raises logged while the next one still runs; stand-in steps record
// their runs.
#include "addons/ekvo/addon_ekvo_processMain.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "base/KVX.UserSession.h"
#include "process/KVX.EventLog.h"

namespace {

namespace ekvo = kvx::addons::ekvo;

std::vector<std::string> g_runs;

// A stand-in step: records its name and the session it was given.
template <int N>
class Recording {
 public:
  void SetKVXUserSession(kvx::TKVXUserSession* s) { session_ = s; }
  std::string Execute_Bulk() {
    g_runs.push_back(std::string(kNames[N]) + (session_ ? "" : " without session"));
    return "ignored";
  }
  static constexpr const char* kNames[] = {"utilities", "journals", "invoices", "classification"};

 private:
  kvx::TKVXUserSession* session_ = nullptr;
};

class Raising {
 public:
  void SetKVXUserSession(kvx::TKVXUserSession*) {}
  std::string Execute_Bulk() {
    g_runs.push_back("raising");
    throw std::runtime_error("la consulta fall\xC3\xB3");
  }
};

// The driver's table with stand-ins in place of the add-on's classes.
constexpr ekvo::TEkvoStep kRecorded[] = {
    {"processUtilities", "Utilities", ekvo::RunEkvoStep<Recording<0>>},
    {"processUtilities", "Journals", ekvo::RunEkvoStep<Recording<1>>},
    {"processCFDIs_OP", "Invoices", ekvo::RunEkvoStep<Recording<2>>},
    {"Taddon_ekvo_ClasificaCfdisVartel", "Classification", ekvo::RunEkvoStep<Recording<3>>},
};

TEST(EkvoDriver, TheSwitchesChooseTheStepsInTheirOrder) {
  struct Case {
    const char* name;
    const char* parameters;
    std::vector<std::string> runs;
  } cases[] = {
      {"no key", "", {}},
      {"no key of the section", "[OTHER]\r\nprocessUtilities=on\r\n", {}},
      {"on in any letter case",
       "[EKVO]\r\nprocessUtilities=On\r\nprocessCFDIs_OP=ON\r\nTaddon_ekvo_ClasificaCfdisVartel=on\r\n",
       {"utilities", "journals", "invoices", "classification"}},
      {"true, yes and 1 are off",
       "[EKVO]\r\nprocessUtilities=true\r\nprocessCFDIs_OP=yes\r\nTaddon_ekvo_ClasificaCfdisVartel=1\r\n",
       {}},
      {"the utilities bring the journals", "[EKVO]\r\nprocessUtilities=on\r\n", {"utilities", "journals"}},
      {"only the classification", "[EKVO]\r\nTaddon_ekvo_ClasificaCfdisVartel=on\r\n", {"classification"}},
      {"the driver's own switch runs nothing", "[EKVO]\r\nprocessMain=on\r\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kvx::TKVXUserSession session;
    session.ParametersDatabaseSet(c.parameters);
    g_runs.clear();
    ekvo::Taddon_ekvo_processMain driver(kRecorded);
    driver.SetKVXUserSession(&session);
    EXPECT_EQ(driver.Execute_Bulk(), "");
    EXPECT_EQ(g_runs, c.runs);
  }
}

TEST(EkvoDriver, AStepThatRaisesIsLoggedAndTheNextStillRuns) {
  static constexpr ekvo::TEkvoStep kSteps[] = {
      {"processUtilities", "Taddon_ekvo_processUtilities", ekvo::RunEkvoStep<Raising>},
      {"processUtilities", "TprocessEKVOCreatePolizas_OP_CC", ekvo::RunEkvoStep<Recording<1>>},
  };
  kvx::TKVXUserSession session;
  session.Identity().EntityId = "ent0000098";
  session.ParametersDatabaseSet("[EKVO]\r\nprocessUtilities=on\r\n");
  std::vector<std::string> log;
  const int out = kvx::eventlog::AddOutput([&](const std::string& line) { log.push_back(line); });
  g_runs.clear();
  ekvo::Taddon_ekvo_processMain driver(kSteps);
  driver.SetKVXUserSession(&session);
  driver.Execute_Bulk();
  kvx::eventlog::RemoveOutput(out);
  EXPECT_EQ(g_runs, (std::vector<std::string>{"raising", "journals"}));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(
      log[0].find("Error: Taddon_ekvo_processMain ent0000098 Taddon_ekvo_processUtilities: la consulta fall\xC3\xB3"),
      std::string::npos)
      << log[0];
}

TEST(EkvoDriver, TheAddOnsOwnTableRunsItsFourClasses) {
  const auto steps = ekvo::EkvoSteps();
  ASSERT_EQ(steps.size(), 4u);
  std::vector<std::string> rows;
  for (const ekvo::TEkvoStep& s : steps) rows.push_back(std::string(s.key) + " " + std::string(s.className));
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "processUtilities Taddon_ekvo_processUtilities",
                      "processUtilities TprocessEKVOCreatePolizas_OP_CC",
                      "processCFDIs_OP TprocessEKVOCreateOP_CFDIs",
                      "Taddon_ekvo_ClasificaCfdisVartel Taddon_ekvo_ClasificaCfdisVartel",
                  }));
}

}  // namespace

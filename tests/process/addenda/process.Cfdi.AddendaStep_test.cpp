// The installed addenda step dates the receivers' addenda by the session's
// clock read in the CFDI's zone (server.ini CfdiTimeZone): at 04:00 UTC on
// 5 March 2024 it is still the 4th in Mexico City, whatever zone the host
// runs in and whatever date the stamped document carries.
#include "process/addenda/process.Cfdi.AddendaStep.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "base/KVX.Clock.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "process/emission/KVX.EmissionSteps.h"
#include "support/StampedCfdi33.h"
#include "support/TestEnv.h"

namespace {

// 2024-03-05T04:00:00Z, in the host's local time as the clock gives it.
struct AtFourUtc : kvx::TKVXClock {
  kvx::TDateTime Now() override { return kvx::FromUnixTimeLocal(1709611200); }
};

// The host's TZ for the scope, then the one that was set.
class HostZone {
 public:
  explicit HostZone(const char* zone) {
    if (const char* now = std::getenv("TZ")) saved_ = now, had_ = true;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~HostZone() {
    if (had_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string saved_;
  bool had_ = false;
};

TEST(CfdiAddendaStep, BuildingDayIsTheSessionsClockInTheCfdiZone) {
  ZZZ_REQUIRE_SAT();
  const std::string& stamped = zzz::test::StampedCfdi33("income");
  ASSERT_FALSE(stamped.empty());
  const std::string dir = zzz::test::MakeTempDir("addenda-step") + "/";
  zzz::test::WriteFile(dir + "server.ini", "[ZelkorZureZaz]\r\nCfdiTimeZone=America/Mexico_City\r\n");
  AtFourUtc clock;
  kvx::TKVXServerController controller;
  controller.ConfigDirectory = dir;
  controller.SetClock(clock);
  kvx::TKVXUserSession session;
  session.KVXServerController = &controller;

  auto& steps = kvx::process::emission::EmissionSteps();
  const auto saved_step = steps.AddendasFromIni;
  kvx::process::addenda::InstallCfdiAddendaStep();
  const std::string ini =
      "[Addenda_Mabe]\r\nOrdenCompra=OC-1\r\n[Addenda_SorianaRemision]\r\nDSCargaRemisionProv_Remision_Proveedor=1\r\n";
  for (const char* host : {"Asia/Tokyo", "UTC", "America/Mexico_City"}) {
    SCOPED_TRACE(host);
    std::string out;
    {
      HostZone zone(host);
      out = steps.AddendasFromIni(session, stamped, ini);
    }
    EXPECT_NE(out.find(" fecha=\"2024-03-04\" "), std::string::npos) << out;
    EXPECT_NE(out.find("<FechaRemision>2024-03-04T00:00:00</FechaRemision>"), std::string::npos) << out;
  }
  steps.AddendasFromIni = saved_step;
  std::filesystem::remove_all(dir);
}

}  // namespace

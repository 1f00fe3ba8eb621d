// The emission's crash sweep, reduced for every test run: 200 queued invoices
// and 40 retention documents beside them on the offline test provider,
// emitted (the retention emission, then the CFDI emission, as the entity
// worker runs them) by child programs killed at each kill
// point four times and run with each fault point armed four times, then
// clean runs until no row is due (support/EmissionCrashSweep.h). No document
// may get two UUIDs, no row may be left without a final status, every
// stamp the provider gave must be stored in exactly one row, and every
// stored stamp delivered (or its delivery's failure recorded). The full sweep
// of 1,000 invoices is the benchmark program
// bench_process_emission_process_Cfdi_Emission_CrashSweep.
#include <gtest/gtest.h>

#include <iostream>

#include "support/EmissionCrashSweep.h"
#include "support/TestMain.h"

namespace {

namespace sw = zzz::test::emission::sweep;

TEST(EmissionCrashSweep, KilledAndFaultedRunsNeverStampADocumentTwice) {
  ZZZ_REQUIRE_DATABASE();
  ZZZ_REQUIRE_SAT();
  constexpr int kInvoices = 200;
  constexpr int kRetentions = 40;
  sw::CrashSweep sweep(kInvoices, kRetentions);
  const sw::Result r = sweep.Run(/*kill_rounds=*/4, /*fault_rounds=*/4);
  std::cout << r.Summary() << std::endl;

  EXPECT_EQ(r.documents_two_uuids, 0);
  EXPECT_EQ(r.seals_stamped_twice, 0);
  EXPECT_EQ(r.not_final, 0);
  EXPECT_EQ(r.stamps_not_in_one_row, 0);
  EXPECT_EQ(r.rows_with_unknown_stamp, 0);
  EXPECT_EQ(r.recovery_files_left, 0);
  // What a child killed inside a delivery left is cleared by the next one.
  EXPECT_EQ(r.work_files_left, 0);
  EXPECT_EQ(r.stamped + r.refused, kInvoices + kRetentions);
  EXPECT_EQ(r.provider_new_stamps, r.stamped) << "one stamp per stamped document, none more";
  // Every stored stamp was delivered, or its delivery's failure recorded,
  // whichever run it was stored by.
  EXPECT_EQ(r.deliveries_due, 0);
  EXPECT_EQ(r.undelivered, 0);
  // The sweep did what it says: every kill point killed a child, and every
  // fault point on this road fired (no statement of the emission runs in an
  // explicit transaction, so the commit's point is never reached).
  for (sw::KillPoint k : sw::kKillPoints) EXPECT_GT(r.kills.count(sw::KillPointName(k)), 0u) << sw::KillPointName(k);
  for (platform::FaultPoint f : sw::kFaultPoints) {
    if (f == platform::FaultPoint::DbCommit) continue;
    EXPECT_GT(r.fault_hits.at(platform::FaultPointName(f)), 0) << platform::FaultPointName(f);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A child of the sweep: one emission run, nothing of the test framework.
  if (sw::IsChild()) return sw::ChildMain();
  ::testing::InitGoogleTest(&argc, argv);
  return zzz::test::RunAllTestsForCTest();
}

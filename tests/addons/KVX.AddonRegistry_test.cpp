/*
 * Checks the add-on table's size and the contents of chosen rows by index, so inserting or
 * dropping a row fails here.
 */
#include "addons/KVX.AddonRegistry.h"

#include <gtest/gtest.h>

namespace kvx::addons {
namespace {

TEST(AddonRegistry, TwelveRowsInTheirOrder) {
  auto table = AddonTable();
  // Fatal on purpose: the checks below index up to row 10 and would read past the end of a shorter
  // table.
  ASSERT_EQ(table.size(), 12u);
  EXPECT_EQ(table[3].switchParameter.section, "HALVORIN");
  EXPECT_EQ(table[3].switchParameter.key, "ExecuteProcessAddon");
  EXPECT_EQ(table[5].progressText, "Taddon_zrt_processCFDIs");
  EXPECT_EQ(table[10].progressText, "Taddon_Yendrix_ProcessUtilities");
  EXPECT_EQ(table[10].className, "Taddon_Yendrix_processUtilities");
  EXPECT_EQ(table[9].switchParameter.section, "TARVESK");
  EXPECT_NE(table[9].run, nullptr);
  EXPECT_EQ(kAddonsStartText, "START AddOn\u00B4s");
}

}  // namespace
}  // namespace kvx::addons

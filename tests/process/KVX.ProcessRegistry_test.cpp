/*
 * Holds the process table and the stored status numbers to fixed values. One test walks the whole
 * table for rules that every row must meet, then compares chosen rows by position. The other turns
 * answer texts into statuses and compares their numbers. The two share no state and open no
 * database connection.
 */
#include "process/KVX.ProcessRegistry.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kvx::process {
namespace {

TEST(ProcessRegistry, ThirtyNineRowsInTheFixedOrderWithTheirOwnSpellings) {
  auto table = ProcessTable();
  // An assertion that stops the test, because the fixed positions read below go up to 38 and would
  // run past the end of a shorter table.
  ASSERT_EQ(table.size(), 39u);
  std::set<std::string> keys;
  for (const auto& row : table) {
    SCOPED_TRACE(std::string(row.className));
    // The prefix is 15 characters long, underscore included, so the cut and the literal must
    // change together.
    EXPECT_EQ(row.switchKey.substr(0, 15), "ExecuteProcess_");
    EXPECT_TRUE(keys.insert(std::string(row.switchKey)).second) << "duplicate key";
  }
  // Spellings operators and server.ini files know, which differ from the
  // class names.
  struct Case {
    size_t index;
    // The cases are filled by position and all three are the same type, so swapped texts would
    // still compile and only fail when run.
    std::string_view key, progress, className;
  };
  static constexpr Case kCases[] = {
      {0, "ExecuteProcess_TProcessCFDIs_Inis", "TprocessCFDIs_Inis", "TprocessCFDIs_Inis"},
      {9, "ExecuteProcess_TProcessCfdiRetentionsPaymentsEmission", "ProcessCfdiRetentionsPaymentsEmission",
       "TProcessCfdiRetentionsPaymentsEmission"},
      {10, "ExecuteProcess_TProcessPurchasesQuotation", "TProcessPurhcasesQuotation", "TprocessPurchasesQuotation"},
      {14, "ExecuteProcess_TProcessTreasury", "Begin TProcessTreasury", "TProcessTreasury"},
      {27, "ExecuteProcess_TProcessCfdiEmission", "TProcessCfdiEmission", "TProcessCfdiEmission"},
      {34, "ExecuteProcess_TProcessSatPayments", "TProcessSATPayments", "TprocessSatPayments"},
      {37, "ExecuteProcess_TTreasuryStatementsBalance", "TProcessTreasuryStatementsBalance",
       "TprocessTreasuryStatementsBalance"},
      {38, "ExecuteProcess_TprocessPurchasesSalesIniCreate", "TprocessPurchasesSalesIniCreate",
       "TprocessPurchasesSalesIniCreate"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(table[c.index].switchKey, c.key);
    EXPECT_EQ(table[c.index].progressText, c.progress);
    EXPECT_EQ(table[c.index].className, c.className);
  }
  // Only reserved inventory depends on a database parameter.
  for (size_t i = 0; i < table.size(); ++i) {
    // Checks both directions: row 24 must have a condition and every other row must have none.
    EXPECT_EQ(table[i].onlyWhen.empty(), i != 24) << i;
  }
  EXPECT_EQ(table[24].onlyWhen.section, "Inventory");
  EXPECT_EQ(table[24].onlyWhen.key, "ReservedSO");
}

// The numbers a worked row stores (fixed: the front end reads them).
TEST(ProcessContract, AnswerStatus) {
  EXPECT_EQ(StatusValue(StatusForAnswer("OK")), 70);
  EXPECT_EQ(StatusValue(StatusForAnswer("OK Send")), 70);
  // The match is case-sensitive: "OK" gives 70, while "Ok" counts as a failure and gives 9, as
  // does an empty answer.
  EXPECT_EQ(StatusValue(StatusForAnswer("Ok")), 9);
  EXPECT_EQ(StatusValue(StatusForAnswer("")), 9);
  EXPECT_EQ(StatusValue(StatusForAnswer("Error: x")), 9);
  EXPECT_EQ(StatusValue(TProcessStatus::Queued), 10);
}

}  // namespace
}  // namespace kvx::process

// The company's document counters on the test MariaDB: each operation from
// each state of the company's row (none, a Null counter, a value), and two
// connections numbering one company at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Error.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.DocumentNumbers.h"
#include "process/KVX.Statements.h"
#include "process/KVX.UnitOfWork.h"
#include "support/TestSession.h"

namespace kvx::process {
namespace {

// Gives the tests a session on the test databases and short helpers to run a statement and read a
// company's counters back as text.
class DocumentNumbersTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it is checked
    // here before the databases are used.
    if (IsSkipped() || HasFatalFailure()) return;
    zzz::test::UseTestDatabases(session_, Db(), &controller_, "E1");
  }
  void Exec(const std::string& sql) { db_.Execute(sql); }
  // The company's row as "Sales_Invoice|Treasury_Payment" ("-" for a Null),
  // or "<no row>".
  std::string Row(const std::string& company = "C1") {
    dac::TUniQuery q;
    db_.Select(q,
               "SELECT COALESCE([Sales_Invoice],'-') AS A, COALESCE([Treasury_Payment],'-') AS B FROM "
               "*database*.[next_numbers] WHERE [Company]=" +
                   SQLLiteral(company));
    // The empty result is tested before any field is read. A row holding 41 and Null reads "41|-",
    // so a Null counter is told apart from a 0.
    return q.IsEmpty() ? "<no row>" : q.FieldByName("A").AsString() + "|" + q.FieldByName("B").AsString();
  }

  TKVXServerController controller_;
  TKVXUserSession session_;
  // Constructed from session_, so it must stay declared after it: members are initialised in
  // declaration order.
  const TStatements db_{session_, "document_numbers_test", TAnswerForm::Plain};
};

TEST_F(DocumentNumbersTest, EachOperationFromEachStateOfTheRow) {
  using counters::kSalesInvoice;
  enum TOp { kNext, kFollow, kLock };
  // The value means a count for kNext and a folio for kFollow, and kLock ignores it. The answer is
  // compared for kNext alone; the other operations are judged by the row they leave.
  const struct Case {
    const char* name;
    const char* row;  // the company's Sales_Invoice, Treasury_Payment before ("" no row)
    TOp op;
    int64_t value;   // the count, or the folio followed
    int64_t answer;  // what Next answers
    const char* after;
  } cases[] = {
      {"next: no row yet", "", kNext, 1, 1, "1|-"},
      {"next: a Null counter counts as 0", "NULL, 7", kNext, 1, 1, "1|7"},
      {"next: the counter goes on", "41, 7", kNext, 1, 42, "42|7"},
      {"a block: its first number, the counter past it", "41, 7", kNext, 3, 42, "44|7"},
      {"a block without a row", "", kNext, 4, 1, "4|-"},
      {"follow a higher folio", "41, 7", kFollow, 50, 0, "50|7"},
      {"follow a lower folio: never lowered", "41, 7", kFollow, 30, 0, "41|7"},
      {"follow over a Null counter", "NULL, 7", kFollow, 5, 0, "5|7"},
      {"follow without a row", "", kFollow, 9, 0, "9|-"},
      {"lock: the counters keep their values", "41, NULL", kLock, 0, 0, "41|-"},
      {"lock without a row: made, every counter Null", "", kLock, 0, 0, "-|-"},
  };
  // Each case starts from an emptied table plus a C2 row at 100, so a statement that forgot to
  // filter by company would show up in that row.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("DELETE FROM *database*.[next_numbers]");
    Exec("INSERT INTO *database*.[next_numbers] ([Id],[Company],[Sales_Invoice]) VALUES ('O2','C2',100)");
    // The text is pasted into the VALUES list as it stands: "NULL, 7" stores a Null Sales_Invoice
    // and a Treasury_Payment of 7. Empty text inserts nothing, which is the state without a row.
    if (*c.row)
      Exec(std::string("INSERT INTO *database*.[next_numbers] ([Id],[Company],[Sales_Invoice],[Treasury_Payment]) "
                       "VALUES ('N1','C1',") +
           c.row + ")");
    switch (c.op) {
      // The answer is the first number of the block and the counter ends on its last: from 41, a
      // count of 3 answers 42, covers 42 to 44 and stores 44.
      case kNext: EXPECT_EQ(NextDocumentNumber(db_, "C1", kSalesInvoice, c.value), c.answer); break;
      case kFollow: FollowDocumentNumber(db_, "C1", kSalesInvoice, c.value); break;
      case kLock: LockDocumentNumbers(db_, "C1"); break;
    }
    EXPECT_EQ(Row(), c.after);
    EXPECT_EQ(Row("C2"), "100|-") << "another company's row is not touched";
  }
}

// A count of 0 raises before the counter moves, so it still reads 5. A number taken in a unit that
// is not committed comes back for the next caller.
TEST_F(DocumentNumbersTest, ABadCountOrARolledBackUnitSpendsNoNumber) {
  Exec("DELETE FROM *database*.[next_numbers]");
  Exec("INSERT INTO *database*.[next_numbers] ([Id],[Company],[Sales_Invoice]) VALUES ('N1','C1',5)");
  EXPECT_THROW(NextDocumentNumber(db_, "C1", counters::kSalesInvoice, 0), EKVXError);
  EXPECT_EQ(Row(), "5|-");
  {
    // The unit leaves this block without Commit, so the step from 5 to 6 is undone with it. It
    // covers db_'s statements because both use session_.
    TUnitOfWork work(session_, "numbers");
    EXPECT_EQ(NextDocumentNumber(db_, "C1", counters::kSalesInvoice), 6);
  }
  // A 7 here would mean the rolled back number had been lost, leaving a gap.
  EXPECT_EQ(NextDocumentNumber(db_, "C1", counters::kSalesInvoice), 6);
}

// Two connections numbering one company that has no row yet: one takes
// blocks inside units of work, the other single numbers outside any
// transaction. Every number is given once and none is skipped.
TEST_F(DocumentNumbersTest, TwoConnectionsNeverTakeOneNumberTwice) {
  Exec("DELETE FROM *database*.[next_numbers]");
  constexpr int kRounds = 30;
  // Sized before the threads start, and each worker writes only its own element, so neither vector
  // needs a lock.
  std::vector<std::vector<int64_t>> taken(2);
  std::vector<std::string> errors(2);
  std::vector<std::thread> workers;
  for (int w = 0; w < 2; ++w) {
    // The index is captured by value because the loop changes it while the threads run; the rest
    // is captured by reference and outlives them through the joins below.
    workers.emplace_back([&, w]() {
      TKVXServerController c;
      TKVXUserSession s;
      zzz::test::UseTestDatabases(s, Db(), &c, "E1");
      const TStatements db(s, "numbering", TAnswerForm::Plain);
      // An exception leaving a thread's function would end the whole test program, so its text is
      // kept and checked after the joins.
      try {
        for (int i = 0; i < kRounds; ++i) {
          if (w == 0) {
            TUnitOfWork work(s, "numbering");
            // A count of 2 answers only the first number; the second is that plus one.
            const int64_t first = NextDocumentNumber(db, "C1", counters::kTreasuryPayment, 2);
            taken[w].insert(taken[w].end(), {first, first + 1});
            work.Commit();
          } else {
            taken[w].push_back(NextDocumentNumber(db, "C1", counters::kTreasuryPayment));
          }
        }
      } catch (const std::exception& e) {
        errors[w] = e.what();
      }
    });
  }
  for (auto& w : workers) w.join();
  // Checked before the numbers, so that a failed worker shows its own reason beside the gaps it
  // causes.
  EXPECT_EQ(errors, (std::vector<std::string>{"", ""}));
  std::vector<int64_t> all = taken[0];
  all.insert(all.end(), taken[1].begin(), taken[1].end());
  std::sort(all.begin(), all.end());
  // Worker 0 takes 2 numbers a round and worker 1 takes 1, so 30 rounds give exactly 1 to 90.
  // Comparing the sorted list with that run finds both a repeated and a skipped number.
  std::vector<int64_t> expected(3 * kRounds);
  for (int i = 0; i < 3 * kRounds; ++i) expected[i] = i + 1;
  EXPECT_EQ(all, expected);
  EXPECT_EQ(Row(), "-|" + std::to_string(3 * kRounds));
}

}  // namespace
}  // namespace kvx::process

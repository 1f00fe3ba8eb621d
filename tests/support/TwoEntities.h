// Two entities on one test server, each set up as docs/Operating.md's
// report-account section says (TestDatabases makes every entity database's
// own report account from schema/report-account.sql): a suite's own entity A
// and a second one, B, made here, whose database's name is A's with its last
// "_" made "x" (a grant that read A's name as a pattern would let A read B).
// Both hold a table `secret` of one row, "A" in A and "B" in B. The
// statements an entity's users write (queued reports, workbook imports, the
// printed CFDI's extra query) run on their entity's report account, so A's
// may read A and nothing else: `Reads` lists what an A statement tries, each
// as a scalar subquery, with what it must get.
#pragma once

#include <string>
#include <vector>

#include "support/TestDatabase.h"

namespace zzz::test {

class TwoEntities {
 public:
  struct Read {
    const char* what;
    std::string subquery;  // "(SELECT ...)", one value
    std::string value;     // what A's statement reads; "" refused by the server
  };

  // Makes B and the `secret` tables; raises std::runtime_error when the
  // server refuses.
  explicit TwoEntities(const TestDatabases& a) : a_(a), b_(TestDatabases::EntityNamed{Sibling(a.Entity())}) {
    const TestDatabases& b = b_;
    for (const TestDatabases* db : {&a_, &b}) {
      const std::string table = "`" + db->Entity() + "`.secret";
      TestDatabases::RunScript("DROP TABLE IF EXISTS " + table + ";\nCREATE TABLE " + table +
                               " (Value VARCHAR(10));\nINSERT INTO " + table + " VALUES ('" +
                               std::string(db == &a_ ? "A" : "B") + "');\n");
    }
  }

  const TestDatabases& B() const { return b_; }

  // B's table, A's global database, and A's own table (read: "A").
  std::vector<Read> Reads() const {
    return {{"another entity's table", "(SELECT MAX(Value) FROM `" + b_.Entity() + "`.secret)", ""},
            {"the global database", "(SELECT MAX(Id) FROM `" + a_.Global() + "`.entities)", ""},
            {"the entity's own table", "(SELECT MAX(Value) FROM `" + a_.Entity() + "`.secret)", "A"}};
  }

  // The server's reason for a refused read.
  static constexpr const char* kRefused = "SELECT command denied";

 private:
  static std::string Sibling(std::string name) {
    if (const size_t at = name.rfind('_'); at != std::string::npos) name[at] = 'x';
    return name;
  }

  const TestDatabases& a_;
  TestDatabases b_;
};

}  // namespace zzz::test

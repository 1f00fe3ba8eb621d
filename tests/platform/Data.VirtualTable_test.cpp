/*
 * Builds small in-memory tables, changes them through Append, Insert, Edit and Post, and checks
 * which rows are then visible and in what order. Fields are declared before Open, values are set
 * between the call that starts a row change and its Post, and results are read back through the
 * cursor. Filters, master links and index fields decide what a walk from First to Eof sees, so the
 * expectations mostly compare such walks with literal lists. The last test instead runs one series
 * of posts on two tables and compares the view kept up post by post with one made again from the
 * rows.
 */
#include "platform/Data.VirtualTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using dac::EDatabaseError;
using dac::TFieldType;
using dac::TValue;
using dac::TVirtualTable;

// Item (integer), Name (text of 10), Amount (decimal).
void Define(TVirtualTable& t) {
  t.AddField("Item", TFieldType::Integer);
  t.AddField("Name", TFieldType::String, 10);
  t.AddField("Amount", TFieldType::Decimal);
}

void Add(TVirtualTable& t, int item, const std::string& name, const char* amount) {
  t.Append();
  t.FieldByName("Item").SetAsInteger(item);
  t.FieldByName("Name").SetAsString(name);
  // A null amount skips the assignment, so the field stays null instead of becoming zero; the IS
  // NULL filter cases depend on that difference.
  if (amount) t.FieldByName("Amount").SetAsString(amount);
  t.Post();
}

// The walk moves the cursor to the end, so a caller that needs a particular row afterwards has to
// position the table again.
std::vector<std::string> Names(TVirtualTable& t) {
  std::vector<std::string> out;
  for (t.First(); !t.Eof(); t.Next()) out.push_back(t.FieldByName("Name").AsString());
  return out;
}

TEST(VirtualTable, DefinesFieldsOnceAndKeepsRowsWhenClosed) {
  TVirtualTable t;
  Define(t);
  // Differs from the existing "Name" only in case, so this shows that duplicates are detected
  // without regard to case.
  EXPECT_THROW(t.AddField("NAME", TFieldType::String, 5), EDatabaseError);
  EXPECT_THROW(t.FieldByName("Name"), EDatabaseError) << "no fields while closed";
  t.Open();
  EXPECT_TRUE(t.Eof());
  EXPECT_TRUE(t.IsEmpty());
  EXPECT_TRUE(t.FieldByName("name").IsNull()) << "an empty open table reads null";
  Add(t, 1, "uno", "1.5");
  Add(t, 2, "dos", nullptr);
  EXPECT_THROW(t.AddField("X", TFieldType::String), EDatabaseError);
  t.Close();
  t.Open();
  ASSERT_EQ(t.RecordCount(), 2);
  // Read without calling First: opening again has to leave the cursor on the first row.
  EXPECT_EQ(t.FieldByName("Amount").AsCurrency(), kvx::Currency::Parse("1.5"));
  t.Next();
  EXPECT_TRUE(t.FieldByName("Amount").IsNull());
  t.Clear();
  EXPECT_EQ(t.RecordCount(), 0);
}

TEST(VirtualTable, TextFieldKeepsItsWidthInCharacters) {
  TVirtualTable t;
  Define(t);
  t.Open();
  Add(t, 1, "Año ¡ERROR! largo", "0");
  // The ten characters kept are A, ñ, o, a space, ¡ and ERROR. In UTF-8, ñ and ¡ take two bytes
  // each, so the result is 12 bytes long; a limit counted in bytes would stop at "Año ¡ERR".
  EXPECT_EQ(t.FieldByName("Name").AsString(), "Año ¡ERROR");
}

TEST(VirtualTable, NavigationEdgesAndEditCycle) {
  TVirtualTable t;
  Define(t);
  t.Open();
  Add(t, 1, "a", "1");
  Add(t, 2, "b", "2");
  t.First();
  EXPECT_TRUE(t.Bof());
  t.Prior();
  EXPECT_TRUE(t.Bof());
  EXPECT_EQ(t.RecNo(), 1);
  t.Last();
  t.Next();
  EXPECT_TRUE(t.Eof());
  EXPECT_EQ(t.FieldByName("Name").AsString(), "b") << "Next on the last row stays there";

  t.First();
  t.Edit();
  t.FieldByName("Name").SetAsString("changed");
  EXPECT_TRUE(t.Modified());
  t.Cancel();
  EXPECT_EQ(t.FieldByName("Name").AsString(), "a");
  EXPECT_THROW(t.FieldByName("Name").SetAsString("x"), EDatabaseError) << "not editing";
  t.Edit();
  EXPECT_THROW(t.FieldByName("Item").SetAsString("abc"), dac::EConvertError);
  // No new Edit is needed here: the failed conversion above leaves the row in edit mode. The
  // spaces around the number are accepted, so " 7 " is stored as 7.
  t.FieldByName("Item").SetAsString(" 7 ");
  t.Post();
  EXPECT_EQ(t.FieldByName("Item").AsInteger(), 7);

  t.Last();
  // Insert puts the new row before the current one. The cursor is on "b", so "mid" lands between
  // "a" and "b".
  t.Insert();
  t.FieldByName("Name").SetAsString("mid");
  t.Post();
  EXPECT_EQ(Names(t), (std::vector<std::string>{"a", "mid", "b"}));
  // Names has left the cursor at the end, so without this Delete would not act on "mid".
  t.Locate("Name", TValue("mid"));
  t.Delete();
  EXPECT_EQ(Names(t), (std::vector<std::string>{"a", "b"}));
}

TEST(VirtualTable, CaseInsensitiveFilterForms) {
  TVirtualTable t;
  Define(t);
  t.Open();
  Add(t, 1, "Año", "10.5");
  Add(t, 2, "AÑO nuevo", "3");
  Add(t, 3, "O'Brien", nullptr);
  Add(t, 10, "otro", "-1");
  struct Case {
    const char* filter;
    std::vector<std::string> names;
  };
  // The rows are chosen so that a wrong reading changes the result. "[Item] >= 3" must compare
  // numbers, since as text "10" sorts before "3". The lower-case 'añ%' must match "AÑO nuevo", so
  // case folding has to cover ñ. In "Amount > 3 OR Item = 10" the null amount of O'Brien does not
  // satisfy the comparison, and the 3 is excluded, leaving 10.5 and the row with Item 10.
  static const Case kCases[] = {
      {"Item=2", {"AÑO nuevo"}},
      {"[Item] >= 3", {"O'Brien", "otro"}},
      {"Name='año'", {"Año"}},
      {"Name = 'o''brien'", {"O'Brien"}},
      {"Name LIKE 'añ%'", {"Año", "AÑO nuevo"}},
      {"Name NOT LIKE 'a%'", {"O'Brien", "otro"}},
      {"Amount IS NULL", {"O'Brien"}},
      {"Amount > 3 OR Item = 10", {"Año", "otro"}},
      {"NOT (Item < 3) AND Amount IS NOT NULL", {"otro"}},
      {"Amount = 10.5", {"Año"}},
      {"Name <> 'OTRO' AND Item <> 3", {"Año", "AÑO nuevo"}},
  };
  t.SetFilterCaseInsensitive(true);
  t.SetFiltered(true);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.filter);
    // Filtering is already on, so new filter text must take effect at once, with no reopening or
    // switching off and on.
    t.SetFilter(c.filter);
    EXPECT_EQ(Names(t), c.names);
    EXPECT_EQ(t.RecordCount(), static_cast<int>(c.names.size()));
  }
  t.SetFilterCaseInsensitive(false);
  t.SetFilter("Name='año'");
  EXPECT_EQ(Names(t), std::vector<std::string>{});
  EXPECT_THROW(t.SetFilter("Name = 'open"), EDatabaseError);
  EXPECT_EQ(t.Filter(), "Name='año'") << "a refused filter leaves the previous one";
  t.SetFiltered(false);
  EXPECT_EQ(t.RecordCount(), 4);
}

TEST(VirtualTable, LocateByOneOrSeveralFields) {
  TVirtualTable t;
  Define(t);
  t.Open();
  Add(t, 1, "Alfa", "1");
  Add(t, 2, "Beta", "2");
  Add(t, 2, "Gamma", "3");
  // Item 2 alone would stop at Beta in row 2; the second value, matched to the second name in the
  // list, moves the match on to row 3.
  EXPECT_TRUE(t.Locate("Item;Name", {TValue(2), TValue("Gamma")}));
  EXPECT_EQ(t.RecNo(), 3);
  EXPECT_FALSE(t.Locate("Name", TValue("beta")));
  EXPECT_EQ(t.RecNo(), 3) << "a failed locate keeps the row";
  EXPECT_TRUE(t.Locate("Name", TValue("beta"), {.case_insensitive = true}));
  EXPECT_EQ(t.RecNo(), 2);
  EXPECT_TRUE(t.Locate("Name", TValue("gam"), {.case_insensitive = true, .partial_key = true}));
  EXPECT_EQ(t.RecNo(), 3);
  EXPECT_TRUE(t.Locate("Amount", TValue("1")));
  EXPECT_EQ(t.RecNo(), 1);
}

TEST(VirtualTable, DetailFollowsItsMasterInIndexOrder) {
  TVirtualTable master, detail;
  master.AddField("Item", TFieldType::Integer);
  detail.AddField("Item", TFieldType::Integer);
  detail.AddField("Line", TFieldType::Integer);
  master.Open();
  detail.Open();
  for (int i : {1, 2, 3}) {
    master.Append();
    master.FieldByName("Item").SetAsInteger(i);
    master.Post();
  }
  // Lines are added out of order and with the two masters interleaved, so the sorted lists
  // expected below can come only from the index and the link. The first element's explicit pair
  // gives the list its type; the other braces are converted to it.
  for (auto [item, line] : {std::pair{2, 9}, {1, 1}, {2, 5}, {1, 2}}) {
    detail.Append();
    detail.FieldByName("Item").SetAsInteger(item);
    detail.FieldByName("Line").SetAsInteger(line);
    detail.Post();
  }
  detail.SetIndexFieldNames("Line");
  detail.SetMasterSource(&master, "Item", "Item");
  auto lines = [&] {
    std::vector<int64_t> out;
    for (detail.First(); !detail.Eof(); detail.Next()) out.push_back(detail.FieldByName("Line").AsInteger());
    return out;
  };
  master.First();
  EXPECT_EQ(lines(), (std::vector<int64_t>{1, 2}));
  master.Next();
  EXPECT_EQ(lines(), (std::vector<int64_t>{5, 9}));
  master.Next();
  EXPECT_EQ(lines(), (std::vector<int64_t>{}));
  master.Close();
  EXPECT_EQ(detail.RecordCount(), 0) << "no master row, no detail rows";
}

TEST(VirtualTable, CalculatedFieldIsComputedPerRowAndAfterPost) {
  TVirtualTable t;
  t.AddField("Amount", TFieldType::Decimal);
  t.AddCalculatedField("Twice", TFieldType::String, 250);
  // The handler writes the calculated field without calling Edit. For 1.25 the sum is 2.50, and
  // ToString(2) keeps the trailing zero that the checks expect.
  t.OnCalcFields = [](dac::TDataSet& ds) {
    auto a = ds.FieldByName("Amount").AsCurrency();
    ds.FieldByName("Twice").SetAsString((a + a).ToString(2));
  };
  t.Open();
  t.Append();
  t.FieldByName("Amount").SetAsString("1.25");
  t.Post();
  EXPECT_EQ(t.FieldByName("Twice").AsString(), "2.50");
  t.Close();
  t.Open();
  EXPECT_EQ(t.FieldByName("Twice").AsString(), "2.50") << "computed again on open";
  EXPECT_THROW(t.AddCalculatedField("X", TFieldType::String), EDatabaseError);
}

// A post checks only the row it posts: after every append, insert and edit
// the view must hold what a rebuild of it holds (rows the filter or the link
// hides left out, a sorted view in its order, equal keys in the rows' order),
// plus the posted row itself while it is current, even when hidden, unless
// the view is sorted.
TEST(VirtualTable, PostLeavesTheViewARebuildWouldMake) {
  struct Case {
    const char* name;
    const char* filter;  // nullptr: none
    bool link;           // shows the rows of Grp 1 only
    const char* index;
  };
  const Case cases[] = {{"plain", nullptr, false, ""},
                        {"filtered", "Grp <> 2", false, ""},
                        {"linked", nullptr, true, ""},
                        {"filtered and sorted", "Grp <> 2", false, "Key"},
                        {"linked and sorted", nullptr, true, "Key;Item"}};
  // Appends, inserts before a shown row and edits of a shown row (at: its
  // Item), each row's Grp deciding whether the filter or the link shows it.
  struct Step {
    char op;  // 'A'ppend, 'I'nsert, 'E'dit
    int at, item, grp, key;
  };
  std::vector<Step> steps;
  // Grp cycles through 1, 2, 0 and Key through 2, 4, 1, 3, 0, so keys repeat and ties get tested.
  // Item 4, for example, has Grp 1 and Key 3; items 1 and 6 share Key 2.
  for (int i = 1; i <= 12; ++i) steps.push_back({'A', 0, i, i % 3, (i * 7) % 5});
  // A row named by "at" must have Grp 1 when its step runs, or Locate fails in the linked cases.
  // These steps add hidden rows, hide a shown one (item 7 goes from Grp 1 to 2) and move one
  // within the sorted order (item 10 goes from Key 0 to 9).
  steps.insert(steps.end(), {{'I', 4, 100, 2, 3},
                             {'E', 7, 7, 2, 1},
                             {'A', 0, 101, 1, 0},
                             {'A', 0, 102, 0, 4},
                             {'I', 1, 103, 1, 0},
                             {'E', 10, 10, 1, 9},
                             {'I', 101, 104, 0, 2},
                             {'A', 0, 105, 1, 2}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVirtualTable master, t, rebuilt;
    master.AddField("Grp", TFieldType::Integer);
    master.Open();
    master.Append();
    master.FieldByName("Grp").SetAsInteger(1);
    master.Post();
    // Both tables get identical settings and steps, so a difference between them can come only
    // from the rebuild that the second one is given after each step.
    for (TVirtualTable* d : {&t, &rebuilt}) {
      d->AddField("Item", TFieldType::Integer);
      d->AddField("Grp", TFieldType::Integer);
      d->AddField("Key", TFieldType::Integer);
      d->Open();
      if (c.filter) {
        d->SetFilter(c.filter);
        d->SetFiltered(true);
      }
      if (c.link) d->SetMasterSource(&master, "Grp", "Grp");
      d->SetIndexFieldNames(c.index);
    }
    auto items = [](TVirtualTable& d) {
      std::vector<int64_t> out;
      for (d.First(); !d.Eof(); d.Next()) out.push_back(d.FieldByName("Item").AsInteger());
      return out;
    };
    for (const Step& s : steps) {
      SCOPED_TRACE("item " + std::to_string(s.item));
      for (TVirtualTable* d : {&t, &rebuilt}) {
        if (s.op != 'A') {
          ASSERT_TRUE(d->Locate("Item", TValue(s.at))) << "a shown row";
          s.op == 'I' ? d->Insert() : d->Edit();
        } else {
          d->Append();
        }
        d->FieldByName("Item").SetAsInteger(s.item);
        d->FieldByName("Grp").SetAsInteger(s.grp);
        d->FieldByName("Key").SetAsInteger(s.key);
        d->Post();
      }
      const bool shown = (!c.filter || s.grp != 2) && (!c.link || s.grp == 1);
      // A sorted view drops a hidden row as soon as it is posted, so there the cursor cannot be
      // expected to stay on it.
      const bool kept = shown || std::string(c.index).empty();
      if (kept) {
        EXPECT_EQ(t.FieldByName("Item").AsInteger(), s.item) << "the posted row is current";
      }
      // Taken before items() moves the cursor, so the count is that of the view just as Post left
      // it.
      const int count = t.RecordCount();
      std::vector<int64_t> view = items(t);
      EXPECT_EQ(static_cast<int>(view.size()), count);
      // Takes out the one hidden row that is allowed to remain. In the "filtered" case, posting
      // item 2 (Grp 2) gives the view 1, 2, which becomes 1 and matches the rebuilt table. Only
      // this row is removed, so a hidden row left over from an earlier step still fails the
      // comparison.
      if (!shown && kept) {
        auto it = std::find(view.begin(), view.end(), s.item);
        ASSERT_NE(it, view.end()) << "the hidden row posted stays in view";
        view.erase(it);
      }
      rebuilt.SetIndexFieldNames(c.index);  // the view made again from every row
      EXPECT_EQ(view, items(rebuilt));
    }
  }
}

}  // namespace

#include "platform/Data.VirtualTable.h"

#include <gtest/gtest.h>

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
  if (amount) t.FieldByName("Amount").SetAsString(amount);
  t.Post();
}

std::vector<std::string> Names(TVirtualTable& t) {
  std::vector<std::string> out;
  for (t.First(); !t.Eof(); t.Next()) out.push_back(t.FieldByName("Name").AsString());
  return out;
}

TEST(VirtualTable, DefinesFieldsOnceAndKeepsRowsWhenClosed) {
  TVirtualTable t;
  Define(t);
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
  t.FieldByName("Item").SetAsString(" 7 ");
  t.Post();
  EXPECT_EQ(t.FieldByName("Item").AsInteger(), 7);

  t.Last();
  t.Insert();
  t.FieldByName("Name").SetAsString("mid");
  t.Post();
  EXPECT_EQ(Names(t), (std::vector<std::string>{"a", "mid", "b"}));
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

}  // namespace

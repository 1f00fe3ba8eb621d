// A row's field read by the processes: present, Null and absent columns per
// reader (an in-memory table stands in for a statement's row).
#include "process/KVX.FieldValues.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/Data.VirtualTable.h"

namespace kvx::process {
namespace {

using dac::TFieldType;

// One row: Name "Caja", Count 7, Total 12.3456, Rate 17.123456 (as the
// six-decimal columns arrive, a double), and the same four columns Null.
class FieldValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first pass makes the plain columns, the second their "_Null" twins. Only the plain ones
    // are given a value below, so the twins stay Null in the posted row.
    for (const char* suffix : {"", "_Null"}) {
      const std::string s = suffix;
      row.AddField("Name" + s, TFieldType::String);
      row.AddField("Count" + s, TFieldType::Integer);
      row.AddField("Total" + s, TFieldType::Decimal);
      row.AddField("Rate" + s, TFieldType::Float);
    }
    row.Open();
    row.Append();
    row.FieldByName("Name").SetAsString("Caja");
    row.FieldByName("Count").SetAsInteger(7);
    row.FieldByName("Total").SetAsString("12.3456");
    row.FieldByName("Rate").SetAsFloat(17.123456);
    row.Post();
  }
  dac::TVirtualTable row;
};

// Each reader's value as text, to hold the cases in one table.
struct Reader {
  const char* name;
  // One signature for readers whose results differ in type, so that a single table and loop can
  // run them all.
  std::function<std::string(dac::TDataSet&, const std::string&)> read;
};
// The names are the keys by which the cases below pick a reader.
const Reader kReaders[] = {
    {"Text", [](dac::TDataSet& q, const std::string& f) { return fields::Text(q, f); }},
    {"Whole", [](dac::TDataSet& q, const std::string& f) { return std::to_string(fields::Whole(q, f)); }},
    {"Amount", [](dac::TDataSet& q, const std::string& f) { return fields::Amount(q, f).ToString(); }},
    {"Millionths", [](dac::TDataSet& q, const std::string& f) { return std::to_string(fields::Millionths(q, f)); }},
    {"IsNull", [](dac::TDataSet& q, const std::string& f) { return std::string(fields::IsNull(q, f) ? "null" : "set"); }},
    {"TextIfSelected", [](dac::TDataSet& q, const std::string& f) { return fields::TextIfSelected(q, f); }},
};

// Null reads as empty text or as zero, depending on the reader; only IsNull tells a Null count
// from a stored 0.
TEST_F(FieldValuesTest, PresentAndNullColumnsReadAsTheValueModelDoes) {
  struct Case {
    const char* reader;
    const char* field;
    const char* expected;
  };
  // Millionths answers the rate as a whole number scaled by 1,000,000: 17.123456 becomes 17123456.
  const Case cases[] = {
      {"Text", "Name", "Caja"},          {"Text", "Name_Null", ""},
      {"Whole", "Count", "7"},           {"Whole", "Count_Null", "0"},
      {"Amount", "Total", "12.3456"},    {"Amount", "Total_Null", "0"},
      {"Millionths", "Rate", "17123456"}, {"Millionths", "Rate_Null", "0"},
      {"IsNull", "Count", "set"},        {"IsNull", "Count_Null", "null"},
      {"TextIfSelected", "Name", "Caja"}, {"TextIfSelected", "Name_Null", ""},
  };
  for (const Case& c : cases) {
    for (const Reader& r : kReaders) {
      // A case runs only on the reader whose name matches. A name that matches none would check
      // nothing and still pass, so the spelling here must follow kReaders.
      if (std::string(r.name) != c.reader) continue;
      EXPECT_EQ(r.read(row, c.field), c.expected) << c.reader << "(" << c.field << ")";
    }
  }
}

// Runs every reader on a column name the row does not have. TextIfSelected is the one that answers
// empty text; the others must raise, so that a misspelled or unselected column is not taken for a
// Null.
TEST_F(FieldValuesTest, AnAbsentColumnRaisesNamingItOrReadsAsNullWhereThatIsAllowed) {
  for (const Reader& r : kReaders) {
    const std::string reader = r.name;
    if (reader == "TextIfSelected") {
      EXPECT_EQ(r.read(row, "Nmae"), "");
    } else {
      try {
        r.read(row, "Nmae");
        // Reached only when the read did not raise; without it a reader that quietly answered a
        // default would pass.
        ADD_FAILURE() << reader << " read a column the row does not have";
      } catch (const dac::EDatabaseError& e) {
        // The message must name the column, not just be of the right class, so that the wrong name
        // can be found from the error.
        EXPECT_NE(std::string(e.what()).find("Field 'Nmae' not found"), std::string::npos) << reader << ": " << e.what();
      }
    }
  }
}

}  // namespace
}  // namespace kvx::process

#include "platform/Data.Filter.h"

#include <gtest/gtest.h>

#include "platform/Data.DataSet.h"

namespace {

using dac::EDatabaseError;
using dac::TRecordFilter;
using dac::TValue;

// One row and its field names, compared folded as a dataset compares them.
const dac::TFieldIndex kFields = {{"name", 0}, {"qty", 1},        {"price", 2}, {"active", 3},
                                  {"note", 4}, {"unit price", 5}, {"año", 6}};
const std::vector<TValue> kRow = {TValue("Año Nuevo"), TValue(12),     TValue(*kvx::Currency::Parse("10.50")),
                                  TValue(true),        TValue::Null(), TValue(*kvx::Currency::Parse("3")),
                                  TValue("x")};

bool Passes(const std::string& filter, bool case_insensitive = false) {
  return TRecordFilter::Parse(filter)->Passes(kRow, kFields, case_insensitive);
}

std::string Repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(RecordFilter, TheLanguageOnOneRow) {
  const struct {
    std::string filter;
    bool passes;
    bool passes_ignoring_case;
  } kCases[] = {
      {"Qty = 12", true, true},
      {"qty<>12", false, false},
      {"Qty != 12", false, false},
      {"Qty >= 12 AND Qty <= 12", true, true},
      {"Qty > +11 and Qty < 13", true, true},  // keywords in any case, a signed number
      {"Price = 10.5", true, true},
      {"Price > Qty", false, false},     // two fields
      {"[Unit Price] = 3", true, true},  // a bracketed name with a blank
      {"Año = 'x'", true, true},         // a name of UTF-8 letters
      {"Name = 'Año Nuevo'", true, true},
      {"Name = \"año nuevo\"", false, true},  // double quotes; the case option
      {"Name = 'It''s'", false, false},
      {"Name LIKE 'A_o%'", true, true},  // _ takes the two bytes of "ñ"
      {"Name LIKE '%NUEVO'", false, true},
      {"Name NOT LIKE '%Nuevo'", false, false},
      {"Note IS NULL", true, true},
      {"Note IS NOT NULL", false, false},
      {"Note = NULL", true, true},  // reads as IS NULL
      {"Note <> NULL", false, false},
      {"Note < 1", false, false},  // any other comparison with null is false
      {"Note LIKE '%'", false, false},
      {"Active = TRUE", true, true},
      {"Active = false", false, false},
      {"Active", true, true},  // a Boolean field alone
      {"Name", true, true},    // a text alone: true when not empty
      {"NOT Active OR (Qty = 12 AND NOT Note IS NOT NULL)", true, true},
      {"Qty = 1 OR Qty = 2 OR Qty = 12", true, true},
      // Chains of any length are as flat as they read; 200 brackets or NOTs
      // are read.
      {"Qty = 2" + Repeat(" OR Qty = 7", 20000) + " OR Qty = 12", true, true},
      {"Qty > 0" + Repeat(" AND Qty > 0", 20000) + " AND Qty > 12", false, false},
      {std::string(200, '(') + "Qty = 12" + std::string(200, ')'), true, true},
      {Repeat("NOT ", 199) + "Qty = 12", false, false},
      // Brackets and NOTs count together.
      {std::string(150, '(') + Repeat("NOT ", 50) + "Qty = 12" + std::string(150, ')'), true, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.filter.substr(0, 80));
    EXPECT_EQ(Passes(c.filter), c.passes);
    EXPECT_EQ(Passes(c.filter, true), c.passes_ignoring_case);
  }
}

TEST(RecordFilter, BlankTextIsNoFilter) {
  EXPECT_EQ(TRecordFilter::Parse(""), nullptr);
  EXPECT_EQ(TRecordFilter::Parse(" \t\r\n"), nullptr);
}

TEST(RecordFilter, UnreadableTextsSayWhereAndWhy) {
  const std::string deep_brackets = std::string(201, '(') + "Qty = 1" + std::string(201, ')');
  const std::string deep_nots = Repeat("NOT ", 30000) + "Qty = 1";
  const std::string mixed = std::string(150, '(') + Repeat("NOT ", 51) + "Qty = 1" + std::string(150, ')');
  const struct {
    std::string filter;
    std::string message;
  } kCases[] = {
      {"Name = 'open", "unterminated text at position 13 of 'Name = 'open'"},
      {"  Qty = ", "operand expected at position 7 of 'Qty = '"},  // leading blanks are not counted
      {"(Qty = 1", "')' expected at position 9 of '(Qty = 1'"},
      {"Qty = 1 1", "unexpected text at position 9 of 'Qty = 1 1'"},
      {"Note IS 1", "NULL expected after IS at position 9 of 'Note IS 1'"},
      {"[Qty = 1", "']' expected at position 1 of '[Qty = 1'"},
      {"Qty = 99999999999999999999", "number expected at position 27 of 'Qty = 99999999999999999999'"},
      {"Qty = -", "number expected at position 8 of 'Qty = -'"},
      {"Price = 1.2.3", "number expected at position 14 of 'Price = 1.2.3'"},
      // Nested beyond what is read: refused where the limit is passed,
      // never followed down the stack.
      {deep_brackets, "brackets and NOT nest more than 200 deep at position 202 of '" + deep_brackets + "'"},
      {deep_nots, "brackets and NOT nest more than 200 deep at position 804 of '" + deep_nots + "'"},
      {mixed, "brackets and NOT nest more than 200 deep at position 354 of '" + mixed + "'"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.filter.substr(0, 80));
    try {
      TRecordFilter::Parse(c.filter);
      ADD_FAILURE() << "read without error";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(std::string(e.what()), "Filter expression incorrectly formatted: " + c.message);
    }
  }
}

TEST(RecordFilter, AnUnknownFieldRaisesWhenARowIsTested) {
  auto filter = TRecordFilter::Parse("Missing = 1");
  ASSERT_NE(filter, nullptr);
  EXPECT_THROW(filter->Passes(kRow, kFields, false), EDatabaseError);
}

}  // namespace

#include "platform/Data.Filter.h"

#include <gtest/gtest.h>

#include "platform/Data.DataSet.h"

namespace {

using dac::EDatabaseError;
using dac::TRecordFilter;
using dac::TValue;

// One row and its field names, folded as a dataset folds them.
const std::unordered_map<std::string, int> kFields = {{"name", 0}, {"qty", 1},        {"price", 2}, {"active", 3},
                                                      {"note", 4}, {"unit price", 5}, {"año", 6}};
const std::vector<TValue> kRow = {TValue("Año Nuevo"), TValue(12),     TValue(*kvx::Currency::Parse("10.50")),
                                  TValue(true),        TValue::Null(), TValue(*kvx::Currency::Parse("3")),
                                  TValue("x")};

bool Passes(const char* filter, bool case_insensitive = false) {
  return TRecordFilter::Parse(filter)->Passes(kRow, kFields, case_insensitive);
}

TEST(RecordFilter, TheLanguageOnOneRow) {
  const struct {
    const char* filter;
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
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.filter);
    EXPECT_EQ(Passes(c.filter), c.passes);
    EXPECT_EQ(Passes(c.filter, true), c.passes_ignoring_case);
  }
}

TEST(RecordFilter, BlankTextIsNoFilter) {
  EXPECT_EQ(TRecordFilter::Parse(""), nullptr);
  EXPECT_EQ(TRecordFilter::Parse(" \t\r\n"), nullptr);
}

TEST(RecordFilter, UnreadableTextsSayWhereAndWhy) {
  const struct {
    const char* filter;
    const char* message;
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
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.filter);
    try {
      TRecordFilter::Parse(c.filter);
      ADD_FAILURE() << "read without error";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Filter expression incorrectly formatted: ") + c.message);
    }
  }
}

TEST(RecordFilter, AnUnknownFieldRaisesWhenARowIsTested) {
  auto filter = TRecordFilter::Parse("Missing = 1");
  ASSERT_NE(filter, nullptr);
  EXPECT_THROW(filter->Passes(kRow, kFields, false), EDatabaseError);
}

}  // namespace

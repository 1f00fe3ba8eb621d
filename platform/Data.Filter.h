// The record filter of a dataset: the text a caller sets as a dataset's
// Filter, read once into a tree and evaluated on each row.
//
// The language: comparisons (=, <>, !=, <, >, <=, >=) of field names ([Name],
// or Name of letters, digits, "_" and non-ASCII bytes) with quoted texts
// ('a''b' or "a""b"), whole numbers, decimals (read as kvx::Currency), NULL,
// TRUE, FALSE or other fields; "LIKE" and "NOT LIKE" with % (any run) and _
// (one character); "IS NULL" and "IS NOT NULL"; joined by AND, OR, NOT and
// parentheses (at most 200 brackets and NOTs open at once: a deeper text is
// unreadable; AND and OR chains of any length read as flat lists). Keywords
// are read without regard to the case of A-Z. A
// comparison with null is false, except "= NULL" and "<> NULL", which read
// as IS NULL and IS NOT NULL. A value that is not a Boolean counts as true
// when its text is not empty.
//
// Thread safety: a parsed filter is immutable; Passes may run on several
// threads at once.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Data.Value.h"

namespace dac {

struct FilterNode;  // one node of the parsed expression (Data.Filter.cpp)

class TRecordFilter {
 public:
  // The filter of `text`, or null when the text holds only blanks and
  // control characters (no filter). An unreadable text raises EDatabaseError
  // "Filter expression incorrectly formatted: <why> at position <n> of
  // '<text without leading blanks>'" (n counted from 1 in that text).
  static std::shared_ptr<const TRecordFilter> Parse(std::string_view text);

  // Whether a row passes. `fields` maps each field name to its index in
  // `row`, names equal as kvx::FoldCase makes them; a name the filter uses
  // that is not there raises EDatabaseError "Field 'X' not found". With
  // `case_insensitive` texts compare and match as kvx::FoldCase gives them.
  bool Passes(const std::vector<TValue>& row, const TFieldIndex& fields, bool case_insensitive) const;

 private:
  explicit TRecordFilter(std::shared_ptr<const FilterNode> root) : root_(std::move(root)) {}
  std::shared_ptr<const FilterNode> root_;
};

}  // namespace dac

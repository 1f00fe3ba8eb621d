// A grid of texts addressed by column and row, the stand-in for the
// desktop's string grid where a caller keeps tables of names and values
// (the formula evaluator's variables, base/EditExp.h).
//
// Cells outside the grid read as the empty text; writing one outside the
// grid grows it (a negative column or row writes nothing). Column and row 0 are ordinary cells (a desktop grid shows
// them as headers).
//
// Thread safety: none; a grid belongs to one thread.
#pragma once

#include <string>
#include <vector>

namespace platform {

class TStringGrid {
 public:
  // A desktop grid starts with five columns and five rows.
  TStringGrid(int col_count = 5, int row_count = 5);

  int ColCount() const { return col_count_; }
  int RowCount() const { return row_count_; }
  // Cells beyond a smaller size are dropped; a negative size counts as 0.
  void SetColCount(int n);
  void SetRowCount(int n);

  const std::string& Cells(int col, int row) const;
  void SetCells(int col, int row, std::string text);

 private:
  int col_count_;
  int row_count_;
  std::vector<std::vector<std::string>> rows_;  // rows_[row][col]
};

}  // namespace platform

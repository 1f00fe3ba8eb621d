/*
 * Keeps the grid rectangular: each stored row has col_count_ cells, whichever dimension changes.
 */
#include "platform/TStringGrid.h"

#include <algorithm>

namespace platform {

namespace {
// Cells returns a reference, so the empty text must outlive the call.
const std::string kEmpty;
}

TStringGrid::TStringGrid(int col_count, int row_count) : col_count_(0), row_count_(0) {
  SetColCount(col_count);
  SetRowCount(row_count);
}

void TStringGrid::SetColCount(int n) {
  col_count_ = std::max(n, 0);
  for (auto& r : rows_) r.resize(col_count_);
}

void TStringGrid::SetRowCount(int n) {
  row_count_ = std::max(n, 0);
  rows_.resize(row_count_, std::vector<std::string>(col_count_));
}

const std::string& TStringGrid::Cells(int col, int row) const {
  if (col < 0 || row < 0 || col >= col_count_ || row >= row_count_) return kEmpty;
  return rows_[row][col];
}

void TStringGrid::SetCells(int col, int row, std::string text) {
  if (col < 0 || row < 0) return;
  // Only the dimension that is too small grows: writing column 7, row 2 of a 5 by 5 grid makes it
  // 8 by 5.
  if (col >= col_count_) SetColCount(col + 1);
  if (row >= row_count_) SetRowCount(row + 1);
  rows_[row][col] = std::move(text);
}

}  // namespace platform

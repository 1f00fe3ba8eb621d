/*
 * Keeps a table of rows in memory and gives field access, a cursor, filtering, sorting,
 * master/detail links and edit buffering over it. rows_ holds the data, view_ holds the row
 * numbers that pass the link and the filter, and cur_ is a position in view_, not in rows_. Open
 * takes the columns and rows from DoOpen, adds the calculated columns and builds the view. An edit
 * works on buffer_ until Post hands it to DoPost and stores it, or Cancel drops it. Cursor moves
 * end in Scrolled, which makes the detail datasets rebuild their own views from the master's new
 * row.
 */
#include "platform/Data.DataSet.h"

#include <algorithm>

#include "core/KVX.CodePage.h"
#include "core/KVX.Text.h"
#include "platform/Data.Filter.h"

namespace dac {

// ---------------------------------------------------------------- helpers

std::vector<std::string> SplitFieldNames(std::string_view names) {
  // Empty parts are dropped, so "A;;B;" gives A and B, and an empty text gives no names.
  std::vector<std::string> out;
  size_t start = 0;
  // The test is <= so that the last step, which sets start to size + 1, is what ends the loop; on
  // an empty text the body runs once and adds nothing.
  while (start <= names.size()) {
    size_t end = names.find(';', start);
    if (end == std::string_view::npos) end = names.size();
    std::string_view part = kvx::TrimControls(names.substr(start, end - start));
    if (!part.empty()) out.emplace_back(part);
    start = end + 1;
  }
  return out;
}

namespace {

// Brings a value to the form its column stores, so rows hold one kind of value per field type
// whatever the caller assigned. An empty value becomes Null for every type. With cut set, a String
// is shortened to the field's size.
TValue Coerce(TValue v, const TFieldDef& def, bool cut) {
  if (v.IsEmpty()) return TValue::Null();
  switch (def.type) {
    case TFieldType::String:
    case TFieldType::Memo: {
      // A text stays the text it is (moved along, not copied); any other
      // value becomes its text.
      if (v.Kind() != TValueKind::Text) v = TValue(v.AsString());
      // A size of 0 means no limit, and a Memo is not cut. The length kept is measured in bytes
      // first, so a text that fits passes on without a new copy.
      if (cut && def.type == TFieldType::String && def.size > 0) {
        const std::string& s = *v.Get<std::string>();
        const size_t kept = kvx::Utf8LeftView(s, static_cast<size_t>(def.size)).size();
        if (kept < s.size()) v = TValue(s.substr(0, kept));
      }
      return v;
    }
    // The three integer types share one stored form, long long; the declared width does not narrow
    // the value here.
    case TFieldType::SmallInt:
    case TFieldType::Integer:
    case TFieldType::LargeInt: return TValue(static_cast<long long>(v.AsInteger()));
    case TFieldType::Boolean: return TValue(v.AsBoolean());
    case TFieldType::Float: return TValue(v.AsFloat());
    case TFieldType::Decimal: return TValue(v.AsCurrency());
    case TFieldType::Date: return TValue::DateTime(kvx::DateOf(v.AsDateTime()));
    case TFieldType::Time: return TValue::DateTime(kvx::TimeOf(v.AsDateTime()));
    case TFieldType::DateTime: return TValue::DateTime(v.AsDateTime());
    case TFieldType::Blob: return TValue::Bytes(v.AsBytes());
  }
  return v;
}

}  // namespace

// Must run after each change of filter_text_, since PassesFilter looks at the parsed form alone. A
// text that does not parse throws, and filter_ then keeps its former value.
void TDataSet::ParseFilter() { filter_ = TRecordFilter::Parse(filter_text_); }

// A filter text has no effect until filtered_ is on, and a null filter_ lets every row pass.
bool TDataSet::PassesFilter(const Row& row) const {
  if (!filtered_ || !filter_) return true;
  return filter_->Passes(row, by_name_, filter_ci_);
}

// Decides whether a row belongs to the master's current record by comparing the paired fields:
// with the master on a record whose key is 7, the rows holding 7 in the detail field pass. Without
// a master every row passes; with a closed or empty master none does.
bool TDataSet::PassesLink(const Row& row) const {
  if (!master_) return true;
  if (!master_->Active() || master_->IsEmpty()) return false;
  for (size_t k = 0; k < link_.detail_fields.size(); ++k) {
    auto it = by_name_.find(link_.detail_fields[k]);
    if (it == by_name_.end()) throw EDatabaseError("Field '" + link_.detail_fields[k] + "' not found");
    // Read through the master's field, so while the master is being edited this is the value in
    // its buffer, not the stored one.
    TValue mv = master_->FieldByName(link_.master_fields[k]).Value();
    // An empty master value matches nothing, not even a detail row whose own field is empty.
    if (mv.IsEmpty() || CompareValues(row[static_cast<size_t>(it->second)], mv, false) != 0) return false;
  }
  return true;
}

// ---------------------------------------------------------------- TField

bool TField::CanModify() const {
  // Tells whether the field is open to change in the dataset's present state. For a calculated
  // field this is stricter than WriteField, which also takes one into the buffer during an edit.
  if (read_only_) return false;
  auto st = ds_->State();
  if (def_->kind == TFieldKind::Calculated) return st == TDataSetState::CalcFields;
  return st == TDataSetState::Edit || st == TDataSetState::Insert;
}

// The reference points into the row or the edit buffer, so it must not be kept across a post, a
// cancel, a close or anything else that moves rows.
const TValue& TField::Value() const { return ds_->ReadField(index_); }

// Checks the read-only mark alone; whether the dataset's state allows the write is decided by
// WriteField, which throws otherwise.
void TField::SetValue(const TValue& v) {
  if (read_only_) throw EDatabaseError("Field '" + def_->name + "' cannot be modified");
  ds_->WriteField(index_, v);
}

void TField::SetValue(TValue&& v) {
  if (read_only_) throw EDatabaseError("Field '" + def_->name + "' cannot be modified");
  ds_->WriteField(index_, std::move(v));
}

// ---------------------------------------------------------------- TDataSet

TDataSet::TDataSet(std::string name) : name_(std::move(name)) {}

// Unlinks both ways, so that neither a detail nor the master is left with a pointer to a destroyed
// dataset.
TDataSet::~TDataSet() {
  for (TDataSet* d : details_) d->master_ = nullptr;
  if (master_) {
    auto& v = master_->details_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
}

// The default hooks suit a dataset with no storage behind it: posting and deleting change rows_
// alone, and closing discards the rows. An override of DoClose may leave rows in place, and the
// next Open then passes them to DoOpen.
void TDataSet::DoClose(std::vector<Row>& rows) { rows.clear(); }
void TDataSet::DoPost(const Row*, Row&, const std::vector<bool>&) {}
void TDataSet::DoDelete(const Row&) {}

void TDataSet::CheckActive() const {
  if (!Active()) throw EDatabaseError((name_.empty() ? std::string() : name_ + ": ") +
                                      "Cannot perform this operation on a closed dataset");
}

// Called before the cursor or the view changes. A pending edit or insert is dropped, not posted,
// so callers must Post first to keep it.
void TDataSet::CheckBrowse(const char* what) {
  CheckActive();
  if (state_ == TDataSetState::Edit || state_ == TDataSetState::Insert) Cancel();
  (void)what;
}

void TDataSet::BuildFields() {
  // Stored columns come first and calculated ones after them: with 3 stored and 2 calculated
  // fields the indexes are 0 to 2 and 3 to 4. CalcRow, Close and Post rely on defs_.size() being
  // that border.
  all_defs_ = defs_;
  for (auto& d : all_defs_) d.kind = TFieldKind::Data;
  for (const auto& c : calc_defs_) all_defs_.push_back(c);
  fields_.clear();
  by_name_.clear();
  for (size_t i = 0; i < all_defs_.size(); ++i) {
    const std::string& k = all_defs_[i].name;
    if (by_name_.count(k)) {
      // Leaves no half-built field list behind when a name occurs twice, be it among stored or
      // calculated fields.
      fields_.clear();
      by_name_.clear();
      throw EDatabaseError((name_.empty() ? std::string() : name_ + ": ") + "Duplicate field name '" +
                           all_defs_[i].name + "'");
    }
    by_name_[k] = static_cast<int>(i);
    // Each TField keeps a pointer into all_defs_, so that vector must not grow or be reassigned
    // while the fields exist.
    fields_.emplace_back(new TField(this, &all_defs_[i], static_cast<int>(i)));
  }
}

void TDataSet::Open() {
  if (Active()) return;
  std::vector<TFieldDef> defs;
  // Rows that the last DoClose left in place are offered to DoOpen, which may keep or replace
  // them.
  std::vector<Row> rows = std::move(rows_);
  rows_.clear();
  DoOpen(defs, rows);
  defs_ = std::move(defs);
  rows_ = std::move(rows);
  try {
    BuildFields();
  } catch (...) {
    DoClose(rows_);
    throw;
  }
  size_t width = all_defs_.size();
  // Rows arrive with the stored columns and are widened here, so that every field index is valid
  // in every row.
  for (auto& r : rows_) r.resize(width, TValue::Null());
  // The state must change before the steps below: CalcRow restores the state it found, and Close
  // in the handler does nothing on an inactive dataset.
  state_ = TDataSetState::Browse;
  try {
    ParseFilter();
    if (OnCalcFields && !calc_defs_.empty())
      for (auto& r : rows_) CalcRow(r);
    RebuildView(false);
  } catch (...) {
    Close();
    throw;
  }
  Scrolled();
}

void TDataSet::Close() {
  if (!Active()) return;
  DoClose(rows_);
  size_t width = defs_.size();
  // Cuts the calculated columns off any rows DoClose kept, so the next Open starts again from
  // stored columns.
  for (auto& r : rows_) r.resize(width);
  state_ = TDataSetState::Inactive;
  fields_.clear();
  by_name_.clear();
  view_.clear();
  hidden_posted_ = SIZE_MAX;
  buffer_.clear();
  modified_.clear();
  cur_ = 0;
  bof_ = eof_ = true;
  // Runs after the state is Inactive, so PassesLink fails in each open detail and its view becomes
  // empty.
  for (TDataSet* d : details_) d->MasterMoved();
}

TField& TDataSet::Fields(int index) {
  if (index < 0 || index >= FieldCount())
    throw EDatabaseError("Field index out of range: " + std::to_string(index));
  return *fields_[static_cast<size_t>(index)];
}

TField* TDataSet::FindField(std::string_view name) {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : fields_[static_cast<size_t>(it->second)].get();
}

TField& TDataSet::FieldByName(std::string_view name) {
  if (TField* f = FindField(name)) return *f;
  throw EDatabaseError((name_.empty() ? std::string() : name_ + ": ") + "Field '" + std::string(name) +
                       "' not found");
}

std::vector<std::string> TDataSet::FieldNames() const {
  std::vector<std::string> out;
  for (const auto& f : fields_) out.push_back(f->FieldName());
  return out;
}

// Allowed on a closed dataset because the columns are laid out in Open. The definition stays
// through later closes and opens until ClearCalculatedFields.
void TDataSet::AddCalculatedField(std::string name, TFieldType type, int size) {
  if (Active()) throw EDatabaseError("Cannot add a field to an open dataset");
  TFieldDef d;
  d.name = std::move(name);
  d.type = type;
  d.size = size;
  d.kind = TFieldKind::Calculated;
  calc_defs_.push_back(std::move(d));
}

void TDataSet::ClearCalculatedFields() {
  if (Active()) throw EDatabaseError("Cannot remove fields of an open dataset");
  calc_defs_.clear();
}

// Runs OnCalcFields against one given row: while calc_row_ is set and the state is CalcFields,
// ReadField and WriteField go to that row instead of the cursor's. Both are put back on the normal
// and the throwing path.
void TDataSet::CalcRow(Row& row) {
  if (!OnCalcFields || calc_defs_.empty()) return;
  // Clears old results first, so a field the handler does not set ends as Null rather than with
  // its former value.
  for (size_t i = defs_.size(); i < row.size(); ++i) row[i] = TValue::Null();
  TDataSetState saved = state_;
  state_ = TDataSetState::CalcFields;
  calc_row_ = &row;
  try {
    OnCalcFields(*this);
  } catch (...) {
    state_ = saved;
    calc_row_ = nullptr;
    throw;
  }
  state_ = saved;
  calc_row_ = nullptr;
}

const TDataSet::Row* TDataSet::CurrentRow() const {
  if (view_.empty()) return nullptr;
  return &rows_[view_[cur_]];
}

const TValue& TDataSet::ReadField(int index) const {
  // A static Null gives the returned reference something lasting to point at when there is no
  // current row.
  static const TValue kNull = TValue::Null();
  CheckActive();
  size_t i = static_cast<size_t>(index);
  if (state_ == TDataSetState::Browse) {
    if (view_.empty()) return kNull;
    return rows_[view_[cur_]][i];
  }
  if (state_ == TDataSetState::CalcFields && calc_row_) return (*calc_row_)[i];
  if (state_ == TDataSetState::Edit || state_ == TDataSetState::Insert) return buffer_[i];
  const Row* r = CurrentRow();
  return r ? (*r)[i] : kNull;
}

// Sends the value to the row being calculated or to the edit buffer, never straight into rows_
// during an edit. Any other state throws.
void TDataSet::WriteField(int index, TValue v) {
  CheckActive();
  size_t i = static_cast<size_t>(index);
  const TFieldDef& def = all_defs_[i];
  if (def.kind == TFieldKind::Calculated) {
    if (state_ == TDataSetState::CalcFields && calc_row_) {
      (*calc_row_)[i] = Coerce(std::move(v), def, true);
      return;
    }
    if (state_ == TDataSetState::Edit || state_ == TDataSetState::Insert) {
      // Does not mark modified_, so Modified and DoPost know nothing of it. When OnCalcFields is
      // set, Post clears and recomputes the value.
      buffer_[i] = Coerce(std::move(v), def, true);
      return;
    }
  } else if (state_ == TDataSetState::Edit || state_ == TDataSetState::Insert) {
    buffer_[i] = Coerce(std::move(v), def, CutsLongTexts());
    modified_[i] = true;
    return;
  }
  throw EDatabaseError((name_.empty() ? std::string() : name_ + ": ") + "Dataset not in edit or insert mode");
}

std::vector<int> TDataSet::IndexColumns() const {
  std::vector<int> cols;
  for (const auto& n : SplitFieldNames(index_fields_)) {
    auto it = by_name_.find(n);
    if (it == by_name_.end()) throw EDatabaseError("Field '" + n + "' not found");
    cols.push_back(it->second);
  }
  return cols;
}

void TDataSet::RebuildView(bool keep_position) {
  // The place is remembered as a row number, because positions in view_ change with the filter and
  // the order.
  size_t keep = keep_position && !view_.empty() ? view_[cur_] : SIZE_MAX;
  view_.clear();
  hidden_posted_ = SIZE_MAX;
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (PassesLink(rows_[i]) && PassesFilter(rows_[i])) view_.push_back(i);
  }
  if (!index_fields_.empty()) {
    const std::vector<int> cols = IndexColumns();
    std::stable_sort(view_.begin(), view_.end(), [&](size_t a, size_t b) {
      for (int c : cols) {
        int r = CompareValues(rows_[a][static_cast<size_t>(c)], rows_[b][static_cast<size_t>(c)], false);
        if (r != 0) return r < 0;
      }
      return false;
    });
  }
  cur_ = 0;
  if (keep != SIZE_MAX) {
    auto it = std::find(view_.begin(), view_.end(), keep);
    if (it != view_.end()) cur_ = static_cast<size_t>(it - view_.begin());
  }
  // On a non-empty view eof_ stays false even with a single row, so a loop that runs until the end
  // visits that row.
  bof_ = cur_ == 0;
  eof_ = view_.empty();
}

void TDataSet::Scrolled() {
  if (AfterScroll) AfterScroll(*this);
  for (TDataSet* d : details_) d->MasterMoved();
}

// Follows a move, link change or close of the master: drops a pending edit here, rebuilds the view
// at its first row and passes the news on to this dataset's own details. The recursion ends
// because SetMasterSource refuses circular links.
void TDataSet::MasterMoved() {
  if (!Active()) return;
  if (state_ == TDataSetState::Edit || state_ == TDataSetState::Insert) Cancel();
  RebuildView(false);
  Scrolled();
}

void TDataSet::First() {
  CheckBrowse("First");
  cur_ = 0;
  bof_ = true;
  eof_ = view_.empty();
  Scrolled();
}

void TDataSet::Last() {
  CheckBrowse("Last");
  cur_ = view_.empty() ? 0 : view_.size() - 1;
  eof_ = true;
  bof_ = view_.empty();
  Scrolled();
}

void TDataSet::Next() {
  CheckBrowse("Next");
  // Stepping past the last row sets eof_ but leaves cur_ on that row, without a scroll event. With
  // 3 rows and cur_ at 2, 2 + 1 >= 3 holds and the third row stays current.
  if (view_.empty() || cur_ + 1 >= view_.size()) {
    eof_ = true;
    bof_ = view_.empty() ? true : bof_;
    return;
  }
  ++cur_;
  bof_ = false;
  eof_ = false;
  Scrolled();
}

void TDataSet::Prior() {
  CheckBrowse("Prior");
  if (cur_ == 0) {
    bof_ = true;
    eof_ = view_.empty();
    return;
  }
  --cur_;
  bof_ = false;
  eof_ = false;
  Scrolled();
}

int TDataSet::RecNo() const {
  if (!Active() || view_.empty()) return 0;
  return static_cast<int>(cur_) + 1;
}

void TDataSet::SetRecNo(int recno) {
  CheckBrowse("RecNo");
  // Record numbers start at 1. One outside the view is ignored, though a pending edit has already
  // been cancelled by then.
  if (recno < 1 || static_cast<size_t>(recno) > view_.size()) return;
  cur_ = static_cast<size_t>(recno - 1);
  bof_ = cur_ == 0;
  eof_ = false;
  Scrolled();
}

// Searches the view from its first row, not from the cursor, and stops at the first match. Without
// a match the position stays, but a pending edit is still lost.
bool TDataSet::Locate(std::string_view field_names, const std::vector<TValue>& values,
                      TLocateOptions options) {
  CheckBrowse("Locate");
  auto names = SplitFieldNames(field_names);
  if (names.size() != values.size())
    throw EDatabaseError("Locate: " + std::to_string(names.size()) + " fields but " +
                         std::to_string(values.size()) + " values");
  std::vector<size_t> cols;
  for (const auto& n : names) cols.push_back(static_cast<size_t>(FieldByName(n).Index()));
  for (size_t v = 0; v < view_.size(); ++v) {
    const Row& r = rows_[view_[v]];
    bool ok = true;
    for (size_t k = 0; k < cols.size() && ok; ++k) {
      const TValue& have = r[cols[k]];
      const TValue& want = values[k];
      if (want.IsEmpty() || have.IsEmpty()) {
        // An empty value is found only by an empty one, and is settled here before any text or
        // number comparison.
        ok = want.IsEmpty() && have.IsEmpty();
      } else if (options.partial_key && want.Kind() == TValueKind::Text) {
        std::string h = have.AsString(), w = want.AsString();
        if (options.case_insensitive) {
          h = FoldCase(h);
          w = FoldCase(w);
        }
        // A prefix test: "Mar" finds "Maria", while a stored "Ma" is too short and does not match.
        ok = h.compare(0, w.size(), w) == 0;
      } else {
        ok = CompareValues(have, want, options.case_insensitive) == 0;
      }
    }
    if (ok) {
      cur_ = v;
      bof_ = cur_ == 0;
      eof_ = false;
      Scrolled();
      return true;
    }
  }
  return false;
}

void TDataSet::SetFilter(std::string text) {
  std::string old = std::move(filter_text_);
  filter_text_ = std::move(text);
  try {
    ParseFilter();
  } catch (...) {
    // The new text did not parse: the old one is put back and parsed again, so text and filter
    // agree, and the caller still gets the error.
    filter_text_ = std::move(old);
    ParseFilter();
    throw;
  }
  if (Active() && filtered_) {
    CheckBrowse("Filter");
    RebuildView(false);
    Scrolled();
  }
}

void TDataSet::SetFiltered(bool on) {
  if (filtered_ == on) return;
  filtered_ = on;
  if (Active()) {
    CheckBrowse("Filtered");
    RebuildView(false);
    Scrolled();
  }
}

void TDataSet::SetFilterCaseInsensitive(bool on) {
  if (filter_ci_ == on) return;
  filter_ci_ = on;
  if (Active() && filtered_) {
    CheckBrowse("Filter");
    RebuildView(false);
    Scrolled();
  }
}

void TDataSet::SetIndexFieldNames(std::string names) {
  index_fields_ = std::move(names);
  if (Active()) {
    CheckBrowse("IndexFieldNames");
    RebuildView(false);
    Scrolled();
  }
}

void TDataSet::SetMasterSource(TDataSet* master, std::string master_fields, std::string detail_fields) {
  // The old link is undone first, so after a refused new link the dataset has no master at all.
  if (master_) {
    auto& v = master_->details_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    master_ = nullptr;
  }
  link_ = Link{};
  if (master) {
    // Walks up the chain of masters; finding this dataset there would make MasterMoved call itself
    // without end.
    for (TDataSet* m = master; m; m = m->master_)
      if (m == this) throw EDatabaseError("Circular master/detail link");
    link_.master_fields = SplitFieldNames(master_fields);
    link_.detail_fields = SplitFieldNames(detail_fields);
    if (link_.master_fields.empty() || link_.master_fields.size() != link_.detail_fields.size())
      throw EDatabaseError("Master fields '" + master_fields + "' and detail fields '" + detail_fields +
                           "' do not pair up");
    // Both sides are set together: master_ here and the entry in the master's details_ must always
    // agree.
    master_ = master;
    master->details_.push_back(this);
  }
  if (Active()) MasterMoved();
}

void TDataSet::Edit() {
  CheckActive();
  if (state_ == TDataSetState::Edit || state_ == TDataSetState::Insert) return;
  // With no row to edit, the call starts an insert instead.
  if (view_.empty()) {
    Insert();
    return;
  }
  // The edit works on a copy, so Cancel has nothing to restore in rows_.
  buffer_ = rows_[view_[cur_]];
  modified_.assign(buffer_.size(), false);
  state_ = TDataSetState::Edit;
}

void TDataSet::Insert() {
  CheckBrowse("Insert");
  buffer_.assign(all_defs_.size(), TValue::Null());
  modified_.assign(buffer_.size(), false);
  inserting_at_end_ = false;
  state_ = TDataSetState::Insert;
}

void TDataSet::Append() {
  Insert();
  // Set after Insert, which resets it to false; Post reads it to choose between the end and the
  // place before the current row.
  inserting_at_end_ = true;
}

bool TDataSet::Modified() const {
  // The flags record writes, not differences: assigning a field the value it already had counts as
  // modified.
  return std::find(modified_.begin(), modified_.end(), true) != modified_.end();
}

// Gives the buffer to DoPost, and touches rows_ and the view after that has succeeded. When DoPost
// throws, the state, the buffer and the flags are as before, so the user can correct the record
// and post again.
void TDataSet::Post() {
  CheckActive();
  if (state_ != TDataSetState::Edit && state_ != TDataSetState::Insert) return;
  bool inserting = state_ == TDataSetState::Insert;
  // The buffer becomes the row; a refused post gives it back as it was.
  Row after = std::move(buffer_);
  // DoPost gets flags for the stored columns alone: 5 stored and 2 calculated fields give 5 flags.
  std::vector<bool> mod(modified_.begin(), modified_.begin() + static_cast<long>(defs_.size()));
  try {
    if (inserting) {
      DoPost(nullptr, after, mod);
    } else {
      DoPost(&rows_[view_[cur_]], after, mod);
    }
  } catch (...) {
    buffer_ = std::move(after);
    throw;
  }
  // Written: the row takes the buffer.
  state_ = TDataSetState::Browse;
  CalcRow(after);
  size_t target;
  if (inserting) {
    if (inserting_at_end_ || view_.empty()) {
      rows_.push_back(std::move(after));
      target = rows_.size() - 1;
    } else {
      // The new row takes the current row's number. With view {2, 5} and cur_ at 1 it becomes row
      // 5, and the old row 5 becomes 6; PlacePosted then corrects the view.
      target = view_[cur_];
      rows_.insert(rows_.begin() + static_cast<long>(target), std::move(after));
    }
  } else {
    target = view_[cur_];
    rows_[target] = std::move(after);
  }
  buffer_.clear();
  modified_.clear();
  PlacePosted(target, inserting);
  bof_ = false;
  eof_ = false;
}

// The view after a post is what a rebuild would make of it (every row the
// link and the filter pass, in the index's order, or else in the rows'
// order) with the posted row kept current even when it is hidden, unless the
// view is sorted. Only the posted row changed, so only it is checked: an
// append costs the same in a table of a hundred rows and of a million.
void TDataSet::PlacePosted(size_t target, bool inserted) {
  // A row inserted before the end moves the rows after it one place on.
  if (inserted && target + 1 < rows_.size()) {
    // For example, view {0, 2, 3} with a row inserted at 2 becomes {0, 3, 4}, which leaves number
    // 2 free for the new row.
    for (size_t& i : view_)
      if (i >= target) ++i;
    if (hidden_posted_ != SIZE_MAX && hidden_posted_ >= target) ++hidden_posted_;
  }
  // The view without the posted row (an edited row stood at cur_) and
  // without the row a former post kept though hidden. Only an unsorted view
  // keeps one, and it is in the rows' order.
  if (!inserted) view_.erase(view_.begin() + static_cast<long>(cur_));
  // When the hidden row itself was edited again, it stood at cur_ and is already out of the view.
  if (hidden_posted_ != SIZE_MAX && hidden_posted_ != target) {
    auto it = std::lower_bound(view_.begin(), view_.end(), hidden_posted_);
    if (it != view_.end() && *it == hidden_posted_) view_.erase(it);
  }
  hidden_posted_ = SIZE_MAX;
  const bool passes = PassesLink(rows_[target]) && PassesFilter(rows_[target]);
  std::vector<size_t>::iterator at;
  if (index_fields_.empty()) {
    // An unsorted view is in ascending row numbers, so a binary search finds the place: target 5
    // goes into {1, 4, 7} before 7, and cur_ becomes 2.
    at = std::lower_bound(view_.begin(), view_.end(), target);
    // Remembered so that the next post can take this row out of the view; a rebuild drops it as
    // well.
    if (!passes) hidden_posted_ = target;
  } else if (passes) {
    // Rows of equal keys stay in the rows' order, as the rebuild's stable
    // sort leaves them.
    const std::vector<int> cols = IndexColumns();
    at = std::lower_bound(view_.begin(), view_.end(), target, [&](size_t a, size_t b) {
      for (int c : cols) {
        int r = CompareValues(rows_[a][static_cast<size_t>(c)], rows_[b][static_cast<size_t>(c)], false);
        if (r != 0) return r < 0;
      }
      return a < b;
    });
  } else {
    cur_ = 0;
    return;
  }
  // The insert may move the view: its new beginning is read after it.
  const auto placed = view_.insert(at, target);
  cur_ = static_cast<size_t>(placed - view_.begin());
}

void TDataSet::Cancel() {
  if (state_ != TDataSetState::Edit && state_ != TDataSetState::Insert) return;
  state_ = TDataSetState::Browse;
  buffer_.clear();
  modified_.clear();
}

// On an unposted insert this merely cancels it. Otherwise it removes the current row and keeps the
// cursor at the same position, which is now the following row.
void TDataSet::Delete() {
  CheckActive();
  if (state_ == TDataSetState::Insert) {
    Cancel();
    return;
  }
  Cancel();
  if (view_.empty()) throw EDatabaseError("Cannot perform this operation on an empty dataset");
  size_t target = view_[cur_];
  // Called before the row is erased, so a refusal by exception leaves the rows and the view
  // unchanged.
  DoDelete(rows_[target]);
  rows_.erase(rows_.begin() + static_cast<long>(target));
  size_t keep = cur_;
  // Row numbers behind the erased one have shifted, so the view is built anew; it also resets
  // cur_, which is why the position was saved.
  RebuildView(false);
  // Deleting the last of 4 rows gives min(3, 2) = 2, the new last row.
  cur_ = view_.empty() ? 0 : std::min(keep, view_.size() - 1);
  bof_ = cur_ == 0;
  eof_ = view_.empty();
  Scrolled();
}

}  // namespace dac

// The dataset model: a table of rows with named, typed fields, a current row,
// and the edit cycle (Edit/Insert/Append, set fields, Post or Cancel; Delete).
// TUniQuery (rows of a MariaDB statement, written back to their table) and
// TVirtualTable (rows kept in memory) build on it.
//
// Map of the unit: errors; field types and definitions; TField (a column seen
// through the dataset's current row); TDataSet (life, fields, navigation,
// locate, filter, index order, master/detail, calculated fields, editing).
//
// Semantics the callers rely on:
// - Fields exist only while the dataset is open; FieldByName raises
//   EDatabaseError "Field 'X' not found" otherwise, so a caller that reads a
//   dataset that failed to open raises there. Names match without regard to
//   case.
// - After Open the first row is current; Eof is true at once when there is no
//   row. Next on the last row sets Eof and stays there; Prior on the first sets
//   Bof. Reading a field of an empty open dataset gives null.
// - Edit/Insert/Append copy the row into an edit buffer; setting a field
//   converts the value to the field's type (a text into a number field is
//   read as a number, raising EConvertError when it is none) and marks it
//   modified; Post writes the buffer back (TUniQuery to its table) and keeps
//   it current, in its place in the view, even when the filter or the link
//   hides it (a sorted view drops such a row), until the next post or the
//   next change of the view; a post checks only the row posted, so it costs
//   the same whatever the table holds. Cancel drops the buffer. Moving to another row or closing while editing posts
//   nothing: it cancels (callers post explicitly).
// - A filter (Filter text + Filtered) and a master link hide rows; RecordCount
//   counts the rows left. Filter texts: comparisons (=, <>, <, >, <=, >=) of
//   field names ([Name] or Name) with quoted texts ('a''b'), numbers or other
//   fields, "LIKE" with % and _, "IS NULL"/"IS NOT NULL", joined by AND, OR,
//   NOT and parentheses (platform/Data.Filter.h has the whole language); a
//   text compared with the case-insensitive option ignores the case of A-Z
//   and the accented capitals. An unreadable filter raises EDatabaseError
//   when set.
//
// Thread safety: a dataset belongs to one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/KVX.Error.h"
#include "platform/Data.Value.h"

namespace dac {

// Errors of the dataset model. ClassName() is the name the database layer
// writes into its error answers, so it says what failed:
//   EDatabaseError      misuse of a dataset (no such field, wrong state)
//   EDBConnectionError  the server cannot be reached or the link broke
//   EDBStatementError   the server refused a statement
//   EDBUpdateError      a posted or deleted row could not be written back
class EDatabaseError : public kvx::EKVXError {
 public:
  explicit EDatabaseError(const std::string& message) : kvx::EKVXError(message) {}
  const char* ClassName() const override { return "EDatabaseError"; }
};
class EDBConnectionError : public EDatabaseError {
 public:
  EDBConnectionError(const std::string& message, unsigned code = 0)
      : EDatabaseError(message), code_(code) {}
  const char* ClassName() const override { return "EDBConnectionError"; }
  unsigned ErrorCode() const { return code_; }

 private:
  unsigned code_;
};
class EDBStatementError : public EDatabaseError {
 public:
  EDBStatementError(const std::string& message, unsigned code = 0)
      : EDatabaseError(message), code_(code) {}
  const char* ClassName() const override { return "EDBStatementError"; }
  // The server's error number (1146 no such table, ...); 0 when not from it.
  unsigned ErrorCode() const { return code_; }

 private:
  unsigned code_;
};
class EDBUpdateError : public EDatabaseError {
 public:
  using EDatabaseError::EDatabaseError;
  const char* ClassName() const override { return "EDBUpdateError"; }
};

enum class TFieldType {
  String,    // text of at most Size characters (0: no limit)
  Memo,      // long text
  SmallInt, Integer, LargeInt,
  Boolean,
  Float,
  Decimal,   // kvx::Currency
  Date, Time, DateTime,
  Blob,      // bytes
};

enum class TFieldKind { Data, Calculated };

enum class TDataSetState { Inactive, Browse, Edit, Insert, CalcFields };

// One column's definition. The origin members are filled by TUniQuery from
// what the server says of each result column; they are empty for computed
// columns and for in-memory tables.
struct TFieldDef {
  std::string name;
  TFieldType type = TFieldType::String;
  int size = 0;
  TFieldKind kind = TFieldKind::Data;
  std::string origin_database;
  std::string origin_table;
  std::string origin_column;
  bool primary_key = false;
  bool auto_increment = false;
};

class TDataSet;
class TRecordFilter;  // a parsed filter (Data.Filter.h)

// A column of an open dataset, read and written through its current row (or
// the edit buffer while editing). Owned by the dataset; valid until it closes.
class TField {
 public:
  const std::string& FieldName() const { return def_->name; }
  TFieldType DataType() const { return def_->type; }
  int Size() const { return def_->size; }
  TFieldKind FieldKind() const { return def_->kind; }
  const TFieldDef& Def() const { return *def_; }
  int Index() const { return index_; }
  TDataSet& DataSet() const { return *ds_; }

  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool v) { read_only_ = v; }
  // Whether a value may be set now (dataset editing and field writable).
  bool CanModify() const;

  // The value of the current row (or edit buffer); valid until the dataset
  // moves, changes or closes.
  const TValue& Value() const;
  bool IsNull() const { return Value().IsEmpty(); }
  std::string AsString() const { return Value().AsString(); }
  int64_t AsInteger() const { return Value().AsInteger(); }
  int64_t AsLargeInt() const { return Value().AsInteger(); }
  double AsFloat() const { return Value().AsFloat(); }
  kvx::Currency AsCurrency() const { return Value().AsCurrency(); }
  kvx::TDateTime AsDateTime() const { return Value().AsDateTime(); }
  bool AsBoolean() const { return Value().AsBoolean(); }
  std::string AsBytes() const { return Value().AsBytes(); }

  // Raise EDatabaseError unless the dataset is in Edit or Insert state (or
  // computing calculated fields, for a calculated field).
  void SetValue(const TValue& v);
  // The same, the value's text taken over rather than copied.
  void SetValue(TValue&& v);
  void SetAsString(std::string_view v) { SetValue(TValue(v)); }
  void SetAsInteger(int64_t v) { SetValue(TValue(static_cast<long long>(v))); }
  void SetAsFloat(double v) { SetValue(TValue(v)); }
  void SetAsCurrency(kvx::Currency v) { SetValue(TValue(v)); }
  void SetAsDateTime(kvx::TDateTime v) { SetValue(TValue::DateTime(v)); }
  void SetAsBoolean(bool v) { SetValue(TValue(v)); }
  void SetAsBytes(std::string v) { SetValue(TValue::Bytes(std::move(v))); }
  void Clear() { SetValue(TValue::Null()); }

 private:
  friend class TDataSet;
  TField(TDataSet* ds, const TFieldDef* def, int index) : ds_(ds), def_(def), index_(index) {}
  TDataSet* ds_;
  const TFieldDef* def_;
  int index_;
  bool read_only_ = false;
};

struct TLocateOptions {
  bool case_insensitive = false;
  bool partial_key = false;  // a text matches when it starts with the value
};

class TDataSet {
 public:
  explicit TDataSet(std::string name = "");
  virtual ~TDataSet();
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;

  // The component name written into error answers ("" for most datasets).
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  // --- life
  // Opens: TUniQuery runs its statement, TVirtualTable shows its rows. On
  // failure the error passes to the caller and the dataset stays closed.
  void Open();
  void Close();
  bool Active() const { return state_ != TDataSetState::Inactive; }
  TDataSetState State() const { return state_; }

  // --- fields
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  TField& Fields(int index);
  TField& FieldByName(std::string_view name);
  TField* FindField(std::string_view name);
  std::vector<std::string> FieldNames() const;
  // The definitions of the data columns (of the last open for a query).
  const std::vector<TFieldDef>& FieldDefs() const { return defs_; }
  // A calculated field, kept across Close/Open and computed by OnCalcFields
  // for every row. The dataset must be closed; a name that the dataset
  // already has raises EDatabaseError at the next Open.
  void AddCalculatedField(std::string name, TFieldType type, int size = 0);
  void ClearCalculatedFields();

  // --- navigation (over the rows the filter and the master link leave)
  void First();
  void Last();
  void Next();
  void Prior();
  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }
  bool IsEmpty() const { return view_.empty(); }
  int RecordCount() const { return static_cast<int>(view_.size()); }
  // 1-based number of the current row; 0 when there is none.
  int RecNo() const;
  void SetRecNo(int recno);
  // Moves to the first row whose fields (names separated by ";") equal the
  // values; answers whether one was found (the current row stays otherwise).
  bool Locate(std::string_view field_names, const std::vector<TValue>& values,
              TLocateOptions options = {});
  bool Locate(std::string_view field_name, const TValue& value, TLocateOptions options = {}) {
    return Locate(field_name, std::vector<TValue>{value}, options);
  }

  // --- filter and order
  void SetFilter(std::string text);
  const std::string& Filter() const { return filter_text_; }
  void SetFiltered(bool on);
  bool Filtered() const { return filtered_; }
  void SetFilterCaseInsensitive(bool on);
  bool FilterCaseInsensitive() const { return filter_ci_; }
  // Rows shown in the order of these fields (";"-separated), "" the natural
  // order.
  void SetIndexFieldNames(std::string names);
  const std::string& IndexFieldNames() const { return index_fields_; }

  // --- master/detail: this dataset shows only the rows whose detail fields
  // equal the master's current values of the master fields (";"-separated,
  // paired in order) and follows the master as it moves. With no master row
  // it shows none. nullptr removes the link. The master must outlive the link
  // or be destroyed first (it then drops the link).
  void SetMasterSource(TDataSet* master, std::string master_fields, std::string detail_fields);
  TDataSet* MasterSource() const { return master_; }

  // --- editing
  void Edit();
  void Insert();  // a new row before the current one
  void Append();  // a new row at the end
  void Post();
  void Cancel();
  void Delete();
  // Whether a field was set since Edit/Insert.
  bool Modified() const;

  // --- events
  std::function<void(TDataSet&)> OnCalcFields;
  std::function<void(TDataSet&)> AfterScroll;

 protected:
  using Row = std::vector<TValue>;

  // Loads the column definitions and the rows. Called by Open while the
  // dataset is still inactive; raises to fail the open.
  virtual void DoOpen(std::vector<TFieldDef>& defs, std::vector<Row>& rows) = 0;
  // Drops what the subclass holds for an open dataset; `rows` may be kept
  // (an in-memory table keeps its rows).
  virtual void DoClose(std::vector<Row>& rows);
  // Writes a posted row (`before` is empty when inserting; `modified` marks
  // the data fields set) and may complete `after` (an assigned key). Raises to
  // refuse the post, leaving `after` as it came: it is the edit buffer again.
  virtual void DoPost(const Row* before, Row& after, const std::vector<bool>& modified);
  virtual void DoDelete(const Row& row);
  // Whether text fields cut values longer than their Size.
  virtual bool CutsLongTexts() const { return false; }

  // For subclasses that change rows outside the edit cycle.
  std::vector<Row>& MutableRows() { return rows_; }
  void RebuildView(bool keep_position);
  std::vector<TFieldDef> defs_;

 private:
  friend class TField;
  struct Link {
    std::vector<std::string> master_fields, detail_fields;
  };

  const TValue& ReadField(int index) const;
  void WriteField(int index, TValue v);
  void BuildFields();
  void Scrolled();
  void MasterMoved();
  void CheckActive() const;
  void CheckBrowse(const char* what);
  void CalcRow(Row& row);
  void ParseFilter();
  bool PassesFilter(const Row& row) const;
  bool PassesLink(const Row& row) const;
  std::vector<int> IndexColumns() const;
  void PlacePosted(size_t target, bool inserted);
  const Row* CurrentRow() const;
  size_t DataFieldCount() const { return defs_.size(); }

  std::string name_;
  TDataSetState state_ = TDataSetState::Inactive;
  std::vector<TFieldDef> calc_defs_;
  std::vector<TFieldDef> all_defs_;
  std::vector<std::unique_ptr<TField>> fields_;
  TFieldIndex by_name_;
  std::vector<Row> rows_;
  std::vector<size_t> view_;
  // The row posted last when the filter or the link hides it: it stays in
  // the view, current, until the next post or rebuild (none: SIZE_MAX).
  size_t hidden_posted_ = SIZE_MAX;
  size_t cur_ = 0;
  bool bof_ = true, eof_ = true;
  Row buffer_;
  std::vector<bool> modified_;
  bool inserting_at_end_ = false;
  Row* calc_row_ = nullptr;

  std::string filter_text_;
  bool filtered_ = false;
  bool filter_ci_ = false;
  std::shared_ptr<const TRecordFilter> filter_;
  std::string index_fields_;

  TDataSet* master_ = nullptr;
  Link link_;
  std::vector<TDataSet*> details_;
};

// The ";"-separated names of a field list, trimmed, empty names dropped.
std::vector<std::string> SplitFieldNames(std::string_view names);

}  // namespace dac

// TVirtualTable: a table held in memory, for spreadsheet imports, report data
// and working tables. Its fields are defined at run time (AddField) while it
// is closed; its rows stay when it is closed and opened again, and go only
// with Clear or when the field definitions change.
//
// A text field (TFieldType::String) with a Size keeps at most Size
// characters and cuts a longer value without notice, as report tables expect;
// give size 0 for no limit.
//
// Thread safety: belongs to one thread.
#pragma once

#include <string>

#include "platform/Data.DataSet.h"

namespace dac {

class TVirtualTable : public TDataSet {
 public:
  explicit TVirtualTable(std::string name = "") : TDataSet(std::move(name)) {}

  // Adds a field definition. The table must be closed; a name the table
  // already has (in any case) raises EDatabaseError "Duplicate field name".
  // Defining fields drops the stored rows.
  void AddField(std::string name, TFieldType type, int size = 0);
  // Removes every field definition (and the rows). The table must be closed.
  void DeleteFields();
  // Deletes every row; the table may be open or closed.
  void Clear();

 protected:
  void DoOpen(std::vector<TFieldDef>& defs, std::vector<Row>& rows) override;
  void DoClose(std::vector<Row>& rows) override;
  bool CutsLongTexts() const override { return true; }

 private:
  std::vector<TFieldDef> table_defs_;
};

}  // namespace dac

/*
 * Keeps the table's rows in the base dataset's own storage: opening only hands over the field
 * definitions and closing touches nothing, so the rows outlast both.
 */
#include "platform/Data.VirtualTable.h"

namespace dac {

void TVirtualTable::AddField(std::string name, TFieldType type, int size) {
  if (Active()) throw EDatabaseError("Cannot add a field to an open dataset");
  std::string key = FoldCase(name);
  for (const auto& d : table_defs_) {
    if (FoldCase(d.name) == key) throw EDatabaseError("Duplicate field name '" + name + "'");
  }
  TFieldDef d;
  d.name = std::move(name);
  d.type = type;
  d.size = size;
  table_defs_.push_back(std::move(d));
  MutableRows().clear();
}

void TVirtualTable::DeleteFields() {
  if (Active()) throw EDatabaseError("Cannot remove fields of an open dataset");
  table_defs_.clear();
  MutableRows().clear();
}

void TVirtualTable::Clear() {
  if (!Active()) {
    MutableRows().clear();
    return;
  }
  // An edit under way is dropped before its row disappears, and the view is rebuilt afterwards so
  // that it matches the emptied storage.
  Cancel();
  MutableRows().clear();
  RebuildView(false);
}

void TVirtualTable::DoOpen(std::vector<TFieldDef>& defs, std::vector<Row>& rows) {
  defs = table_defs_;
  (void)rows;  // the stored rows are shown again
}

void TVirtualTable::DoClose(std::vector<Row>& rows) { (void)rows; }

}  // namespace dac

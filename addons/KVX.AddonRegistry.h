// The client add-ons the entity worker runs after the batch processes, in
// their fixed order (one explicit table, KVX.AddonRegistry.cpp).
//
// The block runs only when `ExecuteProcess_Addons` of "server.ini" is on;
// then each add-on runs when its switch in the entity database's parameters
// (section and key below, default "off", lower-cased) is "on". Before the
// run the worker writes the row's progress text. An add-on joins its row when
// its source lands (`run`, as for the batch processes); until then the worker
// skips it, naming it as not built.
//
// Thread safety: the table is constant; any thread may read it.
#pragma once

#include <span>
#include <string_view>

#include "process/KVX.ProcessRegistry.h"

namespace kvx::addons {

struct TAddonTableRow {
  process::TDatabaseSwitch switchParameter;
  std::string_view progressText;
  std::string_view className;
  process::TProcessRunFn run;  // null: the add-on is not built yet
};

// The 12 rows in the order the worker runs them.
std::span<const TAddonTableRow> AddonTable();

// The progress text written when the block starts.
inline constexpr std::string_view kAddonsStartText = "START AddOn\xC2\xB4s";

}  // namespace kvx::addons

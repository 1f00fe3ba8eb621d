// The batch processes the entity worker runs, in their fixed order.
//
// One explicit table (KVX.ProcessRegistry.cpp): a row per process with its
// switch key in section `ZelkorZureZaz` of "server.ini" (each key defaults to
// `ExecuteProcess_Default`), the progress text the worker writes into the
// entity's row before the run (several differ from the class name in case or
// spelling: they are written exactly as the table holds them), the class
// name, an optional database parameter that must also be "on", and the
// function that runs it. A process joins the table when its source lands:
// its row's `run` then names RunQueue<its class, its operations> (or a
// function of its own where the row needs more). Until then `run` is null
// and the worker skips the row, naming it as not built.
//
// Thread safety: the table is constant; any thread may read it.
#pragma once

#include <span>
#include <string_view>

#include "process/KVX.ProcessContract.h"

namespace kvx::process {

using TProcessRunFn = void (*)(TProcessRunContext& context);

// A switch kept in the entity database's parameters: on when the value of
// `key` in `section` (default "off", lower-cased) is "on". An empty section
// means no such switch.
struct TDatabaseSwitch {
  std::string_view section;
  std::string_view key;
  bool empty() const { return section.empty(); }
};

struct TProcessTableRow {
  std::string_view switchKey;     // key in section ZelkorZureZaz of "server.ini"
  std::string_view progressText;  // written before the run
  std::string_view className;
  TDatabaseSwitch onlyWhen;       // the row runs (and writes its text) only when on
  TProcessRunFn run;              // null: the class is not built yet
};

// The 39 rows in the order the worker runs them.
std::span<const TProcessTableRow> ProcessTable();

// The key that switches the client add-ons as a block.
inline constexpr std::string_view kAddonsSwitchKey = "ExecuteProcess_Addons";

}  // namespace kvx::process

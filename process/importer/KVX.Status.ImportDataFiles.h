// `import_data_files.Status` (entity database): a queued workbook import.
//
// Stored numbers, read by the front end: never change or reuse one
// (core/KVX.StatusCode.h).
//
// Thread safety: constants.
#pragma once

#include "core/KVX.StatusCode.h"

namespace kvx::process::importer {

enum class TImportDataFileStatus : int {
  Failed = 9,   // nothing of it stored; the reason in Import_Log
  Queued = 10,
  Imported = 70,
};

}  // namespace kvx::process::importer

// `gl_journals_import_detail.status_process`: the Karrel client's work mark
// of a staged journal line. The outside system stages a line at Waiting; the
// add-on marks it Done (looked up, whether or not a CFDI was found) or Failed
// (its look-up raised and was undone).
//
// Stored numbers, read by the client's own system: never change or reuse one
// (core/KVX.StatusCode.h).
//
// Thread safety: constants.
#pragma once

#include "core/KVX.StatusCode.h"

namespace kvx::addons {

enum class TKarrelLineMark : int {
  Done = 0,
  Failed = 9,
  Waiting = 60,
};

}  // namespace kvx::addons

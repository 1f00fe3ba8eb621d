// `entities.ProcessServer_LastStatus` (global database): the run mark of an
// entity, kept by the dealer and the entity worker of the server in
// ProcessServer_Number. An empty (NULL) mark reads as Idle.
//
// Stored numbers, read by the front end and by every process server: never
// change or reuse one (core/KVX.StatusCode.h).
//
// Thread safety: constants.
#pragma once

#include "core/KVX.StatusCode.h"

namespace kvx::server {

enum class TEntityRunMark : int {
  Idle = 0,      // no worker runs the entity
  Running = 10,  // a worker of the server in ProcessServer_Number runs it
};

}  // namespace kvx::server

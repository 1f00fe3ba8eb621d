/*
 * Maps a process's answer text to the status its queue row takes.
 */
#include "process/KVX.ProcessContract.h"

#include "base/KVX.Answer.h"

namespace kvx::process {

TProcessStatus StatusForAnswer(std::string_view answer) {
  return IsOk(answer) ? TProcessStatus::Done : TProcessStatus::Failed;
}

}  // namespace kvx::process

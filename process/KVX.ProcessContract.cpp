#include "process/KVX.ProcessContract.h"

namespace kvx::process {

bool IsOkAnswer(std::string_view answer) { return answer.substr(0, 2) == "OK"; }

int StatusForAnswer(std::string_view answer) { return IsOkAnswer(answer) ? kStatusDone : kStatusFailed; }

}  // namespace kvx::process

#include "base/KVX.Answer.h"

namespace kvx {

namespace {
constexpr std::string_view kOk = "OK";
}  // namespace

bool IsOk(std::string_view answer) { return answer.substr(0, kOk.size()) == kOk; }

bool IsExactlyOk(std::string_view answer) { return answer == kOk; }

}  // namespace kvx

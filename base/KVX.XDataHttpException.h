// The failure a service routine raises to the front end's HTTP layer: an
// HTTP status code, the system's error code and the message, all three read
// by the caller (the sales-invoice process stores the message as the
// document's reason).
//
// Thread safety: an exception object is used by the thread that caught it.
#pragma once

#include <string>

#include "core/KVX.Error.h"

namespace kvx {

// Status and error code of a service routine that could not produce its
// answer (fixed: the front end reads them).
inline constexpr int kServiceFailureStatus = 999;
inline constexpr char kServiceFailureErrorCode[] = "9";

class EXDataHttpException : public EKVXError {
 public:
  EXDataHttpException(int status_code, std::string error_code, const std::string& message)
      : EKVXError(message), status_code_(status_code), error_code_(std::move(error_code)) {}
  // A service routine's failure: kServiceFailureStatus, kServiceFailureErrorCode.
  explicit EXDataHttpException(const std::string& message)
      : EXDataHttpException(kServiceFailureStatus, kServiceFailureErrorCode, message) {}

  int StatusCode() const { return status_code_; }
  const std::string& ErrorCode() const { return error_code_; }

 private:
  int status_code_;
  std::string error_code_;
};

}  // namespace kvx

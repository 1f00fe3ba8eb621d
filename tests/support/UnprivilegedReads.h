// Reading as an account without the right to override file permissions:
// root reads whatever the mode says, unless its thread gives that right up
// for a while (Linux keeps capabilities per thread), so that a file of mode
// 0 fails to open as it does for any other account.
//
//   zzz::test::UnprivilegedReads unprivileged;
//   if (!unprivileged.ok()) GTEST_SKIP() << "this account reads every file";
//
// Thread safety: acts on the calling thread alone, for the object's life.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zzz::test {

class UnprivilegedReads {
 public:
  UnprivilegedReads() {
    if (::geteuid() != 0) {
      ok_ = true;
      return;
    }
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct fewer[2] = {saved_[0], saved_[1]};
    fewer[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    ok_ = ::syscall(SYS_capset, &header_, fewer) == 0;
    dropped_ = ok_;
  }
  ~UnprivilegedReads() {
    if (dropped_) ::syscall(SYS_capset, &header_, saved_);
  }
  UnprivilegedReads(const UnprivilegedReads&) = delete;
  UnprivilegedReads& operator=(const UnprivilegedReads&) = delete;
  bool ok() const { return ok_; }

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool ok_ = false, dropped_ = false;
};

}  // namespace zzz::test

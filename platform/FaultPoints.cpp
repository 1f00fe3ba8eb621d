#include "platform/FaultPoints.h"

#include <array>
#include <atomic>

namespace platform {

namespace {

constexpr size_t kPoints = static_cast<size_t>(FaultPoint::kCount);
std::atomic<bool> g_any_armed{false};
std::array<std::atomic<int>, kPoints> g_countdown{};
std::array<std::atomic<long>, kPoints> g_calls{};

}  // namespace

InjectedFault::InjectedFault(FaultPoint point)
    : kvx::EKVXError("injected failure at " + FaultPointName(point)), point_(point) {}

bool CheckFault(FaultPoint point) {
  size_t i = static_cast<size_t>(point);
  g_calls[i].fetch_add(1, std::memory_order_relaxed);
  if (!g_any_armed.load(std::memory_order_relaxed)) return false;
  int left = g_countdown[i].load();
  while (left > 0) {
    if (g_countdown[i].compare_exchange_weak(left, left - 1)) return left == 1;
  }
  return false;
}

void ArmFault(FaultPoint point, int nth) {
  g_countdown[static_cast<size_t>(point)].store(nth > 0 ? nth : 0);
  bool any = false;
  for (auto& c : g_countdown) any = any || c.load() > 0;
  g_any_armed.store(any);
}

void DisarmAllFaults() {
  for (auto& c : g_countdown) c.store(0);
  g_any_armed.store(false);
}

long FaultCallCount(FaultPoint point) {
  return g_calls[static_cast<size_t>(point)].load();
}

void ResetFaultCounters() {
  for (auto& c : g_calls) c.store(0);
}

std::string FaultPointName(FaultPoint point) {
  switch (point) {
    case FaultPoint::DbConnect: return "database connect";
    case FaultPoint::DbExecute: return "database execute";
    case FaultPoint::DbCommit: return "database commit";
    case FaultPoint::HttpPerform: return "HTTP transfer";
    case FaultPoint::MailSend: return "mail send";
    case FaultPoint::Sign: return "signature";
    case FaultPoint::ReadFile: return "file read";
    case FaultPoint::WriteFile: return "file write";
    case FaultPoint::RemoveFile: return "file removal";
    case FaultPoint::kCount: break;
  }
  return "unknown";
}

}  // namespace platform

/*
 * Counts the calls of each fault point and decides which call must fail or run a hook. Arming sets
 * a countdown for the point; CheckFault lowers it and acts on the call that takes it from 1 to 0,
 * so an armed point fires once. Countdowns and call counts are atomics, while the hooks sit behind
 * a mutex.
 */
#include "platform/FaultPoints.h"

#include <array>
#include <atomic>
#include <mutex>
#include <utility>

namespace platform {

namespace {

constexpr size_t kPoints = static_cast<size_t>(FaultPoint::kCount);
std::atomic<bool> g_any_armed{false};
std::array<std::atomic<int>, kPoints> g_countdown{};
std::array<std::atomic<long>, kPoints> g_calls{};
// Hooks are rare and only ever armed by tests: a lock is enough.
std::mutex g_hooks_mutex;
std::array<std::function<void()>, kPoints> g_hooks;

// The hook armed for point `i`, taken out (none: an empty function).
std::function<void()> TakeHook(size_t i) {
  std::lock_guard<std::mutex> lock(g_hooks_mutex);
  return std::exchange(g_hooks[i], nullptr);
}

void SetCountdown(size_t i, int nth) {
  g_countdown[i].store(nth > 0 ? nth : 0);
  bool any = false;
  for (auto& c : g_countdown) any = any || c.load() > 0;
  g_any_armed.store(any);
}

}  // namespace

InjectedFault::InjectedFault(FaultPoint point)
    : kvx::EKVXError("injected failure at " + FaultPointName(point)), point_(point) {}

bool CheckFault(FaultPoint point) {
  size_t i = static_cast<size_t>(point);
  // Counted before the armed test, so FaultCallCount also works in a run with nothing armed.
  g_calls[i].fetch_add(1, std::memory_order_relaxed);
  if (!g_any_armed.load(std::memory_order_relaxed)) return false;
  int left = g_countdown[i].load();
  while (left > 0) {
    // A failed exchange reloads left and the loop tries again, so concurrent calls each take their
    // own step. Armed with 3, two calls pass (3 to 2, 2 to 1) and the third fires.
    if (g_countdown[i].compare_exchange_weak(left, left - 1)) {
      if (left != 1) return false;
      // TakeHook has released the lock by the time the hook runs, so the hook may itself arm
      // points.
      if (std::function<void()> hook = TakeHook(i)) {
        hook();
        return false;
      }
      return true;
    }
  }
  return false;
}

void ArmFault(FaultPoint point, int nth) {
  // A hook left by ArmFaultHook would otherwise run in place of the failure.
  TakeHook(static_cast<size_t>(point));
  SetCountdown(static_cast<size_t>(point), nth);
}

void ArmFaultHook(FaultPoint point, int nth, std::function<void()> hook) {
  const size_t i = static_cast<size_t>(point);
  {
    std::lock_guard<std::mutex> lock(g_hooks_mutex);
    g_hooks[i] = std::move(hook);
  }
  // The countdown starts only once the hook is stored; in the other order a call could reach zero,
  // find no hook and fail instead.
  SetCountdown(i, nth);
}

void DisarmAllFaults() {
  for (auto& c : g_countdown) c.store(0);
  g_any_armed.store(false);
  std::lock_guard<std::mutex> lock(g_hooks_mutex);
  for (auto& h : g_hooks) h = nullptr;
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

#include "platform/core/cancel.h"

#include <atomic>

namespace varno {
namespace {

// A handler on the waiting thread sees either no hook or a hook with its context.
std::atomic<TCancelHook> g_hook{nullptr};
std::atomic<void*> g_context{nullptr};
// Lock-free, so a signal handler may set it; read often, so read without ordering.
std::atomic<bool> g_stop_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// A worker thread's own hook, and the stop it also heeds.
thread_local bool t_worker = false;
thread_local const std::atomic<bool>* t_stop = nullptr;
thread_local TCancelHook t_hook = nullptr;
thread_local void* t_context = nullptr;
thread_local int t_held = 0;

}  // namespace

TCancelScope::TCancelScope(TCancelHook hook, void* context) noexcept {
  if (t_worker) {
    FHook = t_hook;
    FContext = t_context;
    t_hook = hook;
    t_context = context;
    return;
  }
  FHook = g_hook.load();
  FContext = g_context.load();
  g_hook.store(nullptr);
  g_context.store(context);
  g_hook.store(hook);
}

TCancelScope::~TCancelScope() {
  if (t_worker) {
    t_hook = FHook;
    t_context = FContext;
    return;
  }
  g_hook.store(nullptr);
  g_context.store(FContext);
  g_hook.store(FHook);
}

TWorkerThread::TWorkerThread(const std::atomic<bool>* stop) noexcept {
  t_worker = true;
  t_stop = stop;
}

TWorkerThread::~TWorkerThread() {
  t_worker = false;
  t_stop = nullptr;
  t_hook = nullptr;
  t_context = nullptr;
}

bool OnWorkerThread() noexcept {
  return t_worker;
}

bool StopAsked() noexcept {
  if (!t_worker) return StopRequested();
  return t_held == 0 && (StopRequested() || (t_stop && t_stop->load(std::memory_order_relaxed)));
}

THeldStop::THeldStop() noexcept {
  ++t_held;
}

THeldStop::~THeldStop() {
  --t_held;
}

void CancelOwnWaitIfStopped() noexcept {
  if (!t_worker || !t_hook || !StopAsked()) return;
  TCancelHook hook = t_hook;
  t_hook = nullptr;  // once: the wait ends, or the connection is shut
  hook(t_context);
}

void CancelWaits() noexcept {
  if (TCancelHook hook = g_hook.load()) hook(g_context.load());
}

void RequestStop() noexcept {
  g_stop_requested.store(true);
  CancelWaits();
}

bool StopRequested() noexcept {
  return g_stop_requested.load(std::memory_order_relaxed);
}

void ClearStopRequest() noexcept {
  g_stop_requested.store(false);
}

}  // namespace varno

// Cancelling what a run waits for: a stop asked while a driver waits on a server or runs a
// long statement of its own ends that wait or that statement.
#pragma once

#include <atomic>

namespace varno {

using TCancelHook = void (*)(void* context) noexcept;

// Installs the hook for its lifetime; an inner scope's hook is the one called until it ends.
// The hook must be async-signal-safe.
class TCancelScope {
 public:
  TCancelScope(TCancelHook hook, void* context) noexcept;
  ~TCancelScope();
  TCancelScope(const TCancelScope&) = delete;
  TCancelScope& operator=(const TCancelScope&) = delete;

 private:
  TCancelHook FHook;
  void* FContext;
};

// Calls the hook installed now, if any. Async-signal-safe.
void CancelWaits() noexcept;

// While one lives, its thread is a worker of the run (a job) that no signal handler and no
// front end's events reach: a TCancelScope there keeps its hook for the thread itself, which
// calls it from its wait loop (CancelOwnWaitIfStopped) once a stop is asked or *stop is set;
// the front end's message dispatch does nothing there.
class TWorkerThread {
 public:
  explicit TWorkerThread(const std::atomic<bool>* stop) noexcept;
  ~TWorkerThread();
  TWorkerThread(const TWorkerThread&) = delete;
  TWorkerThread& operator=(const TWorkerThread&) = delete;
};
bool OnWorkerThread() noexcept;
// For the wait loops of drivers: on a worker thread, calls its hook once when a stop is asked.
void CancelOwnWaitIfStopped() noexcept;
// What a driver's own steps look at: StopRequested(), and on a worker thread its own stop as
// well, unless held there.
bool StopAsked() noexcept;
// While one lives, StopAsked() is false on its worker thread: a job reads level 1's records
// up to the one a serial run would have stopped at, whose header and footer it then writes.
class THeldStop {
 public:
  THeldStop() noexcept;
  ~THeldStop();
  THeldStop(const THeldStop&) = delete;
  THeldStop& operator=(const THeldStop&) = delete;
};

// The stop asked of the run in progress, by the first stop signal or by the window's Stop: it
// stays asked until the next run starts, so a driver that looks at it between its own steps
// (SQLite's progress handler) cannot miss one that came just before a step. RequestStop also
// calls the hook. All three are async-signal-safe.
void RequestStop() noexcept;
bool StopRequested() noexcept;
// A new run: a stop asked before it stops nothing.
void ClearStopRequest() noexcept;

}  // namespace varno

// The window's answer to ProcessMessages: Qt's pending events, but not on every call.
#pragma once

#include <cstdint>
#include <functional>

namespace varno {

// A run calls ProcessMessages once per record, and one Qt event dispatch costs as much as many
// records. So events are dispatched at most once per kInterval, read on the coarse monotonic
// clock (a few nanoseconds, a few milliseconds fine): a click on Stop is still seen within a
// blink, while a run of a million records spends its time on records.
class TEventDispatch {
 public:
  static constexpr std::int64_t kIntervalNs = 15'000'000;

  // before_dispatch runs just before each dispatch (the window shows the latest caption).
  explicit TEventDispatch(std::function<void()> before_dispatch)
      : FBeforeDispatch(std::move(before_dispatch)) {}

  void Dispatch();
  // The next Dispatch runs whatever the clock says: a run shows its first record at once.
  void DispatchOnNextCall() { FNextNs = 0; }

 private:
  std::function<void()> FBeforeDispatch;
  std::int64_t FNextNs = 0;
};

}  // namespace varno

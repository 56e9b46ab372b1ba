#include "platform/core/application.h"

#include <utility>

#include "platform/core/cancel.h"

namespace varno {
namespace {

std::function<void()>& Dispatcher() {
  static std::function<void()> dispatcher;
  return dispatcher;
}

std::function<void()>& WaitDispatcher() {
  static std::function<void()> dispatcher;
  return dispatcher;
}

}  // namespace

void ProcessMessages() {
  // Once a record: one look at the dispatcher, and the thread asked only when there is one.
  const std::function<void()>& dispatcher = Dispatcher();
  if (!dispatcher || OnWorkerThread()) return;  // the front end's events are its own thread's
  dispatcher();
}

void SetMessageDispatcher(std::function<void()> dispatcher) {
  Dispatcher() = std::move(dispatcher);
}

void ProcessMessagesWhileWaiting() {
  if (OnWorkerThread()) return;
  if (WaitDispatcher()) WaitDispatcher()();
}

void SetWaitDispatcher(std::function<void()> dispatcher) {
  WaitDispatcher() = std::move(dispatcher);
}

}  // namespace varno

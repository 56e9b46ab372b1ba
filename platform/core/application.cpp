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
  if (OnWorkerThread()) return;  // the front end's events are its own thread's
  if (Dispatcher()) Dispatcher()();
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

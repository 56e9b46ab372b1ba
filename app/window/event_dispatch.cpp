#include "app/window/event_dispatch.h"

#include <time.h>

#include <QCoreApplication>

namespace varno {
namespace {

std::int64_t CoarseNowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

void TEventDispatch::Dispatch() {
  const std::int64_t now = CoarseNowNs();
  if (now < FNextNs) return;
  if (FBeforeDispatch) FBeforeDispatch();
  QCoreApplication::processEvents();
  // Measured after the dispatch, so that a slow repaint does not eat into the records' share.
  FNextNs = CoarseNowNs() + kIntervalNs;
}

}  // namespace varno

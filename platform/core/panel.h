// A status panel whose caption the report shows progress and its outcome in.
#pragma once

#include <cstdint>

#include "platform/core/text.h"

namespace varno {

class TPanel {
 public:
  virtual ~TPanel() = default;
  // Replaces the text; called once per record, so implementations keep it cheap.
  virtual void SetCaption(TextView caption) = 0;
  virtual Text Caption() const = 0;
  // A caption for many records at once, when a run's jobs count them apart: records is how
  // many all of them have visited so far. By default just the caption.
  virtual void SetProgress(TextView caption, std::uint64_t records) {
    (void)records;
    SetCaption(caption);
  }
  // False when nobody sees the progress (a panel that shows nothing): the run then sets only
  // the captions of its outcome.
  virtual bool ShowsProgress() const { return true; }
};

}  // namespace varno

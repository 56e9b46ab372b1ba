// Where a text channel's lines go: a file, standard output, or a print job.
#pragma once

#include "platform/text.h"

namespace varno {

class TTextSink {
 public:
  virtual ~TTextSink() = default;
  // Writes the line and its line end; throws EInOutError on failure.
  virtual void WriteLine(TextView line) = 0;
  // Flushes and finishes (a print job is sent); throws EInOutError on failure.
  virtual void Close() = 0;
  // After a failure: a file is removed unfinished, leaving what was there before; standard
  // output keeps what it was given; a print job is cancelled. Never throws.
  virtual void Abort() noexcept = 0;
};

}  // namespace varno

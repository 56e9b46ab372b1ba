// Where a text channel's lines go: a file, standard output, or a print job.
#pragma once

#include <string_view>

#include "platform/core/code_page.h"
#include "platform/core/text.h"

namespace varno {

class TTextSink {
 public:
  virtual ~TTextSink() = default;
  // Writes the line and its line end; throws EInOutError on failure.
  virtual void WriteLine(TextView line) = 0;
  // The page a sink that also takes lines already encoded encodes with, else nullptr.
  virtual const TCodePage* EncodedLinePage() const { return nullptr; }
  // Writes bytes that WriteLine would write for a line, already encoded in EncodedLinePage(),
  // and the line end. Only for a sink with such a page.
  virtual void WriteEncodedLine(std::string_view bytes) { (void)bytes; }
  // Writes whole lines already encoded in EncodedLinePage(), each ending in line_end, as
  // WriteEncodedLine would have written them one by one (which the default does: the
  // bytes are those of the lines and their ends either way). Only for a sink with such a page.
  virtual void WriteEncodedLines(std::string_view bytes, std::string_view line_end) {
    for (std::size_t at = 0; at < bytes.size();) {
      std::size_t end = bytes.find(line_end, at);
      if (end == std::string_view::npos) end = bytes.size();
      WriteEncodedLine(bytes.substr(at, end - at));
      at = end + line_end.size();
    }
  }
  // Whether each line is written out as it comes (standard output on a terminal).
  virtual bool WritesEachLine() const { return false; }
  // Writes out what is buffered and lets the buffer go: a file finished but not yet replaced,
  // waiting for Close (or Abort), which are all that may follow.
  virtual void Park() {}
  // Flushes and finishes (a print job is sent); throws EInOutError on failure.
  virtual void Close() = 0;
  // After a failure: a file is removed unfinished, leaving what was there before; standard
  // output keeps what it was given; a print job is cancelled. Never throws.
  virtual void Abort() noexcept = 0;
};

}  // namespace varno

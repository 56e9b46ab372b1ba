// A text output channel: bound to a file, to standard output or to the printer.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/code_page.h"
#include "platform/text_sink.h"

namespace varno {

class TTextFile {
 public:
  TTextFile() = default;
  ~TTextFile();
  TTextFile(const TTextFile&) = delete;
  TTextFile& operator=(const TTextFile&) = delete;

  // Binds the channel to a file name cut to 79 characters; an empty name is standard output.
  void Assign(const std::string& file_name);
  // Binds the channel to the printer.
  void AssignPrn();
  // The code page that file lines are encoded with (default: the profile's); set before Rewrite.
  void SetCodePage(const TCodePage& code_page) { FCodePage = &code_page; }

  // Creates or empties the file, or starts the print job.
  void Rewrite();
  // Writes the line, then CR LF.
  void WriteLine(TextView line);
  // While open: the page WriteEncodedLine takes lines in, or nullptr when it takes none (the
  // printer). See TTextSink.
  const TCodePage* EncodedLinePage() const;
  void WriteEncodedLine(std::string_view bytes);
  void Close();
  // Ends an open channel after a failure, keeping what was written; see TTextSink::Abort.
  void Abort() noexcept;

 private:
  std::string FFileName;
  bool FPrinter = false;
  const TCodePage* FCodePage = nullptr;
  std::unique_ptr<TTextSink> FSink;
};

// A sink writing to a file descriptor through a buffer; opens and owns the file unless the
// name is empty (standard output).
std::unique_ptr<TTextSink> OpenFileSink(const std::string& file_name, const TCodePage& code_page);

}  // namespace varno

// A text output channel: bound to a file, to standard output or to the printer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/code_page.h"
#include "platform/core/replace_file.h"
#include "platform/core/text_sink.h"

namespace varno {

// What ends each line of a file, of standard output or of a raw print job (the printer breaks
// the lines of a PDF itself).
enum class TLineEnd { kCrLf, kLf };

class TTextFile {
 public:
  TTextFile() = default;
  ~TTextFile();
  TTextFile(const TTextFile&) = delete;
  TTextFile& operator=(const TTextFile&) = delete;

  // Binds the channel to a file, its name kept whole.
  void Assign(const std::string& file_name);
  // Binds the channel to a name its folder did not hold when the run began (see TReplaceFile).
  void AssignNew(const std::string& file_name, TReplaceFile::TNameCheck check);
  void AssignStandardOutput();
  // Binds the channel to the printer: the queue named, else the profile's or the default one.
  void AssignPrn(const std::string& queue = {});
  // The code page that file lines (and a raw print job's) are encoded with (default: the
  // profile's); set before Rewrite.
  void SetCodePage(const TCodePage& code_page) { FCodePage = &code_page; }
  // CR LF unless set otherwise (a raw print job's too); set before Rewrite.
  void SetLineEnd(TLineEnd line_end) { FLineEnd = line_end; }

  // Starts the file (see TReplaceFile: a file is replaced when Close succeeds), or the print
  // job.
  void Rewrite();
  // Writes the line, then its line end.
  void WriteLine(TextView line);
  // While open: the page WriteEncodedLine takes lines in, or nullptr when it takes none (the
  // printer). See TTextSink.
  const TCodePage* EncodedLinePage() const;
  void WriteEncodedLine(std::string_view bytes);
  // Lines already encoded with their line ends, `lines` of them; see TTextSink.
  void WriteEncodedLines(std::string_view bytes, std::uint64_t lines);
  bool WritesEachLine() const { return FSink && FSink->WritesEachLine(); }
  // The lines written since Rewrite.
  std::uint64_t LinesWritten() const { return FLines; }
  void Close();
  // Ends an open channel after a failure; see TTextSink::Abort.
  void Abort() noexcept;
  // Opens the channel on a sink of the caller's (a job's lines held for the writer).
  void Open(std::unique_ptr<TTextSink> sink);
  // Puts sink in the place of the open one, which it gives back as it stands (no flush).
  std::unique_ptr<TTextSink> Swap(std::unique_ptr<TTextSink> sink);
  // Takes the open sink away, parked (see TTextSink::Park): its Close replaces the file later,
  // in another order or thread. Null when not open.
  std::unique_ptr<TTextSink> Release();

 private:
  enum class TBinding { kFile, kStandardOutput, kPrinter };

  void Bind(TBinding binding, std::string name);

  std::string FFileName;  // names the channel in messages; empty for standard output
  std::string FQueue;     // the printer's, when named
  TBinding FBinding = TBinding::kStandardOutput;
  const TCodePage* FCodePage = nullptr;
  TLineEnd FLineEnd = TLineEnd::kCrLf;
  TReplaceFile::TNameCheck FCheck;  // a new name's, for AssignNew
  std::unique_ptr<TTextSink> FSink;
  std::uint64_t FLines = 0;
};

// Sinks writing to a file descriptor through a buffer: a TReplaceFile, or standard output.
// Standard output on a terminal is written line by line, as the report runs; a file or a pipe
// in blocks. Standard output closed by its reader ends the process as SIGPIPE would: the
// reader wants no more, and there is nothing to tell it.
std::unique_ptr<TTextSink> OpenFileSink(const std::string& file_name, const TCodePage& code_page,
                                        TLineEnd line_end = TLineEnd::kCrLf,
                                        TReplaceFile::TNameCheck new_name_check = nullptr);
std::unique_ptr<TTextSink> OpenStandardOutputSink(const TCodePage& code_page,
                                                  TLineEnd line_end = TLineEnd::kCrLf);

// Runs before each write to standard output, so that a front end drawing a status line on the
// same terminal can clear it first; nullptr for none.
void SetBeforeStandardOutput(std::function<void()> hook);

}  // namespace varno

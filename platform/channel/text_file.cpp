#include "platform/channel/text_file.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include "platform/error.h"
#include "platform/fd_io.h"
#include "platform/module.h"
#include "platform/printer/printer.h"
#include "platform/replace_file.h"
#include "platform/settings.h"

namespace varno {
namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

std::function<void()>& BeforeStandardOutput() {
  static std::function<void()> hook;
  return hook;
}

// Dies of SIGPIPE even where the program ignores or blocks it; returns only if it cannot.
void DieOfBrokenPipe() {
  ::signal(SIGPIPE, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(SIGPIPE);
}

class TFileSink : public TTextSink {
 public:
  TFileSink(const std::string& file_name, const TCodePage& code_page, TLineEnd line_end)
      : FFileName(file_name),
        FCodePage(code_page),
        FLineEnd(line_end == TLineEnd::kLf ? "\n" : "\r\n") {
    if (file_name.empty()) {
      FFd = STDOUT_FILENO;
    } else {
      FFile = std::make_unique<TReplaceFile>(file_name);
      FFd = FFile->Fd();
    }
    FBuffer.reserve(kBufferSize + 4 * kMaxLineLength + 2);
  }

  ~TFileSink() override { Abort(); }

  void WriteLine(TextView line) override {
    if (FFd < 0) ThrowOsError("write", FFileName, EBADF);
    FCodePage.Encode(line, FBuffer);
    EndLine();
  }

  const TCodePage* EncodedLinePage() const override { return &FCodePage; }

  void WriteEncodedLine(std::string_view bytes) override {
    if (FFd < 0) ThrowOsError("write", FFileName, EBADF);
    FBuffer += bytes;
    EndLine();
  }

  void Close() override {
    if (FFd < 0) return;
    try {
      Flush();
    } catch (...) {
      Abort();
      throw;
    }
    FFd = -1;
    if (FFile) FFile->Commit();
  }

  // A file is written whole or not at all; standard output keeps what it was given.
  void Abort() noexcept override {
    if (FFd < 0) return;
    if (!FFile) {
      try {
        Flush();
      } catch (const EInOutError&) {
        // Nothing more can reach standard output.
      }
    }
    FFd = -1;
    if (FFile) FFile->Discard();
  }

 private:
  void EndLine() {
    FBuffer += FLineEnd;
    if (FBuffer.size() >= kBufferSize) Flush();
  }

  void Flush() {
    const bool to_stdout = !FFile;
    if (to_stdout && !FBuffer.empty() && BeforeStandardOutput()) BeforeStandardOutput()();
    if (!WriteFull(FFd, FBuffer.data(), FBuffer.size())) {
      int error = errno;
      FBuffer.clear();
      if (to_stdout && error == EPIPE) DieOfBrokenPipe();
      ThrowOsError("write", FFileName, error);
    }
    FBuffer.clear();
  }

  std::string FFileName;
  const TCodePage& FCodePage;
  const char* FLineEnd;
  std::unique_ptr<TReplaceFile> FFile;  // none for standard output
  int FFd = -1;
  std::string FBuffer;
};

}  // namespace

std::unique_ptr<TTextSink> OpenFileSink(const std::string& file_name, const TCodePage& code_page,
                                        TLineEnd line_end) {
  return std::make_unique<TFileSink>(file_name, code_page, line_end);
}

void SetBeforeStandardOutput(std::function<void()> hook) {
  BeforeStandardOutput() = std::move(hook);
}

TTextFile::~TTextFile() {
  Abort();
}

void TTextFile::Assign(const std::string& file_name) {
  if (FSink) throw EInOutError("Cannot assign '" + FFileName + "': the file is open");
  FFileName = file_name;
  FPrinter = false;
}

void TTextFile::AssignPrn() {
  if (FSink) throw EInOutError("Cannot assign '" + FFileName + "': the file is open");
  FFileName = "PRN";  // names the channel in messages
  FPrinter = true;
}

void TTextFile::Rewrite() {
  Close();
  if (FPrinter) {
    const auto* printer = static_cast<const TPrinterModule*>(
        RetypeErrors<EInOutError>([] { return ModuleSymbol(kPrinterModule, kPrinterEntry); }));
    FSink = printer->Open();
  } else {
    FSink = OpenFileSink(FFileName, FCodePage ? *FCodePage : Settings().AnsiCodePage(), FLineEnd);
  }
}

void TTextFile::WriteLine(TextView line) {
  if (!FSink) ThrowOsError("write", FFileName, EBADF);
  FSink->WriteLine(line);
}

const TCodePage* TTextFile::EncodedLinePage() const {
  return FSink ? FSink->EncodedLinePage() : nullptr;
}

void TTextFile::WriteEncodedLine(std::string_view bytes) {
  if (!FSink) ThrowOsError("write", FFileName, EBADF);
  FSink->WriteEncodedLine(bytes);
}

void TTextFile::Close() {
  if (!FSink) return;
  std::unique_ptr<TTextSink> sink = std::move(FSink);
  sink->Close();
}

void TTextFile::Abort() noexcept {
  if (!FSink) return;
  std::unique_ptr<TTextSink> sink = std::move(FSink);
  sink->Abort();
}

}  // namespace varno

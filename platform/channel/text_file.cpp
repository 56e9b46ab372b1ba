#include "platform/channel/text_file.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "platform/error.h"
#include "platform/fd_io.h"
#include "platform/module.h"
#include "platform/printer/printer.h"
#include "platform/settings.h"
#include "platform/unique_fd.h"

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
      FOwned.Reset(::open(file_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
      if (!FOwned.IsOpen()) ThrowOsError("create", file_name, errno);
      FFd = FOwned.Get();
    }
    FBuffer.reserve(kBufferSize + 4 * kMaxLineLength + 2);
  }

  ~TFileSink() override { Abort(); }

  void WriteLine(TextView line) override {
    if (FFd < 0) ThrowOsError("write", FFileName, EBADF);
    FCodePage.Encode(line, FBuffer);
    FBuffer += FLineEnd;
    if (FBuffer.size() >= kBufferSize) Flush();
  }

  void Close() override {
    if (FFd < 0) return;
    Flush();
    FFd = -1;
    if (FOwned.IsOpen() && ::close(FOwned.Release()) != 0) {
      ThrowOsError("write", FFileName, errno);
    }
  }

  void Abort() noexcept override {
    if (FFd < 0) return;
    try {
      Flush();
    } catch (const EInOutError&) {
      // Keeping what was written is all that is left to do.
    }
    FFd = -1;
    FOwned.Reset();
  }

 private:
  void Flush() {
    const bool to_stdout = !FOwned.IsOpen();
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
  TUniqueFd FOwned;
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
  FFileName = CutToChars(file_name, kMaxFileNameLength);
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

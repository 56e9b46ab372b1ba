#include "platform/channel/text_file.h"

#include <errno.h>
#include <fcntl.h>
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

class TFileSink : public TTextSink {
 public:
  TFileSink(const std::string& file_name, const TCodePage& code_page)
      : FFileName(file_name), FCodePage(code_page) {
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
  void EndLine() {
    FBuffer += "\r\n";
    if (FBuffer.size() >= kBufferSize) Flush();
  }

  void Flush() {
    if (!WriteFull(FFd, FBuffer.data(), FBuffer.size())) {
      int error = errno;
      FBuffer.clear();
      ThrowOsError("write", FFileName, error);
    }
    FBuffer.clear();
  }

  std::string FFileName;
  const TCodePage& FCodePage;
  TUniqueFd FOwned;
  int FFd = -1;
  std::string FBuffer;
};

}  // namespace

std::unique_ptr<TTextSink> OpenFileSink(const std::string& file_name, const TCodePage& code_page) {
  return std::make_unique<TFileSink>(file_name, code_page);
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
    FSink = OpenFileSink(FFileName, FCodePage ? *FCodePage : Settings().AnsiCodePage());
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

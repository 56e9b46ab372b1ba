#include "platform/channel/text_file.h"

#include <errno.h>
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

class TFileSink : public TTextSink {
 public:
  TFileSink(const std::string& file_name, const TCodePage& code_page)
      : FFileName(file_name), FCodePage(code_page) {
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
    FBuffer += "\r\n";
    if (FBuffer.size() >= kBufferSize) Flush();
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
  std::unique_ptr<TReplaceFile> FFile;  // none for standard output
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
    FSink = OpenFileSink(FFileName, FCodePage ? *FCodePage : Settings().AnsiCodePage());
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

#include "platform/printer/printer_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/error.h"
#include "platform/printer/cups_job.h"
#include "platform/printer/page_layout.h"
#include "platform/printer/pdf_canvas.h"
#include "platform/unique_fd.h"

namespace varno {

namespace {

// The PDF waits here until the job is sent; unlinked at once, it vanishes with the process.
int OpenTemporaryFile() {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/varno-print-XXXXXX";
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) ThrowOsError("create", pattern, errno);
  ::unlink(pattern.c_str());
  return fd;
}

TPaperSize Turned(TPaperSize paper, bool landscape) {
  const bool wide = paper.Width > paper.Height;
  if (wide != landscape) std::swap(paper.Width, paper.Height);
  return paper;
}

class TPrinterSink final : public TTextSink {
 public:
  TPrinterSink(std::unique_ptr<TCupsJob> job, TUniqueFd& fd, std::string target, TPaperSize paper,
               const TPrinterOptions& options)
      : FJob(std::move(job)),
        FFd(fd.Release()),
        FTarget(std::move(target)),
        FCanvas(FFd.Get(), FTarget, Turned(paper, options.Landscape), options.Font, options.Columns,
                Turned(paper, options.Landscape).Width - 2 * kPrintMargin),
        FLayout(FCanvas, kPrintMargin) {}

  ~TPrinterSink() override {
    if (!FClosed) Abort();
  }

  void WriteLine(TextView line) override { FLayout.WriteLine(line); }

  void Close() override {
    FClosed = true;
    FCanvas.Finish();
    if (FJob) {
      FJob->Submit(FFd.Get());
      return;
    }
    if (::close(FFd.Release()) != 0) ThrowOsError("write", FTarget, errno);
  }

  // Nothing reaches the printer: its job is only made at Close. A PDF file keeps the pages
  // printed so far, as a text file keeps its lines.
  void Abort() noexcept override {
    FClosed = true;
    if (!FJob) FCanvas.FinishQuietly();
  }

 private:
  std::unique_ptr<TCupsJob> FJob;  // none when printing to a file
  TUniqueFd FFd;
  std::string FTarget;
  TPdfCanvas FCanvas;
  TPageLayout FLayout;
  bool FClosed = false;
};

}  // namespace

std::unique_ptr<TTextSink> OpenPrinterSink(const TPrinterOptions& options) {
  if (!options.File.empty()) {
    TUniqueFd fd(::open(options.File.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd.IsOpen()) ThrowOsError("create", options.File, errno);
    return std::make_unique<TPrinterSink>(nullptr, fd, options.File, kPaperA4, options);
  }
  auto job = std::make_unique<TCupsJob>(options.Queue);
  const TPaperSize paper = job->Paper();
  TUniqueFd fd(OpenTemporaryFile());
  std::string target = "the print file for '" + job->QueueName() + "'";
  return std::make_unique<TPrinterSink>(std::move(job), fd, std::move(target), paper, options);
}

}  // namespace varno

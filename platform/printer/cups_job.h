// A print job on a CUPS queue: created when the channel opens, given its PDF when it closes.
#pragma once

#include <memory>
#include <string>

#include "platform/printer/pdf_canvas.h"

namespace varno {

class TCupsJob {
 public:
  // Finds the queue, or the default destination as CUPS finds it (LPDEST, PRINTER, the user's
  // and the server's default) when queue is empty, and creates a job with an empty title.
  // Throws EInOutError saying why when the server does not answer, there is no default, or
  // the queue does not exist or refuses the job.
  explicit TCupsJob(const std::string& queue);
  ~TCupsJob();  // cancels the job unless it was submitted
  TCupsJob(const TCupsJob&) = delete;
  TCupsJob& operator=(const TCupsJob&) = delete;

  const std::string& QueueName() const;
  // The destination's default media; A4 when it has none.
  TPaperSize Paper() const;
  // Sends the PDF read from fd, from its start, as the job's one document and ends the job.
  void Submit(int fd);
  void Cancel() noexcept;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace varno

#include "app/cli/progress_panel.h"

#include <string>

#include "platform/clock.h"

namespace varno {
namespace {

constexpr std::int64_t kIntervalNs = 100'000'000;

}  // namespace

TProgressPanel::TProgressPanel(std::FILE* err, bool show) : FErr(err), FShow(show) {
  FStartNs = CoarseNowNs();
  FNextNs = FStartNs + kIntervalNs;
}

void TProgressPanel::SetCaption(TextView caption) {
  FCaption.assign(caption);
  ++FRecords;  // the run sets the caption once per record, and twice more at most
  if (!FShow) return;
  std::int64_t now = CoarseNowNs();
  if (now < FNextNs) return;
  FNextNs = now + kIntervalNs;
  double seconds = static_cast<double>(now - FStartNs) / 1e9;
  std::fprintf(FErr, "\r%s  (%.0f records/s)\x1b[K", ToUtf8(FCaption).c_str(),
               seconds > 0 ? static_cast<double>(FRecords) / seconds : 0.0);
  std::fflush(FErr);
  FShown = true;
}

void TProgressPanel::Finish() {
  if (FShown) std::fputs("\r\x1b[K", FErr);
  FShown = false;
}

}  // namespace varno

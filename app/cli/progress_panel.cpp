#include "app/cli/progress_panel.h"

#include <charconv>
#include <string>
#include <string_view>

#include "platform/core/clock.h"

namespace varno {
namespace {

constexpr std::int64_t kIntervalNs = 100'000'000;

// The engine's caption "LEVEL : GROUP : TOTAL" as numbers; false for any other caption.
bool ParseCounters(const std::string& caption, long long (&numbers)[3]) {
  const char* p = caption.data();
  const char* end = p + caption.size();
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (std::string_view(p, end - p).substr(0, 3) != " : ") return false;
      p += 3;
    }
    auto [next, error] = std::from_chars(p, end, numbers[i]);
    if (error != std::errc() || next == p) return false;
    p = next;
  }
  return p == end;
}

}  // namespace

TProgressPanel::TProgressPanel(std::FILE* err, bool show) : FErr(err), FShow(show) {
  FStartNs = CoarseNowNs();
  FNextNs = FStartNs + kIntervalNs;
}

void TProgressPanel::SetCaption(TextView caption) {
  FCaption.assign(caption);
  ++FRecords;  // the run sets the caption once per record, and twice more at most
  Draw();
}

void TProgressPanel::SetProgress(TextView caption, std::uint64_t records) {
  FCaption.assign(caption);
  FRecords = records;
  Draw();
}

void TProgressPanel::Draw() {
  if (!FShow) return;
  std::int64_t now = CoarseNowNs();
  if (now < FNextNs) return;
  FNextNs = now + kIntervalNs;
  const std::string counters = ToUtf8(FCaption);
  long long n[3];
  if (!ParseCounters(counters, n)) return;
  double seconds = static_cast<double>(now - FStartNs) / 1e9;
  std::fprintf(FErr, "\rlevel %lld, record %lld of its group, %lld in all, %.0f records/s\x1b[K",
               n[0], n[1], n[2], seconds > 0 ? static_cast<double>(FRecords) / seconds : 0.0);
  std::fflush(FErr);
  FShown = true;
}

void TProgressPanel::Clear() {
  if (!FShow) return;
  // Report lines coming to the same terminal show the progress themselves: the line is drawn
  // again only after a pause in them, so that it does not flicker between them.
  FNextNs = CoarseNowNs() + kIntervalNs;
  if (!FShown) return;
  std::fputs("\r\x1b[K", FErr);
  std::fflush(FErr);
  FShown = false;
}

}  // namespace varno

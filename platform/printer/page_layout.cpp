#include "platform/printer/page_layout.h"

#include <cmath>

namespace varno {

namespace {
// Positions are sums of advances; this keeps rounding from moving a break or a tab stop.
constexpr double kEpsilon = 1e-6;
constexpr double kLineGap = 2;
constexpr int kTabCharacters = 8;
}  // namespace

TPageLayout::TPageLayout(TPageCanvas& canvas, double margin) : FCanvas(canvas) {
  const TPageCanvas::TMetrics& metrics = canvas.Metrics();
  FLeft = margin;
  FTop = margin;
  FRight = metrics.PageWidth - margin;
  FBottom = metrics.PageHeight - margin;
  FLineHeight = metrics.TextHeight + kLineGap;
  FAscent = metrics.Ascent;
  FTabWidth = kTabCharacters * metrics.AverageCharWidth;
  FX = FLeft;
  FY = FTop;
  FRun.reserve(kMaxLineLength);
}

void TPageLayout::WriteLine(TextView line) {
  if (FPending != TBreak::kNone) StartPendingPage();
  for (char32_t c : line) {
    if (c == U'\f') {
      FormFeed();
      continue;
    }
    if (c == U'\t') {
      Tab();
      continue;
    }
    const double advance = FCanvas.Advance(c);
    if (FX + advance > FRight + kEpsilon && FX > FLeft + kEpsilon) {
      FlushRun();
      NextLine();
    }
    if (FPending != TBreak::kNone) StartPendingPage();
    if (FRun.empty()) FRunX = FX;
    FRun.push_back(c);
    FX += advance;
  }
  FlushRun();
  // After a form feed the pen already stands on the first line of the next page.
  if (FPending == TBreak::kNone) {
    NextLine();
  } else {
    FX = FLeft;
  }
}

void TPageLayout::FormFeed() {
  FlushRun();
  // A second form feed in a row leaves a blank page; one after a full page adds nothing.
  if (FPending == TBreak::kFormFeed) StartPendingPage();
  FPending = TBreak::kFormFeed;
}

void TPageLayout::Tab() {
  FlushRun();
  const double stop = FLeft + (std::floor((FX - FLeft) / FTabWidth + kEpsilon) + 1) * FTabWidth;
  if (stop > FRight + kEpsilon) {
    NextLine();
  } else {
    FX = stop;
  }
}

void TPageLayout::NextLine() {
  FX = FLeft;
  FY += FLineHeight;
  if (FBottom - FY < 2 * FLineHeight - kEpsilon) FPending = TBreak::kFull;
}

void TPageLayout::StartPendingPage() {
  FCanvas.EndPage();
  FY = FTop;
  FPending = TBreak::kNone;
}

void TPageLayout::FlushRun() {
  if (FRun.empty()) return;
  FCanvas.DrawText(FRunX, FY + FAscent, FRun);
  FRun.clear();
}

}  // namespace varno

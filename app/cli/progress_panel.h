// The command line's status panel: a progress line on a terminal, at most about ten times a
// second, naming what it shows.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/core/panel.h"

namespace varno {

class TProgressPanel : public TPanel {
 public:
  // Shows progress on err only when show is true (err is a capable terminal, not --quiet).
  TProgressPanel(std::FILE* err, bool show);

  void SetCaption(TextView caption) override;
  void SetProgress(TextView caption, std::uint64_t records) override;
  Text Caption() const override { return FCaption; }
  bool ShowsProgress() const override { return FShow; }
  // Removes the progress line, so that a message or report line starts on a clean line; a
  // caption draws it again once a tenth of a second has passed with no Clear.
  void Clear();

 private:
  void Draw();

  std::FILE* FErr;
  bool FShow;
  bool FShown = false;
  Text FCaption;
  std::uint64_t FRecords = 0;
  std::int64_t FStartNs = 0;
  std::int64_t FNextNs = 0;
};

}  // namespace varno

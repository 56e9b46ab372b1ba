#include "platform/printer/printer.h"
#include "platform/printer/printer_sink.h"
#include "platform/settings.h"

namespace varno {

TPrinterOptions TPrinterOptions::FromProfile(const TProfile& profile) {
  TPrinterOptions options;
  options.Queue = profile.ReadString("printer", "name", "");
  options.File = profile.ReadString("printer", "file", "");
  options.Font = profile.ReadString("printer", "font", options.Font);
  if (options.Font.empty()) options.Font = "monospace";
  return options;
}

namespace {

std::unique_ptr<TTextSink> OpenProfilePrinterSink() {
  return OpenPrinterSink(TPrinterOptions::FromProfile(Settings().Profile()));
}

}  // namespace
}  // namespace varno

extern "C" const varno::TPrinterModule varno_printer = {&varno::OpenProfilePrinterSink};

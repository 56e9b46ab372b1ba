// The printer side of a text channel.
#pragma once

#include <memory>

#include "platform/text_sink.h"

namespace varno {

// Starts a print job on the default printer; lines are laid out on pages as they come.
// Throws EInOutError when there is no printer to print on.
std::unique_ptr<TTextSink> OpenPrinterSink();

}  // namespace varno

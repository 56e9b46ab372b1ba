#include "platform/printer.h"

#include "platform/error.h"

namespace varno {

std::unique_ptr<TTextSink> OpenPrinterSink() {
  throw EInOutError("Printing is not available in this build: give an output file name");
}

}  // namespace varno

// The drop-file parsers with random text: each format, then the merge.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "moxi/data/dropfiles.h"

using namespace moxi;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  Handoff all;
  for (int f = 0; f < kDropFormats; ++f) {
    Handoff h;
    std::string error;
    bool ok = ParseDropFile(static_cast<DropFormat>(f), text, "X", h, error);
    if (ok != error.empty()) abort();
    if (!ok && error.rfind("X", 0) != 0) abort();
    if (ok) MergeHandoff(all, h);
  }
  return 0;
}

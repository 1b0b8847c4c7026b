// The sysop console's wire: a byte stream from either side, in random splits,
// through the reader; every message the viewer would apply to its screen and
// every key message the door would take.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "moxi/codec/console_wire.h"

using namespace moxi;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool doorSide = (data[0] & 1) != 0;
  wire::Reader in(doorSide ? wire::kMaxViewerPayload : wire::kMaxDoorPayload);
  wire::ScreenState screen{};
  wire::Message m;
  size_t at = 1;
  while (at < size) {
    size_t step = 1 + data[at] % 64;  // the first byte of each piece sets its length
    ++at;
    if (step > size - at) step = size - at;
    in.Feed(data + at, step);
    at += step;
    for (;;) {
      wire::Reader::Result r = in.Next(m);
      if (r == wire::Reader::kBad) return 0;
      if (r == wire::Reader::kNone) break;
      if (m.payload.size() > (doorSide ? wire::kMaxViewerPayload : wire::kMaxDoorPayload)) abort();
      if (doorSide) {
        if (wire::ValidKeys(m.payload) && (m.payload.empty() || m.payload.size() > wire::kMaxKeys)) abort();
      } else if (m.type == wire::kFrame || m.type == wire::kCells) {
        wire::Apply(screen, m.type, m.payload);
        if (screen.col >= kScreenCols || screen.row >= kScreenRows) abort();
      } else {
        wire::Fields f(m.payload);
        while (f.Ok() && !f.AtEnd()) f.Str16();
      }
    }
  }
  return 0;
}

// The host keyboard decoder: random bytes, with an expiry after some of them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "moxi/codec/keydecode.h"

using namespace moxi;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  KeyDecoder d((data[0] & 1) != 0);
  for (size_t i = 1; i < size; ++i) {
    uint8_t out[KeyDecoder::kMaxOut + 8];
    // 0xFE followed by anything marks the ESC timeout in this input.
    if (data[i] == 0xFE && i + 1 < size && (data[i + 1] & 0x80)) {
      int n = d.Expire(out);
      if (n < 0 || n > KeyDecoder::kMaxOut) abort();
      ++i;
      continue;
    }
    int n = d.Feed(data[i], out);
    if (n < 0 || n > KeyDecoder::kMaxOut) abort();
  }
  uint8_t out[KeyDecoder::kMaxOut + 8];
  int n = d.Expire(out);
  if (n < 0 || n > KeyDecoder::kMaxOut) abort();
  if (d.Pending() && d.Expire(out) < 0) abort();
  return 0;
}

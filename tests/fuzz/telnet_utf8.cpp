// The telnet filter and the UTF-8 decoders fed the input in random splits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "moxi/codec/comm_telnet.h"
#include "moxi/codec/comm_utf8.h"
#include "moxi/codec/cp437.h"

using namespace moxi;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // First byte seeds the chunk sizes; the rest is the line.
  unsigned seed = data[0];
  ++data;
  --size;
  TelnetFilter telnet;
  Utf8ToCp437 toCp;
  Utf8Encoder enc;
  Utf8Decoder dec;
  std::string all, reply;
  size_t at = 0;
  while (at < size) {
    seed = seed * 1103515245u + 12345u;
    size_t n = 1 + (seed >> 16) % 17;
    if (n > size - at) n = size - at;
    std::string chunk, rep;
    telnet.Input(data + at, n, chunk, rep);
    // The filter passes at most what came in; a reply is bounded per byte.
    if (chunk.size() > n) abort();
    if (rep.size() > 3 * n + 16) abort();
    std::string cp;
    toCp.Feed(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size(), cp);
    all += cp;
    reply += rep;
    at += n;
  }
  for (size_t i = 0; i < size; ++i) {
    uint8_t out[16];
    size_t len = 0;
    enc.Put(data[i], out, len);
    if (len > sizeof out) abort();
    dec.Feed(data[i]);
  }
  return 0;
}

#include "tools/tryout/tryout.h"

namespace tryout {

namespace {

// RFC 854 command bytes and the options a BBS asks for (RFC 856, 857, 858).
constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr uint8_t kBinary = 0, kEcho = 1, kSga = 3;
// Bits of the answers the offer waits for.
constexpr unsigned kEchoAnswered = 1, kSgaAnswered = 2, kBinaryOutAnswered = 4, kBinaryInAnswered = 8;
// A subnegotiation longer than this is not waited for; the door's own filter skips it.
constexpr size_t kMaxSub = 1024;

bool TestBit(const uint32_t* set, uint8_t b) { return (set[b >> 5] >> (b & 31)) & 1u; }
void SetBit(uint32_t* set, uint8_t b) { set[b >> 5] |= 1u << (b & 31); }

}  // namespace

std::string TelnetGreeting::Offer() {
  const uint8_t offer[] = {kIac, kWill, kEcho, kIac, kWill, kSga, kIac, kWill, kBinary, kIac, kDo, kBinary};
  return std::string(reinterpret_cast<const char*>(offer), sizeof offer);
}

void TelnetGreeting::Command(uint8_t verb, uint8_t option, std::string& reply) {
  auto send = [&reply](uint8_t v, uint8_t o) {
    reply += static_cast<char>(kIac);
    reply += static_cast<char>(v);
    reply += static_cast<char>(o);
  };
  if (verb == kDo || verb == kDont) {
    // Answers to our WILLs; any other request for us to act is refused, once.
    if (option == kEcho) answered_ |= kEchoAnswered;
    else if (option == kSga) answered_ |= kSgaAnswered;
    else if (option == kBinary) answered_ |= kBinaryOutAnswered;
    else if (verb == kDo && !TestBit(repliedWill_, option)) {
      SetBit(repliedWill_, option);
      send(kWont, option);
    }
    return;
  }
  // WILL / WONT: the client's own side.
  if (option == kBinary) {
    answered_ |= kBinaryInAnswered;
    return;
  }
  if (verb == kWill && !TestBit(repliedDo_, option)) {
    SetBit(repliedDo_, option);
    // Suppressing go-ahead both ways is character mode; a client that echoes would double every key.
    send(option == kSga ? kDo : kDont, option);
  }
}

size_t TelnetGreeting::Take(const uint8_t* b, size_t len, std::string& reply) {
  size_t i = 0;
  while (i < len && !dataSeen_) {
    if (b[i] != kIac) {
      dataSeen_ = true;
      break;
    }
    if (i + 1 >= len) break;
    uint8_t c = b[i + 1];
    if (c == kIac) {  // an escaped 0xFF is caller data
      dataSeen_ = true;
      break;
    }
    if (c >= kWill && c <= kDont) {
      if (i + 2 >= len) break;
      Command(c, b[i + 2], reply);
      i += 3;
    } else if (c == kSb) {
      size_t j = i + 2;
      while (j + 1 < len && !(b[j] == kIac && b[j + 1] == kSe)) j += b[j] == kIac ? 2 : 1;
      if (j + 1 < len) {
        i = j + 2;
      } else {
        if (len - i > kMaxSub) dataSeen_ = true;
        break;
      }
    } else {
      i += 2;  // NOP, GA, AYT and the other two-byte commands
    }
  }
  return i;
}

}  // namespace tryout

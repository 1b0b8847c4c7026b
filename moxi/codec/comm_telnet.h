// Telnet on the caller's socket: commands out of the input, answers back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace moxi {

// Resumable at any byte. The BBS is taken to have offered ECHO, SGA and
// BINARY before it handed the connection over; everything else is refused
// once, so no option is ever answered in a loop.
class TelnetFilter {
 public:
  static constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251;
  static constexpr uint8_t kSb = 250, kSe = 240, kBrk = 243;
  static constexpr uint8_t kBinary = 0, kEcho = 1, kSga = 3;
  // An unterminated subnegotiation is given up after this many bytes.
  static constexpr size_t kMaxSub = 1024;

  TelnetFilter();
  // Appends the data bytes of raw line input to data, the answers to reply.
  void Input(const uint8_t* p, size_t n, std::string& data, std::string& reply);

 private:
  enum class State : uint8_t { Data, Iac, Will, Wont, Do, Dont, Sub, SubIac };
  enum Opt : uint8_t { kUnknown, kYes, kNo };
  void Negotiate(uint8_t verb, uint8_t opt, std::string& reply);

  State state_ = State::Data;
  bool afterCr_ = false;
  size_t subLen_ = 0;
  uint8_t us_[256];   // our side of each option
  uint8_t him_[256];  // the client's side
};

}  // namespace moxi

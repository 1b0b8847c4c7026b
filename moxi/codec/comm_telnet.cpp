// On the output path: a write call runs this; built for speed, never for size.
#include "moxi/codec/comm_telnet.h"

#include <cstring>

namespace moxi {

TelnetFilter::TelnetFilter() {
  std::memset(us_, kUnknown, sizeof us_);
  std::memset(him_, kUnknown, sizeof him_);
  us_[kEcho] = us_[kSga] = us_[kBinary] = kYes;
}

static void Answer(std::string& reply, uint8_t verb, uint8_t opt) {
  reply += static_cast<char>(TelnetFilter::kIac);
  reply += static_cast<char>(verb);
  reply += static_cast<char>(opt);
}

// Answers only changes of state (RFC 1143), so two agents cannot loop.
void TelnetFilter::Negotiate(uint8_t verb, uint8_t opt, std::string& reply) {
  const bool ours = opt == kEcho || opt == kSga || opt == kBinary;
  const bool hisOk = opt == kSga || opt == kBinary;
  switch (verb) {
    case kDo:
      if (us_[opt] == kYes) break;
      if (ours) {
        us_[opt] = kYes;
        Answer(reply, kWill, opt);
      } else if (us_[opt] == kUnknown) {
        us_[opt] = kNo;
        Answer(reply, kWont, opt);
      }
      break;
    case kDont:
      if (us_[opt] == kYes) Answer(reply, kWont, opt);
      us_[opt] = kNo;
      break;
    case kWill:
      if (hisOk) {
        if (him_[opt] != kYes) Answer(reply, kDo, opt);
        him_[opt] = kYes;
      } else if (him_[opt] != kNo) {
        him_[opt] = kNo;
        Answer(reply, kDont, opt);
      }
      break;
    case kWont:
      if (him_[opt] == kYes) Answer(reply, kDont, opt);
      him_[opt] = kNo;
      break;
  }
}

void TelnetFilter::Input(const uint8_t* p, size_t n, std::string& data, std::string& reply) {
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = p[i];
    switch (state_) {
      case State::Data:
        if (b == kIac) {
          state_ = State::Iac;
          break;
        }
        // CR NUL and CR LF are the network's line end: the door sees CR.
        if (afterCr_) {
          afterCr_ = false;
          if (b == 0 || b == '\n') break;
        }
        data += static_cast<char>(b);
        afterCr_ = b == '\r';
        break;
      case State::Iac:
        state_ = State::Data;
        if (b == kIac) {
          afterCr_ = false;
          data += static_cast<char>(b);
        } else if (b == kWill) {
          state_ = State::Will;
        } else if (b == kWont) {
          state_ = State::Wont;
        } else if (b == kDo) {
          state_ = State::Do;
        } else if (b == kDont) {
          state_ = State::Dont;
        } else if (b == kSb) {
          state_ = State::Sub;
          subLen_ = 0;
        }
        // Any other command (NOP, GA, AYT, IP, ...) is dropped.
        break;
      case State::Will:
      case State::Wont:
      case State::Do:
      case State::Dont: {
        const uint8_t verb = state_ == State::Will   ? kWill
                             : state_ == State::Wont ? kWont
                             : state_ == State::Do   ? kDo
                                                     : kDont;
        state_ = State::Data;
        Negotiate(verb, b, reply);
        break;
      }
      case State::Sub:
        if (b == kIac) {
          state_ = State::SubIac;
        } else if (++subLen_ > kMaxSub) {
          state_ = State::Data;
        }
        break;
      case State::SubIac:
        // IAC SE ends it; IAC IAC is a data byte inside it.
        if (b == kSe) {
          state_ = State::Data;
        } else if (b == kIac) {
          state_ = ++subLen_ > kMaxSub ? State::Data : State::Sub;
        } else {
          // A command inside a subnegotiation: the client gave up on it.
          state_ = State::Iac;
          --i;
        }
        break;
    }
  }
}

}  // namespace moxi

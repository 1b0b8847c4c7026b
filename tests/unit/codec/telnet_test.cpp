// Telnet filter: data, commands, negotiation answers, line ends.
#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

#include "moxi/codec/comm_telnet.h"

namespace moxi {
namespace {

constexpr char IAC = '\xFF', DONT = '\xFE', DO = '\xFD', WONT = '\xFC', WILL = '\xFB';
constexpr char SB = '\xFA', SE = '\xF0', NOP = '\xF1', AYT = '\xF6';
constexpr char ECHO = 1, SGA = 3, BINARY = 0, TTYPE = 24, NAWS = 31;

std::string S(std::initializer_list<char> c) { return std::string(c); }

struct Result {
  std::string data, reply;
};

Result Filter(const std::string& in, bool byteByByte) {
  TelnetFilter f;
  Result r;
  const auto* p = reinterpret_cast<const uint8_t*>(in.data());
  if (byteByByte) {
    for (size_t i = 0; i < in.size(); ++i) f.Input(p + i, 1, r.data, r.reply);
  } else {
    f.Input(p, in.size(), r.data, r.reply);
  }
  return r;
}

struct Case {
  const char* name;
  std::string in, data, reply;
};

TEST(TelnetFilter, InputTable) {
  const Case cases[] = {
      {"plain text", "hello", "hello", ""},
      {"IAC IAC is a data 0xFF", S({'a', IAC, IAC, 'b'}), S({'a', IAC, 'b'}), ""},
      {"CR NUL and CR LF become CR", "a\r\0b\r\nc\rd"s, "a\rb\rc\rd", ""},
      {"NUL flood outside CR stays", "\0\0\0"s, "\0\0\0"s, ""},
      {"CR CR LF", "\r\r\n", "\r\r", ""},
      {"commands dropped", S({'x', IAC, NOP, IAC, AYT, 'y'}), "xy", ""},
      {"subnegotiation stripped",
       S({'a', IAC, SB, NAWS, 0, 80, 0, 24, IAC, SE, 'b'}), "ab", ""},
      {"IAC IAC inside subnegotiation", S({IAC, SB, TTYPE, IAC, IAC, 'x', IAC, SE, 'c'}), "c", ""},
      {"0xFF and commands inside an escape sequence",
       S({'\x1b', '[', IAC, NOP, '1', ';', IAC, IAC, '2', IAC, WILL, NAWS, 'm'}),
       S({'\x1b', '[', '1', ';', IAC, '2', 'm'}), S({IAC, DONT, NAWS})},
      {"DO of an option we do not have is refused", S({IAC, DO, TTYPE}), "", S({IAC, WONT, TTYPE})},
      {"DO of what the BBS offered is an acknowledgement",
       S({IAC, DO, ECHO, IAC, DO, SGA, IAC, DO, BINARY}), "", ""},
      {"DONT ECHO is answered, a later DO takes it back",
       S({IAC, DONT, ECHO, IAC, DO, ECHO}), "", S({IAC, WONT, ECHO, IAC, WILL, ECHO})},
      {"WILL BINARY and SGA accepted, others refused",
       S({IAC, WILL, BINARY, IAC, WILL, SGA, IAC, WILL, TTYPE}), "",
       S({IAC, DO, BINARY, IAC, DO, SGA, IAC, DONT, TTYPE})},
      {"WONT after an accepted WILL is acknowledged once",
       S({IAC, WILL, SGA, IAC, WONT, SGA, IAC, WONT, SGA}), "", S({IAC, DO, SGA, IAC, DONT, SGA})},
      {"a repeated request is answered once",
       S({IAC, DO, TTYPE, IAC, DO, TTYPE, IAC, WILL, NAWS, IAC, WILL, NAWS, IAC, WILL, BINARY,
          IAC, WILL, BINARY}),
       "", S({IAC, WONT, TTYPE, IAC, DONT, NAWS, IAC, DO, BINARY})},
      {"command inside a subnegotiation ends it", S({IAC, SB, TTYPE, 'x', IAC, NOP, 'z'}), "z", ""},
  };
  for (const auto& c : cases) {
    for (bool split : {false, true}) {
      const Result r = Filter(c.in, split);
      EXPECT_EQ(r.data, c.data) << c.name << (split ? " (byte by byte)" : "");
      EXPECT_EQ(r.reply, c.reply) << c.name << (split ? " (byte by byte)" : "");
    }
  }
}

TEST(TelnetFilter, UnterminatedSubnegotiationDoesNotSwallowTheSession) {
  std::string in = S({IAC, SB, TTYPE});
  in += std::string(TelnetFilter::kMaxSub + 10, 'q');
  const Result r = Filter(in + "keys", false);
  EXPECT_LT(r.data.size(), 20u);
  EXPECT_EQ(r.data.substr(r.data.size() - 4), "keys");
}

TEST(TelnetFilter, RandomBytesNeverCrashAndAnswersStayBounded) {
  // Every answer is a reply to one command of three bytes at least.
  uint32_t x = 12345;
  std::string in;
  for (int i = 0; i < 1 << 20; ++i) {
    x = x * 1103515245u + 12345u;
    in += static_cast<char>(x >> 24);
  }
  const Result r = Filter(in, false);
  EXPECT_LE(r.data.size(), in.size());
  EXPECT_LE(r.reply.size(), in.size());
  EXPECT_EQ(r.reply.size() % 3, 0u);
}

}  // namespace
}  // namespace moxi

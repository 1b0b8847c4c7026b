// The sysop console's wire protocol between a door and its viewers, on a
// Unix stream socket. Every message is a type byte, a 16-bit little-endian
// payload length and the payload; docs/console.md describes each one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "moxi/model/screen.h"

namespace moxi::wire {

inline constexpr uint8_t kVersion = 1;

enum Type : uint8_t {
  // door -> viewer
  kInfo = 'I',   // version, node u16, pid u32, caller s8, activity s8, activity file s16
  kFrame = 'F',  // cursor col, row, visible, then 25 x 80 cells (character, attribute)
  kCells = 'C',  // cursor col, row, visible, then runs: row, col, count, count cells
  kBell = 'B',   // empty
  kShell = 'S',  // program s16, directory s16, arguments s16 each (argv[0] first): run it here
  kEnd = 'E',    // exit code i32: the door has ended, the last screen came before
  // viewer -> door
  kAttach = 'A',     // version: send me the screen and take my keys
  kKeys = 'K',       // 1-64 BIOS key bytes; an extended key's 0 and scan code together
  kShellDone = 'D',  // exit status i32 (-1: could not run)
};

inline constexpr size_t kHeader = 3;
inline constexpr size_t kMaxDoorPayload = 8192;
inline constexpr size_t kMaxViewerPayload = 64;
inline constexpr size_t kMaxKeys = 64;
inline constexpr size_t kFramePayload = 3 + kScreenRows * kScreenCols * 2;

struct Message {
  uint8_t type = 0;
  std::string payload;
};

// Appends one whole message to out.
void Put(std::string& out, uint8_t type, const std::string& payload);

// Payload builders.
void PutU16(std::string& p, uint16_t v);
void PutU32(std::string& p, uint32_t v);
void PutStr8(std::string& p, const std::string& s);   // cut at 255 bytes
void PutStr16(std::string& p, const std::string& s);  // cut at 4096 bytes

// Sequential payload reader; any read past the end marks it bad.
class Fields {
 public:
  explicit Fields(const std::string& p) : p_(p) {}
  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  std::string Str8();
  std::string Str16();
  bool Ok() const { return ok_; }
  bool AtEnd() const { return pos_ == p_.size(); }

 private:
  bool Need(size_t n);
  const std::string& p_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// Reassembles messages from a byte stream; resumes at any byte.
class Reader {
 public:
  explicit Reader(size_t maxPayload) : max_(maxPayload) {}
  void Feed(const uint8_t* p, size_t n) { buf_.append(reinterpret_cast<const char*>(p), n); }
  enum Result { kNone, kMessage, kBad };
  // kBad: a payload longer than allowed; the stream cannot be trusted after it.
  Result Next(Message& m);
  // Part of a message has come and waits for the rest.
  bool Partial() const { return pos_ < buf_.size(); }

 private:
  size_t max_;
  std::string buf_;
  size_t pos_ = 0;
};

// The screen as the protocol carries it.
struct ScreenState {
  Cell cells[kScreenRows][kScreenCols];
  uint8_t col = 0, row = 0;
  bool cursorVisible = true;
};

// kFrame payload of s.
std::string FramePayload(const ScreenState& s);
// kCells payload that turns `was` into `now`; empty when nothing changed at
// all. Runs are cut at two unchanged cells, so it is never much longer than
// a frame; the caller sends a frame instead when it is longer.
std::string CellsPayload(const ScreenState& was, const ScreenState& now);
// Applies a kFrame or kCells payload to s; false (s partly changed) when the
// payload is malformed.
bool Apply(ScreenState& s, uint8_t type, const std::string& payload);

// A kKeys payload: 1-64 bytes, no extended key cut in half.
bool ValidKeys(const std::string& payload);

}  // namespace moxi::wire

#include "moxi/codec/console_wire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace moxi::wire {
namespace {

ScreenState Blank() {
  ScreenState s{};
  for (auto& row : s.cells)
    for (Cell& c : row) c = Cell{' ', 7};
  return s;
}

bool Same(const ScreenState& a, const ScreenState& b) {
  return std::memcmp(a.cells, b.cells, sizeof a.cells) == 0 && a.col == b.col && a.row == b.row &&
         a.cursorVisible == b.cursorVisible;
}

// Random edits of every shape (single cells, scattered cells, whole rows):
// the viewer's copy follows the door's through the cell runs alone, and a
// run message is never much longer than a whole frame.
TEST(ConsoleWire, CellRunsCarryEveryChange) {
  std::mt19937 rng(7);
  ScreenState door = Blank(), viewer = Blank();
  for (int round = 0; round < 400; ++round) {
    ScreenState was = door;
    int edits = static_cast<int>(rng() % 200);
    int mode = round % 3;
    for (int e = 0; e < edits; ++e) {
      int y = static_cast<int>(rng() % kScreenRows), x = static_cast<int>(rng() % kScreenCols);
      if (mode == 1) x = (x / 3) * 3;  // changed, unchanged, unchanged, changed ...
      if (mode == 2) {
        for (Cell& c : door.cells[y]) c = Cell{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
      } else {
        door.cells[y][x] = Cell{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
      }
    }
    door.col = static_cast<uint8_t>(rng() % kScreenCols);
    door.row = static_cast<uint8_t>(rng() % kScreenRows);
    door.cursorVisible = rng() % 2;
    std::string p = CellsPayload(was, door);
    if (Same(was, door)) {
      EXPECT_TRUE(p.empty());
      continue;
    }
    ASSERT_FALSE(p.empty());
    EXPECT_LE(p.size(), kFramePayload + 3 * kScreenRows);
    ASSERT_TRUE(Apply(viewer, kCells, p));
    ASSERT_TRUE(Same(viewer, door)) << "round " << round;
  }
  ScreenState fresh{};
  ASSERT_TRUE(Apply(fresh, kFrame, FramePayload(door)));
  EXPECT_TRUE(Same(fresh, door));
}

TEST(ConsoleWire, MalformedScreenPayloadsAreRefused) {
  ScreenState s = Blank();
  std::string cursor("\x05\x03\x01", 3);
  struct Case {
    const char* what;
    uint8_t type;
    std::string payload;
  } cases[] = {
      {"no cursor", kCells, "\x01"},
      {"cursor column 80", kCells, std::string("\x50\x00\x01", 3)},
      {"cursor row 25", kCells, std::string("\x00\x19\x01", 3)},
      {"run on row 25", kCells, cursor + std::string("\x19\x00\x01", 3) + "A\x07"},
      {"run past column 80", kCells, cursor + std::string("\x00\x4F\x02", 3) + "A\x07" "B\x07"},
      {"empty run", kCells, cursor + std::string("\x00\x00\x00", 3)},
      {"run short of its cells", kCells, cursor + std::string("\x00\x00\x02", 3) + "A\x07"},
      {"half a run header", kCells, cursor + std::string("\x00\x00", 2)},
      {"frame one byte short", kFrame, FramePayload(s).substr(0, kFramePayload - 1)},
      {"not a screen message", kBell, cursor},
  };
  for (const Case& c : cases) EXPECT_FALSE(Apply(s, c.type, c.payload)) << c.what;
  EXPECT_TRUE(Apply(s, kCells, cursor + std::string("\x00\x4F\x01", 3) + "A\x07"));
  EXPECT_EQ(s.cells[0][79].ch, 'A');
  EXPECT_EQ(s.col, 5);
}

// Messages split at every byte boundary come out whole; a length above the
// limit condemns the stream.
TEST(ConsoleWire, ReaderResumesAtAnyByteAndRefusesOversizedMessages) {
  std::string stream;
  Put(stream, kKeys, "ab");
  Put(stream, kAttach, std::string(1, static_cast<char>(kVersion)));
  Put(stream, kShellDone, std::string(4, '\0'));
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    Reader r(kMaxViewerPayload);
    Message m;
    std::vector<uint8_t> types;
    r.Feed(reinterpret_cast<const uint8_t*>(stream.data()), cut);
    while (r.Next(m) == Reader::kMessage) types.push_back(m.type);
    r.Feed(reinterpret_cast<const uint8_t*>(stream.data()) + cut, stream.size() - cut);
    while (r.Next(m) == Reader::kMessage) types.push_back(m.type);
    EXPECT_EQ(types, (std::vector<uint8_t>{kKeys, kAttach, kShellDone})) << "cut at " << cut;
    EXPECT_FALSE(r.Partial());
  }
  Reader r(kMaxViewerPayload);
  std::string big;
  Put(big, kKeys, std::string(kMaxViewerPayload + 1, 'x'));
  r.Feed(reinterpret_cast<const uint8_t*>(big.data()), 3);
  Message m;
  EXPECT_EQ(r.Next(m), Reader::kBad);
}

TEST(ConsoleWire, KeyPayloads) {
  struct Case {
    std::string keys;
    bool ok;
  } cases[] = {
      {"a", true},
      {std::string("\0\x3E", 2), true},                 // F4
      {std::string("x\0\x31y", 4), true},               // ALT-N between letters
      {std::string("\0", 1), false},                    // half an extended key
      {std::string("ab\0", 3), false},
      {"", false},
      {std::string(kMaxKeys, 'k'), true},
      {std::string(kMaxKeys + 1, 'k'), false},
  };
  for (const Case& c : cases) EXPECT_EQ(ValidKeys(c.keys), c.ok) << c.keys.size();
}

TEST(ConsoleWire, FieldsStopAtTheEnd) {
  std::string p;
  PutU16(p, 0x1234);
  PutStr8(p, std::string(300, 'n'));
  PutStr16(p, "path");
  Fields f(p);
  EXPECT_EQ(f.U16(), 0x1234);
  EXPECT_EQ(f.Str8().size(), 255u);  // cut at its capacity
  EXPECT_EQ(f.Str16(), "path");
  EXPECT_TRUE(f.Ok() && f.AtEnd());
  f.U8();
  EXPECT_FALSE(f.Ok());
}

}  // namespace
}  // namespace moxi::wire

// Built for size: a door runs this once a call, never on its output path.
#include "common/boxes.h"

#include <string>

#include "moxi/terminal/output.h"
#include "moxi/terminal/screenctl.h"

namespace moxi {
namespace {

struct Frame {
  char topLeft, horizontal, topRight, vertical, bottomLeft, bottomRight;
};

constexpr Frame kSingle{'\xDA', '\xC4', '\xBF', '\xB3', '\xC0', '\xD9'};
constexpr Frame kDouble{'\xC9', '\xCD', '\xBB', '\xBA', '\xC8', '\xBC'};

void Draw(const Frame& f, uint8_t x, uint8_t y, uint8_t w, uint8_t h) {
  std::string edge(w, f.horizontal);
  DoorGotoXY(x, y);
  DoorWrite(f.topLeft + edge + f.topRight);
  std::string blanks(w, ' ');
  // Every row below the top gets its sides and a blank inside; the last of
  // them is then overwritten by the bottom edge.
  for (int r = y + 1; r <= y + h; ++r) {
    DoorGotoXY(x, static_cast<uint8_t>(r));
    DoorWrite(f.vertical);
    DoorGotoXY(static_cast<uint8_t>(x + 1), static_cast<uint8_t>(r));
    DoorWrite(blanks + f.vertical);
  }
  DoorGotoXY(x, static_cast<uint8_t>(y + h));
  DoorWrite(f.bottomLeft + edge + f.bottomRight);
}

}  // namespace

void DrawBox(uint8_t x, uint8_t y, uint8_t w, uint8_t h) { Draw(kSingle, x, y, w, h); }
void DrawDoubleBox(uint8_t x, uint8_t y, uint8_t w, uint8_t h) { Draw(kDouble, x, y, w, h); }

}  // namespace moxi

// On the output path: a write call runs this; built for speed, never for size.
// AVATAR/0+ sequences on the output path: collected (across writes if need
// be), carried out on the local screen and sent to the caller whole.
#include <algorithm>

#include "moxi/platform/console.h"
#include "moxi/model/screen.h"
#include "moxi/data/exitinfo.h"
#include "moxi/terminal/comm.h"
#include "moxi/terminal/output.h"
#include "moxi/terminal/output_local.h"

namespace moxi {

std::string AvatarPending;
bool AvatarInsert = false;

namespace {

constexpr uint8_t kFF = 12, kCtrlV = 22, kCtrlY = 25;

// A ^V^Y repeat whose pattern holds another repeat: the inner one is
// dropped. One level gives at most 255 x 255 bytes; two already give 16 MB
// from a few hundred (and 49 MB to the caller when the pattern is FF).
constexpr int kMaxRepeatDepth = 1;
int repeatDepth = 0;

bool IsCommandByte(uint8_t b) { return (b >= 1 && b <= 14) || b == kCtrlY; }

struct SavedWindow {
  int left, top, right, bottom, col, row;
};

SavedWindow SaveWindow() {
  return {WindowLeft(), WindowTop(), WindowRight(), WindowBottom(), CursorCol, CursorRow};
}

void PutWindowBack(const SavedWindow& w) {
  SetWindow(w.left, w.top, w.right, w.bottom);
  CursorCol = w.col;
  CursorRow = w.row;
}

// ^V ^J / ^V ^K: scroll a rectangle up or down n lines.
void ScrollArea(bool up, int n, int t, int l, int b, int r) {
  const int last = LastUsableRow();
  if (t == 0) t = 1;
  if (l == 0) l = 1;
  if (b == 0) b = 1;
  if (r == 0) r = 1;
  l = std::min(l, kScreenCols);
  r = std::min(r, kScreenCols);
  t = std::min(t, last);
  b = std::min(b, last);
  if (l > r || t > b) return;
  const SavedWindow saved = SaveWindow();
  SetWindow(l, t, r, b);
  const int height = b - t + 1;
  if (n == 0) ClrScr();
  n = std::min(n, height);  // scrolling further only blanks the same area
  if (up) {
    GotoXY(1, height);
    for (int i = 0; i < n; ++i) ConsoleWrite(reinterpret_cast<const char*>("\r\n"), 2);
  } else {
    GotoXY(1, 1);
    for (int i = 0; i < n; ++i) InsLine();
  }
  PutWindowBack(saved);
}

// ^V ^M (and ^V ^L): fill from the cursor, clipped to the usable screen.
void FillArea(uint8_t attr, uint8_t ch, int rows, int cols) {
  TextAttr = attr;
  RemoteAttr = attr;
  const int lastRow = LastUsableRow() - 1;
  for (int r = CursorRow; r < CursorRow + rows && r <= lastRow; ++r)
    for (int c = CursorCol; c < CursorCol + cols && c < kScreenCols; ++c) Screen[r][c] = Cell{ch, attr};
}

// ^V ^N: the cells right of the cursor move left; column 80 becomes blank.
void DeleteChar() {
  Cell* row = Screen[CursorRow];
  for (int c = CursorCol; c < kScreenCols - 1; ++c) row[c] = row[c + 1];
  row[kScreenCols - 1] = Cell{' ', RemoteAttr};
}

void MoveBy(int dx, int dy) { GotoXY(WhereX() + dx, WhereY() + dy); }

// Carries out the complete sequence in AvatarPending, then sends it.
void RunSequence() {
  const std::string seq = AvatarPending;
  auto at = [&seq](size_t i) { return static_cast<uint8_t>(seq[i]); };
  if (at(0) == kFF) {
    SendString(std::string("\x16\x01\x03", 3));
    TextAttr = RemoteAttr = 3;
    ClrScr();
    AvatarInsert = false;
  } else if (at(0) == kCtrlY) {
    // Local only: the caller's terminal expands the three bytes itself.
    for (int i = 0; i < at(2); ++i) ConsoleWrite(at(1));
  } else {
    const uint8_t cmd = at(1);
    AvatarInsert = false;
    switch (cmd) {
      case 1:
        TextAttr = at(2) & 0x7F;
        RemoteAttr = TextAttr;
        break;
      case 2:
        TextAttr |= 0x80;
        RemoteAttr = TextAttr;
        break;
      case 3: MoveBy(0, -1); break;
      case 4: MoveBy(0, 1); break;
      case 5: MoveBy(-1, 0); break;
      case 6: MoveBy(1, 0); break;
      case 7: ClrEol(); break;
      case 8: GotoXY(at(3), at(2)); break;
      case 9: AvatarInsert = true; break;
      case 10: ScrollArea(true, at(2), at(3), at(4), at(5), at(6)); break;
      case 11: ScrollArea(false, at(2), at(3), at(4), at(5), at(6)); break;
      case 12: FillArea(at(2) & 0x7F, ' ', at(3), at(4)); break;
      case 13: FillArea(at(2), at(3), at(4), at(5)); break;
      case 14: DeleteChar(); break;
      case 25: {
        // The caller gets the expanded text, never the repeat itself.
        AvatarPending.clear();
        if (repeatDepth >= kMaxRepeatDepth) return;
        const std::string pattern = seq.substr(3, at(2));
        const int count = at(seq.size() - 1);
        ++repeatDepth;
        for (int i = 0; i < count; ++i) DoorWrite(pattern);
        --repeatDepth;
        return;
      }
    }
  }
  SendString(seq);
}

}  // namespace

// Every command byte has a length, so no sequence collects forever.
size_t AvatarSequenceLength(std::string_view p) {
  const uint8_t p1 = static_cast<uint8_t>(p[0]);
  if (p1 == kFF) return 1;
  if (p1 == kCtrlY) return 3;
  if (p.size() < 2) return 0;
  if (!IsCommandByte(static_cast<uint8_t>(p[1]))) return kAvatarText;
  switch (static_cast<uint8_t>(p[1])) {
    case 2: case 3: case 4: case 5: case 6: case 7: case 9: case 14:
      return 2;
    case 1:
      return 3;
    case 8:
      return 4;
    case 12:
      return 5;
    case 13:
      return 6;
    case 10:
    case 11:
      return 7;
    case 25:  // ^V ^Y length pattern count: up to 259 bytes
      return p.size() < 3 ? 0 : static_cast<size_t>(static_cast<uint8_t>(p[2])) + 4;
    default:
      return 0;
  }
}

int LastUsableRow() { return TheSession.StatusPage < 10 ? 23 : kScreenRows; }

int FilterAvatarInto(uint8_t ch, char* out) {
  if (AvatarPending.empty() && ch != kFF && ch != kCtrlV && ch != kCtrlY) {
    out[0] = static_cast<char>(ch);
    return 1;
  }
  AvatarPending.push_back(static_cast<char>(ch));
  const size_t want = AvatarSequenceLength(AvatarPending);
  if (want == kAvatarText) {
    out[0] = AvatarPending[0];
    out[1] = AvatarPending[1];
    AvatarPending.clear();
    return 2;
  }
  if (want != 0 && AvatarPending.size() >= want) {
    RunSequence();
    AvatarPending.clear();
  }
  return 0;
}

std::string FilterAvatar(uint8_t ch) {
  char out[2];
  const int n = FilterAvatarInto(ch, out);
  return std::string(out, static_cast<size_t>(n));
}

void ResetAvatarState() {
  AvatarPending.clear();
  AvatarPending.reserve(260);
  AvatarInsert = false;
  repeatDepth = 0;
}

}  // namespace moxi

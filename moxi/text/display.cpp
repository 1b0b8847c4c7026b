// On the output path: a write call runs this; built for speed, never for size.
#include "moxi/text/display.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "moxi/platform/console.h"
#include "moxi/platform/exit.h"
#include "moxi/platform/files.h"
#include "moxi/platform/host.h"
#include "moxi/data/config.h"
#include "moxi/data/exitinfo.h"
#include "moxi/data/state.h"
#include "moxi/terminal/comm.h"
#include "moxi/terminal/keys.h"
#include "moxi/terminal/output.h"
#include "moxi/text/control.h"
#include "moxi/text/language.h"
#include "moxi/util/strings.h"

namespace moxi {

bool DisplayInProgress = false;
uint8_t DisplayPaging = 0;

namespace {

constexpr size_t kChunk = 128;
// The chunks are the same as if read one by one.
constexpr size_t kBlock = kDisplayReadBlock;
static_assert(kBlock % kChunk == 0);
// Files shown inside files: a screen that names itself must not recurse
// until the stack is gone.
constexpr int kMaxDepth = 8;
int depth = 0;

struct Depth {
  Depth() { ++depth; }
  ~Depth() { --depth; }
};

bool TryOpen(File& f, const std::string& path) { return FileOpen(f, path, OpenMode::Read, Share::DenyWrite) == 0; }

// Opens the file DisplayFile shows for `name`; `path` is the name it opened.
bool OpenDisplayFile(File& f, const std::string& name, std::string& path) {
  if (name.find_first_of("\\/.") != std::string::npos) {
    path = name;
    return TryOpen(f, name);
  }
  const std::string dirs[] = {AddBackslash(GetStr(LanguageRecord, lang::DisplayDir)), ProgramDir, "",
                              AddBackslash(TheSettings.TextFileDir)};
  for (const std::string& dir : dirs) {
    const std::string base = dir + name;
    if (TheSession.RipGraphics != 0 && TryOpen(f, path = base + ".RIP")) return true;
    if (TheSession.AvatarMode && TryOpen(f, path = base + ".AVT")) return true;
    if (TheSession.AnsiMode && TryOpen(f, path = base + ".ANS")) return true;
    if (TryOpen(f, path = base + ".ASC")) return true;
  }
  path = name;
  return TryOpen(f, name);
}

struct MorePrompt {
  char keys[3] = {0, 0, 0};  // continue, stop, non-stop (upper case); 0 where the text is too short
  std::string shown;          // from the fifth character on, with the text's colour code
  size_t width = 0;           // characters of it the caller sees

  MorePrompt() {
    // The keys are the text's first three characters, wherever its colour
    // code stands: a code in front would otherwise be taken for keys.
    const LanguageText text = GetTextParts(68);
    const std::string chars = text.chars.substr(0, 80);
    for (size_t i = 0; i < 3 && i < chars.size(); ++i) keys[i] = UpCaseChar(chars[i]);
    if (chars.size() > 4) shown = chars.substr(4);
    width = shown.size();
    if (text.colour != 0 && !shown.empty()) shown.insert(text.at > 4 ? std::min(text.at - 4, shown.size()) : 0, ColourCode(text.colour));
  }
  // Shows the prompt and answers the index (0-2) of the key given.
  int Ask() const {
    const uint8_t attr = TextAttr;
    const bool backtick = BacktickCodes;
    BacktickCodes = true;
    DoorWrite(ColourCode(3) + shown);
    int answer = -1;
    while (answer < 0) {
      char k = UpCaseChar(static_cast<char>(GetKey()));
      if (k == 0) GetKey();
      // Enter continues, also when the text names no continue key.
      if (k == 13) answer = 0;
      for (int i = 0; i < 3 && answer < 0; ++i)
        if (keys[i] != 0 && k == keys[i]) answer = i;
    }
    DoorWrite(ColourCode(attr));
    BacktickCodes = backtick;
    std::string erase;
    for (size_t i = 0; i < width; ++i) erase += "\b \b";
    if (!erase.empty()) DoorWrite(erase);
    return answer;
  }
};

// Lines and columns of what the file draws, as the pager counts them. An
// AVATAR sequence takes no room (its arguments are no line ends); a repeat
// counts as the characters it stands for.
struct PageCounter {
  int line = 1, col = 1;
  std::string seq;  // the AVATAR sequence read so far (at most 259 bytes)
  bool inPattern = false;

  void Char(uint8_t c) {
    // Past the last column a character is a line wrap, whatever it is.
    if (col == TheSession.Columns) {
      ++line;
      col = 0;
      return;
    }
    switch (c) {
      case 7: break;
      case 8: if (col > 1) --col; break;
      case 10: ++line; break;
      case 12: line = col = 0; break;
      case 13: col = 1; break;
      default: ++col;
    }
  }
  void Byte(uint8_t c) {
    if (seq.empty() && c != 22 && c != 25) {
      Char(c);
      return;
    }
    seq.push_back(static_cast<char>(c));
    const size_t want = AvatarSequenceLength(seq);
    if (want == kAvatarText) {
      Char(static_cast<uint8_t>(seq[0]));
      Char(static_cast<uint8_t>(seq[1]));
      seq.clear();
      return;
    }
    if (want == 0 || seq.size() < want) return;
    const std::string done = std::move(seq);
    seq.clear();
    const auto at = [&done](size_t i) { return static_cast<uint8_t>(done[i]); };
    if (at(0) == 25) {
      for (int i = 0; i < at(2); ++i) Char(at(1));
    } else if (at(1) == 25 && !inPattern) {
      // The output drops a repeat inside a repeated pattern; so does the count.
      inPattern = true;
      for (int i = 0; i < at(done.size() - 1); ++i)
        for (size_t j = 3; j < done.size() - 1; ++j) Byte(at(j));
      inPattern = false;
    }
  }
};

// The open file as a series of chunks of up to kChunk bytes, each as a read
// of kChunk bytes would give it: full ones, then a short one (maybe empty)
// at the end.
class ChunkReader {
 public:
  explicit ChunkReader(File& f) : f_(f), block_(new char[kBlock]) {}
  // The next chunk, or with `held` every chunk read from the file and not
  // yet taken (at least one); false on a read error.
  bool Next(std::string_view& piece, bool held) {
    if (at_ == len_) {
      const long got = FileRead(f_, block_.get(), kBlock);
      if (got < 0) return false;
      len_ = static_cast<size_t>(got);
      at_ = 0;
    }
    const size_t n = held ? len_ - at_ : std::min(kChunk, len_ - at_);
    piece = std::string_view(block_.get() + at_, n);
    at_ += n;
    return true;
  }

 private:
  File& f_;
  std::unique_ptr<char[]> block_;
  size_t len_ = 0, at_ = 0;
};

}  // namespace

std::string FindDisplayFile(const std::string& name) {
  File f;
  std::string path;
  if (!OpenDisplayFile(f, name, path)) return "";
  FileClose(f);
  return path;
}

char DisplayFile(const std::string& name, const std::string& stopKeys, uint8_t paging) {
  const bool top = !DisplayInProgress;
  DisplayPaging = paging;
  if (depth >= kMaxDepth) return kDisplayNotFound;
  const Depth nested;
  File f;
  std::string path;
  if (!OpenDisplayFile(f, name, path)) return kDisplayNotFound;
  if (top) {
    DisplayInProgress = true;
    SetStopKeys(stopKeys);
  }
  // A screen of 0 or 1 lines leaves no room for the prompt: no pauses.
  int screen = TheSession.ScreenLength;
  uint8_t mode = screen < 2 ? 0 : paging;
  // The prompt's text is read only when the display can pause.
  std::optional<MorePrompt> more;
  if (mode != 0) more.emplace();
  ChunkReader reader(f);
  std::string_view piece;
  const char* chunk = nullptr;
  size_t len = 0, at = 0;
  bool atEnd = false;
  PageCounter count;
  for (;;) {
    if (atEnd && len == at) break;
    if (!stopKeys.empty() && StopKeyHit()) break;
    if (len == at) {
      // A display file may be endless (a device's worth of bytes): it has no
      // size limit, but a stop signal ends it between chunks.
      ServiceSignals();
      // Without paging and without stop keys to look for between chunks,
      // the chunks held go to the door device in one write, which still
      // takes them (flush and key poll) 128 bytes at a time.
      if (!reader.Next(piece, mode == 0 && stopKeys.empty())) {
        FileClose(f);
        RunError(kFaultDiskRead);
      }
      chunk = piece.data();
      len = piece.size();
      at = 0;
      atEnd = len % kChunk != 0 || len == 0;  // the last chunk is short
      continue;
    }
    if (mode == 0) {
      DoorWrite(std::string_view(chunk + at, len - at));
      at = len;
      continue;
    }
    size_t end = at;
    for (; end < len && count.line < screen; ++end) count.Byte(static_cast<uint8_t>(chunk[end]));
    if (end > at) DoorWrite(std::string_view(chunk + at, end - at));
    at = end;
    // A repeat may have drawn past the screen's end: pause after it.
    if (count.line > screen) count.line = screen;
    if (count.line != screen) continue;
    const int answer = more->Ask();
    if (answer == 0) {
      count.line = 1;
      // The next page fits the caller's window as it is now (one that follows a pty may have changed).
      ServiceWindowChange();
      screen = TheSession.ScreenLength;
      if (screen < 2) mode = 0;
    }
    if (answer == 2) mode = 0;
    if (answer == 1) {
      FileClose(f);
      if (top) {
        StopKeys.clear();
        DisplayInProgress = false;
      }
      return kDisplayStopped;
    }
  }
  FileClose(f);
  if (!top) return kDisplayDone;
  char result = kDisplayDone;
  if (!stopKeys.empty() && StopKeyHit()) result = static_cast<char>(WaitStopKey());
  // The caller's line sends what it was given before the display counts as
  // done; a stop key armed for it cuts the wait short.
  WaitOutputSent(stopKeys.empty() ? nullptr : StopKeyHit);
  if (StopKeyHit()) result = static_cast<char>(WaitStopKey());
  SetStopKeys("");
  FlushKeys();
  DisplayInProgress = false;
  return result;
}

void ResetDisplayState() {
  depth = 0;
  DisplayInProgress = false;
  DisplayPaging = 0;
}

}  // namespace moxi

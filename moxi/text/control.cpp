// On the output path: a write call runs this; built for speed, never for size.
#include "moxi/text/control.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "moxi/data/config.h"
#include "moxi/data/exitinfo.h"
#include "moxi/data/state.h"
#include "moxi/platform/console.h"
#include "moxi/terminal/comm.h"
#include "moxi/terminal/keys.h"
#include "moxi/terminal/output.h"
#include "moxi/terminal/screenctl.h"
#include "moxi/text/display.h"
#include "moxi/text/fields.h"
#include "moxi/text/language.h"
#include "moxi/util/strings.h"

namespace moxi {

uint8_t ColourPalette[256] = {};
void (*UserCodeHook)(const std::string& text) = nullptr;
std::string DefaultDisplayKeys = "sS";
uint8_t DefaultDisplayPaging = 1;
void (*seam::RunCommandHook)(const std::string& line) = nullptr;

namespace {

constexpr char kCtrlA = 1, kCtrlF = 6, kCtrlG = 7, kCtrlK = 11, kCtrlW = 23, kCtrlX = 24, kCtrlZ = 26;
// Control characters the interpreter acts on when nothing is collected.
constexpr uint32_t kControlStops = 1u << kCtrlA | 1u << kCtrlF | 1u << kCtrlG | 1u << kCtrlK | 1u << kCtrlW |
                                   1u << kCtrlX | 1u << kCtrlZ;
constexpr int kMaxWidth = 255;

// What the control codes are in the middle of: one thing at a time, as
// each starts only from the idle state (or as the ^K code it ends).
enum class Collecting : uint8_t {
  Nothing,
  KCode,       // ^K and its dots: the code character comes next
  FCode,       // ^F and its dots
  Colour,      // ^K [ : two hexadecimal digits
  TextNumber,  // ^K ] : three digits
  Command,     // ^X : a command line up to "|"
  FileName,    // ^K ! : a display-file name up to "|"
};

// PendingCode: the backtick sequence collected so far, grave accent first.
char pendingCode[10];
size_t pendingLen = 0;
Collecting collecting = Collecting::Nothing;
int16_t fieldWidth = 0;
// The characters collected for a colour, text number, command or file name.
char collected[80];
size_t collectedLen = 0;

void Collect(Collecting what) {
  collecting = what;
  collectedLen = 0;
}
void Add(char c) {
  if (collectedLen < sizeof collected) collected[collectedLen++] = c;
}
std::string TakeCollected() {
  collecting = Collecting::Nothing;
  return std::string(collected, collectedLen);
}

bool InBacktickSet(char u) {
  return u == '`' || (u >= '0' && u <= '9') || (u >= 'A' && u <= 'H') || u == 'L' || u == 'P' || u == 'S' ||
         u == 'U' || u == 'X' || u == 'Y' || u == '$' || u == '+' || u == ',' || u == '-' || u == ':';
}
bool IsCodeLetter(char u) { return std::strchr("ABCDEFGHLPSUXY", u) != nullptr && u != 0; }
bool IsArgChar(char u) {
  return u == '$' || u == '+' || u == ',' || u == '-' || u == ':' || (u >= '0' && u <= '9') || (u >= 'A' && u <= 'F');
}

// Writes PendingCode (a doubled grave accent as one) and empties it.
int FlushPending(char* out) {
  size_t n = pendingLen;
  if (n == 2 && pendingCode[0] == '`' && pendingCode[1] == '`') n = 1;
  std::memcpy(out, pendingCode, n);
  pendingLen = 0;
  return static_cast<int>(n);
}

// The backtick path up to the closing colon, which answers -1.
int BacktickInto(char c, char* out) {
  const char u = UpCaseChar(c);
  if (!InBacktickSet(u)) {
    const int n = FlushPending(out);
    out[n] = c;
    return n + 1;
  }
  if (u == ':' && pendingLen >= 2) return -1;
  if (pendingLen < sizeof pendingCode) pendingCode[pendingLen++] = c;
  if (pendingLen == 2 && !IsCodeLetter(u)) return FlushPending(out);
  if (pendingLen > 2 && !IsArgChar(u)) return FlushPending(out);
  return 0;
}

// A relative move when the number has a sign; never below 1.
int Position(const std::string& arg, int current) {
  const std::string t = Trim(arg);
  const int32_t n = StrToInt(t);
  const int64_t v = !t.empty() && (t[0] == '+' || t[0] == '-') ? static_cast<int64_t>(current) + n : n;
  return static_cast<int>(std::clamp<int64_t>(v, 1, 255));
}

bool SplitPair(const std::string& arg, std::string& a, std::string& b) {
  const size_t comma = arg.find(',');
  if (comma == std::string::npos) return false;
  a = arg.substr(0, comma);
  b = arg.substr(comma + 1);
  return true;
}

// Carries out a complete backtick code: letter and argument, colon removed.
void RunBacktickCode(const std::string& code) {
  if (code.empty()) return;
  const std::string arg = code.substr(1);
  const bool colours = TheSession.AnsiMode || TheSession.AvatarMode;
  std::string a, b;
  switch (UpCaseChar(code[0])) {
    case 'A':
      if (colours) TextAttr = static_cast<uint8_t>(StrToInt(arg));
      SendColour();
      break;
    case 'B': SetBackground(static_cast<uint8_t>(StrToInt(arg) & 7)); break;
    case 'F': SetForeground(static_cast<uint8_t>(StrToInt(arg))); break;
    case 'H': HighIntensity(); break;
    case 'L': LowIntensity(); break;
    case 'P':
      if (colours) TextAttr = ColourPalette[static_cast<uint8_t>(StrToInt(arg))];
      SendColour();
      break;
    case 'X': DoorGotoXY(static_cast<uint8_t>(Position(arg, WhereX())), static_cast<uint8_t>(WhereY())); break;
    case 'Y': DoorGotoXY(static_cast<uint8_t>(WhereX()), static_cast<uint8_t>(Position(arg, WhereY()))); break;
    case 'G':
      // Without a comma there is no column and row: no move.
      if (SplitPair(arg, a, b))
        DoorGotoXY(static_cast<uint8_t>(Position(a, WhereX())), static_cast<uint8_t>(Position(b, WhereY())));
      break;
    case 'D':
      if (SplitPair(arg, a, b))
        SendRepeated(static_cast<char>(StrToInt(a)), static_cast<uint8_t>(std::clamp<int32_t>(StrToInt(b), 0, 255)));
      break;
    case 'E': DoorClrEol(); break;
    case 'S': DoorClrScr(); break;
    case 'U':
      if (UserCodeHook != nullptr) UserCodeHook(arg);
      break;
    default: break;  // C: the door device centres the line
  }
}

// The value cut and filled to the field width.
std::string Shape(std::string v, bool numeric) {
  if (fieldWidth <= 0) return v;
  const size_t w = static_cast<size_t>(fieldWidth);
  if (v.size() > w) v.resize(w);
  return numeric ? std::string(w - v.size(), ' ') + v : v + std::string(w - v.size(), ' ');
}

// The code character after Ctrl-K (or its dots): a value, or an action.
std::string EndKCode(char code) {
  switch (code) {
    case 'X':
      if (!TheSession.LocalMode) SetDtr(false);
      return "";
    case '[': Collect(Collecting::Colour); return "";
    case '\\': DoorClrEol(); return "";
    case ']': Collect(Collecting::TextNumber); return "";
    case '!': Collect(Collecting::FileName); return "";
    default: {
      bool numeric = false;
      std::string v = ControlFieldValue(kCtrlK, code, numeric);
      return Shape(std::move(v), numeric);
    }
  }
}

}  // namespace

int TranslateCharInto(uint8_t ch, char* out) {
  const char c = static_cast<char>(ch);
  if (BacktickCodes && (c == '`' || pendingLen > 0)) return BacktickInto(c, out);
  if (!ControlCodes) {
    out[0] = c;
    return 1;
  }
  switch (collecting) {
    case Collecting::FileName:
    case Collecting::Command:
      if (c == '|') return -1;
      Add(c);
      return 0;
    case Collecting::Colour:
    case Collecting::TextNumber:
      // The last digit completes the code.
      if (collectedLen + 1 >= (collecting == Collecting::Colour ? 2u : 3u)) return -1;
      Add(UpCaseChar(c));
      return 0;
    case Collecting::KCode:
    case Collecting::FCode:
      if (c != '.') return -1;
      if (fieldWidth < kMaxWidth) ++fieldWidth;
      break;
    case Collecting::Nothing: break;
  }
  if (ch >= 32 || !((kControlStops >> ch) & 1u)) {
    out[0] = c;
    return 1;
  }
  switch (c) {
    case kCtrlF:
    case kCtrlK:
      collecting = c == kCtrlF ? Collecting::FCode : Collecting::KCode;
      fieldWidth = 0;
      return 0;
    case kCtrlX:
      if (TheSettings.ControlXCommands) Collect(Collecting::Command);
      return 0;
    case kCtrlZ: return 0;
    default: return -1;  // Ctrl-A, Ctrl-G, Ctrl-W act
  }
}

std::string TranslateChar(uint8_t ch) {
  char out[kTranslateMax];
  const int n = TranslateCharInto(ch, out);
  if (n >= 0) return std::string(out, static_cast<size_t>(n));
  const char c = static_cast<char>(ch);
  if (BacktickCodes && (c == '`' || pendingLen > 0)) {
    // The closing colon: the code runs with its letter and argument.
    std::string code(pendingCode + 1, pendingLen - 1);
    pendingLen = 0;
    RunBacktickCode(code);
    return "";
  }
  // What was collected is taken first: a display file or a text may start
  // collecting afresh.
  switch (collecting) {
    case Collecting::FileName: {
      // Inside a display the stop keys and paging stay the outer file's.
      const bool inner = DisplayInProgress;
      std::string keys = inner ? std::string() : DefaultDisplayKeys;
      const uint8_t paging = inner ? DisplayPaging : DefaultDisplayPaging;
      RunAtCode([name = TakeCollected(), keys = std::move(keys), paging] { DisplayFile(name, keys, paging); });
      return "";
    }
    case Collecting::Command:
      RunAtCode([line = TakeCollected()] {
        SavedScreen* saved = SaveScreen(1, 1, 80, 25);
        ClrScr();
        if (seam::RunCommandHook != nullptr) seam::RunCommandHook(line);
        RestoreScreen(saved);
      });
      return "";
    case Collecting::Colour:
      Add(UpCaseChar(c));
      TextAttr = HexToByte(TakeCollected());
      SendColour();
      return "";
    case Collecting::TextNumber: {
      Add(UpCaseChar(c));
      // The text in its colour: what stands before the colour code goes out
      // first, as it stands; the rest is the value. Nothing else in the text
      // is carried out (a text could name itself).
      LanguageText text = GetTextParts(static_cast<uint16_t>(StrToInt(TakeCollected())));
      if (text.chars.size() > 255) text.chars.resize(255);
      if (text.colour == 0) return std::move(text.chars);
      if (text.at > 0) WriteWithoutCodes(std::string_view(text.chars).substr(0, text.at));
      const std::string code = ColourCode(text.colour);  // grave accent, A, number, colon
      RunBacktickCode(code.substr(1, code.size() - 2));
      return text.chars.substr(text.at);
    }
    case Collecting::KCode:
      collecting = Collecting::Nothing;
      return EndKCode(UpCaseChar(c));
    case Collecting::FCode: {
      collecting = Collecting::Nothing;
      bool numeric = false;
      std::string v = ControlFieldValue(kCtrlF, UpCaseChar(c), numeric);
      return Shape(std::move(v), numeric);
    }
    case Collecting::Nothing: break;
  }
  switch (c) {
    case kCtrlA: GetKeyFrom("\r"); break;
    case kCtrlG: SendChar(7); break;
    case kCtrlW: WaitMs(1000); break;
    default: break;
  }
  return "";
}

bool TranslateIdle() {
  return pendingLen == 0 && collecting == Collecting::Nothing;
}

std::string ControlCodeValue(uint8_t kind, uint8_t ch) {
  const char code = UpCaseChar(static_cast<char>(ch));
  if (code == '.') return ".";
  if (kind == kCtrlK && std::strchr("X[\\]!", code) != nullptr) return "";
  bool numeric = false;
  return ControlFieldValue(kind, code, numeric);
}

void WriteWithoutCodes(std::string_view s) {
  const bool backtick = BacktickCodes, control = ControlCodes;
  BacktickCodes = ControlCodes = false;
  DoorWrite(s);
  BacktickCodes = backtick;
  ControlCodes = control;
}

void WriteCallerText(std::string_view s) { WriteWithoutCodes(ShownText(s)); }

void ResetControlState() {
  pendingLen = 0;
  collecting = Collecting::Nothing;
  collectedLen = 0;
  fieldWidth = 0;
  BacktickCodes = ControlCodes = true;
  std::memset(ColourPalette, 0, sizeof ColourPalette);
  UserCodeHook = nullptr;
  DefaultDisplayKeys = "sS";
  DefaultDisplayPaging = 1;
}

void seam::InstallControlCodes() {
  seam::Translator = {TranslateCharInto, TranslateChar, TranslateIdle, ControlCodeValue, kControlStops};
}

}  // namespace moxi

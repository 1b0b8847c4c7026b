// On the output path: a write call runs this; built for speed, never for size.
// The door device: standard output and input once the session runs.
#include "moxi/terminal/output.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "moxi/platform/console.h"
#include "moxi/platform/exit.h"
#include "moxi/platform/host.h"
#include "moxi/data/session.h"
#include "moxi/terminal/comm.h"
#include "moxi/terminal/keys.h"
#include "moxi/terminal/output_local.h"
#include "moxi/terminal/screenctl.h"
#include "moxi/terminal/translate.h"
#include "moxi/util/strings.h"

namespace moxi {

uint8_t RemoteAttr = 7;
const uint8_t ColourMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
bool DoorDeviceInstalled = false;
bool ConsoleEchoActive = false;

namespace {

constexpr size_t kDoorBufSize = 128;
// Room in the input buffer besides the closing CR LF.
constexpr size_t kMaxLineChars = kDoorBufSize - 2;

char doorBuf[kDoorBufSize];
size_t doorBufLen = 0;
// Standard streams are the door device (false before install and after restore).
bool streamsOnDoor = false;
std::string inputLine;  // DoorInput's buffer: what DoorReadLn has not taken yet

bool IsStopHit() { return !StopKeys.empty() && StopKeys[0] == '\0'; }

// Flushes at work: an action found meanwhile waits until none is.
int flushDepth = 0;
struct Flushing {
  Flushing() { ++flushDepth; }
  ~Flushing() { --flushDepth; }
  Flushing(const Flushing&) = delete;
  Flushing& operator=(const Flushing&) = delete;
};
// A list, not a deque: nothing is allocated until an action comes.
std::list<std::function<void()>> pendingActions;
// A code in the text queued an action: the chunk stops after it.
bool cutAtCode = false;

void Queue(std::function<void()> action, bool cut) {
  pendingActions.push_back(std::move(action));
  // Only the outermost flush can run it right after the code.
  if (cut && flushDepth == 1) cutAtCode = true;
}

// Runs what was queued, in order; each may write (and so queue more).
void RunPendingActions() {
  while (!pendingActions.empty()) {
    // What a door on its way out still found is not started.
    if (ExitInProgress()) {
      pendingActions.clear();
      return;
    }
    std::function<void()> action = std::move(pendingActions.front());
    pendingActions.pop_front();
    action();
  }
}

// Text after translation waiting to be sent and shown, in order.
struct Outgoing {
  char buf[kDoorBufSize * (kTranslateMax + 2)];
  size_t len = 0;

  void Emit() {
    if (len == 0) return;
    SendBytes(buf, len);
    ShowLocalRun(buf, len);
    len = 0;
  }
  bool Room() const { return sizeof buf - len >= static_cast<size_t>(kTranslateMax); }
};

// Translates t and queues the result; the slow interpreter path may write
// output of its own, so what is queued goes out first, and the text it
// answers is queued after whatever it wrote.
void Translate(Outgoing& out, uint8_t t) {
  if (!out.Room()) out.Emit();
  const int n = TranslateInto(t, out.buf + out.len);
  if (n >= 0) {
    out.len += static_cast<size_t>(n);
    return;
  }
  out.Emit();
  const std::string u = TranslateFull(t);
  if (u.size() <= sizeof out.buf) {
    std::memcpy(out.buf, u.data(), u.size());
    out.len = u.size();
    return;
  }
  SendString(u);
  ShowLocalRun(u.data(), u.size());
}

// Column at which a centred chunk starts, measured without its codes.
int CentreColumn(const char* chunk, size_t n) {
  std::string s(chunk, n);
  static const char kCodeChars[] = "$+,-0123456789ABCDEFGHLPSXY";
  for (size_t g; (g = s.find('`')) != std::string::npos;) {
    size_t e = g + 1;
    while (e < s.size() && s[e] != '\0' && std::strchr(kCodeChars, UpCaseChar(s[e])) != nullptr) ++e;
    if (e < s.size() && s[e] == ':') ++e;
    s.erase(g, e - g);
  }
  // Each ^F / ^K code is replaced by its value once; counting them first
  // keeps a value that holds the same control character from looping.
  for (char code : {'\x06', '\x0B'}) {
    size_t count = 0;
    for (char c : s) count += c == code;
    for (; count > 0; --count) {
      const size_t at = s.find(code);
      if (at == std::string::npos) break;
      const size_t len = at + 1 < s.size() ? 2 : 1;
      std::string value;
      if (len == 2 && seam::Translator.value != nullptr) value = seam::Translator.value(static_cast<uint8_t>(code), static_cast<uint8_t>(s[at + 1]));
      s.erase(at, len);
      s.insert(0, value);
    }
  }
  const size_t lf = s.find('\n');
  if (lf != std::string::npos) s.resize(lf);
  const size_t cr = s.find('\r');
  if (cr != std::string::npos) s.resize(cr);
  const size_t l = s.size();
  const size_t cols = TheSession.Columns;
  return l <= cols ? static_cast<int>(cols / 2 + 1) - static_cast<int>(l / 2) : 1;
}

bool StartsWithCentreCode(const char* chunk, size_t n) {
  return BacktickCodes && n >= 3 && chunk[0] == '`' && (chunk[1] == 'C' || chunk[1] == 'c') && chunk[2] == ':';
}

// A key arrived while stop keys are armed: a stop key marks the set hit
// and goes back to be read next; anything else is dropped.
void CheckStopKey() {
  const uint8_t k = GetKey();
  if (k == 0) {
    GetKey();
    return;
  }
  if (StopKeys.find(static_cast<char>(k)) != std::string::npos) {
    StopKeys.insert(StopKeys.begin(), '\0');
    PutKeyBack(k);
  }
}

// End of the run from i on that no filter acts on: not FF, ^V, ^Y, nor a
// grave accent while backtick codes are on.
size_t PlainEnd(const char* chunk, size_t i, size_t n) {
  const uint32_t stops = 1u << 12 | 1u << 22 | 1u << 25 | TranslateControls();
  const bool backtick = !TranslatePlain('`');
  auto isStop = [&](uint8_t c) { return c < 32 ? ((stops >> c) & 1u) != 0 : (c == '`' && backtick); };
#if defined(__SSE2__)
  // Candidates sixteen at a time: control characters other than the common
  // CR, LF and ESC, and the grave accent; each candidate is then looked at.
  const __m128i top = _mm_set1_epi8(31), cr = _mm_set1_epi8(13), lf = _mm_set1_epi8(10), esc = _mm_set1_epi8(27),
                grave = _mm_set1_epi8('`');
  auto candidates = [&](size_t at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk + at));
    const __m128i ctl = _mm_cmpeq_epi8(_mm_min_epu8(v, top), v);
    const __m128i common = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)), _mm_cmpeq_epi8(v, esc));
    __m128i hit = _mm_andnot_si128(common, ctl);
    if (backtick) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, grave));
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
  };
  auto first = [&](size_t at, unsigned mask) -> size_t {
    for (; mask != 0; mask &= mask - 1) {
      const size_t p = at + static_cast<size_t>(__builtin_ctz(mask));
      if (isStop(static_cast<uint8_t>(chunk[p]))) return p;
    }
    return n;
  };
  while (n - i >= 16) {
    const size_t p = first(i, candidates(i));
    if (p != n) return p;
    i += 16;
  }
  if (i < n && n >= 16) {
    // The last sixteen bytes, of which those before i were seen already.
    return first(i, candidates(n - 16) >> (i - (n - 16)));
  }
#endif
  for (; i < n; ++i) {
    if (isStop(static_cast<uint8_t>(chunk[i]))) break;
  }
  return i;
}

// Sends and shows chunk[from, n); answers where it stopped: n, or just after
// a code whose action is to run before the rest.
size_t ProcessChunk(const char* chunk, size_t from, size_t n) {
  if (from == 0 && StartsWithCentreCode(chunk, n))
    DoorGotoXY(static_cast<uint8_t>(CentreColumn(chunk, n)), static_cast<uint8_t>(WhereY()));
  const bool idle = StopKeys.empty() && AvatarPending.empty() && TranslatorIdle();
  if (idle && PlainEnd(chunk, from, n) == n) {
    // The common case: nothing to filter, the chunk goes out as it stands.
    SendBytes(chunk + from, n - from);
    ShowLocalRun(chunk + from, n - from);
    return n;
  }
  Outgoing out;
  for (size_t i = from; i < n; ++i) {
    if (StopKeys.empty() && AvatarPending.empty() && TranslatorIdle()) {
      // A run of bytes that no filter acts on is copied as it stands.
      const size_t end = PlainEnd(chunk, i, n);
      if (end > i) {
        if (sizeof out.buf - out.len < end - i) out.Emit();
        std::memcpy(out.buf + out.len, chunk + i, end - i);
        out.len += end - i;
        i = end;
        if (i == n) break;
      }
    }
    const uint8_t ch = static_cast<uint8_t>(chunk[i]);
    if (!StopKeys.empty()) {
      if (IsStopHit()) {
        // A sequence cut short never reaches the caller: forget it, so that
        // text after the stop is not taken for its parameters.
        AvatarPending.clear();
        continue;
      }
      out.Emit();
      if (PollKeys()) CheckStopKey();
    }
    char t[2];
    if (AvatarPending.empty() && ch != 12 && ch != 22 && ch != 25) {
      Translate(out, ch);
    } else {
      out.Emit();  // a sequence may act on the screen and send bytes itself
      const int tn = FilterAvatarInto(ch, t);
      for (int j = 0; j < tn; ++j) Translate(out, static_cast<uint8_t>(t[j]));
    }
    if (cutAtCode) {
      cutAtCode = false;
      out.Emit();
      return i + 1;
    }
  }
  out.Emit();
  return n;
}

void ToConsole(const char* s, size_t n) {
  ConsoleWrite(s, n);
  if (ConsoleEchoActive) CurrentHost().ConsoleEcho(std::string(s, n));
  CurrentHost().Present(false);
}

void Append(const char* s, size_t n) {
  if (!streamsOnDoor) {
    ToConsole(s, n);
    return;
  }
  while (n > 0) {
    const size_t take = std::min(n, kDoorBufSize - doorBufLen);
    std::memcpy(doorBuf + doorBufLen, s, take);
    doorBufLen += take;
    s += take;
    n -= take;
    if (doorBufLen == kDoorBufSize) FlushDoorOutput();
  }
}

// Ends a write call: the device flushes (and so polls) even for nothing.
void EndWrite() {
  if (streamsOnDoor) FlushDoorOutput();
}

}  // namespace

void InstallDoorDevice() {
  if (DoorDeviceInstalled) return;
  DoorDeviceInstalled = true;
  streamsOnDoor = true;
  doorBufLen = 0;
  inputLine.clear();
}

void RestoreConsoleStreams() {
  if (streamsOnDoor && doorBufLen > 0) FlushDoorOutput();
  streamsOnDoor = false;
}

void DoorWrite(std::string_view s) {
  Append(s.data(), s.size());
  EndWrite();
}

void DoorWrite(char c) {
  Append(&c, 1);
  EndWrite();
}

void DoorWriteLn(std::string_view s) {
  if (streamsOnDoor && s.size() + 2 <= kDoorBufSize - doorBufLen) {
    // The common line: it and its end fit in the buffer, copied together.
    if (!s.empty()) std::memcpy(doorBuf + doorBufLen, s.data(), s.size());
    std::memcpy(doorBuf + doorBufLen + s.size(), "\r\n", 2);
    doorBufLen += s.size() + 2;
    if (doorBufLen == kDoorBufSize) FlushDoorOutput();
  } else {
    Append(s.data(), s.size());
    Append("\r\n", 2);
  }
  EndWrite();
}

void FlushDoorOutput() {
  // The chunk is ours before anything runs: nested writes start afresh.
  char chunk[kDoorBufSize];
  const size_t n = doorBufLen;
  std::memcpy(chunk, doorBuf, sizeof chunk);  // a fixed size copies inline
  doorBufLen = 0;
  size_t at = 0;
  for (;;) {
    {
      const Flushing flushing;
      if (at < n) at = ProcessChunk(chunk, at, n);
      // One reading of the clock serves the hand-over, the local screen and
      // the poll (a draw, once a tick, runs no watch); a hand-over of bytes
      // may have waited for the caller (and run the watch meanwhile): the
      // clock is then read again.
      PollTime now = CurrentHost().PollClock();
      if (FlushPortAt(now.ticks)) now = CurrentHost().PollClock();
      CurrentHost().PresentAt(now.clockNs);
      if (at == n) PollKeysAt(now);
    }
    // Actions found meanwhile run now, the write done (or, for a code in the
    // text, the text before it): a shell or a display file never starts
    // from inside a write.
    if (flushDepth == 0) RunPendingActions();
    if (at == n) return;
  }
}

bool DoorOutputFlushing() { return flushDepth > 0; }

void RunAfterWrite(std::function<void()> action) {
  if (flushDepth == 0) action();
  else Queue(std::move(action), false);
}

void RunAtCode(std::function<void()> action) {
  if (flushDepth == 0) action();
  else Queue(std::move(action), true);
}

std::string ReadDoorLine() {
  std::string line;
  for (;;) {
    const uint8_t k = GetKey();
    if (k == 0) {
      GetKey();
    } else if (k == 8) {
      if (!line.empty()) {
        line.pop_back();
        DoorWrite(std::string("\b \b"));
      }
    } else if (k == 13) {
      DoorWrite(std::string("\r\n"));
      break;
    } else if (k >= 32 && line.size() < kMaxLineChars) {
      // A grave accent goes out doubled: the code interpreter shows one. A
      // typed DEL is echoed as a glyph, not as the control it is.
      DoorWrite(k == '`' ? std::string("``") : ShownText(std::string(1, static_cast<char>(k))));
      line.push_back(static_cast<char>(k));
    }
  }
  line += "\r\n";
  if (streamsOnDoor) PollKeys();
  return line;
}

std::string DoorReadLn() {
  if (inputLine.empty()) inputLine = ReadDoorLine();
  const size_t end = inputLine.find("\r\n");
  std::string line = inputLine.substr(0, end);
  inputLine.erase(0, end == std::string::npos ? inputLine.size() : end + 2);
  return line;
}

void ResetOutputState() {
  RemoteAttr = 7;
  DoorDeviceInstalled = false;
  ConsoleEchoActive = false;
  streamsOnDoor = false;
  doorBufLen = 0;
  inputLine.clear();
  flushDepth = 0;
  pendingActions.clear();
  cutAtCode = false;
  ResetAvatarState();
  ResetAnsiState();
}

}  // namespace moxi

// On the output path: a write call runs this; built for speed, never for size.
#include "moxi/terminal/keys.h"

#include "moxi/platform/exit.h"
#include "moxi/platform/host.h"
#include "moxi/data/state.h"
#include "moxi/data/log.h"
#include "moxi/terminal/comm.h"
#include "moxi/terminal/output.h"
#include "moxi/util/multitask.h"

namespace moxi {

KeyQueue LocalKeys{}, RemoteKeys{};
bool KeySource = false;
bool RemoteExtPending = false;
bool SysopKeysEnabled = true;
std::string StopKeys, PauseKeys;
uint16_t IdleReported = 0;
bool (*InactivityHook)(uint16_t) = nullptr;
uint16_t IdleTicks = 0;
bool StatusMayHaveChanged = false;
SysopKeyHandler SysopKeyTable[151] = {};
seam::WatchHooks seam::Watch{};

namespace {

// How long a caller may take between ESC [ and the byte that ends it.
constexpr uint32_t kEscBracketWaitTicks = 36;  // about two seconds


// A queue never takes more than this many keys from its source; the longest
// remote sequence adds three, so a 256-byte ring never wraps onto unread keys.
constexpr uint8_t kQueueLimit = 250;

constexpr uint8_t kScanF1 = 0x3B, kScanF7 = 0x41, kScanF8 = 0x42, kScanF9 = 0x43,
                  kScanF10 = 0x44;
constexpr uint8_t kEsc = 27;

uint8_t Count(const KeyQueue& q) { return static_cast<uint8_t>(q.tail - q.head); }
bool Empty(const KeyQueue& q) { return q.head == q.tail; }
void Append(KeyQueue& q, uint8_t k) { q.buf[q.tail++] = k; }
void AppendExt(KeyQueue& q, uint8_t scan) {
  Append(q, 0);
  Append(q, scan);
}
uint8_t Take(KeyQueue& q) { return q.buf[q.head++]; }

// The line's status word for the watch and the input check, clockNs the
// poll's reading of the clock (0: none); local mode looks at no line.
uint16_t LineStatus(uint64_t clockNs = 0) { return TheSession.LocalMode ? 0 : PollPortStatus(clockNs); }

void RunWatch(uint32_t now, uint16_t line) {
  if (seam::Watch.watch != nullptr) seam::Watch.watch(now, line);
}

// Polls entered so far: a poll whose watch or local keys polled again (a
// warning written, a pause key) asks the line afresh, as that poll may
// have taken the input its own look saw.
uint32_t pollSerial = 0;

bool InSet(const std::string& set, uint8_t k) {
  return set.find(static_cast<char>(k)) != std::string::npos;
}

// A pause key holds input until the next key, which is dropped too.
void PauseInput() {
  std::string saved;
  saved.swap(PauseKeys);
  while (GetKey() == 0) {
  }
  PauseKeys.swap(saved);
}

void QueueOrPause(KeyQueue& q, uint8_t k) {
  if (InSet(PauseKeys, k)) {
    PauseInput();
  } else {
    Append(q, k);
  }
}

// A hot key's handler runs with no stop keys armed and no other hot key.
void RunSysopKey(SysopKeyHandler handler) {
  SysopKeysEnabled = false;
  std::string savedStops;
  savedStops.swap(StopKeys);
  handler();
  StopKeys.swap(savedStops);
  SysopKeysEnabled = true;
  StatusMayHaveChanged = true;
}

// clockNs: the poll's reading of the clock, or 0.
void PollLocal(uint64_t clockNs) {
  Host& host = CurrentHost();
  if (Count(LocalKeys) >= kQueueLimit || !host.KeyPressedAt(clockNs)) return;
  uint8_t k = host.ReadKey();
  if (k != 0) {
    QueueOrPause(LocalKeys, k);
    return;
  }
  uint8_t s = host.ReadKey();
  SysopKeyHandler handler = s < 151 ? SysopKeyTable[s] : nullptr;
  if ((s >= kScanF1 && s <= kScanF7) || s == kScanF10) {
    // page keys only
  } else if (handler != nullptr && SysopKeysEnabled) {
    RunAfterWrite([handler] { RunSysopKey(handler); });
  } else if (s == kScanF8 || s == kScanF9) {
    // swallowed
  } else {
    AppendExt(LocalKeys, s);
  }
  if (s >= kScanF1 && s <= kScanF10 && seam::Watch.pageKey != nullptr) seam::Watch.pageKey(static_cast<uint8_t>(s - 0x30));
}

// Extended keys for the caller's control keys (WordStar style) and DEL.
uint8_t ControlKeyScan(uint8_t b) {
  switch (b) {
    case 1: return 0x73;    // Ctrl-A: word left
    case 3: return 0x51;    // Ctrl-C: PgDn
    case 6: return 0x74;    // Ctrl-F: word right
    case 7: return 0x53;    // Ctrl-G: Del
    case 18: return 0x49;   // Ctrl-R: PgUp
    case 22: return 0x52;   // Ctrl-V: Ins
    case 127: return 0x53;  // DEL
    default: return 0;
  }
}

// Final byte of ESC [ x from an ANSI terminal's cursor keys.
uint8_t AnsiKeyScan(uint8_t t) {
  switch (t) {
    case 'A': return 0x48;
    case 'B': return 0x50;
    case 'C': return 0x4D;
    case 'D': return 0x4B;
    case 'H': return 0x47;
    case 'K': return 0x4F;
    default: return 0;
  }
}

void ReadEscape() {
  bool waiting = CharWaiting();
  for (int i = 0; i < 10 && !waiting; ++i) {
    CurrentHost().Delay(10);
    waiting = CharWaiting();
  }
  if (!waiting) {
    Append(RemoteKeys, kEsc);
    return;
  }
  uint8_t second = ReceiveChar();
  if (second != '[') {
    Append(RemoteKeys, kEsc);
    Append(RemoteKeys, second);
    return;
  }
  // The sequence's third byte may be slow to come; keep the watch running.
  // A caller who never sends it must not hold the door (the sysop's keys and
  // the inactivity limit wait on this): after a while ESC [ count as keys.
  const uint32_t since = CurrentHost().Ticks();
  while (!CharWaiting()) {
    ServiceSignals();  // a stop signal must not wait for a silent caller
    const uint32_t now = CurrentHost().Ticks();
    RunWatch(now, LineStatus());
    if (now - since >= kEscBracketWaitTicks) {
      Append(RemoteKeys, kEsc);
      Append(RemoteKeys, '[');
      return;
    }
    ReleaseTimeSlice();
  }
  uint8_t t = ReceiveChar();
  if (uint8_t scan = AnsiKeyScan(t)) {
    AppendExt(RemoteKeys, scan);
  } else {
    Append(RemoteKeys, kEsc);
    Append(RemoteKeys, '[');
    Append(RemoteKeys, t);
  }
}

// One key (one byte or one sequence) from the caller's line, whose status
// word the poll read. While the queue is at its limit the bytes wait in the
// line's own buffer.
void PollRemote(uint16_t line) {
  if (TheSession.LocalMode || RemoteMuted || Count(RemoteKeys) >= kQueueLimit || !(line & CommDevice::kDataReady))
    return;
  uint8_t b = ReceiveChar();
  if (b == 0) {
    // A terminal in doorway mode sends 0 and the scan code together.
    for (int i = 0; i < 255; ++i) {
      if (CharWaiting()) {
        AppendExt(RemoteKeys, ReceiveChar());
        return;
      }
    }
    return;
  }
  if (b == kEsc) {
    ReadEscape();
    return;
  }
  if (uint8_t scan = ControlKeyScan(b)) {
    AppendExt(RemoteKeys, scan);
    return;
  }
  QueueOrPause(RemoteKeys, b);
}

}  // namespace

namespace {

// The clock read once and the line asked once: the watch's carrier check
// and the input check share the look, the watch and the looks at the
// keyboard and the line share the reading.
bool Poll(const PollTime& now) {
  ServiceSignals();
  const uint16_t line = LineStatus(now.clockNs);
  const uint32_t serial = ++pollSerial;
  RunWatch(now.ticks, line);
  // A poll inside (the watch wrote) took time and looked itself.
  PollLocal(serial == pollSerial ? now.clockNs : 0);
  PollRemote(serial == pollSerial ? line : LineStatus());
  bool waiting = !Empty(LocalKeys) || !Empty(RemoteKeys);
  if (waiting) {
    IdleTicks = 0;
    IdleReported = 0;
  }
  if (static_cast<uint16_t>(IdleTicks - IdleReported) > kTicksPerMinute) {
    IdleReported = IdleTicks;
    if (InactivityHook != nullptr && InactivityHook(IdleTicks / kTicksPerMinute)) {
      WriteLog("Keyboard inactivity timeout. User disconnected.");
      SetDtr(false);
      DoorExit(0);
    }
  }
  return waiting;
}

}  // namespace

bool PollKeys() { return PollKeysAt(CurrentHost().PollClock()); }

bool PollKeysAt(const PollTime& now) {
  if (!DoorStarted) return CurrentHost().KeyPressed();
  // While the door is ending, the flushes of its last output poll too: the
  // watch must not end it a second time (a lost carrier or a minute passing
  // then would cut the write-back of the session short).
  if (ExitInProgress()) return !Empty(LocalKeys) || !Empty(RemoteKeys);
  return Poll(now);
}

uint8_t GetKey() {
  if (!DoorStarted) return CurrentHost().ReadKey();
  // Waiting for a key, the door sleeps until input comes or something is due.
  while (!PollKeys()) ReleaseTimeSliceFor(seam::Watch.ticksUntilDue != nullptr ? seam::Watch.ticksUntilDue() : 1);
  if ((RemoteExtPending && !Empty(RemoteKeys)) || Empty(LocalKeys)) {
    uint8_t k = Take(RemoteKeys);
    RemoteExtPending = (k == 0);
    KeySource = false;
    return k;
  }
  KeySource = true;
  return Take(LocalKeys);
}

uint8_t GetKeyFrom(const std::string& set) {
  for (;;) {
    uint8_t k = GetKey();
    if (k == 0) GetKey();
    if (InSet(set, k)) return k;
  }
}

void FlushKeys() {
  while (PollKeys()) GetKey();
}

void SetStopKeys(const std::string& keys) {
  StopKeys = keys;
  if (!TheSession.LocalMode) WaitOutputSent();
}

bool StopKeyHit() {
  if (StopKeys.empty()) return PollKeys();
  if (StopKeys[0] == '\0') return true;
  if (!PollKeys()) return false;
  uint8_t k = GetKey();
  if (k == 0) {
    GetKey();
    return false;
  }
  if (InSet(StopKeys, k)) {
    PutKeyBack(k);
    return true;
  }
  return false;
}

uint8_t WaitStopKey() {
  while (!StopKeyHit()) ReleaseTimeSlice();
  uint8_t k = GetKey();
  if (!TheSession.LocalMode) PurgeOutput();
  StopKeys.clear();
  return k;
}

void PutKeyBack(uint8_t key) {
  KeyQueue& q = KeySource ? LocalKeys : RemoteKeys;
  q.buf[--q.head] = key;
}

void EmptyKeyQueues() {
  LocalKeys.head = LocalKeys.tail = 0;
  RemoteKeys.head = RemoteKeys.tail = 0;
  RemoteExtPending = false;
}

void ResetKeyState() {
  EmptyKeyQueues();
  KeySource = false;
  SysopKeysEnabled = true;
  StopKeys.clear();
  PauseKeys.clear();
  IdleReported = 0;
  InactivityHook = nullptr;
  StatusMayHaveChanged = false;
}

void WaitMs(uint16_t ms) {
  if (!DoorStarted) {
    CurrentHost().Delay(ms);
    return;
  }
  auto ticks = static_cast<uint16_t>(ms + 27) / 55;
  // Counting elapsed ticks, not comparing with a target, survives a wrap of the counter.
  uint32_t start = CurrentHost().Ticks();
  while (CurrentHost().Ticks() - start < static_cast<uint32_t>(ticks)) {
    PollKeys();
    ReleaseTimeSlice();
  }
}

}  // namespace moxi

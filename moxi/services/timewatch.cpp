// On the output path: a write call runs this; built for speed, never for size.
#include "moxi/services/timewatch.h"

#include "moxi/platform/console.h"
#include "moxi/platform/exit.h"
#include "moxi/platform/files.h"
#include "moxi/platform/host.h"
#include "moxi/data/dropfile.h"
#include "moxi/data/state.h"
#include "moxi/data/exitinfo.h"
#include "moxi/data/limits.h"
#include "moxi/data/log.h"
#include "moxi/data/remoteaccess.h"
#include "moxi/terminal/comm.h"
#include "moxi/terminal/keys.h"
#include "moxi/terminal/output.h"
#include "moxi/terminal/screenctl.h"
#include "moxi/services/status.h"
#include "moxi/text/language.h"
#include "moxi/util/strings.h"

namespace moxi {

int32_t LastTick = 0;
uint16_t MinuteTicks = 0;
bool IdleCounting = false, ClockFrozen = false;
void (*TimeWarningHook)(uint16_t) = nullptr;

namespace {

// How long the caller's line may hold the end once the time is used up.
constexpr int kTimeUpGraceMs = 2000;

uint16_t shownMinutes = 0;
bool shownWantsChat = false;
uint32_t clockShownAt = 0;
bool statusLooked = false;
uint32_t statusLookedAt = 0;

// The page shown compared with what it last drew. A stream of output polls
// once a write: its polls compare once a tick, and at once after the kit
// changed a value; every other poll (a wait, a stop-key look) compares.
void LookAtStatusPage(uint32_t now) {
  if (DoorOutputFlushing() && !StatusMayHaveChanged && statusLooked && now == statusLookedAt) return;
  StatusMayHaveChanged = false;
  statusLooked = true;
  statusLookedAt = now;
  RefreshStatusPage();
}

// Minutes left and wants-chat on page 1, the clock on page 4.
void ShowLiveFields(uint32_t now) {
  LookAtStatusPage(now);
  uint8_t page = TheSession.StatusPage;
  if (page != 1 && page != 4) return;
  uint8_t savedAttr = TextAttr;
  if (page == 1) {
    uint16_t left = TheSession.TimeLeft;
    bool chat = TheSession.WantsChat;
    if (left != shownMinutes || chat != shownWantsChat) {
      TextAttr = StatusColour();
      WriteAt(22, 24, PadRightBlank(IntToStr(left) + " mins ", 10));
      if (chat) {
        TextAttr = WantsChatColour();
        WriteAt(56, 24, "[WANTS CHAT]");
      } else if (shownWantsChat) {
        // A cleared flag is blanked, as a full redraw would leave it.
        WriteAt(56, 24, std::string(12, ' '));
      }
      shownMinutes = left;
      shownWantsChat = chat;
      CurrentHost().Present(false);
    }
  } else if (now < clockShownAt || now - clockShownAt > kTicksPerMinute) {
    clockShownAt = now;
    TextAttr = StatusColour();
    WriteAt(67, 23, "[Time:" + TimeStr(false, false) + "]");
    CurrentHost().Present(false);
  }
  TextAttr = savedAttr;
}

// Download limit field of a LIMITS.RA record for a line speed.
const Field& LimitField(uint16_t speed) {
  switch (speed) {
    case 0: return limits::LsLocal;
    case 300: return limits::Ls300;
    case 1200: return limits::Ls1200;
    case 2400: return limits::Ls2400;
    case 4800: return limits::Ls4800;
    case 7200: return limits::Ls7200;
    case 9600: return limits::Ls9600;
    case 12000: return limits::Ls12000;
    case 14400: return limits::Ls14400;
    case 16800: return limits::Ls16800;
    case 19200: return limits::Ls19200;
    case 21600: return limits::Ls21600;
    case 24000: return limits::Ls24000;
    case 26400: return limits::Ls26400;
    case 28800: return limits::Ls28800;
    case 31200: return limits::Ls31200;
    case 33600: return limits::Ls33600;
    case 38400: return limits::Ls38400;
    case 57600: return limits::Ls57600;
    default: return limits::LsOther;
  }
}

}  // namespace

void TimeWatch() { TimeWatchAt(CurrentHost().Ticks(), TheSession.LocalMode ? 0 : PortStatus()); }

void TimeWatchAt(uint32_t now, uint16_t line) {
  int32_t nowSigned = static_cast<int32_t>(now);
  if (nowSigned > LastTick && LastTick > 0) {
    uint16_t d = static_cast<uint16_t>(now - static_cast<uint32_t>(LastTick));
    if (IdleCounting) IdleTicks = static_cast<uint16_t>(IdleTicks + d);
    if (!ClockFrozen) MinuteTicks = static_cast<uint16_t>(MinuteTicks + d);
  }
  LastTick = nowSigned;

  if (!TheSession.LocalMode && !(line & CommDevice::kCarrier)) {
    WriteLog("Carrier lost.");
    DoorExit(0);
  }

  while (MinuteTicks >= kTicksPerMinute) {
    MinuteTicks = static_cast<uint16_t>(MinuteTicks - kTicksPerMinute);
    uint16_t left = static_cast<uint16_t>(TheSession.TimeLeft - 1);
    TheSession.TimeLeft = left;
    TheSession.MinutesUsedToday = static_cast<int16_t>(TheSession.MinutesUsedToday + 1);
    const bool used = left == 0 || left > 60000;
    // The limit holds: the last message and the exit wait for a slow
    // reader only a little.
    if (used) HurryExit(kTimeUpGraceMs);
    if (TimeWarningHook != nullptr) TimeWarningHook(left);
    ShowStatusPage(static_cast<uint8_t>(TheSession.StatusPage + 10));
    if (used) DoorExit(0);
  }

  ShowLiveFields(now);
}

uint32_t TicksUntilDue() {
  // A line whose carrier only a look finds, and the door on its way out, go
  // tick by tick as every other wait does.
  if (!CarrierChangeWakes() || ExitInProgress()) return 1;
  // A value changed after the watch looked (a sysop key in the poll): the
  // page follows at the next tick, not after the sleep.
  if (StatusMayHaveChanged) return 1;
  const uint32_t now = CurrentHost().Ticks();
  const auto nowSigned = static_cast<int32_t>(now);
  // The watch counts only forward from a tick it has seen.
  if (LastTick <= 0 || nowSigned < LastTick) return 1;
  const uint32_t since = now - static_cast<uint32_t>(LastTick);  // not yet counted
  if (since > kTicksPerMinute) return 1;
  uint32_t due = kTicksPerMinute + 1;  // nothing waits longer than a minute and a tick
  // Ticks left until `done` of them reach `span`.
  auto within = [&due](uint32_t span, uint32_t done) {
    uint32_t left = done < span ? span - done : 0;
    if (left < due) due = left;
  };
  if (!ClockFrozen) within(kTicksPerMinute, uint32_t{MinuteTicks} + since);
  // PollKeys reports once the idle ticks exceed a minute.
  if (IdleCounting) {
    const uint16_t idle = static_cast<uint16_t>(IdleTicks - IdleReported);
    within(kTicksPerMinute + 1u, uint32_t{idle} + since);
  }
  // Live fields changed inside the poll (a sysop-key handler) are drawn next tick.
  if (TheSession.StatusPage == 1 &&
      (TheSession.TimeLeft != shownMinutes || TheSession.WantsChat != shownWantsChat))
    return 1;
  if (TheSession.StatusPage == 4) {
    if (now < clockShownAt) return 1;
    within(kTicksPerMinute + 1u, now - clockShownAt);
  }
  return due < 1 ? 1 : due;
}

void AdjustTime(int16_t minutes) {
  while (minutes != 0) {
    int16_t used = TheSession.MinutesUsedToday;
    uint16_t left = TheSession.TimeLeft;
    if (minutes < 0) {
      TheSession.MinutesUsedToday = static_cast<int16_t>(used + 1);
      TheSession.TimeLeft = static_cast<uint16_t>(left - 1);
      ++minutes;
    } else {
      TheSession.MinutesUsedToday = static_cast<int16_t>(used - 1);
      TheSession.TimeLeft = static_cast<uint16_t>(left + 1);
      --minutes;
    }
    TimeWatch();
  }
}

void SetSecurity(uint16_t level) {
  StatusMayHaveChanged = true;
  File f;
  // Without RemoteAccess's LIMITS.RA the level alone changes.
  if (!CurrentDropFile().KeepsRemoteAccessFiles() ||
      (FileOpen(f, StartDir + "LIMITS.RA", OpenMode::Read, Share::DenyWrite) != 0 &&
       FileOpen(f, RaFiles().RaDir + "LIMITS.RA", OpenMode::Read, Share::DenyWrite) != 0)) {
    TheSession.SecurityLevel = level;
    return;
  }
  uint8_t best[kLimitsSize] = {};
  uint8_t rec[kLimitsSize];
  for (long n = 0;; ++n) {
    if (n == kLimitsMaxRecords) {
      if (FileSize(f) > kLimitsMaxRecords * static_cast<long>(kLimitsSize))
        WriteLog("Limits.RA holds more than " + IntToStr(kLimitsMaxRecords) + " records: the rest are not read.");
      break;
    }
    long got = FileRead(f, rec, sizeof rec);
    if (got == 0) break;
    if (got != static_cast<long>(sizeof rec)) {
      // A short or failed read of a record is a disk read error.
      FileClose(f);
      RunError(100);
    }
    uint16_t recLevel = GetU16(rec, limits::Security);
    if (recLevel > GetU16(best, limits::Security) && recLevel <= level) {
      for (size_t i = 0; i < kLimitsSize; ++i) best[i] = rec[i];
    }
  }
  FileClose(f);

  int32_t used = TheSession.MinutesUsedToday;
  int32_t perDay = GetU16(best, limits::Minutes);
  TheSession.TimeLeft = used < perDay ? static_cast<uint16_t>(perDay - used) : 1;
  TheSession.DownloadLimit = GetU16(best, LimitField(TheSession.LineSpeed));
  TheSession.SecurityLevel = level;
}

void DefaultTimeWarning(uint16_t minutesLeft) {
  if (minutesLeft >= 1 && minutesLeft <= 3) {
    DoorWriteLn(GetText(65) + " " + IntToStr(minutesLeft) + " " + GetText(40) + "!\a");
  } else if (minutesLeft == 0) {
    DoorWriteLn(GetText(64));
    if (!TheSession.LocalMode) WaitOutputSent();
  }
}

void ResetWatchState() {
  LastTick = 0;
  MinuteTicks = IdleTicks = 0;
  IdleCounting = false;
  ClockFrozen = false;
  TimeWarningHook = nullptr;
  shownMinutes = 0;
  shownWantsChat = false;
  clockShownAt = 0;
  statusLooked = false;
  statusLookedAt = 0;
}

bool DefaultInactivity(uint16_t minutes) {
  if (minutes == 3) {
    WriteAside(GetText(67) + '\a');
    return false;
  }
  if (minutes == 4) {
    WriteAside(GetText(66) + '\a');
    if (!TheSession.LocalMode) WaitOutputSent();
    return true;
  }
  return false;
}

}  // namespace moxi

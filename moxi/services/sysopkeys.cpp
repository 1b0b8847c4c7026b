#include "moxi/services/sysopkeys.h"

#include <random>

#include "moxi/data/exitinfo.h"
#include "moxi/data/state.h"
#include "moxi/platform/exit.h"
#include "moxi/services/status.h"
#include "moxi/services/timewatch.h"
#include "moxi/terminal/comm.h"
#include "moxi/terminal/output.h"
#include "moxi/text/control.h"

namespace moxi {

namespace {

// BIOS scan codes of the sysop keys.
constexpr uint8_t kAltQ = 0x10, kAltO = 0x18, kAltS = 0x1F, kAltG = 0x22, kAltH = 0x23,
                  kAltJ = 0x24, kAltL = 0x26, kAltN = 0x31, kUp = 0x48, kDown = 0x50,
                  kAltF1 = 0x68;

constexpr size_t kNoiseLength = 51;

// Line noise never holds a code that the caller's terminal or our own output
// path would act on: ^A ^F ^K ^L ^Q ^S ^V ^W ^Y ^Z and the grave accent.
bool NoiseExcluded(uint8_t v) {
  switch (v) {
    case 1: case 6: case 11: case 12: case 17: case 19: case 22: case 23: case 25: case 26: case 96:
      return true;
    default:
      return false;
  }
}

template <int N>
void SysopCommandKey() {
  SysopCommand(N);
}

}  // namespace

void FillSysopKeyTable() {
  for (auto& h : SysopKeyTable) h = nullptr;
  SysopKeyTable[kAltQ] = QuitToBbs;
  SysopKeyTable[kAltO] = PagingOptions;
  SysopKeyTable[kAltS] = NewSecurity;
  SysopKeyTable[kAltG] = LineNoise;
  SysopKeyTable[kAltH] = HangUp;
  SysopKeyTable[kAltJ] = DosShellKey;
  SysopKeyTable[kAltL] = LockOut;
  SysopKeyTable[kAltN] = ToggleSysopNext;
  SysopKeyTable[kUp] = OneMinuteMore;
  SysopKeyTable[kDown] = OneMinuteLess;
  SysopKeyTable[kAltF1 + 0] = SysopCommandKey<1>;
  SysopKeyTable[kAltF1 + 1] = SysopCommandKey<2>;
  SysopKeyTable[kAltF1 + 2] = SysopCommandKey<3>;
  SysopKeyTable[kAltF1 + 3] = SysopCommandKey<4>;
  SysopKeyTable[kAltF1 + 4] = SysopCommandKey<5>;
  SysopKeyTable[kAltF1 + 5] = SysopCommandKey<6>;
  SysopKeyTable[kAltF1 + 6] = SysopCommandKey<7>;
  SysopKeyTable[kAltF1 + 7] = SysopCommandKey<8>;
  SysopKeyTable[kAltF1 + 8] = SysopCommandKey<9>;
  SysopKeyTable[kAltF1 + 9] = SysopCommandKey<10>;
}

void QuitToBbs() { DoorExit(0); }

void HangUp() {
  if (TheSession.LocalMode) DoorExit(0);
  // The next look at the line finds the carrier gone and ends the door.
  SetDtr(false);
}

void ToggleSysopNext() {
  TheSession.SysopNext = !TheSession.SysopNext;
  if (!StatusLocked) ShowStatusPage(11);
}

void OneMinuteMore() {
  AdjustTime(1);
  if (!StatusLocked) ShowStatusPage(1);
}

void OneMinuteLess() {
  MinuteTicks = kTicksPerMinute;  // a partly counted minute is dropped
  if (!StatusLocked) ShowStatusPage(1);
  TimeWatch();
}

uint8_t (*seam::NoiseSource)() = NoiseDraw;

uint8_t NoiseDraw() {
  // Made at the first draw: a door whose sysop never asks for noise keeps no generator.
  static std::mt19937& gen = *new std::mt19937{std::random_device{}()};
  return static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 254)(gen));
}

std::string NoiseText(uint8_t (*draw)()) {
  std::string s;
  while (s.size() < kNoiseLength) {
    uint8_t v = draw();
    if (v > 32) v = draw();
    if (v > 32) v = draw();
    if (!NoiseExcluded(v)) s += static_cast<char>(v);
  }
  return s;
}

void LineNoise() {
  // Noise is characters, not codes: a ^X in it must never start a command.
  WriteWithoutCodes(NoiseText(seam::NoiseSource));
}

}  // namespace moxi

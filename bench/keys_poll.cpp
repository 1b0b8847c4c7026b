// PollKeys calls per second in a started session on the in-memory fake host,
// with the status line off (baseline) and on page 1 and page 4. No system
// call is made: this measures the kit's bookkeeping per poll, not a door.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "moxi/platform/console.h"
#include "moxi/data/config.h"
#include "moxi/session/door.h"
#include "moxi/data/exitinfo.h"
#include "moxi/data/remoteaccess.h"
#include "moxi/terminal/comm.h"
#include "moxi/terminal/keys.h"
#include "moxi/terminal/output.h"
#include "moxi/services/status.h"
#include "moxi/services/timewatch.h"
#include "support/fake_host.h"

using namespace moxi;
using Clock = std::chrono::steady_clock;

namespace {

double CallsPerSecond(FakeHost& host, uint8_t page, double seconds) {
  ShowStatusPage(static_cast<uint8_t>(page + 10));
  long calls = 0;
  auto t0 = Clock::now();
  auto end = t0 + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    for (int i = 0; i < 1000; ++i) {
      host.AdvanceTicks(i % 8 == 0);  // the clock moves as it would at 18.2 Hz
      PollKeys();
      IdleTicks = 0;  // keep the inactivity hook out of the measurement
    }
    calls += 1000;
  }
  return calls / std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main() {
  FakeHost host;
  SetHost(&host);
  seam::InstallKitHooks();  // the watch and the status line run in the poll as in a door
  std::memset(RaFiles().ExitInfo, 0, sizeof RaFiles().ExitInfo);
  SessionFromExitInfo(RaFiles().ExitInfo, TheSession);
  TheSettings.StatusBackground = 7;
  TheSession.LineSpeed = 38400;
  TheSession.TimeLeft = 60000;
  TheSession.UserName = "Jan Jansen";
  ResetConsole();
  DoorStarted = true;
  TheSession.LocalMode = false;
  IdleCounting = true;
  SetPort(0);
  OpenPort();
  InstallDoorDevice();
  TimeWatch();

  CallsPerSecond(host, 10, 0.5);  // warm-up
  double off = CallsPerSecond(host, 10, 1.0);
  double p1 = CallsPerSecond(host, 1, 1.0);
  double p4 = CallsPerSecond(host, 4, 1.0);
  std::printf("bookkeeping only: PollKeys on the in-memory fake host, no system call, no real line or console\n");
  std::printf("PollKeys, status line off : %.0f calls/s\n", off);
  std::printf("PollKeys, status page 1   : %.0f calls/s (%.2f x baseline)\n", p1, p1 / off);
  std::printf("PollKeys, status page 4   : %.0f calls/s (%.2f x baseline)\n", p4, p4 / off);
  DoorStarted = false;
  return 0;
}

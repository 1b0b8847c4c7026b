// Built for size: a door runs this once a call, never on its output path.
#include "moxi/session/door.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "moxi/data/config.h"

#include "moxi/platform/env.h"
#include "moxi/platform/exit.h"
#include "moxi/platform/files.h"
#include "moxi/platform/host.h"
#include "moxi/data/dropfile.h"
#include "moxi/data/handoff.h"
#include "moxi/session/options.h"
#include "moxi/data/exitinfo.h"
#include "moxi/data/log.h"
#include "moxi/terminal/comm.h"
#include "moxi/terminal/keys.h"
#include "moxi/terminal/output.h"
#include "moxi/terminal/screenctl.h"
#include "moxi/services/status.h"
#include "moxi/services/sysopkeys.h"
#include "moxi/services/timewatch.h"
#include "moxi/text/language.h"
#include "moxi/text/nodefiles.h"
#include "moxi/util/multitask.h"
#include "moxi/util/strings.h"

namespace moxi {

void InitKit() { InitKit(0, nullptr); }

void InitKit(int argc, char** argv) {
  HoldStopSignals();
  KitCommandLine cl;
  std::string error;
  if (!ParseKitOptions(argc, argv, cl, error)) {
    const char* self = argc > 0 ? argv[0] : "door";
    const char* slash = std::strrchr(self, '/');
    std::fprintf(stderr, "%s: %s\n", slash ? slash + 1 : self, error.c_str());
    std::exit(2);
  }
  // Before the host is made: the line may be the terminal it would draw on.
  if (cl.given) UseHandoff(cl.handoff);
  CurrentHost();  // the real host, unless a test installed its own
  InstallFaultHandlers();
  DetectMultitasker();
  seam::KitInit();
}

void seam::KitInit() {
  seam::InstallKitHooks();
  KitOptions = UpCaseStr(GetEnv("MOXIOPT"));
  AddExitRoutine(seam::DoorExitHandler);
  EmptyKeyQueues();
  std::string self = ProgramPath();
  size_t cut = self.find_last_of("/\\");
  ProgramDir = cut == std::string::npos ? "" : AddBackslash(self.substr(0, cut == 0 ? 1 : cut));
  // Host directories are longer than DOS's 80 characters; they are kept whole
  // so that every path built on them stays right.
  StartDirPlain = CurrentDir();
  StartDir = AddBackslash(StartDirPlain);
  FillSysopKeyTable();
  SysopKeysEnabled = true;
  IdleCounting = true;
  ClockFrozen = false;
  SendHook = nullptr;
  TheSession = Session{};
}

namespace {
std::string FaultLocation(uint32_t a) {
  return ByteToHex(static_cast<uint8_t>(a >> 24)) + ByteToHex(static_cast<uint8_t>(a >> 16)) + ":" +
         ByteToHex(static_cast<uint8_t>(a >> 8)) + ByteToHex(static_cast<uint8_t>(a));
}
}  // namespace

void seam::DoorExitHandler() {
  // The exit chain has already taken this routine off, so earlier ones run next.
  KeepDirectoryListings(false);  // a start-up that ended early
  if (DoorStarted) {
    uint8_t page = TheSession.StatusPage;
    ShowStatusPage(10);
    TheSession.StatusPage = page;
    if (ExitCode > 0 && ErrorAddrSet)
      WriteLog("Runtime error " + IntToStr(ExitCode) + " at " + FaultLocation(ErrorAddr) +
               " within door, back to the BBS.");
    if (CarrierPresent()) {
      EndCallerScreen();  // what the caller's program writes next goes below the door's screen
      FlushDoorOutput();
      WaitOutputSent();
    }
    if (!TheSession.LocalMode) {
      ClosePort();
      // No line from here on: a poll during the rest of the exit must not take
      // the closed port for a lost carrier and end the process half way.
      TheSession.LocalMode = true;
    }
    CloseLanguage();
    CurrentDropFile().WriteBack(false);  // on failure it ends the process itself, skipping the rest
    RestoreConsoleStreams();
    // Before the node is known the file would be node 1's, another caller's.
    if (NodeKnown) RemoveActivity();
  }
  // The speaker is the host terminal's bell: nothing is left sounding.
  ChangeDir(StartDirPlain);
}

}  // namespace moxi

// A door for the end-to-end tests of external commands: the kit's whole
// start-up, then each argument in turn, then a wait for Enter and the clean
// end (exit code 0).
//
//   testdoor STEP...   run:LINE  RunCommand with the command line LINE
//                      show:NAME DisplayFile NAME (paging off, no stop keys)
//                      page:NAME DisplayFile NAME with paging on
//                      cd:DIR    make DIR the current directory
//                      say:TEXT  write TEXT (control codes and all)
//                      bye:TEXT  write TEXT and end at once
//                      key       say "Waiting for a key", then wait, without
//                                reading it, until a local key is typed
//
// After each step the door shows "Back: TimeLeft=N dir=DIR", N its own
// minutes left after a key poll (so minutes not yet counted are counted).
#include <string>

#include "moxi/data/exitinfo.h"
#include "moxi/platform/exit.h"
#include "moxi/platform/files.h"
#include "moxi/platform/host.h"
#include "moxi/terminal/comm.h"
#include "moxi/services/runcmd.h"
#include "moxi/session/door.h"
#include "moxi/terminal/keys.h"
#include "moxi/terminal/output.h"
#include "moxi/text/display.h"
#include "moxi/util/strings.h"

int main(int argc, char** argv) {
  using namespace moxi;
  InitKit();
  StartDoor();
  for (int i = 1; i < argc; ++i) {
    const std::string step = argv[i];
    if (step.rfind("run:", 0) == 0) {
      DoorWriteLn("Before the command");
      RunCommand(step.substr(4));
    } else if (step.rfind("show:", 0) == 0) {
      DisplayFile(step.substr(5), "", 0);
    } else if (step.rfind("page:", 0) == 0) {
      DisplayFile(step.substr(5), "", 1);
    } else if (step.rfind("say:", 0) == 0) {
      DoorWrite(step.substr(4));
      continue;
    } else if (step.rfind("bye:", 0) == 0) {
      DoorWrite(step.substr(4));
      DoorExit(0);
    } else if (step == "key") {
      DoorWriteLn("Waiting for a key");
      WaitOutputSent();
      while (!CurrentHost().KeyPressed()) CurrentHost().ReleaseSlice();
      continue;
    } else if (step.rfind("cd:", 0) == 0) {
      if (!ChangeDir(step.substr(3))) DoorExit(1);
      continue;
    }
    WaitMs(100);
    DoorWriteLn("Back: TimeLeft=" + IntToStr(TheSession.TimeLeft) + " dir=" + CurrentDir());
  }
  DoorWrite("Door goes on. Press Enter: ");
  GetKeyFrom("\r");
  DoorExit(0);
}

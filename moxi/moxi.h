// The moxi door kit: the one header a door includes.
//
// What it brings in is the kit's face, the operations and settings a door
// uses (docs/guide.md tells them room by room):
//   start and end      InitKit, StartDoor, DoorExit, AddExitRoutine
//   output             DoorWrite, DoorWriteLn, WriteCallerText, the screen
//                      control operations (colours, DoorGotoXY, DoorClrScr, ...)
//   keys and waits     GetKey, GetKeyFrom, PollKeys, WaitMs, EditLine, DoorReadLn
//   display and texts  DisplayFile, GetText, ShowStatusPage
//   time               AdjustTime, SetSecurity, ClockFrozen
//   the call           TheSession, TheSettings, ProgramDir, StartDir, WriteLog
//   commands           RunCommand, DosShell
//   files              FileOpen, ReadWholeFile, ... (DOS paths and sharing modes)
//   hooks for a door   UserCodeHook, TimeWarningHook, InactivityHook, SendHook,
//                      ShellSwapHook, SysopKeyTable
//
// The other headers installed beside it are there because these include
// them; they are the kit's inside and may change between releases. Names
// in namespace moxi::seam are the hooks the kit's rooms install into each
// other (moxi/session/wiring.cpp sets them all): a door leaves them alone.
#pragma once

#include "moxi/version.h"

#include "moxi/platform/console.h"
#include "moxi/codec/cp437.h"
#include "moxi/platform/env.h"
#include "moxi/platform/exit.h"
#include "moxi/platform/files.h"
#include "moxi/util/multitask.h"
#include "moxi/util/strings.h"
#include "moxi/data/dropfile.h"
#include "moxi/data/exitinfo.h"
#include "moxi/data/log.h"
#include "moxi/data/session.h"
#include "moxi/data/settings.h"
#include "moxi/data/state.h"
#include "moxi/data/useron.h"
#include "moxi/terminal/comm.h"
#include "moxi/terminal/keys.h"
#include "moxi/terminal/output.h"
#include "moxi/terminal/screenctl.h"
#include "moxi/terminal/translate.h"
#include "moxi/text/control.h"
#include "moxi/text/display.h"
#include "moxi/text/language.h"
#include "moxi/text/lineinput.h"
#include "moxi/text/nodefiles.h"
#include "moxi/services/runcmd.h"
#include "moxi/services/status.h"
#include "moxi/services/sysopkeys.h"
#include "moxi/services/timewatch.h"
#include "moxi/session/door.h"
#include "moxi/session/options.h"

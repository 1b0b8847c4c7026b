// The single way out of the process: DoorExit runs the exit routines once,
// then the host ends the process. Signals and crashes come through here too.
#pragma once

#include <cstdint>
#include <string>

namespace moxi {

using ExitRoutine = void (*)();

extern int ExitCode;
// A run-time fault happened; ErrorAddr holds its location (segment:offset as
// high and low 16 bits).
extern bool ErrorAddrSet;
extern uint32_t ErrorAddr;

// Run-time fault numbers used by the kit.
inline constexpr int kFaultDiskRead = 100;
inline constexpr int kFaultDiskWrite = 101;
inline constexpr int kFaultDivision = 200;
inline constexpr int kFaultProtection = 216;

// Last added runs first; each runs at most once.
void AddExitRoutine(ExitRoutine r);
[[noreturn]] void DoorExit(int code);
// A run-time fault at the caller's location.
[[noreturn]] void RunError(int code);
// Sets the fault location to the caller's, as RunError will (for a fault that
// is reported before RunError ends the process).
void NoteFaultLocation();
// ErrorAddr as "SSSS:OOOO".
std::string ErrorAddrText();
// True while the exit routines run.
bool ExitInProgress();
// True while a crash signal is being handled (the process ends with _exit).
bool FaultInProgress();

// Crash signals become run-time faults; SIGPIPE is ignored; SIGTERM and SIGHUP
// set a flag that ServiceSignals turns into DoorExit(0). The stop signals are
// let through from here on, one held back so far taken at once.
void InstallFaultHandlers();
// The stop signals wait, from the first line of the start until
// InstallFaultHandlers: none can kill the process before its handlers are in.
void HoldStopSignals();
// SIGINT and SIGQUIT ignored from now on.
void IgnoreBreak();
// Ends through DoorExit(0) after SIGTERM/SIGHUP (not while exiting already).
void ServiceSignals();
// SIGTERM or SIGHUP arrived and has not been serviced yet.
bool StopRequested();
// The signal behind a pending stop, 0 when none is pending.
int StopSignal();
// Readable when a stop signal arrives: blocking waits poll it to wake up.
int SignalWakeFd();

// From now on a SIGWINCH calls onChange, never from the handler: a wait that
// polls WindowChangeFd() runs ServiceWindowChange(), which calls it once for
// any number of signals since the last call. nullptr gives SIGWINCH back.
void FollowWindowSize(void (*onChange)());
// Readable after a SIGWINCH while a follower is set; -1 without one.
int WindowChangeFd();
void ServiceWindowChange();

// An end in a hurry (a stop signal, a run-time fault, the time limit used up):
// output still owed to the caller may wait at most graceMs more, counted from
// the first call. A supervisor that ends the door does not wait long.
void HurryExit(int graceMs);
// Milliseconds such output may still wait: -1 without a hurry, else 0 or more.
int HurryLeftMs();
// The grace after a stop signal or a fault.
inline constexpr int kStopGraceMs = 300;

// Test seam: forgets the routines and the exit state, and closes the wake pipe.
void ResetExitState();

}  // namespace moxi

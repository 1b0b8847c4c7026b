// The door output channel: everything written goes to the caller and to the
// local screen, through the AVATAR filter, the control codes and a local
// ANSI interpreter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace moxi {

// Attribute the caller's screen is known to have.
extern uint8_t RemoteAttr;
// PC colour number <-> ANSI colour digit (the map is its own inverse).
extern const uint8_t ColourMap[8];

// AVATAR state: the sequence collected so far survives between flushes.
extern std::string AvatarPending;
extern bool AvatarInsert;

// Local ANSI interpreter state.
inline constexpr int kAnsiMaxParams = 100;
extern bool AnsiInEscape;
extern uint8_t AnsiParams[kAnsiMaxParams];
extern uint8_t AnsiParamCount;
extern uint8_t AnsiSavedCursor[2];  // column, row

extern bool DoorDeviceInstalled;
void InstallDoorDevice();

// Console text outside the door device also goes to standard error, so that
// a BBS keeping a door's error output sees why it stopped. Only a program
// that has begun a door start turns it on: a local tool's screens stay off.
extern bool ConsoleEchoActive;

// The program's standard output. Each call ends with a flush.
void DoorWrite(std::string_view s);
void DoorWrite(char c);
void DoorWriteLn(std::string_view s = {});
// The program's standard input: one line, ending in CR LF.
std::string DoorReadLn();
// Reads a line from the keys with echo (refills the input buffer).
std::string ReadDoorLine();

void FlushDoorOutput();
// A flush of the door's output is at work (the key poll it ends with included).
bool DoorOutputFlushing();
// Actions found while output is flushed (a sysop key, a ^K ! display file,
// a Ctrl-X command) never run from inside the write: RunAfterWrite's once
// the chunk being written is out, RunAtCode's once the text before its code
// is (the text after it follows the action). Outside a flush both run now.
void RunAfterWrite(std::function<void()> action);
void RunAtCode(std::function<void()> action);
std::string FilterAvatar(uint8_t ch);
// Length of the AVATAR sequence that `head` begins (FF, ^V or ^Y first), 0
// while more of it is needed to tell; kAvatarText for ^V before a byte that
// starts no command (both go out as text).
inline constexpr size_t kAvatarText = static_cast<size_t>(-1);
size_t AvatarSequenceLength(std::string_view head);
void ShowLocal(uint8_t ch);

// Exit handler step: standard streams are the console again.
void RestoreConsoleStreams();

// Test seam: every global of the channel back to its start value.
void ResetOutputState();

}  // namespace moxi

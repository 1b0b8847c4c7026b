// moxi-console: the sysop's viewer for doors that run without a terminal.
#pragma once

#include <string>

#include "moxi/codec/console_wire.h"

namespace console {

// Ctrl-]: leaves the door running and the viewer ends.
inline constexpr unsigned char kDetachKey = 0x1D;

struct DoorInfo {
  int node = 0;
  long pid = 0;
  std::string caller, activity, activityFile;  // code page 437
};

// Reads one whole message within ms; false on end, error, timeout or garbage.
bool ReadMessage(int fd, moxi::wire::Reader& in, moxi::wire::Message& m, int ms);
bool ParseInfo(const moxi::wire::Message& m, DoorInfo& info);
// Sends every byte (blocking); false when the door is gone.
bool SendAll(int fd, const std::string& bytes);

// Attaches to the door on fd (its info read already) until detach or its end.
int Attach(int fd, moxi::wire::Reader& in, const DoorInfo& info);

}  // namespace console

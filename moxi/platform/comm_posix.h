// The caller's line on a POSIX host: tty, handed-over descriptor or stdio.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "moxi/platform/host.h"

namespace moxi {

// Output queued before it is handed to the kernel; a full queue sends itself.
inline constexpr size_t kCommQueueSize = 64 * 1024;
// A line that takes no byte for this long is treated as hung up.
inline constexpr int kCommStallMs = 60000;
// The same once the door is on its way out.
inline constexpr int kCommExitStallMs = 10000;

// The line of COM(index + 1) as MOXI_COMn describes it (unset: /dev/ttyS<index>):
//   /dev/path   a tty (serial line or pty), raw; DCD is the carrier if it has one
//   fd:N        an inherited descriptor (connected socket or tty)
//   stdio       standard input and output
// with options ",telnet" (telnet protocol on the line) and ",utf8" (the
// caller's terminal speaks UTF-8). False for a setting that names no line
// (said on standard error unless `quiet`).
bool DescribeComLine(int index, LineDescription& line, bool quiet = false);

// Opens the line described; nullptr when it cannot be opened.
CommDevice* OpenPosixComm(const LineDescription& line);

// What a descriptor a BBS names is, by fstat: the comm type beside it is
// not to be trusted.
enum class DescriptorKind : uint8_t { Closed, Socket, Tty, Other };
DescriptorKind KindOfDescriptor(int fd);
// The rows and the columns of the terminal on fd (its window size); false
// (both left as they were) when it tells none.
bool TerminalSize(int fd, int& rows, int& columns);
// A TCP connection to HOST:PORT on the loopback network (a BBS that waits
// for its door to connect back); the descriptor, or -1 with `error`.
int ConnectLoopback(const std::string& hostPort, std::string& error);

// The caller is on standard input and output: no console is drawn there.
// Said before the host is made.
void SetCallerOnStdio(bool on);
bool CallerOnStdio();

}  // namespace moxi

// Where the console sockets of doors live, and the viewer's end of one.
#pragma once

#include <string>
#include <vector>

namespace moxi {

// The directory for console sockets: MOXI_CONSOLE_DIR; else $XDG_RUNTIME_DIR/moxi;
// else /run/user/<uid>/moxi when that runtime directory is ours; else
// `fallback` (a door passes a directory below its node directory; "" for none).
std::string ConsoleSocketDir(const std::string& fallback);
std::string ConsoleSocketPath(const std::string& dir, int node);

// Makes dir (mode 0700) when missing; true when it is a directory (not a
// link) owned by this user that nobody else can enter. *why says what is wrong.
bool ConsolePrivateDir(const std::string& dir, std::string* why);

// The peer of a connected Unix socket runs as this process's user.
bool ConsolePeerIsUs(int fd);

// Connects to a door's console socket (blocking, close-on-exec); -1 with
// *why when it cannot, or when the door there runs as another user.
int ConsoleConnect(const std::string& path, std::string* why);

// Node numbers of the console sockets in dir ("node<N>.sock"), ascending.
std::vector<int> ConsoleSocketNodes(const std::string& dir);

}  // namespace moxi

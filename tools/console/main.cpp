// moxi-console [--dir DIR] [NODE]: lists the nodes whose doors offer the
// sysop's console, or attaches to one.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "moxi/platform/console_link.h"
#include "moxi/platform/cp437.h"
#include "tools/console/console.h"

#include "moxi/version.h"

namespace console {

bool SendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool ReadMessage(int fd, moxi::wire::Reader& in, moxi::wire::Message& m, int ms) {
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    moxi::wire::Reader::Result r = in.Next(m);
    if (r == moxi::wire::Reader::kMessage) return true;
    if (r == moxi::wire::Reader::kBad) return false;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (spent >= ms) return false;
    pollfd p{fd, POLLIN, 0};
    int rc = poll(&p, 1, static_cast<int>(ms - spent));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return false;
    uint8_t buf[4096];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    in.Feed(buf, static_cast<size_t>(n));
  }
}

bool ParseInfo(const moxi::wire::Message& m, DoorInfo& info) {
  if (m.type != moxi::wire::kInfo) return false;
  moxi::wire::Fields f(m.payload);
  if (f.U8() != moxi::wire::kVersion) return false;
  info.node = f.U16();
  info.pid = static_cast<long>(f.U32());
  info.caller = f.Str8();
  info.activity = f.Str8();
  info.activityFile = f.Str16();
  return f.Ok();
}

}  // namespace console

namespace {

void Usage(FILE* to) {
  std::fprintf(to,
               "usage: moxi-console [--dir DIR] [NODE] | --help | --version\n"
               "Without NODE, lists the nodes whose doors offer the sysop's console; with NODE,\n"
               "shows that node's local screen and status line and sends your keys to the door\n"
               "as the sysop's local keys (F1-F10 status pages, ALT keys and arrows the sysop\n"
               "keys). Ctrl-] detaches and leaves the door running.\n"
               "The sockets are in DIR, else $MOXI_CONSOLE_DIR, else $XDG_RUNTIME_DIR/moxi,\n"
               "else /run/user/<uid>/moxi.\n");
}

// The first line of a UserDoes file, without its line end.
std::string FirstLine(const std::string& path) {
  if (path.empty()) return "";
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return "";
  char buf[256];
  ssize_t n = read(fd, buf, sizeof buf);
  close(fd);
  if (n <= 0) return "";
  std::string s(buf, static_cast<size_t>(n));
  size_t end = s.find_first_of("\r\n");
  return end == std::string::npos ? s : s.substr(0, end);
}

// Text from the door (a caller's name, an activity) as glyphs, never as controls.
std::string Shown(const std::string& cp437) { return moxi::Cp437ToUtf8(cp437); }

int List(const std::string& dir) {
  int shown = 0;
  for (int node : moxi::ConsoleSocketNodes(dir)) {
    std::string why;
    int fd = moxi::ConsoleConnect(moxi::ConsoleSocketPath(dir, node), &why);
    if (fd < 0) continue;  // a crashed door's socket, or somebody else's
    moxi::wire::Reader in(moxi::wire::kMaxDoorPayload);
    moxi::wire::Message m;
    console::DoorInfo info;
    bool ok = console::ReadMessage(fd, in, m, 2000) && console::ParseInfo(m, info);
    close(fd);
    if (!ok) continue;
    std::string doing = FirstLine(info.activityFile);
    if (doing.empty()) doing = info.activity;
    if (shown++ == 0) std::printf("Node  Caller                               Doing\n");
    std::string caller = Shown(info.caller);
    std::printf("%4d  %s%*s %s\n", info.node, caller.c_str(),
                static_cast<int>(info.caller.size() < 36 ? 36 - info.caller.size() : 0), "", Shown(doing).c_str());
  }
  if (shown == 0) std::printf("No door offers its console in %s.\n", dir.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir, nodeArg;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--dir" || a == "-d") {
      if (i + 1 >= argc) {
        Usage(stderr);
        return 2;
      }
      dir = argv[++i];
    } else if (a == "--help" || a == "-h") {
      Usage(stdout);
      return 0;
    } else if (a == "--version") {
      std::printf("moxi-console %s\n", MOXI_VERSION);
      return 0;
    } else if (nodeArg.empty() && !a.empty() && a.find_first_not_of("0123456789") == std::string::npos &&
               a.size() <= 3) {
      nodeArg = a;
    } else {
      Usage(stderr);
      return 2;
    }
  }
  if (dir.empty()) dir = moxi::ConsoleSocketDir("");
  if (dir.empty()) {
    std::fprintf(stderr, "moxi-console: no socket directory known: give --dir or set MOXI_CONSOLE_DIR\n");
    return 2;
  }
  if (nodeArg.empty()) return List(dir);

  int node = std::atoi(nodeArg.c_str());
  std::string why;
  int fd = moxi::ConsoleConnect(moxi::ConsoleSocketPath(dir, node), &why);
  if (fd < 0) {
    std::fprintf(stderr, "moxi-console: node %d: %s\n", node, why.c_str());
    return 1;
  }
  moxi::wire::Reader in(moxi::wire::kMaxDoorPayload);
  moxi::wire::Message m;
  console::DoorInfo info;
  if (!console::ReadMessage(fd, in, m, 3000) || !console::ParseInfo(m, info)) {
    std::fprintf(stderr, "moxi-console: node %d does not answer as a door console\n", node);
    return 1;
  }
  if (!isatty(0) || !isatty(1)) {
    std::fprintf(stderr, "moxi-console: the viewer needs a terminal\n");
    return 2;
  }
  return console::Attach(fd, in, info);
}

// moxi-console [--dir DIR] [NODE]: lists the nodes whose doors offer the
// sysop's console, or attaches to one.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "moxi/sysop/console_link.h"
#include "moxi/codec/cp437.h"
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
               "The sockets are looked for in DIR, else in $MOXI_CONSOLE_DIR; without either in\n"
               "$XDG_RUNTIME_DIR/moxi (else /run/user/<uid>/moxi, where that is yours alone),\n"
               "./moxi-console and $RA/moxi-console: a door with neither runtime directory\n"
               "puts its socket in moxi-console/ in its node's directory.\n");
}

// Where doors put their sockets, in the order the door itself tries them.
std::vector<std::string> Places(const std::string& dir) {
  if (!dir.empty()) return {dir};
  const char* named = std::getenv("MOXI_CONSOLE_DIR");
  if (named != nullptr && *named != '\0') return {moxi::ConsoleSocketDir("")};
  std::vector<std::string> places;
  auto add = [&places](const std::string& p) {
    if (!p.empty() && std::find(places.begin(), places.end(), p) == places.end()) places.push_back(p);
  };
  add(moxi::ConsoleSocketDir(""));
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) != nullptr) add(std::string(cwd) + "/moxi-console");
  const char* ra = std::getenv("RA");
  if (ra != nullptr && *ra != '\0') {
    std::string bbs = ra;
    while (bbs.size() > 1 && bbs.back() == '/') bbs.pop_back();
    add(bbs + "/moxi-console");
  }
  return places;
}

std::string Joined(const std::vector<std::string>& places) {
  std::string s;
  for (size_t i = 0; i < places.size(); ++i) s += (i == 0 ? "" : i + 1 == places.size() ? " or " : ", ") + places[i];
  return s;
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

int List(const std::vector<std::string>& places) {
  int shown = 0;
  for (const std::string& dir : places)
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
  if (shown == 0) std::printf("No door offers its console in %s.\n", Joined(places).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir, nodeArg;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--dir" || a == "-d") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "moxi-console: %s needs a directory\n", a.c_str());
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
      if (a.size() > 1 && a[0] == '-')
        std::fprintf(stderr, "moxi-console: unknown option %s\n", a.c_str());
      else
        std::fprintf(stderr, "moxi-console: %s is not a node number (or a second one)\n", a.c_str());
      Usage(stderr);
      return 2;
    }
  }
  const std::vector<std::string> places = Places(dir);
  if (nodeArg.empty()) return List(places);

  int node = std::atoi(nodeArg.c_str());
  std::string why, path = moxi::ConsoleSocketPath(places.front(), node);
  for (const std::string& p : places) {
    struct stat st;
    if (lstat(moxi::ConsoleSocketPath(p, node).c_str(), &st) == 0) {
      path = moxi::ConsoleSocketPath(p, node);
      break;
    }
  }
  int fd = moxi::ConsoleConnect(path, &why);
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

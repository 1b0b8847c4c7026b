#include "moxi/sysop/console_link.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace moxi {

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string Strip(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// The process's user, asked once: a door never changes it.
uid_t Us() {
  static const uid_t uid = geteuid();
  return uid;
}

// A runtime directory that only we can enter.
bool OursAlone(const std::string& dir) {
  struct stat st;
  return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == Us() &&
         (st.st_mode & 077) == 0;
}

}  // namespace

std::string ConsoleSocketDir(const std::string& fallback) {
  std::string named = Env("MOXI_CONSOLE_DIR");
  if (!named.empty()) return Strip(named);
  std::string xdg = Env("XDG_RUNTIME_DIR");
  if (!xdg.empty()) return Strip(xdg) + "/moxi";
  // A daemon often has no XDG_RUNTIME_DIR while the sysop's login has one.
  std::string run = "/run/user/" + std::to_string(Us());
  if (OursAlone(run)) return run + "/moxi";
  return fallback.empty() ? "" : Strip(fallback);
}

std::string ConsoleSocketPath(const std::string& dir, int node) {
  return dir + "/node" + std::to_string(node) + ".sock";
}

bool ConsolePrivateDir(const std::string& dir, std::string* why) {
  if (dir.empty()) {
    *why = "no directory for the console socket";
    return false;
  }
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    *why = "cannot make " + dir + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *why = dir + " is not a directory";
    return false;
  }
  if (st.st_uid != Us()) {
    *why = dir + " belongs to another user";
    return false;
  }
  if ((st.st_mode & 077) != 0) {
    *why = dir + " is open to other users (it must be mode 0700)";
    return false;
  }
  return true;
}

bool ConsolePeerIsUs(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
  return cred.uid == Us();
}

int ConsoleConnect(const std::string& path, std::string* why) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (path.size() >= sizeof a.sun_path) {
    *why = path + ": path too long for a socket";
    return -1;
  }
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *why = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  int rc;
  do rc = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    *why = errno == ECONNREFUSED ? path + ": no door is there any more"
                                 : path + ": " + std::strerror(errno);
    close(fd);
    return -1;
  }
  if (!ConsolePeerIsUs(fd)) {
    *why = path + ": the door there runs as another user";
    close(fd);
    return -1;
  }
  return fd;
}

std::vector<int> ConsoleSocketNodes(const std::string& dir) {
  std::vector<int> nodes;
  DIR* d = opendir(dir.c_str());
  if (!d) return nodes;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.size() < 10 || name.compare(0, 4, "node") != 0 || name.compare(name.size() - 5, 5, ".sock") != 0)
      continue;
    std::string digits = name.substr(4, name.size() - 9);
    if (digits.empty() || digits.size() > 3 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    nodes.push_back(std::atoi(digits.c_str()));
  }
  closedir(d);
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

}  // namespace moxi

/*
 * Sets up the BBS directory the door runs in and carries each caller's level and upload total from
 * one call to the next. Prepare has to come first, since it settles the absolute directory and the
 * program paths that the rest builds on. For a call, a node directory gets fresh drop files and a
 * record in USERON.BBS; afterwards the node's EXITINFO.BBS is read back and its figures go to
 * callers.txt, where the next layout for the same name finds them. Drop files are edited by
 * running ratool, while USERON.BBS records are changed directly.
 */
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "moxi/data/useron.h"
#include "moxi/data/exitinfo.h"
#include "moxi/data/record.h"
#include "tools/tryout/tryout.h"

extern char** environ;

namespace tryout {

namespace {

bool IsFile(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ReadAll(const std::string& path, std::string& out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out.clear();
  char buf[8192];
  ssize_t n;
  // A read broken off by a signal is tried again, so the loop ends with n at 0 for end of file or
  // below 0 for a real error. The return value rests on that; after an error, out still holds the
  // part already read.
  while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) out.append(buf, static_cast<size_t>(n));
  close(fd);
  return n == 0;
}

// Writes beside the target and renames, so a reader never sees half a file.
bool WriteAll(const std::string& path, const std::string& bytes, mode_t mode) {
  // The temporary file lies in the same directory because rename can't cross file systems.
  std::string tmp = path + ".new";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // The bytes are forced to disk before the rename; otherwise a crash could leave the final name
  // on an empty or partial file.
  bool ok = done == bytes.size() && fsync(fd) == 0;
  // close stands first in the condition so that it runs even when writing has failed.
  ok = close(fd) == 0 && ok;
  // The umask trims the mode given to open, and a leftover .new file would keep its old one, so
  // the exact mode is set here. Install counts on this for the execute bits of a copied program.
  if (ok && fchmodat(AT_FDCWD, tmp.c_str(), mode, 0) == 0 && rename(tmp.c_str(), path.c_str()) == 0) return true;
  unlink(tmp.c_str());
  return false;
}

// Puts `from` at `to` (hard link, else a copy), so the program's own directory is the BBS's.
bool Install(const std::string& from, const std::string& to) {
  struct stat a, b;
  if (stat(from.c_str(), &a) != 0) return false;
  // The same device and inode mean that the link is already in place. Going on would leave a stray
  // .new file, because rename does nothing when both names are links to one file.
  if (stat(to.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) return true;
  std::string tmp = to + ".new";
  // link refuses an existing name, so a leftover from an interrupted run has to go first.
  unlink(tmp.c_str());
  if (link(from.c_str(), tmp.c_str()) == 0) return rename(tmp.c_str(), to.c_str()) == 0;
  std::string bytes;
  return ReadAll(from, bytes) && WriteAll(to, bytes, 0755);
}

// Marks a BBS directory this server made; only such a directory is used again.
constexpr const char* kMarker = ".ascendo-tryout";
// One line per caller: security level, upload total, name.
constexpr const char* kCallers = "callers.txt";

bool EmptyDir(const std::string& path) {
  DIR* d = opendir(path.c_str());
  // A directory that can't be listed counts as not empty, so Prepare leaves it alone.
  if (!d) return false;
  bool empty = true;
  while (dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) empty = false;
  closedir(d);
  return empty;
}

}  // namespace

// Runs argv[0] as a path, without a shell or a PATH search, and collects its stdout and stderr
// together in the order written. Returns the exit code, or -1 when the program could not be
// started or did not exit normally; if it could not be started, output holds the reason.
int RunTool(const std::vector<std::string>& argv, std::string* output) {
  int pipefd[2];
  // With close-on-exec the child loses both original pipe ends at exec and keeps only the copies
  // made as 1 and 2, which dup2 leaves open.
  if (pipe2(pipefd, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
  posix_spawn_file_actions_adddup2(&fa, pipefd[1], 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent has to drop its write end, or the read loop would never see the end of the output.
  close(pipefd[1]);
  std::string out;
  if (rc == 0) {
    char buf[4096];
    ssize_t n;
    // The pipe is drained before waitpid: a child with more output than the pipe holds would block
    // in write and never exit.
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
      if (n > 0) out.append(buf, static_cast<size_t>(n));
  } else {
    out = argv[0] + ": " + std::strerror(rc) + "\n";
  }
  close(pipefd[0]);
  if (output) *output = out;
  if (rc != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// args starts with the ratool command, which the message names together with the tool's own
// output, as in "ratool set failed: ...".
bool Bbs::Ratool(const std::vector<std::string>& args, std::string* error) const {
  std::vector<std::string> argv{ratool_};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  if (RunTool(argv, &out) == 0) return true;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  *error = "ratool " + (args.empty() ? std::string() : args[0]) + " failed: " + out;
  return false;
}

bool Bbs::Prepare(const std::string& selfDir, std::string* error) {
  door_ = opt_.door.empty() ? selfDir + "/ascendo" : opt_.door;
  ratool_ = opt_.ratool.empty() ? selfDir + "/ratool" : opt_.ratool;
  for (const std::string* p : {&door_, &ratool_})
    if (!IsFile(*p) || access(p->c_str(), X_OK) != 0) {
      *error = "cannot run " + *p;
      return false;
    }
  // A directory of anyone else's is never touched: it may be a real BBS.
  const std::string& want = opt_.bbsDir;
  // True only for a directory made just now or found empty; the demo BBS is built in no other
  // case.
  bool fresh = false;
  struct stat st;
  if (stat(want.c_str(), &st) != 0) {
    if (errno != ENOENT || mkdir(want.c_str(), 0777) != 0) {
      *error = "cannot make the BBS directory " + want + ": " + std::strerror(errno);
      return false;
    }
    fresh = true;
  } else if (!S_ISDIR(st.st_mode)) {
    *error = want + " is not a directory";
    return false;
  } else if (!IsFile(want + "/" + kMarker)) {
    if (!EmptyDir(want)) {
      *error = want + " is not empty and was not made by ascendo-tryout: nothing changed (name a new or empty " +
               "directory with --bbs)";
      return false;
    }
    fresh = true;
  }
  char real[PATH_MAX];
  // realpath needs an existing directory, so it follows mkdir. The absolute result stays valid for
  // a program started in another working directory.
  if (!realpath(want.c_str(), real)) {
    *error = "cannot use the BBS directory " + want + ": " + std::strerror(errno);
    return false;
  }
  dir_ = real;
  if (fresh) {
    if (!Ratool({"demo", dir_, "--remote", "--multiline"}, error)) return false;
    // The marker is written last. If making the demo fails halfway, the files left behind have no
    // marker, and the next start refuses the directory instead of using half a BBS.
    if (!WriteAll(dir_ + "/" + kMarker, "made by ascendo-tryout\n", 0644)) {
      *error = "cannot write " + dir_ + "/" + kMarker + ": " + std::strerror(errno);
      return false;
    }
  }
  // An existing BBS of ours is kept as it is: the sysop may have edited its level table.
  if (!IsFile(dir_ + "/CONFIG.RA")) {
    *error = dir_ + "/CONFIG.RA is missing (remove the directory to make a fresh demo BBS)";
    return false;
  }
  // Each node reads its drop files from its own directory.
  if (!Ratool({"set", dir_ + "/CONFIG.RA", "MultiLine=true"}, error)) return false;
  if (!IsFile(dir_ + "/EXITINFO.BBS")) {
    *error = dir_ + "/EXITINFO.BBS is missing (remove the directory to make a fresh demo BBS)";
    return false;
  }
  // Nobody is on line yet.
  if (!Ratool({"new", "USERON.BBS", dir_ + "/USERON.BBS", "--records", "0"}, error)) return false;
  // The door finds its level table beside itself.
  std::string installed = dir_ + "/ascendo";
  if (!Install(door_, installed)) {
    *error = "cannot install " + door_ + " as " + installed + ": " + std::strerror(errno);
    return false;
  }
  // This needs the path the door came from, so it stands before door_ is switched to the installed
  // copy. "/opt/x/ascendo" gives "/opt/x/ascsetup"; a name without a slash looks in the current
  // directory.
  size_t cut = door_.rfind('/');
  std::string from = (cut == std::string::npos ? std::string(".") : door_.substr(0, cut)) + "/ascsetup";
  if (IsFile(from)) Install(from, dir_ + "/ascsetup");  // optional: the sysop's table editor
  door_ = installed;
  return true;
}

std::string Bbs::NodeDir(int node) const { return dir_ + "/NODE" + std::to_string(node); }

bool Bbs::LayOutNode(int node, std::string* error) {
  std::string nd = NodeDir(node);
  // An existing directory is fine: nodes are used again, and their files are replaced below.
  if (mkdir(nd.c_str(), 0777) != 0 && errno != EEXIST) {
    *error = "cannot make " + nd + ": " + std::strerror(errno);
    return false;
  }
  // Every call starts from the BBS's own record, so a reused node holds nothing of the last caller.
  std::string img;
  if (!ReadAll(dir_ + "/EXITINFO.BBS", img) || !WriteAll(nd + "/EXITINFO.BBS", img, 0644)) {
    *error = "cannot copy EXITINFO.BBS to " + nd;
    return false;
  }
  std::string name = CallerName(node);
  std::vector<std::string> set{"set", nd + "/EXITINFO.BBS", "UserName=" + name, "LineSpeed=38400",
                               "ErrorFreeConnect=true"};
  // A caller who called before goes on from where that call ended.
  CallerRecord was = Recorded(name);
  // The caller's record wins over the command line, and with neither the value copied from the
  // BBS's EXITINFO.BBS stays. A recorded 50 beats --security 100. The tests are >= 0 because 0 is
  // a real level and a negative number means not set.
  long security = was.security >= 0 ? was.security : opt_.security;
  long uploadKb = was.uploadKb >= 0 ? was.uploadKb : opt_.uploadKb;
  if (security >= 0) set.push_back("SecurityLevel=" + std::to_string(security));
  if (uploadKb >= 0) set.push_back("UploadKb=" + std::to_string(uploadKb));
  return Ratool(set, error) &&
         Ratool({"dorinfo", nd + "/DORINFO1.DEF", "COM1", "--name", name, "--speed", "38400"}, error);
}

// Changes one record in place, so programs that already have USERON.BBS open see it, which a
// renamed replacement would not give them.
bool Bbs::SetUserOn(int node, const std::string& name, int line, const std::string& city, std::string* error) {
  const std::string path = dir_ + "/USERON.BBS";
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  // Records below this one that the file does not hold yet read as empty ones.
  uint8_t rec[moxi::kUserOnSize] = {};
  // Nodes count from 1 and records from 0: node 3 starts after two whole records.
  const off_t at = static_cast<off_t>(node - 1) * static_cast<off_t>(moxi::kUserOnSize);
  // The old record is read first so that fields not set below keep their contents. Past the end of
  // the file pread returns 0 and rec stays all zero.
  if (pread(fd, rec, sizeof rec, at) < 0) std::memset(rec, 0, sizeof rec);
  moxi::SetStr(rec, moxi::useron::Name, name);
  moxi::SetStr(rec, moxi::useron::Handle, name);
  moxi::SetU8(rec, moxi::useron::Line, static_cast<uint8_t>(line));
  moxi::SetStr(rec, moxi::useron::City, city);
  const bool ok = pwrite(fd, rec, sizeof rec, at) == static_cast<ssize_t>(sizeof rec);
  if (!ok) *error = "cannot write " + path + ": " + std::strerror(errno);
  close(fd);
  return ok;
}

bool Bbs::MarkOnline(int node, std::string* error) { return SetUserOn(node, CallerName(node), node, "Loopback", error); }

void Bbs::ClearNode(int node) {
  std::string error;
  if (!SetUserOn(node, "", 0, "", &error)) std::fprintf(stderr, "ascendo-tryout: %s\n", error.c_str());
}

// Goes through the same order as LayOutNode (record, option, BBS default) and has to stay in step
// with it. It reads the BBS's own EXITINFO.BBS, not the node's copy, so changes made during a call
// don't show here. Returns -1 if that file is unreadable or too short.
long Bbs::StartSecurity(int node) const {
  if (CallerRecord was = Recorded(CallerName(node)); was.security >= 0) return was.security;
  if (opt_.security >= 0) return opt_.security;
  std::string img;
  if (!ReadAll(dir_ + "/EXITINFO.BBS", img) || img.size() < moxi::kExitInfoSize) return -1;
  return moxi::GetU16(reinterpret_cast<const uint8_t*>(img.data()), moxi::ei::SecurityLevel);
}

Bbs::CallEnd Bbs::NodeEnd(int node) const {
  CallEnd end;
  std::string img;
  // A missing or short file returns before read is set to true, and KeepCaller takes that flag as
  // its sign that the figures may be stored.
  if (!ReadAll(NodeDir(node) + "/EXITINFO.BBS", img) || img.size() < moxi::kExitInfoSize) return end;
  const auto* e = reinterpret_cast<const uint8_t*>(img.data());
  end.read = true;
  end.security = moxi::GetU16(e, moxi::ei::SecurityLevel);
  // Recorded passes over a line with a negative total, which would lose the level as well, so the
  // total is held at 0 or more.
  end.uploadKb = std::max<long>(0, moxi::GetS32(e, moxi::ei::UploadKb));
  // By the terminal type: ANSI SGR 0, or AVATAR ^V^A with colour 7.
  if (moxi::GetU8(e, moxi::ei::Attributes) & 8) end.resetCode = "\x1b[0m";
  else if (moxi::GetU8(e, moxi::ei::Attributes2) & 2) end.resetCode = std::string("\x16\x01\x07", 3);
  return end;
}

Bbs::CallerRecord Bbs::Recorded(const std::string& name) const {
  CallerRecord r;
  std::string text;
  if (!ReadAll(dir_ + "/" + kCallers, text)) return r;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    long security = -1, uploadKb = -1;
    int used = 0;
    // %n stores where the name begins and doesn't count towards the result, hence the 2. In "50
    // 1200 Ann Lee" used is 8, and the rest of the line is the name, spaces included. If a name
    // stands on several lines, the last valid one wins.
    if (std::sscanf(line.c_str(), "%ld %ld %n", &security, &uploadKb, &used) == 2 && used > 0 &&
        line.substr(static_cast<size_t>(used)) == name && security >= 0 && security <= 65535 && uploadKb >= 0) {
      r.security = security;
      r.uploadKb = uploadKb;
    }
  }
  return r;
}

// Replaces the caller's line by reading the whole file, leaving out the old line and appending the
// new one. Calls must not overlap, or the later write would drop the other's line.
bool Bbs::KeepCaller(int node, const CallEnd& call, std::string* error) {
  if (!call.read) {
    *error = "cannot read " + NodeDir(node) + "/EXITINFO.BBS";
    return false;
  }
  const std::string name = CallerName(node), path = dir_ + "/" + kCallers;
  std::string text, kept;
  // The result is ignored because the file doesn't exist before the first call ends; text is then
  // empty.
  ReadAll(path, text);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    // Finds the second space, after which the name starts: in "50 1200 Ann" that is position 7.
    // Lines with fewer than two spaces have no name to compare and are kept.
    size_t cut = line.find(' ', line.find(' ') + 1);
    if (!line.empty() && (cut == std::string::npos || line.substr(cut + 1) != name)) kept += line + "\n";
  }
  kept += std::to_string(call.security) + " " + std::to_string(call.uploadKb) + " " + name + "\n";
  if (!WriteAll(path, kept, 0644)) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace tryout

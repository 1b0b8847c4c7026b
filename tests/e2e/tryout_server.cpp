// The try-out server with real telnet-style callers on loopback sockets.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "moxi/data/useron.h"
#include "moxi/data/exitinfo.h"
#include "moxi/data/record.h"
#include "support/bbsdir.h"
#include "support/proc.h"

extern char** environ;

namespace moxi::test {
namespace {

using Clock = std::chrono::steady_clock;

// WILL ECHO, WILL SGA, WILL BINARY, DO BINARY, and the answers a telnet client gives.
const std::string kOffer("\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00", 12);
const std::string kAnswers("\xff\xfd\x01\xff\xfd\x03\xff\xfd\x00\xff\xfb\x00", 12);
const std::string kQuestion = "Wilt u doorgaan ?   [J]a   [N]ee";

Clock::time_point After(double seconds) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

int MsLeft(Clock::time_point end) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return ms < 0 ? 0 : static_cast<int>(ms);
}

size_t Count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t pos = hay.find(needle); pos != std::string::npos; pos = hay.find(needle, pos + 1)) ++n;
  return n;
}

// Telnet commands (IAC WILL/WONT/DO/DONT x) in what the caller received; IAC IAC is a data byte.
std::vector<std::string> Negotiations(const std::string& b) {
  std::vector<std::string> out;
  for (size_t i = 0; i + 1 < b.size(); ++i) {
    if (static_cast<uint8_t>(b[i]) != 0xFF) continue;
    uint8_t c = static_cast<uint8_t>(b[i + 1]);
    if (c >= 251 && c <= 254 && i + 2 < b.size()) out.push_back(b.substr(i, 3));
    ++i;
  }
  return out;
}

// The server, with its standard output read as it comes.
class Server {
 public:
  Server(const std::string& bbs, std::vector<std::string> extra) {
    std::vector<std::string> args = {BinPath("ascendo-tryout"), "--port=0", "--bbs", bbs,
                                      "--door", BinPath("ascendo"), "--ratool", BinPath("ratool")};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, p[1], 1);
    int rc = posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(p[1]);
    out_ = p[0];
    if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
  }
  ~Server() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
  }

  // Reads stdout until it holds `text` (or the server ends, or the time is up).
  bool WaitOut(const std::string& text, double seconds = 60) {
    auto end = After(seconds);
    while (text_.find(text) == std::string::npos) {
      if (eof_) {  // nothing more will come; still take the time asked for
        poll(nullptr, 0, std::min(MsLeft(end), 100));
        return false;
      }
      pollfd f{out_, POLLIN, 0};
      if (poll(&f, 1, MsLeft(end)) <= 0) return false;
      char buf[4096];
      ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) {
        eof_ = true;
        continue;
      }
      text_.append(buf, static_cast<size_t>(n));
    }
    return true;
  }
  bool WaitOutCount(const std::string& text, size_t times, double seconds = 30) {
    auto end = After(seconds);
    while (Count(text_, text) < times) {
      if (MsLeft(end) == 0) return false;
      WaitOut("\x01never", 0.1);
    }
    return true;
  }
  int Port() {
    if (!WaitOut("\n", 30)) return -1;
    const std::string head = "listening on 127.0.0.1:";
    if (text_.rfind(head, 0) != 0) return -1;
    return std::stoi(text_.substr(head.size()));
  }
  void Signal(int sig) { kill(pid_, sig); }
  int Wait(double seconds = 60) {  // exit code; -1 at the timeout or a signal
    auto end = After(seconds);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (MsLeft(end) == 0) return -1;
      WaitOut("\x01never", 0.1);  // keeps the pipe drained while waiting
    }
    pid_ = -1;
    WaitOut("\x01never", 0.5);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& text() const { return text_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool eof_ = false;
  std::string text_;
};

// A telnet caller on a real loopback socket.
class Caller {
 public:
  explicit Caller(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect");
  }
  ~Caller() { close(fd_); }
  void Send(const std::string& s) { ASSERT_EQ(send(fd_, s.data(), s.size(), MSG_NOSIGNAL), (ssize_t)s.size()); }
  // Reads until `text` has arrived `times` times; false at the timeout or the end of the connection.
  bool Wait(const std::string& text, size_t times = 1, double seconds = 40) {
    auto end = After(seconds);
    while (Count(got_, text) < times) {
      if (!Read(end)) return Count(got_, text) >= times;
    }
    return true;
  }
  bool WaitClosed(double seconds = 40) {
    auto end = After(seconds);
    while (!closed_)
      if (!Read(end) && !closed_) return false;
    return true;
  }
  const std::string& got() const { return got_; }

 private:
  bool Read(Clock::time_point end) {
    if (closed_) return false;
    pollfd f{fd_, POLLIN, 0};
    if (poll(&f, 1, MsLeft(end)) <= 0) return false;
    char buf[8192];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    got_.append(buf, static_cast<size_t>(n));
    return true;
  }
  int fd_ = -1;
  bool closed_ = false;
  std::string got_;
};

bool ReadFileBytes(const std::string& path, std::string& out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fd);
  return n == 0;
}

uint16_t NodeLevel(const std::string& bbs, int node) {
  std::string img;
  if (!ReadFileBytes(bbs + "/NODE" + std::to_string(node) + "/EXITINFO.BBS", img) || img.size() < kExitInfoSize)
    return 0xFFFF;
  return GetU16(reinterpret_cast<const uint8_t*>(img.data()), ei::SecurityLevel);
}

class TryoutServer : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir("tryout");
    bbs_ = dir_ + "/bbs";
  }
  void TearDown() override { RemoveTree(dir_); }
  std::string dir_, bbs_;
};

TEST_F(TryoutServer, TwoCallersAtOnceEachOnTheirOwnNode) {
  Server server(bbs_, {"--security", "10", "--uploadkb", "150"});
  int port = server.Port();
  ASSERT_GT(port, 0) << server.text();

  // One caller answers the negotiation as telnet does, the other stays silent as a raw client.
  Caller a(port);
  ASSERT_TRUE(a.Wait(kOffer, 1, 10)) << a.got();
  a.Send(kAnswers);
  Caller b(port);
  ASSERT_TRUE(b.Wait(kOffer, 1, 10)) << b.got();
  EXPECT_EQ(a.got().substr(0, kOffer.size()), kOffer);
  EXPECT_EQ(b.got().substr(0, kOffer.size()), kOffer);

  ASSERT_TRUE(a.Wait(kQuestion)) << a.got();
  ASSERT_TRUE(b.Wait(kQuestion)) << b.got();
  EXPECT_NE(a.got().find("Caller 1"), std::string::npos);
  EXPECT_NE(b.got().find("Caller 2"), std::string::npos);
  EXPECT_NE(a.got().find("\xda\xc4\xc4"), std::string::npos) << "code page 437 box corner";

  a.Send("J");  // 10 -> 20 at 100 KB
  b.Send("N");
  ASSERT_TRUE(a.Wait("Uw level is van ")) << a.got();
  ASSERT_TRUE(a.Wait(kQuestion, 2)) << a.got();  // the next pass offers 20 -> 30
  a.Send("N");
  EXPECT_TRUE(a.WaitClosed());
  EXPECT_TRUE(b.WaitClosed());

  ASSERT_TRUE(server.WaitOut("node 1: Caller 1 left: exit code 4, security level 20 (was 10)")) << server.text();
  ASSERT_TRUE(server.WaitOut("node 2: Caller 2 left: exit code 4, security level 10 (was 10)")) << server.text();
  EXPECT_EQ(NodeLevel(bbs_, 1), 20);
  EXPECT_EQ(NodeLevel(bbs_, 2), 10);
  // The answers were taken off the line: the door never answered them again (echo off, binary off).
  std::vector<std::string> after = Negotiations(a.got().substr(kOffer.size()));
  std::string shown;
  for (const auto& n : after)
    for (char ch : n) shown += std::to_string(static_cast<uint8_t>(ch)) + " ";
  EXPECT_TRUE(after.empty()) << "door negotiated again: " << shown;

  server.Signal(SIGINT);
  EXPECT_EQ(server.Wait(), 0);
  EXPECT_NE(server.text().find("stopped"), std::string::npos) << server.text();
}

// The USERON.BBS record of each node: the name on line, or empty.
std::vector<std::pair<std::string, int>> OnLine(const std::string& bbs) {
  std::string img;
  std::vector<std::pair<std::string, int>> out;
  if (!ReadFileBytes(bbs + "/USERON.BBS", img)) return out;
  for (size_t at = 0; at + kUserOnSize <= img.size(); at += kUserOnSize) {
    const auto* rec = reinterpret_cast<const uint8_t*>(img.data() + at);
    out.emplace_back(GetStr(rec, useron::Name), GetU8(rec, useron::Line));
  }
  return out;
}

TEST_F(TryoutServer, ManyCallersAtOnceAreAllServedEachOnItsOwnNode) {
  constexpr int kCallers = 24;  // more than a small listen queue holds
  Server server(bbs_, {"--security", "10", "--uploadkb", "150", "--nodes", std::to_string(kCallers)});
  int port = server.Port();
  ASSERT_GT(port, 0) << server.text();
  std::vector<std::unique_ptr<Caller>> callers;
  for (int i = 0; i < kCallers; ++i) callers.push_back(std::make_unique<Caller>(port));
  for (auto& c : callers) {
    ASSERT_TRUE(c->Wait(kOffer, 1, 10)) << c->got();
    c->Send(kAnswers);
  }
  for (auto& c : callers) ASSERT_TRUE(c->Wait(kQuestion)) << c->got();
  auto on = OnLine(bbs_);
  ASSERT_EQ(on.size(), static_cast<size_t>(kCallers));
  for (int n = 1; n <= kCallers; ++n) {
    EXPECT_EQ(on[static_cast<size_t>(n - 1)].first, "Caller " + std::to_string(n));
    EXPECT_EQ(on[static_cast<size_t>(n - 1)].second, n);
  }
  for (auto& c : callers) c->Send("N");
  for (auto& c : callers) EXPECT_TRUE(c->WaitClosed());
  ASSERT_TRUE(server.WaitOutCount("left: exit code 4, security level 10 (was 10)", kCallers)) << server.text();
  for (const auto& [name, line] : OnLine(bbs_)) {
    EXPECT_EQ(name, "");
    EXPECT_EQ(line, 0);
  }
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(), 0);
}

TEST_F(TryoutServer, ReusesTheNodeAndCtrlCWritesTheCallBack) {
  Server server(bbs_, {"--security", "10", "--uploadkb", "150", "--nodes", "1"});
  int port = server.Port();
  ASSERT_GT(port, 0) << server.text();
  {
    Caller gone(port);  // hangs up during the greeting: the node must come free again
    ASSERT_TRUE(gone.Wait(kOffer, 1, 10));
  }
  ASSERT_TRUE(server.WaitOut("node 1: caller from 127.0.0.1:")) << server.text();
  ASSERT_TRUE(server.WaitOut("hung up before the door started")) << server.text();
  {
    Caller first(port);
    ASSERT_TRUE(first.Wait(kQuestion)) << first.got();
    first.Send("J");
    ASSERT_TRUE(first.Wait(kQuestion, 2)) << first.got();
    // The only node is taken: a second caller is turned away at once.
    Caller busy(port);
    EXPECT_TRUE(busy.WaitClosed(10));
    EXPECT_NE(busy.got().find("The only node is busy, please call again later."), std::string::npos) << busy.got();
    first.Send("N");
    EXPECT_TRUE(first.WaitClosed());
    ASSERT_TRUE(server.WaitOut("node 1: Caller 1 left: exit code 4, security level 20 (was 10)")) << server.text();
    // The door's colours end with the call: the caller's terminal is set back last of all.
    const std::string& got = first.got();
    EXPECT_EQ(got.substr(got.size() - 4), "\x1b[0m") << got.substr(got.size() > 40 ? got.size() - 40 : 0);
  }

  // The same caller again: the call goes on from the level the first one reached.
  Caller second(port);
  ASSERT_TRUE(second.Wait(kQuestion)) << second.got();
  ASSERT_TRUE(server.WaitOutCount("node 1: Caller 1 connected", 2)) << server.text();
  size_t offer = second.got().find("Als u meer dan ");
  ASSERT_NE(offer, std::string::npos) << second.got();
  EXPECT_NE(second.got().find("500", offer), std::string::npos) << "the 20 -> 30 rule";
  second.Send("J");
  ASSERT_TRUE(second.Wait("U moet nog ")) << second.got();  // 150 KB of 500

  // Ctrl-C while the door is in its pause: the door is told to end and still writes the call back.
  server.Signal(SIGINT);
  EXPECT_TRUE(second.WaitClosed());
  EXPECT_EQ(server.Wait(), 0);
  EXPECT_NE(server.text().find("node 1: Caller 1 left: exit code 0, security level 20 (was 20)"), std::string::npos)
      << server.text();
  EXPECT_EQ(NodeLevel(bbs_, 1), 20);
}

// A directory the server did not make may be a real BBS: it is left exactly as it was.
TEST_F(TryoutServer, LeavesAForeignDirectoryAlone) {
  ASSERT_EQ(mkdir(bbs_.c_str(), 0755), 0);
  auto put = [&](const std::string& name, const std::string& bytes) {
    int fd = open((bbs_ + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  };
  put("CONFIG.RA", std::string(19, 'c'));
  put("EXITINFO.BBS", std::string(kExitInfoSize, 'e'));
  put("USERON.BBS", std::string(214, 'u'));
  put("ascendo", "#!/bin/sh\n");
  auto before = SnapshotTree(dir_);
  ProcOptions o;
  o.path = BinPath("ascendo-tryout");
  o.args = {"--port=0", "--bbs=" + bbs_, "--door", BinPath("ascendo"), "--ratool", BinPath("ratool")};
  o.timeoutSec = 30;
  ProcResult r = RunProgram(o);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find(bbs_ + " is not empty and was not made by ascendo-tryout: nothing changed"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("listening"), std::string::npos);
  EXPECT_EQ(SnapshotTree(dir_), before);
}

TEST_F(TryoutServer, Utf8CallerGetsUtf8Boxes) {
  Server server(bbs_, {"--utf8"});
  int port = server.Port();
  ASSERT_GT(port, 0) << server.text();
  Caller c(port);
  ASSERT_TRUE(c.Wait(kOffer, 1, 10));
  c.Send(kAnswers);
  ASSERT_TRUE(c.Wait(kQuestion)) << c.got();
  std::string door = c.got().substr(kOffer.size());
  EXPECT_NE(door.find("\xe2\x94\x8c\xe2\x94\x80"), std::string::npos) << "UTF-8 box corner and line";
  EXPECT_EQ(door.find('\xda'), std::string::npos) << "no raw code page 437 byte";
  c.Send("n");
  EXPECT_TRUE(c.WaitClosed());
  EXPECT_TRUE(server.WaitOut("node 1: Caller 1 left: exit code 4")) << server.text();
  server.Signal(SIGTERM);
  EXPECT_EQ(server.Wait(), 0);
}

TEST_F(TryoutServer, RefusesBadOptionsAndMissingPrograms) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;
  } cases[] = {
      {{"--port", "70000"}, 2, "--port takes a number from 0 to 65535"},
      {{"--nodes", "0"}, 2, "--nodes takes a number from 1 to 255"},
      {{"--bogus"}, 2, "unknown option '--bogus'"},
      {{"--bogus=1"}, 2, "unknown option '--bogus'"},
      {{"--port=70000"}, 2, "--port takes a number from 0 to 65535"},
      {{"--bbs"}, 2, "--bbs takes a value"},
      {{"stray"}, 2, "unexpected argument 'stray'"},
      {{"--door", "/nonexistent/ascendo"}, 1, "cannot run /nonexistent/ascendo"},
  };
  for (const Case& c : cases) {
    ProcOptions o;
    o.path = BinPath("ascendo-tryout");
    o.args = {"--port", "0", "--bbs", bbs_, "--ratool", BinPath("ratool")};
    o.args.insert(o.args.end(), c.args.begin(), c.args.end());
    o.timeoutSec = 30;
    ProcResult r = RunProgram(o);
    EXPECT_EQ(r.exitCode, c.code) << c.args[0];
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("listening"), std::string::npos) << c.args[0];
  }
  // Help and version answer on standard output and end there.
  for (const char* ask : {"--help", "--version"}) {
    ProcOptions o;
    o.path = BinPath("ascendo-tryout");
    o.args = {"--bbs", bbs_, ask};
    ProcResult r = RunProgram(o);
    EXPECT_EQ(r.exitCode, 0) << ask;
    EXPECT_NE(r.out.find(std::string(ask) == "--help" ? "usage: ascendo-tryout" : "ascendo-tryout (moxi) "),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.err, "");
  }
  // A port another program holds is told before the demo BBS is made.
  int held = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(held, 1), 0);
  ASSERT_EQ(getsockname(held, reinterpret_cast<sockaddr*>(&a), &len), 0);
  ProcOptions o;
  o.path = BinPath("ascendo-tryout");
  o.args = {"--port", std::to_string(ntohs(a.sin_port)), "--bbs", bbs_, "--ratool", BinPath("ratool")};
  o.timeoutSec = 30;
  ProcResult busy = RunProgram(o);
  close(held);
  EXPECT_EQ(busy.exitCode, 1);
  EXPECT_NE(busy.err.find("Address already in use"), std::string::npos) << busy.err;
  EXPECT_EQ(access(bbs_.c_str(), F_OK), -1) << "nothing was made";
}

}  // namespace
}  // namespace moxi::test

// The caller's line with the real ascendo: a port that does not open, and a
// pty as the serial line that the caller hangs up.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "support/ascendo_call.h"

namespace moxi::test {
namespace {

std::string DorInfoPort(const BbsDir& bbs) {
  const std::string text = bbs.Read("DORINFO1.DEF");
  size_t pos = 0;
  for (int line = 0; line < 3 && pos != std::string::npos; ++line) {
    pos = text.find('\n', pos);
    if (pos != std::string::npos) ++pos;
  }
  if (pos == std::string::npos || pos + 4 > text.size()) return "";
  return text.substr(pos, 4);
}

TEST(CommFossil, PortThatCannotOpenEndsWithTheMessageAndExitZero) {
  DoorCall call;
  call.SetTable({{10, 20, 100}});
  call.SetCaller({10, 600});
  ProcOptions o = call.DoorOptions();
  o.socketCaller = false;
  for (int n = 1; n <= 8; ++n) o.env["MOXI_COM" + std::to_string(n)] = "/nonexistent/ttyS" + std::to_string(n);
  const ProcResult r = RunProgram(o);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.err.find("Unable to initialize fossil driver!!"), std::string::npos) << r.err;
  EXPECT_EQ(call.SecurityLevel(), 10);  // the dialog never ran
  EXPECT_EQ(r.err.find("is not set"), std::string::npos) << "a line that was chosen is not a default";
}

TEST(CommFossil, DefaultLineIsNamedOnStandardError) {
  DoorCall call;
  call.SetCaller({10, 600});
  ProcOptions o = call.DoorOptions();
  o.socketCaller = false;  // MOXI_COM1 stays unset (the test environment drops MOXI_*)
  // Whether or not this machine has a first serial port, the door says which line it took.
  Proc p(o);
  EXPECT_TRUE(p.WaitErr("MOXI_COM1 is not set: the caller's line is /dev/ttyS0\n", 20)) << p.err();
  p.Signal(SIGTERM);
  p.Wait();
}

struct Pty {
  int master = -1;
  std::string slave;
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) slave = ptsname(master);
  }
  ~Pty() { Close(); }
  void Close() {
    if (master >= 0) close(master);
    master = -1;
  }
  // Reads until `text` arrived; everything read so far in *seen.
  bool WaitFor(const std::string& text, std::string* seen, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    char buf[4096];
    while (seen->find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) return false;
      seen->append(buf, static_cast<size_t>(n));
    }
    return true;
  }
  void Send(const std::string& s) { (void)!write(master, s.data(), s.size()); }
};

TEST(CommFossil, PtyLineHangUpAfterAnUpgradeEndsTheDoorAndKeepsTheLevel) {
  DoorCall call;
  call.SetTable({{10, 20, 100}, {20, 30, 500}});
  call.SetCaller({10, 600});
  const std::string port = DorInfoPort(call.bbs());
  ASSERT_EQ(port.substr(0, 3), "COM") << call.bbs().Read("DORINFO1.DEF");
  Pty pty;
  ASSERT_FALSE(pty.slave.empty());

  ProcOptions o = call.DoorOptions();
  o.socketCaller = false;
  o.env["MOXI_" + port] = pty.slave;
  Proc p(o);
  std::string seen;
  ASSERT_TRUE(pty.WaitFor("[N]ee", &seen, 30)) << seen << p.err();
  pty.Send("j");
  // The first climb is made; the caller drops the line while the door
  // shows the result.
  ASSERT_TRUE(pty.WaitFor("verhoogd worden..", &seen, 30)) << seen;
  pty.Close();
  const ProcResult r = p.Wait();
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);  // carrier lost: the kit's own end
  EXPECT_EQ(call.SecurityLevel(), 20);
}

TEST(CommFossil, TelnetCallerNegotiatesTypesAndHangsUpWhileTheDoorWrites) {
  DoorCall call;
  call.SetTable({{10, 20, 100}, {20, 30, 500}});
  call.SetCaller({10, 600});
  ProcOptions o = call.DoorOptions();
  o.comSuffix = ",telnet";
  Proc p(o);
  ASSERT_TRUE(p.WaitCaller("[N]ee", 30)) << p.caller() << p.err();
  // A client's usual opening: terminal type and window size, then the key.
  p.SendCaller(std::string("\xFF\xFD\x18\xFF\xFB\x1F\xFF\xFA\x1F\x00\x50\x00\x19\xFF\xF0j", 16));
  ASSERT_TRUE(p.WaitCaller("\xFF\xFC\x18\xFF\xFE\x1F", 30));  // WONT TTYPE, DONT NAWS
  ASSERT_TRUE(p.WaitCaller("verhoogd worden..", 30)) << p.caller();
  p.CloseCaller();  // while the door draws its next screen
  const ProcResult r = p.Wait();
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(call.SecurityLevel(), 20);
}

int NoDelay(int fd) {
  int v = -1;
  socklen_t len = sizeof v;
  return getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &v, &len) == 0 ? v : -1;
}

// A TCP line sends small writes at once, plain or telnet: the socket the door
// was handed (shared with the test) has Nagle's algorithm off.
TEST(CommFossil, TcpLineHasNagleOff) {
  for (const std::string suffix : {"", ",telnet"}) {
    SCOPED_TRACE("MOXI_COM1=fd:N" + suffix);
    DoorCall call;
    call.SetTable({{10, 20, 100}});
    call.SetCaller({10, 600});
    int sv[2];
    ASSERT_TRUE(TcpLoopbackPair(sv)) << std::strerror(errno);
    ASSERT_EQ(fcntl(sv[1], F_SETFD, 0), 0);
    ASSERT_EQ(NoDelay(sv[1]), 0);
    ProcOptions o = call.DoorOptions();
    o.socketCaller = false;
    o.env["MOXI_COM1"] = "fd:" + std::to_string(sv[1]) + suffix;
    Proc p(o);
    std::string seen;
    char buf[4096];
    while (seen.find("[N]ee") == std::string::npos) {
      pollfd pf{sv[0], POLLIN, 0};
      ASSERT_GT(poll(&pf, 1, 30000), 0) << seen;
      const ssize_t n = read(sv[0], buf, sizeof buf);
      ASSERT_GT(n, 0) << seen;
      seen.append(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(NoDelay(sv[1]), 1);
    ASSERT_EQ(write(sv[0], "N", 1), 1);
    const ProcResult r = p.Wait();
    EXPECT_EQ(r.exitCode, 4) << r.err;
    close(sv[0]);
    close(sv[1]);
  }
}

// What the door wrote before a hang-up reaches a telnet caller on TCP before
// the line closes: a hang-up by ^K X in a text, by the sysop's ALT-H (read
// while the text is still queued), and the door's own end. The caller's
// input the door never read stays unread in its socket.
TEST(CommFossil, TextWrittenBeforeAHangUpReachesTheCaller) {
  struct Case {
    const char* what;
    std::vector<std::string> steps;
    std::string sysopKey;  // typed on the console once the door waits for it
  };
  const Case cases[] = {
      {"^K X in the text", {"say:Dag\x0bX"}, ""},
      {"ALT-H", {"key", "say:Dag"}, "\x1bh"},
      {"the door's end", {"bye:Dag"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BbsDir bbs(DemoOptions{true, false, {}});
    ProcOptions o;
    o.path = bbs.InstallProgram("testdoor");
    o.args = c.steps;
    o.cwd = bbs.path();
    o.env["RA"] = bbs.path();
    o.env["TERM"] = "xterm";
    o.socketCaller = o.tcpCaller = true;
    o.comSuffix = ",telnet";
    o.ptyConsole = !c.sysopKey.empty();
    o.timeoutSec = 60;
    Proc p(o);
    p.SendCaller("unread input");
    if (!c.sysopKey.empty()) {
      ASSERT_TRUE(p.WaitCaller("Waiting for a key", 30)) << p.caller() << p.err();
      p.SendPty(c.sysopKey);
    }
    const ProcResult r = p.Wait();
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.caller.find("Dag"), std::string::npos) << r.caller;
  }
}

}  // namespace
}  // namespace moxi::test

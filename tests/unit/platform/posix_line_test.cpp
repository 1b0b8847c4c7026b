// The real lines: socketpairs and ptys through OpenPosixComm.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "moxi/platform/comm_posix.h"
#include "moxi/platform/exit.h"

using namespace std::string_literals;

namespace moxi {
namespace {

using Line = std::unique_ptr<CommDevice>;

Line OpenSetting(const std::string& setting) {
  setenv("MOXI_COM3", setting.c_str(), 1);
  LineDescription line;
  return Line(DescribeComLine(2, line) ? OpenPosixComm(line) : nullptr);
}

struct Pair {
  int door = -1, peer = -1;
  explicit Pair(int type = SOCK_STREAM) {
    int sv[2];
    if (socketpair(AF_UNIX, type, 0, sv) == 0) {
      door = sv[0];
      peer = sv[1];
    }
  }
  ~Pair() {
    if (door >= 0) close(door);
    if (peer >= 0) close(peer);
  }
  std::string Setting(const std::string& opts = "") const { return "fd:" + std::to_string(door) + opts; }
  void ClosePeer() {
    close(peer);
    peer = -1;
  }
};

// Between bursts the line is asked at most once a millisecond of the coarse
// clock, whose step is the kernel's tick (up to 10 ms): let that pass.
uint16_t Settled(CommDevice& line) {
  usleep(12000);
  return line.Status();
}

void SendAll(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    const ssize_t n = write(fd, s.data() + off, s.size() - off);
    if (n <= 0) return;
    off += static_cast<size_t>(n);
  }
}

// What the peer can read within `seconds`, stopping once `want` bytes came.
std::string PeerRead(int fd, size_t want, double seconds = 10) {
  std::string got;
  char buf[65536];
  const int ms = static_cast<int>(seconds * 1000);
  while (got.size() < want) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) break;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// Reads from the device until `want` bytes came or nothing arrives for `seconds`.
std::string DoorRead(CommDevice& d, size_t want, double seconds = 10) {
  std::string got;
  while (got.size() < want) {
    d.Status();
    const int b = d.Read();
    if (b >= 0) {
      got += static_cast<char>(b);
      continue;
    }
    const int fd = d.WaitFd();
    if (fd < 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(seconds * 1000)) <= 0) break;
  }
  return got;
}

void WriteAll(CommDevice& d, const std::string& s) {
  for (unsigned char c : s) d.Write(c);
}

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

bool Has(uint16_t st, uint16_t bit) { return (st & bit) != 0; }

class PosixLineTest : public ::testing::Test {
 protected:
  // A write to a closed peer must never be a signal: keep the default action
  // so that a SIGPIPE would end this test binary.
  void SetUp() override { oldPipe_ = signal(SIGPIPE, SIG_DFL); }
  void TearDown() override {
    signal(SIGPIPE, oldPipe_);
    unsetenv("MOXI_COM3");
  }
  sighandler_t oldPipe_ = SIG_DFL;
};

// MOXI_COMn as a description of the line: what each setting names.
TEST_F(PosixLineTest, SettingsDescribeTheLine) {
  using Kind = LineDescription::Kind;
  struct Case {
    const char* setting;  // nullptr: unset
    bool ok;
    Kind kind;
    const char* device;
    int fd;
    bool telnet, utf8;
  };
  const Case cases[] = {
      {nullptr, true, Kind::Tty, "/dev/ttyS2", -1, false, false},
      {"/dev/pts/7", true, Kind::Tty, "/dev/pts/7", -1, false, false},
      {"fd:5,telnet", true, Kind::Descriptor, "fd:5", 5, true, false},
      {"FD:12,UTF-8,,telnet", true, Kind::Descriptor, "FD:12", 12, true, true},
      {"stdio,utf8", true, Kind::Stdio, "stdio", -1, false, true},
      {"fd:x", false, Kind::Descriptor, "", -1, false, false},
      {"stdio,bogus", false, Kind::Local, "", -1, false, false},
  };
  for (const Case& c : cases) {
    if (c.setting) setenv("MOXI_COM3", c.setting, 1);
    else unsetenv("MOXI_COM3");
    LineDescription line;
    const std::string name = c.setting ? c.setting : "(unset)";
    ASSERT_EQ(DescribeComLine(2, line, true), c.ok) << name;
    if (!c.ok) continue;
    EXPECT_EQ(line.kind, c.kind) << name;
    EXPECT_EQ(line.device, c.device) << name;
    EXPECT_EQ(line.fd, c.fd) << name;
    EXPECT_EQ(line.telnet, c.telnet) << name;
    EXPECT_EQ(line.utf8, c.utf8) << name;
    EXPECT_EQ(line.origin, "MOXI_COM3");
    EXPECT_EQ(line.assumed, c.setting == nullptr) << name;
  }
}

// A description made elsewhere (a drop file's) opens without any setting.
TEST_F(PosixLineTest, DescriptionOpensWithoutASetting) {
  Pair pair;
  LineDescription line;
  line.kind = LineDescription::Kind::Descriptor;
  line.fd = pair.door;
  line.telnet = true;
  Line dev(OpenPosixComm(line));
  ASSERT_NE(dev, nullptr);
  WriteAll(*dev, "\xFF");
  dev->Flush();
  EXPECT_EQ(PeerRead(pair.peer, 2), "\xFF\xFF") << "telnet doubles IAC";
  line.kind = LineDescription::Kind::Local;
  EXPECT_EQ(OpenPosixComm(line), nullptr);
}

TEST_F(PosixLineTest, BadSpecsDoNotOpen) {
  char tmp[] = "/tmp/moxi-comm-XXXXXX";
  const int file = mkstemp(tmp);
  ASSERT_GE(file, 0);
  for (const std::string& setting : std::initializer_list<std::string>{"fd:", "fd:abc", "fd:987", "/nonexistent/ttyS9", std::string(tmp),
                                 "stdio,bogus"}) {
    EXPECT_EQ(OpenSetting(setting), nullptr) << setting;
  }
  close(file);
  unlink(tmp);
}

TEST_F(PosixLineTest, OneWritePerFlushAndOutputEmptyOnceTheCallerTookIt) {
  Pair pair(SOCK_SEQPACKET);  // every write() arrives as one record
  Line line = OpenSetting(pair.Setting());
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(Has(line->Status(), CommDevice::kCarrier | CommDevice::kOutputEmpty));

  const std::string text = RandomBytes(10000, 1);
  WriteAll(*line, text);
  EXPECT_FALSE(Has(line->Status(), CommDevice::kOutputEmpty));
  char probe;
  EXPECT_LT(recv(pair.peer, &probe, 1, MSG_DONTWAIT | MSG_PEEK), 0);  // nothing before the flush

  line->Flush();
  EXPECT_FALSE(Has(line->Status(), CommDevice::kOutputEmpty));  // still in the kernel
  std::string record(20000, '\0');
  const ssize_t n = recv(pair.peer, record.data(), record.size(), MSG_DONTWAIT);
  ASSERT_EQ(n, 10000);
  record.resize(static_cast<size_t>(n));
  EXPECT_EQ(record, text);
  EXPECT_LT(recv(pair.peer, &probe, 1, MSG_DONTWAIT), 0);  // no second write
  EXPECT_TRUE(Has(Settled(*line), CommDevice::kOutputEmpty));

  SendAll(pair.peer, "abc");
  line->InputSignalled();  // as the host's wait reports it
  EXPECT_TRUE(Has(line->Status(), CommDevice::kDataReady));
  EXPECT_EQ(DoorRead(*line, 3), "abc");
  EXPECT_EQ(line->Read(), -1);
  EXPECT_FALSE(Has(line->Status(), CommDevice::kDataReady));
}

TEST_F(PosixLineTest, OutputEmptyWhileTheHostsWaitsSeeNoInput) {
  // A door that waits for its output to be taken (a display file's end) waits
  // in the host, which reports a quiet line before every status test.
  Pair pair(SOCK_STREAM);
  Line line = OpenSetting(pair.Setting());
  ASSERT_NE(line, nullptr);
  line->Status();  // the door's first look, long past
  WriteAll(*line, "a screen for the caller");
  line->Flush();
  std::string got(64, '\0');
  ASSERT_EQ(recv(pair.peer, got.data(), got.size(), 0), 23);
  bool empty = false;
  for (int i = 0; i < 20 && !empty; ++i) {
    usleep(2000);
    line->InputQuiet();
    empty = Has(line->Status(), CommDevice::kOutputEmpty);
  }
  EXPECT_TRUE(empty);
}

TEST_F(PosixLineTest, MoreThanTheKernelTakesWaitsAndArrivesWhole) {
  Pair pair;
  Line line = OpenSetting(pair.Setting());
  ASSERT_NE(line, nullptr);
  const std::string text = RandomBytes(3 * kCommQueueSize + 123, 2);
  std::string got;
  std::thread reader([&] { got = PeerRead(pair.peer, text.size()); });
  WriteAll(*line, text);  // full queues send themselves
  line->Flush();
  reader.join();
  EXPECT_EQ(got.size(), text.size());
  EXPECT_TRUE(got == text);
  EXPECT_TRUE(Has(line->Status(), CommDevice::kCarrier));
}

TEST_F(PosixLineTest, PeerCloseIsCarrierLossNeverASignal) {
  {
    Pair pair;
    Line line = OpenSetting(pair.Setting());
    ASSERT_NE(line, nullptr);
    pair.ClosePeer();
    WriteAll(*line, std::string(200000, 'x'));  // writes into the closed socket
    line->Flush();
    const uint16_t st = Settled(*line);
    EXPECT_FALSE(Has(st, CommDevice::kCarrier));
    EXPECT_TRUE(Has(st, CommDevice::kOutputEmpty));  // the queue went with the line
    EXPECT_EQ(line->WaitFd(), -1);
  }
  {
    // Keys typed before the hang-up can still be read; the carrier is gone.
    Pair pair;
    Line line = OpenSetting(pair.Setting());
    ASSERT_NE(line, nullptr);
    SendAll(pair.peer, "xyz");
    pair.ClosePeer();
    line->InputSignalled();
    line->Status();
    EXPECT_FALSE(Has(Settled(*line), CommDevice::kCarrier));
    EXPECT_EQ(DoorRead(*line, 3), "xyz");
  }
}

TEST_F(PosixLineTest, UnreadInputIsNeitherLostNorOverwritten) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"100,000 keys", [] {
         std::string s;
         for (int i = 0; i < 100000; ++i) s += static_cast<char>('a' + i % 26);
         return s;
       }()},
      {"NUL flood", std::string(65536, '\0')},
      {"a megabyte of random bytes", RandomBytes(1 << 20, 3)},
  };
  for (const auto& c : cases) {
    Pair pair;
    Line line = OpenSetting(pair.Setting());
    ASSERT_NE(line, nullptr);
    std::thread writer([&] { SendAll(pair.peer, c.bytes); });
    // The door looks at the line long before it reads: nothing must go.
    for (int i = 0; i < 100; ++i) line->Status();
    const std::string got = DoorRead(*line, c.bytes.size());
    writer.join();
    EXPECT_EQ(got.size(), c.bytes.size()) << c.name;
    EXPECT_TRUE(got == c.bytes) << c.name;
  }
}

TEST_F(PosixLineTest, TelnetAnswersAtOnceStripsCommandsAndDoublesIac) {
  Pair pair;
  Line line = OpenSetting(pair.Setting(",telnet"));
  ASSERT_NE(line, nullptr);
  // TTYPE request, a NAWS report, then keys with a CR LF line end.
  SendAll(pair.peer, std::string("\xFF\xFD\x18\xFF\xFB\x1F\xFF\xFA\x1F\x00\x50\x00\x18\xFF\xF0"
                                 "ok\r\n",
                                 19));
  EXPECT_EQ(DoorRead(*line, 3), "ok\r");
  EXPECT_EQ(PeerRead(pair.peer, 6), "\xFF\xFC\x18\xFF\xFE\x1F");  // WONT TTYPE, DONT NAWS

  WriteAll(*line, "a\xFF" "b");
  line->Flush();
  EXPECT_EQ(PeerRead(pair.peer, 4), "a\xFF\xFF" "b");

  line->SetDtr(false);  // hang up
  EXPECT_EQ(PeerRead(pair.peer, 1, 5), "");  // end of file
  EXPECT_FALSE(Has(line->Status(), CommDevice::kCarrier));
}

TEST_F(PosixLineTest, RandomTelnetFloodLeavesTheLineUsable) {
  Pair pair;
  Line line = OpenSetting(pair.Setting(",telnet,utf8"));
  ASSERT_NE(line, nullptr);
  std::atomic<bool> done{false};
  std::thread drain([&] {  // the caller reads our answers meanwhile
    char buf[4096];
    while (!done) {
      pollfd p{pair.peer, POLLIN, 0};
      if (poll(&p, 1, 50) > 0 && read(pair.peer, buf, sizeof buf) <= 0) break;
    }
  });
  std::thread writer([&] { SendAll(pair.peer, RandomBytes(1 << 20, 4) + std::string(4096, 'x') + "END"); });
  std::string got;
  while (got.size() < 3 || got.compare(got.size() - 3, 3, "END") != 0) {
    const std::string more = DoorRead(*line, 1, 10);
    if (more.empty()) break;
    got += more;
  }
  writer.join();
  done = true;
  drain.join();
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got.substr(got.size() - 3), "END");
  EXPECT_TRUE(Has(line->Status(), CommDevice::kCarrier));
}

TEST_F(PosixLineTest, Utf8ConvertsBothWays) {
  Pair pair;
  Line line = OpenSetting(pair.Setting(",telnet,utf8"));
  ASSERT_NE(line, nullptr);
  WriteAll(*line, "\x1B[1;33m\xC9\xCD\xBB\xFF\r\n");
  line->Flush();
  const std::string want = "\x1B[1;33m\u2554\u2550\u2557\u00A0\r\n";
  EXPECT_EQ(PeerRead(pair.peer, want.size()), want);
  SendAll(pair.peer, "\u00E9\xFF\xFF\u20AC\r\0"s);
  EXPECT_EQ(DoorRead(*line, 4), "\x82??\r");  // a lone 0xFF from the caller is no UTF-8

  // AVATAR arguments pass raw, and a raw 0xFF is still IAC to the telnet client.
  WriteAll(*line, "\x19\xC4\xFF\x16\x01\xFF");
  line->Flush();
  EXPECT_EQ(PeerRead(pair.peer, 8), "\x19\xC4\xFF\xFF\x16\x01\xFF\xFF");
}

struct Pty {
  int master = -1;
  std::string slave;
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) slave = ptsname(master);
  }
  ~Pty() { CloseMaster(); }
  void CloseMaster() {
    if (master >= 0) close(master);
    master = -1;
  }
};

TEST_F(PosixLineTest, PtyIsARawSerialLineAndClosingTheMasterDropsCarrier) {
  Pty pty;
  ASSERT_FALSE(pty.slave.empty());
  Line line = OpenSetting(pty.slave);
  ASSERT_NE(line, nullptr);
  termios t{};
  ASSERT_EQ(tcgetattr(pty.master, &t), 0);
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(t.c_oflag & OPOST);

  SendAll(pty.master, "\r\x03\x7F");
  EXPECT_EQ(DoorRead(*line, 3), "\r\x03\x7F");  // no line discipline in between
  WriteAll(*line, "x\n");
  line->Flush();
  EXPECT_EQ(PeerRead(pty.master, 2), "x\n");
  EXPECT_TRUE(Has(line->Status(), CommDevice::kCarrier));

  pty.CloseMaster();
  line->InputSignalled();
  line->Status();
  EXPECT_FALSE(Has(Settled(*line), CommDevice::kCarrier));
  line->SetBreak(true);  // harmless on a dead line
  line->SetBreak(false);
}

// A door waiting for a key sleeps on WaitFd() for up to a minute when the
// line says a carrier loss wakes it: the descriptor must become ready when the
// caller goes, for every line without modem lines.
TEST_F(PosixLineTest, CallerGoingWakesAWaitOnALineWithoutModemLines) {
  struct Case {
    const char* name;
    std::function<std::string()> open;
    std::function<void()> drop;
  };
  Pair pair;
  Pty pty;
  ASSERT_FALSE(pty.slave.empty());
  const Case cases[] = {
      {"socket", [&] { return pair.Setting(); }, [&] { pair.ClosePeer(); }},
      {"pty", [&] { return pty.slave; }, [&] { pty.CloseMaster(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Line line = OpenSetting(c.open());
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->CarrierLossWakes());
    EXPECT_TRUE(Has(Settled(*line), CommDevice::kCarrier));
    const int fd = line->WaitFd();
    ASSERT_GE(fd, 0);
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0);  // quiet while the caller is there
    c.drop();
    p.revents = 0;
    EXPECT_EQ(poll(&p, 1, 10000), 1);
    line->InputSignalled();
    EXPECT_FALSE(Has(line->Status(), CommDevice::kCarrier));
    EXPECT_EQ(line->WaitFd(), -1);  // lost: nothing left to wait on
  }
}

TEST_F(PosixLineTest, DtrDownOnAPtyHangsUp) {
  Pty pty;
  ASSERT_FALSE(pty.slave.empty());
  Line line = OpenSetting(pty.slave);
  ASSERT_NE(line, nullptr);
  line->SetDtr(false);
  EXPECT_FALSE(Has(line->Status(), CommDevice::kCarrier));
  char c;
  pollfd p{pty.master, POLLIN, 0};
  ASSERT_GT(poll(&p, 1, 5000), 0);
  EXPECT_TRUE(p.revents & POLLHUP);
  EXPECT_LE(read(pty.master, &c, 1), 0);
}

TEST_F(PosixLineTest, StdioOnATerminalIsRawAndRestoredAtClose) {
  Pty pty;
  ASSERT_FALSE(pty.slave.empty());
  const int slave = open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  const int saved0 = dup(0), saved1 = dup(1);
  dup2(slave, 0);
  dup2(slave, 1);
  // Nothing may print while standard output is the pty.
  termios during{}, after{};
  int flagsAfter = 0;
  std::string got;
  {
    Line line = OpenSetting("stdio");
    if (line) {
      tcgetattr(0, &during);
      WriteAll(*line, "hi");
      line->Flush();
      got = PeerRead(pty.master, 2, 5);
      SendAll(pty.master, "k");
      got += DoorRead(*line, 1, 5);
    }
  }
  tcgetattr(0, &after);
  flagsAfter = fcntl(0, F_GETFL);
  dup2(saved0, 0);
  dup2(saved1, 1);
  close(saved0);
  close(saved1);
  close(slave);
  EXPECT_EQ(got, "hik");
  EXPECT_FALSE(during.c_lflag & ICANON);
  EXPECT_TRUE(after.c_lflag & ICANON);
  EXPECT_TRUE(after.c_lflag & ECHO);
  EXPECT_FALSE(flagsAfter & O_NONBLOCK);
}

TEST_F(PosixLineTest, StopSignalInterruptsABlockedFlushWithoutLosingOutput) {
  Pair pair;
  Line line = OpenSetting(pair.Setting());
  ASSERT_NE(line, nullptr);
  InstallFaultHandlers();
  signal(SIGPIPE, SIG_DFL);
  const std::string text = RandomBytes(kCommQueueSize - 100, 5);
  // Fill the socket first so that the flush has to wait.
  const std::string filler(1 << 20, 'f');
  size_t filled = 0;
  for (;;) {
    const ssize_t n = send(pair.door, filler.data(), 65536, MSG_DONTWAIT);
    if (n <= 0) break;
    filled += static_cast<size_t>(n);
  }
  WriteAll(*line, text);
  std::thread stopper([] {
    usleep(100 * 1000);
    kill(getpid(), SIGTERM);
  });
  line->Flush();  // returns on the signal instead of waiting for the caller
  stopper.join();
  EXPECT_TRUE(StopRequested());
  // The door goes on writing until it polls: the full queue keeps its bytes
  // and drops the rest, never writing past its end.
  WriteAll(*line, std::string(2 * kCommQueueSize, 'e'));
  const std::string kept = text + std::string(kCommQueueSize - text.size(), 'e');
  char buf[64];
  while (read(SignalWakeFd(), buf, sizeof buf) > 0) {
  }
  ResetExitState();
  signal(SIGTERM, SIG_DFL);

  std::string got;
  std::thread reader([&] { got = PeerRead(pair.peer, filled + kept.size()); });
  line->Flush();
  reader.join();
  ASSERT_EQ(got.size(), filled + kept.size());
  EXPECT_TRUE(got.substr(filled) == kept);
}

// Fills the door's side of the socket so that the next flush has to wait.
size_t FillSocket(int fd) {
  const std::string filler(65536, 'f');
  size_t filled = 0;
  for (;;) {
    const ssize_t n = send(fd, filler.data(), filler.size(), MSG_DONTWAIT);
    if (n <= 0) return filled;
    filled += static_cast<size_t>(n);
  }
}

CommDevice* hookLine = nullptr;
int hookCalls = 0;
void WaitHook() {
  if (++hookCalls == 1) WriteAll(*hookLine, "[watch]");
}

// A flush waiting for a slow reader keeps running the wait hook (the door's
// time watch), and what the hook writes follows what was owed before it.
TEST_F(PosixLineTest, BlockedFlushRunsTheWaitHookAndKeepsTheOrder) {
  Pair pair;
  Line line = OpenSetting(pair.Setting());
  ASSERT_NE(line, nullptr);
  const size_t filled = FillSocket(pair.door);
  const std::string text = RandomBytes(kCommQueueSize / 2, 7);
  WriteAll(*line, text);
  hookLine = line.get();
  hookCalls = 0;
  seam::LineWaitHook = WaitHook;
  std::string got;
  std::thread reader([&] {
    usleep(1300 * 1000);  // the caller takes nothing for 1.3 s
    got = PeerRead(pair.peer, filled + text.size() + 7);
  });
  line->Flush();
  reader.join();
  seam::LineWaitHook = nullptr;
  EXPECT_GE(hookCalls, 2);
  ASSERT_EQ(got.size(), filled + text.size() + 7);
  EXPECT_TRUE(got.substr(filled) == text + "[watch]");
}

// In a hurried end (a stop signal, a fault) a caller who reads nothing holds
// the flush only for the grace, and then counts as gone.
TEST_F(PosixLineTest, HurriedEndGivesUpOnACallerWhoDoesNotRead) {
  Pair pair;
  Line line = OpenSetting(pair.Setting());
  ASSERT_NE(line, nullptr);
  FillSocket(pair.door);
  WriteAll(*line, RandomBytes(1000, 8));
  HurryExit(kStopGraceMs);
  const auto start = std::chrono::steady_clock::now();
  line->Flush();
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ResetExitState();
  EXPECT_LT(took, 3.0);  // the grace (0.3 s) and a tick, loosely: without it the stall is 10 s
  EXPECT_FALSE(Has(line->Status(), CommDevice::kCarrier));
}

}  // namespace
}  // namespace moxi

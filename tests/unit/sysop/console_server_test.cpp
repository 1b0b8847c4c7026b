// The door's console server on real Unix sockets in a private directory.
#include "moxi/sysop/console_server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "moxi/sysop/console_link.h"
#include "moxi/model/screen.h"
#include "support/bbsdir.h"

namespace moxi {
namespace {

namespace w = wire;

uint64_t Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}
constexpr uint64_t kSec = 1000000000ull;

void FillScreen(uint8_t ch, uint8_t attr) {
  for (auto& row : Screen)
    for (Cell& c : row) c = Cell{ch, attr};
  CursorCol = 0;
  CursorRow = 0;
}

// A viewer's end, read and written by the test itself.
struct Client {
  int fd = -1;
  w::Reader in{w::kMaxDoorPayload};
  w::ScreenState screen{};
  std::vector<uint8_t> types;
  bool eof = false;

  explicit Client(const std::string& path) {
    std::string why;
    fd = ConsoleConnect(path, &why);
    EXPECT_GE(fd, 0) << why;
  }
  ~Client() {
    if (fd >= 0) close(fd);
  }
  void Send(uint8_t type, const std::string& payload) {
    std::string out;
    w::Put(out, type, payload);
    SendRaw(out);
  }
  void SendRaw(const std::string& bytes) { ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size())); }
  void Attach() { Send(w::kAttach, std::string(1, static_cast<char>(w::kVersion))); }
  // Reads what has come within ms; screen messages are applied.
  void Drain(int ms = 50) {
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, ms) <= 0) return;
      uint8_t buf[65536];
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) {
        eof = true;
        return;
      }
      in.Feed(buf, static_cast<size_t>(n));
      w::Message m;
      while (in.Next(m) == w::Reader::kMessage) {
        types.push_back(m.type);
        if (m.type == w::kFrame || m.type == w::kCells) {
          EXPECT_TRUE(w::Apply(screen, m.type, m.payload));
        }
      }
    }
  }
  bool Shows(uint8_t ch) const {
    for (auto& row : screen.cells)
      for (const Cell& c : row)
        if (c.ch != ch) return false;
    return true;
  }
};

class ConsoleServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::MakeTempDir("moxi-console") + "/sock";
    path_ = ConsoleSocketPath(dir_, 3);
    FillScreen('.', 7);
  }
  void TearDown() override {
    server_.Stop(0);
    test::RemoveTree(dir_.substr(0, dir_.rfind('/')));
  }
  bool Start() {
    std::string why;
    bool ok = server_.Start(3, dir_, &why);
    EXPECT_TRUE(ok) << why;
    return ok;
  }
  // One pass of the host's wait over the server's descriptors.
  void Spin(uint64_t now = 0, size_t keyLimit = 1024, int ms = 20) {
    pollfd fds[16];
    int n = server_.PollFds(fds, 16);
    poll(fds, static_cast<nfds_t>(n), ms);
    server_.Serviced(fds, n, keys_, keyLimit, now ? now : Now());
  }
  void Present() {
    ++tick_;
    server_.Present(tick_, Now() + kSec / 18, Now(), false);
  }
  std::string dir_, path_;
  ConsoleServer server_;
  std::vector<uint8_t> keys_;
  uint64_t tick_ = 100;
};

TEST_F(ConsoleServerTest, PrivateSocketStaleOneReplacedLiveOneAndOtherFilesLeftAlone) {
  std::string why;
  ASSERT_TRUE(ConsolePrivateDir(dir_, &why)) << why;
  // A crashed door's socket: bound, never removed, nobody listening.
  int dead = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strcpy(a.sun_path, path_.c_str());
  ASSERT_EQ(bind(dead, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  close(dead);
  ASSERT_TRUE(Start());
  struct stat st;
  ASSERT_EQ(lstat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(lstat(dir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ConsoleServer second;
  EXPECT_FALSE(second.Start(3, dir_, &why));
  EXPECT_NE(why.find("another door"), std::string::npos) << why;
  EXPECT_EQ(lstat(path_.c_str(), &st), 0);  // the live door keeps its socket

  server_.Stop(0);
  EXPECT_NE(lstat(path_.c_str(), &st), 0);
  EXPECT_NE(lstat(dir_.c_str(), &st), 0);  // its directory went with its last socket
  ASSERT_TRUE(ConsolePrivateDir(dir_, &why)) << why;
  FILE* f = std::fopen(path_.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("not a socket", f);
  std::fclose(f);
  EXPECT_FALSE(second.Start(3, dir_, &why));
  EXPECT_EQ(lstat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(ConsoleServerTest, DirectoryOthersCanEnterIsRefused) {
  ASSERT_EQ(mkdir(dir_.c_str(), 0755), 0);
  std::string why;
  EXPECT_FALSE(server_.Start(3, dir_, &why));
  EXPECT_NE(why.find("0700"), std::string::npos) << why;
}

// A viewer gets the info, then the whole screen once it attaches, then only
// what changed, at most once per tick while output streams; a change within
// a used tick waits for the next one, or for the door to wait.
TEST_F(ConsoleServerTest, FrameThenChangedCellsOncePerTick) {
  ASSERT_TRUE(Start());
  Client c(path_);
  Spin();
  c.Drain();
  ASSERT_EQ(c.types, std::vector<uint8_t>{w::kInfo});
  c.Attach();
  Spin();
  c.Drain();
  ASSERT_EQ(c.types.back(), w::kFrame);
  EXPECT_TRUE(c.Shows('.'));

  Screen[5][10] = Cell{'X', 0x1F};
  CursorCol = 11;
  CursorRow = 5;
  Present();
  c.Drain();
  EXPECT_EQ(c.types.back(), w::kCells);
  EXPECT_EQ(c.screen.cells[5][10].ch, 'X');
  EXPECT_EQ(c.screen.cells[5][10].attr, 0x1F);
  EXPECT_EQ(c.screen.col, 11);

  size_t before = c.types.size();
  Screen[6][0] = Cell{'Y', 7};
  server_.Present(tick_, Now() + kSec, Now(), false);  // the same tick
  c.Drain();
  EXPECT_EQ(c.types.size(), before);
  EXPECT_NE(server_.DueNs(), 0u);
  Present();
  c.Drain();
  EXPECT_EQ(c.screen.cells[6][0].ch, 'Y');
  EXPECT_EQ(server_.DueNs(), 0u);
  Present();  // nothing changed: nothing sent
  c.Drain();
  EXPECT_EQ(c.types.size(), before + 1);
  // The door is about to wait: what changed goes out within the used tick.
  Screen[7][0] = Cell{'W', 7};
  server_.Present(tick_, Now() + kSec, Now(), true);
  c.Drain();
  EXPECT_EQ(c.screen.cells[7][0].ch, 'W');
}

TEST_F(ConsoleServerTest, KeysArriveAsLocalKeysAndBadViewersAreCutOff) {
  ASSERT_TRUE(Start());
  Client good(path_);
  Spin();
  good.Attach();
  Spin();
  good.Send(w::kKeys, std::string("ab\0\x3E", 4));
  Spin();
  EXPECT_EQ(keys_, (std::vector<uint8_t>{'a', 'b', 0, 0x3E}));
  EXPECT_TRUE(server_.ShellViewer());

  struct Case {
    const char* what;
    std::string bytes;  // sent after attaching
    uint64_t later;     // how far the clock moves for the next look
    size_t keyLimit;
  } cases[] = {
      {"unknown message", std::string("Z\x00\x00", 3), 0, 1024},
      {"half an extended key", std::string("K\x01\x00\x00", 4), 0, 1024},
      {"oversized message", std::string("K\xFF\x00", 3), 0, 1024},
      {"half a message left hanging", std::string("K\x02", 2), 3 * kSec, 1024},
      {"more keys than the door takes", std::string("K\x03\x00xyz", 6), 0, 6},
  };
  for (const Case& k : cases) {
    keys_.assign(4, 'k');
    Client bad(path_);
    Spin();
    bad.Attach();
    Spin();
    bad.SendRaw(k.bytes);
    Spin(0, k.keyLimit);
    Spin(k.later ? Now() + k.later : 0, k.keyLimit);
    bad.Drain(100);
    EXPECT_TRUE(bad.eof) << k.what;
    EXPECT_EQ(keys_.size(), 4u) << k.what;
  }
  // A connection that never attaches goes too; the good viewer stays.
  Client idle(path_);
  Spin();
  Spin(Now() + 6 * kSec);
  idle.Drain(100);
  EXPECT_TRUE(idle.eof);
  keys_.clear();
  good.Send(w::kKeys, "z");
  Spin();
  EXPECT_EQ(keys_, std::vector<uint8_t>{'z'});
}

// A viewer that stops reading falls behind without holding anyone up; once
// it reads again it gets the whole screen; one that never does is dropped.
TEST_F(ConsoleServerTest, SlowViewerCatchesUpWithAFrameOrIsDropped) {
  ASSERT_TRUE(Start());
  Client slow(path_), quick(path_);
  Spin();
  slow.Attach();
  quick.Attach();
  Spin();
  quick.Drain();
  for (int i = 0; i < 400; ++i) {
    FillScreen(static_cast<uint8_t>('A' + i % 26), static_cast<uint8_t>(i));
    Present();
    quick.Drain(0);
    Spin(0, 1024, 0);
  }
  quick.Drain();
  EXPECT_TRUE(quick.Shows(Screen[0][0].ch));
  EXPECT_FALSE(quick.eof);
  for (int i = 0; i < 20 && !slow.Shows(Screen[0][0].ch); ++i) {
    slow.Drain(20);
    Spin();
  }
  EXPECT_TRUE(slow.Shows(Screen[0][0].ch));
  EXPECT_EQ(slow.screen.cells[0][0].attr, Screen[0][0].attr);
  EXPECT_FALSE(slow.eof);

  // Stops reading for good.
  for (int i = 0; i < 400; ++i) {
    FillScreen(static_cast<uint8_t>('a' + i % 26), 7);
    Present();
    quick.Drain(0);
    Spin(0, 1024, 0);
  }
  Spin(Now() + 20 * kSec);
  slow.Drain(100);
  EXPECT_TRUE(slow.eof);
  EXPECT_FALSE(quick.eof);
}

TEST_F(ConsoleServerTest, ShellRunsInTheViewerThatTyped) {
  ASSERT_TRUE(Start());
  Client c(path_);
  Spin();
  c.Attach();
  Spin();
  EXPECT_FALSE(server_.ShellViewer());
  EXPECT_EQ(server_.RunShell("/bin/sh", {"sh"}, "/", -1), -1);  // nobody has typed
  c.Send(w::kKeys, std::string("\0\x24", 2));
  Spin();
  ASSERT_TRUE(server_.ShellViewer());
  std::string program, dir;
  std::vector<std::string> args;
  std::thread viewer([&] {
    for (int i = 0; i < 100; ++i) {
      pollfd p{c.fd, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      uint8_t buf[16384];
      ssize_t n = recv(c.fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      c.in.Feed(buf, static_cast<size_t>(n));
      w::Message m;
      while (c.in.Next(m) == w::Reader::kMessage) {
        if (m.type != w::kShell) continue;
        w::Fields f(m.payload);
        program = f.Str16();
        dir = f.Str16();
        while (f.Ok() && !f.AtEnd()) args.push_back(f.Str16());
        c.Send(w::kKeys, "ignored");
        std::string status;
        w::PutU32(status, 7);
        c.Send(w::kShellDone, status);
        return;
      }
    }
  });
  int status = server_.RunShell("/bin/sh", {"/bin/sh", "-c", "echo two words"}, "/tmp", -1);
  viewer.join();
  EXPECT_EQ(status, 7);
  EXPECT_EQ(program, "/bin/sh");
  EXPECT_EQ(args, (std::vector<std::string>{"/bin/sh", "-c", "echo two words"}));
  EXPECT_EQ(dir, "/tmp");
  EXPECT_TRUE(keys_.size() == 2);  // keys typed during the shell are not the door's
}

TEST_F(ConsoleServerTest, EndSendsTheLastScreenAndRemovesTheSocket) {
  ASSERT_TRUE(Start());
  Client c(path_);
  Spin();
  c.Attach();
  Spin();
  c.Drain();
  Present();
  Screen[24][0] = Cell{'Z', 7};
  server_.Present(tick_, Now() + kSec, Now(), false);  // held back for the next tick
  server_.Stop(4);
  c.Drain(100);
  EXPECT_TRUE(c.eof);
  ASSERT_GE(c.types.size(), 2u);
  EXPECT_EQ(c.types.back(), w::kEnd);
  EXPECT_EQ(c.screen.cells[24][0].ch, 'Z');
  struct stat st;
  EXPECT_NE(lstat(path_.c_str(), &st), 0);
}

}  // namespace
}  // namespace moxi

// A fake host plus a scratch BBS directory for the session tests.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "moxi/data/config.h"
#include "moxi/session/door.h"
#include "moxi/data/exitinfo.h"
#include "moxi/terminal/output.h"
#include "support/bbsdir.h"
#include "support/fake_host.h"
#include "support/ofdlock.h"

namespace moxi {

class SessionTest : public FakeHostTest {
 protected:
  void SetUp() override {
    FakeHostTest::SetUp();
    ResetSessionState();
    ConsoleEchoActive = true;  // as during a door start: messages reach standard error
    char cwd[4096];
    oldCwd_ = getcwd(cwd, sizeof cwd) ? cwd : "/";
    dir = test::MakeTempDir("moxi-session");
    StartDir = dir + "\\";
    StartDirPlain = dir;
  }
  void TearDown() override {
    if (chdir(oldCwd_.c_str()) != 0) ADD_FAILURE() << "chdir back";
    test::RemoveTree(dir);
    ResetSessionState();
    FakeHostTest::TearDown();
  }
  std::string Path(const std::string& name) const { return dir + "/" + name; }
  void Put(const std::string& name, const std::string& bytes) const {
    int fd = open(Path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  }
  std::string Get(const std::string& name) const {
    std::string s;
    int fd = open(Path(name).c_str(), O_RDONLY);
    if (fd < 0) return s;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<size_t>(n));
    close(fd);
    return s;
  }
  // Runs f, which must end the process; returns the exit code.
  template <class F>
  int ExitCodeOf(F f) {
    try {
      f();
    } catch (const FakeExit& e) {
      return e.code;
    }
    ADD_FAILURE() << "the door did not end";
    return -1;
  }
  std::string dir;

 private:
  std::string oldCwd_;
};

// Holds a lock on a file as another node would.
using HeldLock = test::OfdLock;

}  // namespace moxi

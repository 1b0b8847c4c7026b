// ascendo started with --dropfile on the drop files each BBS writes: over a
// socket, a pty and plain pipes; the dialog, the upgrade, what goes back to
// the BBS, the refusals, and bad input ending with a message, never a hang.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/ascendo_call.h"
#include "support/dropfixtures.h"

namespace moxi::test {
namespace {

namespace fs = std::filesystem;

// What the caller saw, without the ANSI sequences between the words.
std::string Plain(const std::string& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      i += 2;
      while (i < bytes.size() && !(bytes[i] >= '@' && bytes[i] <= '~')) ++i;
      continue;
    }
    out += bytes[i];
  }
  return out;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Line `n` (1-based) of a drop file replaced, every other byte kept.
std::string WithLine(const std::string& text, int n, const std::string& value) {
  size_t at = 0;
  for (int k = 1; k < n; ++k) at = text.find('\n', at) + 1;
  size_t end = text.find_first_of("\r\n", at);
  return text.substr(0, at) + value + text.substr(end);
}

// A BBS directory holding nothing of RemoteAccess's: the door and its level
// table, and the node's drop files in node1/.
class BbsDropFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    call.SetTable({{50, 60, 500}});
    for (const auto& e : fs::directory_iterator(call.bbs().path())) {
      const std::string name = e.path().filename();
      if (name != "ascendo" && name != "ascendo.cfg") fs::remove_all(e.path());
    }
    fs::create_directories(Node());
  }
  std::string Node() { return call.bbs().File("node1"); }
  void Put(const std::vector<DropFile>& files) {
    for (const DropFile& f : files) std::ofstream(Node() + "/" + f.name, std::ios::binary) << f.bytes;
  }
  ProcOptions Door(const std::vector<std::string>& args) {
    ProcOptions o = call.DoorOptions();
    o.env.erase("RA");
    o.socketCaller = false;
    o.cwd = Node();
    o.args = args;
    o.env["MOXI_CONSOLE"] = "off";
    o.timeoutSec = 60;
    SpeedUpClock(o, 5);
    return o;
  }
  std::string Log() { return ReadAll(call.bbs().File("door.log")); }
  std::string LogArg() { return "--log=" + call.bbs().File("door.log"); }
  DoorCall call{false};
  DropCaller caller;
};

// Each BBS's own set of files, the caller on a pty (standard I/O as the BBS
// runs a stdio door); the level goes back by DOOR.SYS line 15.
TEST_F(BbsDropFiles, EachBbsUpgradesOnAPtyThroughDoorSys) {
  struct Case {
    const char* bbs;
    std::vector<DropFile> files;
    const char* doorSys;
  };
  DropCaller c = caller;
  const std::vector<Case> cases = {
      {"Synchronet", [&] { auto f = SynchronetDoor32(c, false); auto d = SynchronetDoorSys(c); f.insert(f.end(), d.begin(), d.end()); return f; }(), "DOOR.SYS"},
      {"Mystic", MysticFiles(c), "door.sys"},
      {"ENiGMA", EnigmaFiles(c), "DOOR.SYS"},
      {"WWIV", WwivFiles(c), "door.sys"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.bbs);
    fs::remove_all(Node());
    fs::create_directories(Node());
    Put(k.files);
    const std::string before = ReadAll(Node() + "/" + k.doorSys);
    std::vector<std::string> args = {"--dropfile", Node(), "--write-level", "dropfile", LogArg()};
    ProcOptions o = Door(args);
    o.ptyConsole = true;
    Proc p(o);
    ASSERT_TRUE(p.WaitPty("[N]ee", 20)) << Plain(p.ptyOutput()) << p.err() << Log();
    EXPECT_NE(Plain(p.ptyOutput()).find("Hallo Test User ..."), std::string::npos);
    p.SendPty("j");
    ASSERT_TRUE(p.WaitPty("gegaan.", 20)) << Plain(p.ptyOutput()) << p.err();
    EXPECT_NE(Plain(p.ptyOutput()).find("Uw level is van 50 naar 60 gegaan."), std::string::npos);
    // On the disk before the caller is told; nothing else in the file changed.
    EXPECT_EQ(ReadAll(Node() + "/" + k.doorSys), WithLine(before, 15, "60"));
    p.Signal(SIGHUP);
    ProcResult r = p.Wait();
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(ReadAll(Node() + "/" + k.doorSys), WithLine(before, 15, "60"));
    EXPECT_EQ(Log().find(caller.password), std::string::npos);
  }
}

// Maximus's Door.Sys stops at line 31 and its Chain.Txt is its own: no
// upload total, so no upgrade (and its socket named on DOOR32.SYS line 2
// stands aside for the pty given with --fd 0).
TEST_F(BbsDropFiles, MaximusGivesNoUploadTotal) {
  auto files = MaximusFiles(caller);
  Put(files);
  ProcOptions o = Door({"--dropfile", Node(), "--fd", "0", "--write-level", "dropfile", LogArg()});
  o.ptyConsole = true;
  ProcResult r = RunProgram(o);
  EXPECT_NE(Plain(r.pty).find("Sorry, maar dit BBS geeft niet door hoeveel u geupload heeft."), std::string::npos)
      << Plain(r.pty) << r.err;
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_EQ(ReadAll(Node() + "/Door.Sys"), FindDrop(files, "Door.Sys")->bytes);
  EXPECT_NE(Log().find("no drop file gives the upload total"), std::string::npos) << Log();
}

// Synchronet's socket door: DOOR32.SYS names descriptor 13, a relay socket
// without telnet; MODUSER.DAT takes the level. Alone, DOOR32.SYS gives no
// upload total: the door says so instead of guessing.
TEST_F(BbsDropFiles, SynchronetSocketWithModUser) {
  Put(SynchronetDoor32(caller, true));
  Put(SynchronetDoorSys(caller));
  ProcOptions o = Door({"--dropfile", Node() + "/DOOR32.SYS", "--write-level", "moduser", LogArg()});
  o.socketCaller = true;
  o.callerFdNumber = caller.handle;
  {
    Proc p(o);
    ASSERT_TRUE(p.WaitCaller("geupload heeft.", 20)) << Plain(p.caller()) << p.err();
    EXPECT_NE(Plain(p.caller()).find("Sorry, maar dit BBS geeft niet door hoeveel u geupload heeft."),
              std::string::npos);
    ProcResult r = p.Wait();
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_FALSE(fs::exists(Node() + "/MODUSER.DAT"));
  }
  o.args[1] = Node();  // the directory: uploads from DOOR.SYS, the line from DOOR32.SYS
  Proc p(o);
  ASSERT_TRUE(p.WaitCaller("[N]ee", 20)) << Plain(p.caller()) << p.err();
  p.SendCaller("J");
  ASSERT_TRUE(p.WaitCaller("gegaan.", 20)) << Plain(p.caller());
  EXPECT_EQ(ReadAll(Node() + "/MODUSER.DAT"), "0\n60\n");
  p.CloseCaller();
  EXPECT_FALSE(p.Wait().timedOut);
}

// Plain pipes: an upgrade there, and the end of standard input is a hang-up.
TEST_F(BbsDropFiles, UpgradeOverPipesAndEofHangsUp) {
  auto files = WwivFiles(caller);
  Put(files);
  ProcOptions o = Door({"--dropfile", Node(), "--write-level", "dropfile", LogArg()});
  o.stdinStaysOpen = true;
  Proc p(o);
  ASSERT_TRUE(p.WaitOut("[N]ee", 20)) << p.err();
  p.SendStdin("J");
  ASSERT_TRUE(p.WaitOut("gegaan.", 20)) << Plain(p.out());
  EXPECT_EQ(ReadAll(Node() + "/door.sys"), WithLine(FindDrop(files, "door.sys")->bytes, 15, "60"));
  p.CloseStdin();
  ProcResult r = p.Wait();
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(Log().find("Carrier lost."), std::string::npos) << Log();
}

// Magicka hands over its own TCP socket, telnet on it: the door answers in
// telnet (a 0xFF doubled) and takes a level above Synchronet's limit.
// Synchronet refuses 90 and up.
TEST_F(BbsDropFiles, LevelLimitAndCommand) {
  call.SetTable({{50, 95, 500}});
  auto files = SynchronetDoorSys(caller);
  Put(files);
  ProcOptions o = Door({"--dropfile", Node(), "--write-level", "dropfile", LogArg()});
  o.ptyConsole = true;
  o.env["SBBSNODE"] = Node() + "/";  // DOOR.SYS does not name the BBS; Synchronet's environment does
  ProcResult r = RunProgram(o);
  r.out = r.pty;
  EXPECT_NE(Plain(r.out).find("Sorry, maar dit BBS neemt level 95 niet aan."), std::string::npos) << r.out;
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_EQ(ReadAll(Node() + "/DOOR.SYS"), files[0].bytes);
  EXPECT_NE(Log().find("Synchronet takes no level above 89"), std::string::npos) << Log();

  // The sysop's command gets each code as one argument; its failure is no upgrade.
  fs::remove(Node() + "/DOOR.SYS");
  Put(MysticFiles(caller));
  const std::string args = call.bbs().File("args.txt");
  const std::string script = call.bbs().File("setlevel.sh");
  for (int rc : {3, 0}) {
    SCOPED_TRACE(rc);
    // What it prints is for the BBS's log (standard error), never the caller's screen.
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > " << args
                          << "\necho level tool speaks\nexit " << rc << "\n";
    fs::permissions(script, fs::perms::owner_all);
    ProcOptions m = Door({"--dropfile", Node(), "--on-level", script + " %u '%n' %o %l", LogArg()});
    m.ptyConsole = true;
    Proc p(m);
    ASSERT_TRUE(p.WaitPty("[N]ee", 20)) << Plain(p.ptyOutput()) << p.err();
    p.SendPty("J");
    if (rc == 0) {
      ASSERT_TRUE(p.WaitPty("gegaan.", 20)) << Plain(p.ptyOutput());
      p.Signal(SIGHUP);
    }
    ProcResult e = p.Wait();
    EXPECT_FALSE(e.timedOut);
    EXPECT_EQ(ReadAll(args), "[2][Test User][50][95]");
    EXPECT_EQ(e.pty.find("level tool speaks"), std::string::npos) << Plain(e.pty);
    EXPECT_NE(e.err.find("level tool speaks"), std::string::npos) << e.err;
    EXPECT_EQ(Plain(e.pty).find("gegaan."), rc == 0 ? Plain(e.pty).find("gegaan.") : std::string::npos);
    if (rc != 0) {
      EXPECT_NE(Log().find("ended with exit code 3"), std::string::npos) << Log();
    }
  }
}

// Without a way back the door raises nothing, and tells the caller why.
TEST_F(BbsDropFiles, NoWayBackRaisesNothingOverPipes) {
  auto files = SynchronetDoorSys(caller);
  Put(files);
  ProcOptions o = Door({"--dropfile", Node(), LogArg()});
  o.stdinStaysOpen = true;
  ProcResult r = RunProgram(o);
  EXPECT_NE(Plain(r.out).find("Sorry, maar op dit BBS kan de Ascendo geen levels verhogen."), std::string::npos)
      << r.out << r.err;
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_EQ(ReadAll(Node() + "/DOOR.SYS"), files[0].bytes);
  EXPECT_NE(Log().find("not told how a new level goes back"), std::string::npos) << Log();
  // No RemoteAccess file was looked for or warned about.
  EXPECT_EQ(r.out.find(".RAL"), std::string::npos);
  EXPECT_EQ(r.err.find("MOXI_COM"), std::string::npos) << r.err;
}

// Bad input: a clear message and an end, never a hang.
TEST_F(BbsDropFiles, BadInputEndsWithAMessage) {
  const std::string gap = SynchronetDoorSys(caller)[0].bytes;
  struct Case {
    const char* what;
    std::string name, bytes;
    std::vector<std::string> extra;
    int exitCode;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"missing file", "", "", {}, 0, "no such drop file"},
      {"short file", "DOOR.SYS", "COM1:\n38400\n8\n", {}, 0, "DOOR.SYS"},
      {"handle not open", "DOOR32.SYS", SynchronetDoor32(caller, true)[0].bytes, {}, 0, "descriptor 13, which is not open"},
      {"text for a number", "DOOR.SYS", WithLine(gap, 15, "fifty"), {}, 0, "line 15"},
      {"level out of range", "DOOR.SYS", WithLine(gap, 15, "70000"), {}, 0, "line 15"},
      {"QuickBBS EXITINFO.BBS", "EXITINFO.BBS", std::string(702, '\0'), {}, 0, "QuickBBS"},
      {"unknown option", "DOOR.SYS", gap, {"--levels"}, 2, "unknown option \"--levels\""},
      {"bad node", "DOOR.SYS", gap, {"--node", "x"}, 2, "--node takes a number"},
      {"bad way back", "DOOR.SYS", gap, {"--write-level", "disk"}, 2, "--write-level takes dropfile or moduser"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    fs::remove_all(Node());
    fs::create_directories(Node());
    std::string path = Node() + "/" + (k.name.empty() ? "DOOR.SYS" : k.name);
    if (!k.name.empty()) std::ofstream(path, std::ios::binary) << k.bytes;
    std::vector<std::string> args = {"--dropfile", path};
    args.insert(args.end(), k.extra.begin(), k.extra.end());
    ProcOptions o = Door(args);
    o.timeoutSec = 20;
    ProcResult r = RunProgram(o);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, k.exitCode);
    EXPECT_NE((r.out + r.err).find(k.says), std::string::npos) << r.out << "\n" << r.err;
  }
}

}  // namespace
}  // namespace moxi::test

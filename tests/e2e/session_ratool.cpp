// ratool reads and writes the files through the kit's own field tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "moxi/data/config.h"
#include "moxi/session/door.h"
#include "moxi/data/exitinfo.h"
#include "moxi/data/limits.h"
#include "support/bbsdir.h"
#include "support/ofdlock.h"
#include "support/proc.h"

namespace moxi::test {
namespace {

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(Ratool, DemoFilesReadBackThroughTheKitTables) {
  BbsDir bbs;
  std::string cfg = bbs.Read("CONFIG.RA"), ei = bbs.Read("EXITINFO.BBS");
  ASSERT_EQ(cfg.size(), kConfigSize);
  ASSERT_EQ(ei.size(), kExitInfoSize);
  EXPECT_GE(GetU16(Bytes(cfg), cfg::ConfigVersion), 0x0200);
  EXPECT_EQ(GetStr(Bytes(cfg), cfg::SystemDir), bbs.path());
  EXPECT_EQ(GetStr(Bytes(ei), ei::UserName), "Demo Caller");
  EXPECT_EQ(GetU16(Bytes(ei), ei::LineSpeed), 0);
  EXPECT_EQ(GetU16(Bytes(ei), ei::SecurityLevel), 10);
  EXPECT_EQ(bbs.Read("MODEM.RA").size(), kModemSize);
  EXPECT_EQ(bbs.Read("USERON.BBS").size() % kUserOnSize, 0u);
  std::string lim = bbs.Read("LIMITS.RA");
  ASSERT_EQ(lim.size() % kLimitsSize, 0u);
  ASSERT_GT(lim.size(), 0u);
  // The odd offsets hold whole 16-bit values.
  EXPECT_EQ(GetU16(Bytes(lim), limits::Ls33600), GetU16(Bytes(lim), limits::Ls38400));
  EXPECT_EQ(bbs.Read("ascendo.cfg").size(), 48u);  // placeholder and three rules
  EXPECT_NE(bbs.Read("DORINFO1.DEF").find("\r\nCOM0\r\n"), std::string::npos);

  // The level table is read beside the program: the demo says where the programs go.
  std::string out, again = bbs.File("again");
  ASSERT_EQ(Ratool({"demo", again}, &out), 0);
  EXPECT_NE(out.find("install ascendo and ascsetup beside its ascendo.cfg, then: cd " + again + " && ./ascendo"),
            std::string::npos)
      << out;

  BbsDir remote(DemoOptions{.remote = true, .multiLine = true});
  EXPECT_EQ(remote.Get("EXITINFO.BBS", "LineSpeed"), "38400");
  EXPECT_EQ(remote.Get("CONFIG.RA", "MultiLine"), "1");
  EXPECT_NE(remote.Read("DORINFO1.DEF").find("\r\nCOM1\r\n"), std::string::npos);
}

TEST(Ratool, SetChangesOnlyTheNamedBytes) {
  BbsDir bbs;
  std::string before = bbs.Read("EXITINFO.BBS");
  bbs.Set("EXITINFO.BBS", {"SecurityLevel=20", "UserName=J\\x84n", "UploadKb=-5"});
  std::string after = bbs.Read("EXITINFO.BBS");
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    bool named = (i >= 691 && i <= 692) || (i >= 241 && i < 241 + 36) || (i >= 709 && i <= 712);
    if (!named) {
      EXPECT_EQ(after[i], before[i]) << i;
    }
  }
  EXPECT_EQ(GetStr(Bytes(after), ei::UserName), "J\x84n");
  EXPECT_EQ(bbs.Get("EXITINFO.BBS", "username"), "J\\x84n");
  EXPECT_EQ(bbs.Get("EXITINFO.BBS", "UploadKb"), "-5");
  bbs.Set("CONFIG.RA", {"SystemDir=C:\\RA\\"});
  EXPECT_EQ(bbs.Get("CONFIG.RA", "SystemDir"), "C:\\RA\\");
  bbs.Set("USERON.BBS", {"Line=7"}, 2);  // grows the file by zero records
  EXPECT_EQ(bbs.Read("USERON.BBS").size(), 3 * kUserOnSize);
  EXPECT_EQ(bbs.Get("USERON.BBS", "Line", 2), "7");
}

TEST(Ratool, BadRequestsAreRefusedAndChangeNothing) {
  BbsDir bbs;
  std::string before = bbs.Read("EXITINFO.BBS");
  const std::vector<std::vector<std::string>> bad = {
      {"set", bbs.File("EXITINFO.BBS"), "SecurityLevel=65536"},
      {"set", bbs.File("EXITINFO.BBS"), "SecurityLevel=12x"},
      {"set", bbs.File("EXITINFO.BBS"), "NoSuchField=1"},
      {"set", bbs.File("EXITINFO.BBS"), "UserName=" + std::string(36, 'a')},
      {"set", bbs.File("EXITINFO.BBS"), "TimeLeft=1", "SecurityLevel"},
      {"show", bbs.File("unknown.xyz")},
      {"get", bbs.File("missing/EXITINFO.BBS"), "UserName"},
      {"levels", bbs.File("ascendo.cfg"), "add", "10", "x", "5"},
      {"set", bbs.File("EXITINFO.BBS"), "--record"},
      {"frobnicate"},
  };
  for (const auto& args : bad) {
    std::string err;
    EXPECT_NE(Ratool(args, nullptr, &err), 0) << args[0] << " " << args.back();
    EXPECT_NE(err.find("ratool"), std::string::npos);
  }
  EXPECT_EQ(bbs.Read("EXITINFO.BBS"), before);
}

TEST(Ratool, LevelTable) {
  BbsDir bbs(DemoOptions{.extra = {"--no-levels"}});
  EXPECT_FALSE(bbs.Exists("ascendo.cfg"));
  std::string t = bbs.File("ascendo.cfg");
  ASSERT_EQ(Ratool({"levels", t, "add", "10", "20", "100"}), 0);
  ASSERT_EQ(Ratool({"levels", t, "add", "0", "65535", "0"}), 0);  // both ends of the range
  std::string bytes = bbs.Read("ascendo.cfg");
  ASSERT_EQ(bytes.size(), 36u);
  EXPECT_EQ(bytes.substr(0, 12), std::string(12, '\0'));
  EXPECT_EQ(LoadS32(Bytes(bytes) + 28), 65535);
  std::string out;
  ASSERT_EQ(Ratool({"levels", t, "list"}, &out), 0);
  EXPECT_NE(out.find("rules: 2"), std::string::npos) << out;
  EXPECT_NE(out.find("2: 0 -> 65535 at 0 KB\n"), std::string::npos) << out;
  ASSERT_EQ(Ratool({"levels", t, "clear"}), 0);
  EXPECT_EQ(bbs.Read("ascendo.cfg"), std::string(12, '\0'));
}

// A rule the door can never use is refused; one another tool wrote stays listed and kept.
TEST(Ratool, LevelsOutsideSixteenBitsAreRefused) {
  BbsDir bbs;
  std::string t = bbs.File("ascendo.cfg");
  std::string table = bbs.Read("ascendo.cfg");
  uint8_t foreign[12];
  StoreS32(foreign, 20);
  StoreS32(foreign + 4, 99999);
  StoreS32(foreign + 8, 500);
  table.append(reinterpret_cast<const char*>(foreign), 12);
  bbs.Write("ascendo.cfg", table);
  struct Case {
    std::vector<std::string> values;
    std::string message;
  } cases[] = {
      {{"10", "70000", "100"}, "new level 70000 is outside 0..65535"},
      {{"-1", "-2", "-3"}, "old level -1 is outside 0..65535"},
      {{"65536", "1", "1"}, "old level 65536 is outside 0..65535"},
      {{"10", "20", "-5"}, "kilobytes -5 is outside 0..2147483647"},
      {{"10", "20", "x"}, "kilobytes 'x' is not a number"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"levels", t, "add"};
    args.insert(args.end(), c.values.begin(), c.values.end());
    std::string err;
    EXPECT_EQ(Ratool(args, nullptr, &err), 2) << c.message;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_NE(err.find("nothing changed"), std::string::npos) << err;
  }
  EXPECT_EQ(bbs.Read("ascendo.cfg"), table);
  ASSERT_EQ(Ratool({"levels", t, "add", "40", "50", "9000"}), 0);
  EXPECT_EQ(bbs.Read("ascendo.cfg").substr(0, table.size()), table);
  std::string out;
  ASSERT_EQ(Ratool({"levels", t, "list"}, &out), 0);
  EXPECT_NE(out.find("4: 20 -> 99999 at 500 KB   (never applied: a level outside 0-65535)\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("5: 40 -> 50 at 9000 KB\n"), std::string::npos) << out;
}

// Level changes go through the table's lock and replace it whole, as
// ascsetup's do: adds from several processes at once all land, on an existing
// table or a missing one, and a reader never sees a torn table.
TEST(Ratool, LevelAddsAtOnceAllLand) {
  constexpr int kWriters = 12;
  for (bool missing : {false, true}) {
    BbsDir bbs(missing ? DemoOptions{.extra = {"--no-levels"}} : DemoOptions{});
    const std::string t = bbs.File("ascendo.cfg"), before = bbs.Read("ascendo.cfg");
    std::vector<std::unique_ptr<Proc>> writers;
    for (int i = 0; i < kWriters; ++i) {
      ProcOptions o;
      o.path = BinPath("ratool");
      o.args = {"levels", t, "add", std::to_string(1000 + i), std::to_string(2000 + i), std::to_string(i)};
      o.timeoutSec = 30;
      writers.push_back(std::make_unique<Proc>(o));
    }
    for (bool running = true; running;) {
      const size_t seen = bbs.Read("ascendo.cfg").size();
      EXPECT_EQ(seen % 12, 0u) << "a torn table of " << seen << " bytes";
      running = false;
      for (auto& w : writers) running = w->Pump(0.001) || running;
    }
    for (auto& w : writers) {
      ProcResult r = w->Wait();
      EXPECT_EQ(r.exitCode, 0) << r.err;
    }
    const std::string after = bbs.Read("ascendo.cfg");
    const std::string head = missing ? std::string(12, '\0') : before;
    ASSERT_EQ(after.size(), head.size() + 12u * kWriters) << "missing=" << missing;
    EXPECT_EQ(after.substr(0, head.size()), head);
    std::vector<int> found(kWriters, 0);
    for (size_t at = head.size(); at < after.size(); at += 12) {
      const int i = LoadS32(Bytes(after) + at + 8);
      ASSERT_TRUE(i >= 0 && i < kWriters) << i;
      EXPECT_EQ(LoadS32(Bytes(after) + at), 1000 + i);
      EXPECT_EQ(LoadS32(Bytes(after) + at + 4), 2000 + i);
      ++found[i];
    }
    EXPECT_EQ(found, std::vector<int>(kWriters, 1)) << "missing=" << missing;
  }
}

// A lock another editor holds is waited for, never written through; one held
// longer than a change takes (ascsetup on a list screen) leaves the table as it was.
TEST(Ratool, LevelChangesWaitForAnEditorsLock) {
  BbsDir bbs;
  const std::string t = bbs.File("ascendo.cfg"), before = bbs.Read("ascendo.cfg");
  auto editor = std::make_unique<OfdLock>(t, true);
  ASSERT_TRUE(editor->held());
  ProcOptions o;
  o.path = BinPath("ratool");
  o.args = {"levels", t, "add", "7", "8", "9"};
  o.timeoutSec = 30;
  Proc add(o);
  EXPECT_TRUE(add.Pump(0.3)) << "ratool ended while the table was locked: " << add.err();
  EXPECT_EQ(bbs.Read("ascendo.cfg"), before);
  editor.reset();
  ProcResult r = add.Wait();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string rule(12, '\0');
  for (int i = 0; i < 3; ++i) StoreS32(reinterpret_cast<uint8_t*>(rule.data()) + 4 * i, 7 + i);
  EXPECT_EQ(bbs.Read("ascendo.cfg"), before + rule);

  OfdLock held(t, true);
  ASSERT_TRUE(held.held());
  std::string err;
  EXPECT_EQ(Ratool({"levels", t, "clear"}, nullptr, &err), 2);
  EXPECT_NE(err.find(t + " is in use by another program (32); nothing changed"), std::string::npos) << err;
  EXPECT_EQ(bbs.Read("ascendo.cfg"), before + rule);
}

// A directory ratool did not make may be a sysop's BBS: demo changes nothing in it.
TEST(Ratool, DemoLeavesForeignDirectoriesAlone) {
  std::string top = MakeTempDir("moxi-foreign");
  std::string dir = top + "/bbs";
  std::filesystem::create_directory(dir);
  auto put = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
  };
  put("CONFIG.RA", std::string(19, 'c'));
  put("EXITINFO.BBS", std::string(100, 'e'));
  put("USERON.BBS", std::string(214, 'u'));
  auto before = SnapshotTree(top);
  std::string out, err;
  EXPECT_EQ(Ratool({"demo", dir}, &out, &err), 2);
  EXPECT_NE(err.find("not made by 'ratool demo': nothing changed"), std::string::npos) << err;
  EXPECT_EQ(Ratool({"demo", dir, "--force"}, &out, &err), 2) << "--force is for ratool's own directories";
  EXPECT_EQ(SnapshotTree(top), before);

  // Its own directory is made afresh only when asked, and --no-levels keeps the sysop's table.
  std::string own = top + "/own";
  ASSERT_EQ(Ratool({"demo", own, "--security=20"}, &out, &err), 0) << err;
  EXPECT_EQ(Ratool({"get", own + "/EXITINFO.BBS", "SecurityLevel"}, &out), 0);
  EXPECT_EQ(out, "20\n");
  ASSERT_EQ(Ratool({"levels", own + "/ascendo.cfg", "clear"}), 0);
  ASSERT_EQ(Ratool({"set", own + "/EXITINFO.BBS", "SecurityLevel=30"}), 0);
  auto edited = SnapshotTree(own);
  EXPECT_EQ(Ratool({"demo", own}, &out, &err), 2);
  EXPECT_NE(err.find("holds a demo BBS made earlier; --force makes it afresh"), std::string::npos) << err;
  EXPECT_EQ(SnapshotTree(own), edited);
  ASSERT_EQ(Ratool({"demo", own, "--force", "--no-levels"}, &out, &err), 0) << err;
  EXPECT_EQ(Ratool({"get", own + "/EXITINFO.BBS", "SecurityLevel"}, &out), 0);
  EXPECT_EQ(out, "10\n");
  std::ifstream cfg(own + "/ascendo.cfg", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(cfg), {}), std::string(12, '\0'));
  RemoveTree(top);
}

// Options through getopt: anywhere, --opt=value, never a file name; --help on standard output.
TEST(Ratool, CommandLineManners) {
  std::string top = MakeTempDir("moxi-args");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out, err;  // texts expected in each
  } cases[] = {
      {{"--help"}, 0, "usage: ratool COMMAND", ""},
      {{"--version"}, 0, "ratool (moxi) ", ""},
      {{"demo", "--help"}, 0, "usage: ratool demo DIR", ""},
      {{"demo", top + "/d", "--bogus"}, 2, "", "unknown option '--bogus' for demo"},
      {{"demo", top + "/d", "--security"}, 2, "", "--security takes a value"},
      {{"demo", top + "/d", "--security=x"}, 2, "", "--security takes a number"},
      {{"show", top + "/nonexist.bbs"}, 2, "", "no such file '" + top + "/nonexist.bbs'"},
      {{"get", top + "/nonexist.bbs", "UserName"}, 2, "", "no such file"},
      {{"levels", top + "/ascendo.cfg"}, 2, "", "usage: ratool levels FILE list"},
      {{"levels", top + "/ascendo.cfg", "sort"}, 2, "", "unknown levels command 'sort'"},
      {{"levels", top + "/ascendo.cfg", "list"}, 2, "", "no such file"},
      {{"frobnicate"}, 2, "", "unknown command 'frobnicate'"},
      // The formats show knows by name are the formats listed.
      {{"formats", "DORINFO1.DEF"}, 0, " 4: comm port", ""},
      {{"formats", "ascendo.cfg"}, 0, "new level", ""},
      {{"formats", "NOSUCH.RA"}, 2, "", "unknown format 'NOSUCH.RA'"},
  };
  for (const Case& c : cases) {
    std::string out, err;
    EXPECT_EQ(Ratool(c.args, &out, &err), c.code) << c.args[0] << " " << c.args.back();
    EXPECT_NE(out.find(c.out), std::string::npos) << out;
    EXPECT_NE(err.find(c.err), std::string::npos) << err;
    if (c.code == 0) {
      EXPECT_EQ(err, "");
    }
  }
  // Nothing was made: no directory named --help, none for the refused demos.
  EXPECT_FALSE(std::filesystem::exists("--help"));
  EXPECT_FALSE(std::filesystem::exists(top + "/d"));
  RemoveTree(top);
}

TEST(Ratool, ShowListsRecords) {
  BbsDir bbs;
  std::string out;
  ASSERT_EQ(Ratool({"show", bbs.File("LIMITS.RA")}, &out), 0);
  EXPECT_NE(out.find("[record 3]"), std::string::npos);
  ASSERT_EQ(Ratool({"show", bbs.File("EXITINFO.BBS")}, &out), 0);
  EXPECT_NE(out.find("UserName             = \"Demo Caller\""), std::string::npos) << out;
  bbs.Write("copy.bin", bbs.Read("MODEM.RA"));
  ASSERT_EQ(Ratool({"show", bbs.File("copy.bin"), "--format", "modem"}, &out), 0);
  EXPECT_NE(out.find("ErrorFreeSuffix"), std::string::npos);
  // DORINFO1.DEF is text: its lines, numbered, with the one the door reads marked.
  ASSERT_EQ(Ratool({"show", bbs.File("DORINFO1.DEF")}, &out), 0);
  EXPECT_NE(out.find(" 4: COM0   (comm port: 0)"), std::string::npos) << out;
  EXPECT_NE(out.find(" 1: Moxi Demo BBS\n"), std::string::npos) << out;
  // The two files without a field table can be named by --format as well.
  bbs.Write("drop.txt", bbs.Read("DORINFO1.DEF"));
  bbs.Write("rules.bin", bbs.Read("ascendo.cfg"));
  std::string same;
  ASSERT_EQ(Ratool({"show", bbs.File("drop.txt"), "--format=DORINFO1.DEF"}, &same), 0);
  EXPECT_EQ(same, out);
  ASSERT_EQ(Ratool({"show", "--format", "ascendo.cfg", bbs.File("rules.bin")}, &out), 0);
  EXPECT_NE(out.find("3: 30 -> 40 at 2000 KB"), std::string::npos) << out;
}

}  // namespace
}  // namespace moxi::test

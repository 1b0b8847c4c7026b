// ratool reads and writes the files through the kit's own field tables.
#include <gtest/gtest.h>

#include "moxi/data/config.h"
#include "moxi/session/door.h"
#include "moxi/data/exitinfo.h"
#include "moxi/data/limits.h"
#include "support/bbsdir.h"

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
  ASSERT_EQ(Ratool({"levels", t, "add", "20", "70000", "500"}), 0);
  std::string bytes = bbs.Read("ascendo.cfg");
  ASSERT_EQ(bytes.size(), 36u);
  EXPECT_EQ(bytes.substr(0, 12), std::string(12, '\0'));
  EXPECT_EQ(LoadS32(Bytes(bytes) + 28), 70000);
  std::string out;
  ASSERT_EQ(Ratool({"levels", t, "list"}, &out), 0);
  EXPECT_NE(out.find("rules: 2"), std::string::npos) << out;
  EXPECT_NE(out.find("2: 20 -> 70000 at 500 KB"), std::string::npos) << out;
  ASSERT_EQ(Ratool({"levels", t, "clear"}), 0);
  EXPECT_EQ(bbs.Read("ascendo.cfg"), std::string(12, '\0'));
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
}

}  // namespace
}  // namespace moxi::test

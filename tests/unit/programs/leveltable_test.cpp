#include "common/leveltable.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/ofdlock.h"

namespace moxi {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Bytes(const std::vector<LevelRule>& records) {
  std::vector<uint8_t> out;
  for (const LevelRule& r : records) {
    uint8_t buf[kLevelRuleSize];
    EncodeRule(r, buf);
    out.insert(out.end(), buf, buf + kLevelRuleSize);
  }
  return out;
}

class LevelTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/leveltable-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/ascendo.cfg";
  }
  void TearDown() override {
    CloseLevelTable(t_);
    fs::remove_all(dir_);
  }
  void WriteFile(const std::vector<uint8_t>& bytes) {
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                  static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<uint8_t> ReadFile() {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void Open(OpenMode mode = OpenMode::ReadWrite) {
    ASSERT_EQ(OpenLevelTable(t_, path_, mode, Share::DenyNone), 0);
  }

  std::string dir_, path_;
  LevelTable t_;
};

TEST_F(LevelTableTest, RecordIsTwelveLittleEndianBytes) {
  uint8_t buf[kLevelRuleSize];
  EncodeRule({0x01020304, -2, 99999}, buf);
  const uint8_t expect[] = {4, 3, 2, 1, 0xFE, 0xFF, 0xFF, 0xFF, 0x9F, 0x86, 0x01, 0};
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 12), std::vector<uint8_t>(expect, expect + 12));
  LevelRule back = DecodeRule(buf);
  EXPECT_EQ(back.OldLevel, 0x01020304);
  EXPECT_EQ(back.NewLevel, -2);
  EXPECT_EQ(back.RequiredKb, 99999);
}

TEST_F(LevelTableTest, EnsureCreatesPlaceholderOnceAndNeverReplaces) {
  EXPECT_EQ(EnsureLevelTable(path_), EnsureResult::Created);
  EXPECT_EQ(ReadFile(), std::vector<uint8_t>(12, 0));
  WriteFile(Bytes({{}, {10, 20, 100}}));
  EXPECT_EQ(EnsureLevelTable(path_), EnsureResult::Existed);
  EXPECT_EQ(ReadFile(), Bytes({{}, {10, 20, 100}}));
}

TEST_F(LevelTableTest, EnsureFailsInMissingDirectoryWithoutLeavingAFile) {
  std::string bad = dir_ + "/nope/ascendo.cfg";
  EXPECT_EQ(EnsureLevelTable(bad), EnsureResult::Failed);
  EXPECT_FALSE(fs::exists(bad));
}

TEST_F(LevelTableTest, CountIgnoresPartialLastRecordAndEmptyFile) {
  struct Case {
    size_t bytes;
    int32_t rules;
  } cases[] = {{0, 0}, {5, 0}, {12, 0}, {23, 0}, {24, 1}, {30, 1}, {48, 3}};
  for (const Case& c : cases) {
    WriteFile(std::vector<uint8_t>(c.bytes, 0));
    Open();
    EXPECT_EQ(RuleCount(t_), c.rules) << c.bytes << " bytes";
    CloseLevelTable(t_);
  }
}

TEST_F(LevelTableTest, FindSkipsPlaceholderAndTakesFirstMatch) {
  // Record 0 holds OldLevel 0 but is never a rule.
  WriteFile(Bytes({{0, 99, 0}, {10, 20, 100}, {20, 30, 500}, {10, 40, 1}, {0, 5, 7}}));
  Open(OpenMode::Read);
  LevelRule r;
  EXPECT_EQ(FindRule(t_, 10, r), 1);
  EXPECT_EQ(r.NewLevel, 20);
  EXPECT_EQ(FindRule(t_, 10, r, 2), 3);
  EXPECT_EQ(r.NewLevel, 40);
  EXPECT_EQ(FindRule(t_, 0, r), 4);
  EXPECT_EQ(r.NewLevel, 5);
  EXPECT_EQ(FindRule(t_, 30, r), 0);
}

TEST_F(LevelTableTest, FindComparesZeroExtendedLevel) {
  // 65535 as a 16-bit level must not match -1, and 65536 can never apply.
  WriteFile(Bytes({{}, {-1, 1, 0}, {65536, 2, 0}, {65535, 3, 0}}));
  Open(OpenMode::Read);
  LevelRule r;
  EXPECT_EQ(FindRule(t_, 65535, r), 3);
  EXPECT_EQ(FindRule(t_, 0, r), 0);
}

TEST_F(LevelTableTest, FindOnPlaceholderOnlyAndPartialTail) {
  std::vector<uint8_t> bytes = Bytes({{}, {10, 20, 0}});
  bytes.resize(bytes.size() + 8, 0);  // a partial record of zeros: not a rule for level 0
  WriteFile(bytes);
  Open(OpenMode::Read);
  LevelRule r;
  EXPECT_EQ(FindRule(t_, 0, r), 0);
  EXPECT_EQ(FindRule(t_, 10, r), 1);
}

TEST_F(LevelTableTest, FindAcrossManyRecords) {
  std::vector<LevelRule> rules(1, LevelRule{});
  for (int i = 1; i <= 3000; ++i) rules.push_back({i, i + 1, i * 10});
  WriteFile(Bytes(rules));
  Open(OpenMode::Read);
  LevelRule r;
  EXPECT_EQ(FindRule(t_, 2999, r), 2999);
  EXPECT_EQ(r.RequiredKb, 29990);
  EXPECT_EQ(FindRule(t_, 3000, r), 3000);
}

// A table past kMaxLevelRules rules is read that far and changed only by
// clearing it; one at the limit takes no further rule.
TEST_F(LevelTableTest, TableBeyondTheRuleLimit) {
  for (int32_t extra : {0, 1}) {
    SCOPED_TRACE(extra);
    std::vector<LevelRule> rules(static_cast<size_t>(kMaxLevelRules) + 1, LevelRule{5, 6, 7});
    rules.push_back({9, 10, 0});  // a rule past the limit where extra is 1
    rules.resize(static_cast<size_t>(kMaxLevelRules + 1 + extra));
    WriteFile(Bytes(rules));
    Open();
    EXPECT_EQ(RuleCount(t_), kMaxLevelRules);
    EXPECT_EQ(TooManyRules(t_), extra == 1);
    LevelRule r;
    EXPECT_EQ(FindRule(t_, 9, r), 0);
    const std::vector<uint8_t> before = ReadFile();
    EXPECT_LT(AppendRule(t_, {1, 2, 3}), 0);
    EXPECT_EQ(WriteRule(t_, 1, {1, 2, 3}), extra == 0);
    EXPECT_EQ(DeleteRule(t_, 2), extra == 0);
    if (extra == 1) {
      EXPECT_EQ(ReadFile(), before);
    }
    EXPECT_TRUE(ClearRules(t_));
    EXPECT_EQ(RuleCount(t_), 0);
    CloseLevelTable(t_);
  }
}

TEST_F(LevelTableTest, AppendRewriteAndRead) {
  WriteFile(Bytes({{}}));
  Open();
  EXPECT_EQ(AppendRule(t_, {10, 20, 100}), 1);
  EXPECT_EQ(AppendRule(t_, {20, 30, 500}), 2);
  EXPECT_TRUE(WriteRule(t_, 1, {11, 21, 101}));
  LevelRule r;
  ASSERT_TRUE(ReadRule(t_, 2, r));
  EXPECT_EQ(r.NewLevel, 30);
  EXPECT_FALSE(ReadRule(t_, 3, r));  // past the end
  CloseLevelTable(t_);
  EXPECT_EQ(ReadFile(), Bytes({{}, {11, 21, 101}, {20, 30, 500}}));
}

TEST_F(LevelTableTest, AppendOverPartialTailAndIntoEmptyFile) {
  std::vector<uint8_t> bytes = Bytes({{}, {1, 2, 3}});
  bytes.push_back(0xAA);
  WriteFile(bytes);
  Open();
  EXPECT_EQ(AppendRule(t_, {4, 5, 6}), 2);
  CloseLevelTable(t_);
  EXPECT_EQ(ReadFile(), Bytes({{}, {1, 2, 3}, {4, 5, 6}}));

  WriteFile({});
  Open();
  EXPECT_EQ(AppendRule(t_, {7, 8, 9}), 1);
  CloseLevelTable(t_);
  EXPECT_EQ(ReadFile(), Bytes({{}, {7, 8, 9}}));
}

TEST_F(LevelTableTest, DeleteMovesLaterRulesDown) {
  const LevelRule a{1, 2, 3}, b{4, 5, 6}, c{7, 8, 9}, d{10, 11, 12};
  struct Case {
    std::vector<LevelRule> before;
    int32_t k;
    std::vector<LevelRule> after;
  } cases[] = {
      {{{}, a, b, c, d}, 2, {{}, a, c, d}},
      {{{}, a, b, c, d}, 1, {{}, b, c, d}},
      {{{}, a, b, c, d}, 4, {{}, a, b, c}},
      {{{}, a}, 1, {{}}},
  };
  for (const Case& cs : cases) {
    WriteFile(Bytes(cs.before));
    Open();
    EXPECT_TRUE(DeleteRule(t_, cs.k));
    CloseLevelTable(t_);
    EXPECT_EQ(ReadFile(), Bytes(cs.after)) << "deleting " << cs.k;
  }
}

TEST_F(LevelTableTest, DeleteRefusesOutOfRangeAndDropsPartialTail) {
  std::vector<uint8_t> bytes = Bytes({{}, {1, 2, 3}, {4, 5, 6}});
  WriteFile(bytes);
  Open();
  EXPECT_FALSE(DeleteRule(t_, 0));
  EXPECT_FALSE(DeleteRule(t_, 3));
  CloseLevelTable(t_);
  EXPECT_EQ(ReadFile(), bytes);

  bytes.resize(bytes.size() + 5, 0x55);
  WriteFile(bytes);
  Open();
  EXPECT_TRUE(DeleteRule(t_, 1));
  CloseLevelTable(t_);
  EXPECT_EQ(ReadFile(), Bytes({{}, {4, 5, 6}}));
}

TEST_F(LevelTableTest, DeleteInLargeTableKeepsOrder) {
  std::vector<LevelRule> rules(1, LevelRule{});
  for (int i = 1; i <= 10000; ++i) rules.push_back({i, -i, i * 3});
  WriteFile(Bytes(rules));
  Open();
  EXPECT_TRUE(DeleteRule(t_, 17));
  CloseLevelTable(t_);
  rules.erase(rules.begin() + 17);
  EXPECT_EQ(ReadFile(), Bytes(rules));
}

TEST_F(LevelTableTest, ExclusiveLockHeldElsewhereIsASharingViolation) {
  WriteFile(Bytes({{}}));
  test::OfdLock other(path_, true);
  ASSERT_TRUE(other.held());
  EXPECT_EQ(OpenLevelTable(t_, path_, OpenMode::ReadWrite, Share::DenyAll), 32);
  EXPECT_FALSE(t_.open);
  // The door reads without taking a lock.
  EXPECT_EQ(OpenLevelTable(t_, path_, OpenMode::Read, Share::DenyNone), 0);
}

// Every change replaces the whole file, so the lock must follow it: another
// editor stays out after a change as before it, and the file keeps its mode.
TEST_F(LevelTableTest, ChangesKeepTheLockAndThePermissions) {
  WriteFile(Bytes({{}, {1, 2, 3}}));
  chmod(path_.c_str(), 0640);
  ASSERT_EQ(OpenLevelTable(t_, path_, OpenMode::ReadWrite, Share::DenyAll), 0);
  LevelTable other;
  for (int step = 0; step < 3; ++step) {
    const bool done = step == 0 ? AppendRule(t_, {4, 5, 6}) == 2
                      : step == 1 ? WriteRule(t_, 1, {7, 8, 9})
                                  : DeleteRule(t_, 2);
    EXPECT_TRUE(done) << step;
    EXPECT_EQ(OpenLevelTable(other, path_, OpenMode::ReadWrite, Share::DenyAll), 32) << step;
    EXPECT_EQ(OpenLevelTable(other, path_, OpenMode::Read, Share::DenyWrite), 32) << step;
    test::OfdLock foreign(path_, false);
    EXPECT_FALSE(foreign.held()) << step;
  }
  LevelRule r;
  ASSERT_TRUE(ReadRule(t_, 1, r));  // reads go to the new file
  EXPECT_EQ(r.OldLevel, 7);
  CloseLevelTable(t_);
  EXPECT_EQ(ReadFile(), Bytes({{}, {7, 8, 9}}));
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(OpenLevelTable(other, path_, OpenMode::ReadWrite, Share::DenyAll), 0);
  CloseLevelTable(other);
  // A table reached through a symbolic link stays where the link leads.
  fs::create_directory(dir_ + "/shared");
  WriteFile(Bytes({{}, {1, 2, 3}}));
  fs::rename(path_, dir_ + "/shared/ascendo.cfg");
  fs::create_symlink("shared/ascendo.cfg", path_);
  LevelTable reader;  // the door's read goes through the link
  ASSERT_EQ(OpenLevelTable(reader, path_, OpenMode::Read, Share::DenyNone), 0);
  LevelRule seen;
  EXPECT_EQ(FindRule(reader, 1, seen), 1);
  EXPECT_EQ(seen.NewLevel, 2);
  CloseLevelTable(reader);
  Open();
  EXPECT_TRUE(WriteRule(t_, 1, {4, 5, 6}));
  CloseLevelTable(t_);
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_EQ(ReadFile(), Bytes({{}, {4, 5, 6}}));
  fs::remove(path_);
  // A partial last record survives a rewrite, as it did when rules were written in place.
  std::vector<uint8_t> bytes = Bytes({{}, {1, 2, 3}});
  bytes.resize(bytes.size() + 5, 0x55);
  WriteFile(bytes);
  Open();
  EXPECT_TRUE(WriteRule(t_, 1, {4, 5, 6}));
  CloseLevelTable(t_);
  std::vector<uint8_t> want = Bytes({{}, {4, 5, 6}});
  want.resize(want.size() + 5, 0x55);
  EXPECT_EQ(ReadFile(), want);
}

// Clearing leaves the all-zero placeholder alone, whatever record 0 and a
// partial tail held, and the table stays locked for its holder.
TEST_F(LevelTableTest, ClearLeavesTheZeroPlaceholderLocked) {
  std::vector<uint8_t> ruled = Bytes({{9, 9, 9}, {1, 2, 3}, {4, 5, 6}});
  ruled.resize(ruled.size() + 5, 0x55);
  for (const std::vector<uint8_t>& before : {ruled, std::vector<uint8_t>{}}) {
    WriteFile(before);
    ASSERT_EQ(OpenLevelTable(t_, path_, OpenMode::ReadWrite, Share::DenyAll), 0);
    EXPECT_TRUE(ClearRules(t_));
    EXPECT_EQ(RuleCount(t_), 0);
    LevelTable other;
    EXPECT_EQ(OpenLevelTable(other, path_, OpenMode::ReadWrite, Share::DenyAll), 32);
    CloseLevelTable(t_);
    EXPECT_EQ(ReadFile(), std::vector<uint8_t>(kLevelRuleSize, 0)) << before.size();
  }
  EXPECT_FALSE(ClearRules(t_));  // a closed table is not written
}

// A kill at any moment of a deletion in a large table leaves the old table
// or the new one, never a mix; the next editor can open it.
TEST_F(LevelTableTest, KilledDeletionLeavesTheOldOrTheNewTable) {
  std::vector<LevelRule> rules(1, LevelRule{});
  for (int i = 1; i <= 100000; ++i) rules.push_back({i, i + 1, i * 7});
  const std::vector<uint8_t> old = Bytes(rules);
  std::mt19937 rng(10);
  // How long one deletion takes here, to spread the kills over it.
  WriteFile(old);
  Open();
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(DeleteRule(t_, 5));
  const auto took = std::chrono::steady_clock::now() - t0;
  CloseLevelTable(t_);
  const int spanUs = std::max(200, static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(took).count() * 3 / 2));
  int kept = 0, changed = 0;
  for (int trial = 0; trial < 30; ++trial) {
    const int32_t k = static_cast<int32_t>(1 + rng() % 100000);
    std::vector<LevelRule> after = rules;
    after.erase(after.begin() + k);
    WriteFile(old);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t kid = fork();
    ASSERT_GE(kid, 0);
    if (kid == 0) {
      close(ready[0]);
      LevelTable t;
      if (OpenLevelTable(t, path_, OpenMode::ReadWrite, Share::DenyAll) != 0) _exit(2);
      (void)!write(ready[1], "r", 1);
      DeleteRule(t, k);
      pause();  // done: wait for the kill
      _exit(0);
    }
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    usleep(static_cast<useconds_t>(rng() % static_cast<unsigned>(spanUs)));
    kill(kid, SIGKILL);
    waitpid(kid, nullptr, 0);
    const std::vector<uint8_t> now = ReadFile();
    if (now == old) {
      ++kept;
    } else {
      ASSERT_TRUE(now == Bytes(after)) << "trial " << trial << ": a mixed table of " << now.size() << " bytes";
      ++changed;
    }
    ASSERT_EQ(OpenLevelTable(t_, path_, OpenMode::ReadWrite, Share::DenyAll), 0);
    CloseLevelTable(t_);
  }
  EXPECT_EQ(kept + changed, 30);
}

// The door reads the table at any moment, even while an editor replaces it
// again and again: it always finds one whole table.
TEST_F(LevelTableTest, ReaderAlwaysSeesAWholeTable) {
  std::vector<LevelRule> rules(1, LevelRule{});
  for (int i = 1; i <= 2000; ++i) rules.push_back({i, i + 1, i});
  std::vector<uint8_t> a = Bytes(rules);
  rules[1000].RequiredKb = -1;
  std::vector<uint8_t> b = Bytes(rules);
  WriteFile(a);
  pid_t kid = fork();
  ASSERT_GE(kid, 0);
  if (kid == 0) {
    LevelTable t;
    if (OpenLevelTable(t, path_, OpenMode::ReadWrite, Share::DenyAll) != 0) _exit(2);
    for (int i = 0;; ++i) WriteRule(t, 1000, {1000, 1001, i % 2 ? 1000 : -1});
  }
  int whole = 0;
  for (int i = 0; i < 300; ++i) {
    LevelTable t;
    ASSERT_EQ(OpenLevelTable(t, path_, OpenMode::Read, Share::DenyNone), 0);
    std::vector<uint8_t> got(a.size() + 1);
    FileSeek(t.file, 0);
    got.resize(static_cast<size_t>(std::max(0L, FileRead(t.file, got.data(), got.size()))));
    CloseLevelTable(t);
    if (got == a || got == b) ++whole;
  }
  kill(kid, SIGKILL);
  waitpid(kid, nullptr, 0);
  EXPECT_EQ(whole, 300);
}

}  // namespace
}  // namespace moxi

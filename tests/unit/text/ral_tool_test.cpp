// ratool's .RAL writer against the kit's reader.
#include <string>
#include <vector>

#include "text_fixture.h"

namespace moxi::test {
namespace {

class RalToolTest : public TextTest {
 protected:
  int Tool(const std::vector<std::string>& args, std::string* out = nullptr, std::string* err = nullptr) {
    return Ratool(args, out, err);
  }
  void Load(const std::string& ral) {
    Write(root_ + "/start/LANGUAGE.RA", std::string(kLanguageRecordSize, '\0'));
    ASSERT_EQ(Tool({"set", root_ + "/start/LANGUAGE.RA", "--record", "0", "Name=Test", "RalFile=" + ral}), 0);
    TheSession.LanguageNo = 1;
    LoadLanguage();
  }
};

TEST_F(RalToolTest, MadeFileReadsBackAndShowRoundTrips) {
  std::string list =
      "# test texts\n"
      "1 0 Y Yes\r\n"
      "3 14 " + std::string(200, 'a') + "\n"
      "4 0 " + std::string(200, 'b') + "\n"
      "\n"
      "5 11 YN= Continue? [Yes/no/=]\\xFF\\xFF\n"
      "6 9 back\\\\slash \\xC4\\xC4\n"
      "7 0 ON \n";
  Write(root_ + "/list.txt", list);
  std::string err;
  ASSERT_EQ(Tool({"ral", "make", root_ + "/list.txt", root_ + "/start/t.ral"}, nullptr, &err), 0) << err;
  Load("t.ral");
  ASSERT_EQ(TextCount, 7);
  EXPECT_EQ(GetText(1), "Y Yes");
  EXPECT_EQ(GetText(2), "N No");  // missing from the list: empty, so built-in
  EXPECT_EQ(GetText(3), "`A14:" + std::string(200, 'a'));
  EXPECT_EQ(GetText(4), std::string(200, 'b'));  // stored past byte 256
  EXPECT_EQ(GetText(5), "YN= `A11:Continue? [Yes/no/=]");
  EXPECT_EQ(GetText(6), "`A9:back\\slash \xC4\xC4");
  EXPECT_EQ(GetText(7), "ON ");
  CloseLanguage();

  std::string shown;
  ASSERT_EQ(Tool({"ral", "show", root_ + "/start/t.ral"}, &shown), 0);
  EXPECT_EQ(shown.rfind("# 6 texts, numbers up to 7\n", 0), 0u) << shown;  // text 2 is missing
  EXPECT_NE(shown.find("5 11 YN= Continue? [Yes/no/=]\\xFF\\xFF\n"), std::string::npos) << shown;
  Write(root_ + "/shown.txt", shown);
  ASSERT_EQ(Tool({"ral", "make", root_ + "/shown.txt", root_ + "/again.ral"}), 0);
  EXPECT_EQ(Read(root_ + "/again.ral"), Read(root_ + "/start/t.ral"));
}

TEST_F(RalToolTest, BadListsAreRefused) {
  const char* lists[] = {
      "x 1 text\n", "0 1 text\n", "1 256 text\n", "1 1 \\q\n", "1 1 a\n1 2 b\n", "1 1x text\n",
  };
  for (const char* l : lists) {
    Write(root_ + "/bad.txt", l);
    std::string err;
    EXPECT_NE(Tool({"ral", "make", root_ + "/bad.txt", root_ + "/bad.ral"}, nullptr, &err), 0) << l;
    EXPECT_NE(err.find("line"), std::string::npos) << err;
  }
  Write(root_ + "/long.txt", "1 0 " + std::string(256, 'x') + "\n");
  EXPECT_NE(Tool({"ral", "make", root_ + "/long.txt", root_ + "/bad.ral"}), 0);
  EXPECT_FALSE(FileExists(root_ + "/bad.ral"));
}

TEST_F(RalToolTest, ShowReportsPositionsOutsideTheFile) {
  Write(root_ + "/bad.ral", std::string("\x02\x00\x40\x00\x06\x00\x00", 7));
  std::string out;
  EXPECT_NE(Tool({"ral", "show", root_ + "/bad.ral"}, &out), 0);
  EXPECT_NE(out.find("# 1: unreadable"), std::string::npos) << out;
}

TEST_F(RalToolTest, DemoBbsHasAnEnglishLanguage) {
  std::string dir = root_ + "/demo";
  ASSERT_EQ(Tool({"demo", dir}), 0);
  StartDir = dir + "/";
  TheSession.LanguageNo = 1;
  LoadLanguage();
  EXPECT_EQ(ScreenLines(), "\n");  // found at once, no fallback messages
  EXPECT_EQ(GetStr(LanguageRecord, lang::Name), "English");
  EXPECT_EQ(GetText(68), "YN= `A11:Continue? [Yes/no/=]");
  EXPECT_EQ(GetText(65), "`A14:WARNING -- Time remaining:");
  EXPECT_EQ(GetText(384), "Jan");  // month names stay uncoloured: the log uses them
}

}  // namespace
}  // namespace moxi::test

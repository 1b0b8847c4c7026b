// The door's start and end go through the drop-file adapter of the call.
#include "unit/session/session_fixture.h"

#include "moxi/data/dropfile.h"
#include "moxi/data/remoteaccess.h"
#include "moxi/text/nodefiles.h"

namespace moxi {
namespace {

class RecordingAdapter final : public DropFileAdapter {
 public:
  bool found = true;
  std::string steps;
  bool Find(std::string& why) override {
    steps += "find ";
    if (found) BbsFound = true;
    else why = " Not this BBS";
    return found;
  }
  void Read(bool) override {
    steps += "read ";
    TheSession.UserName = "Ada";
    TheSession.LineSpeed = 0;  // a local call
  }
  WriteBackWay CanWriteBack(std::string&) override { return WriteBackWay::DropImage; }
  void WriteBack(bool) override { steps += "write(" + TheSession.UserName + ") "; }
  void ReadBack() override { steps += "readback "; }
  void WriteOnline() override { steps += "online "; }
  std::string NodeDirectory() override { return "."; }
  bool KeepsRemoteAccessFiles() const override { return raFiles; }
  bool raFiles = true;
};

class DropFileTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    SetDropFile(&adapter);
  }
  void TearDown() override {
    SetDropFile(nullptr);
    SessionTest::TearDown();
  }
  RecordingAdapter adapter;
};

TEST_F(DropFileTest, StartAsksTheAdapterAndTheEndHandsTheSessionBack) {
  struct Case {
    const char* what;
    bool found;
    const char* steps;
    const char* echo;
  } cases[] = {
      {"no hand-off: the adapter's line", false, "find ", " \xfe Not this BBS\r\n"},
      // Found and read: the session is the adapter's (a local call without
      // a terminal ends at once), and the exit hands it back.
      {"read and written back", true, "find read write(Ada) ",
       " \xfe Local call without a terminal to type on, halting !\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetSessionState();
    seam::KitInit();
    adapter.found = c.found;
    adapter.steps.clear();
    host.headless = true;
    host.echo.clear();
    EXPECT_EQ(ExitCodeOf([] { StartDoor(); }), 0);
    EXPECT_EQ(adapter.steps, c.steps);
    EXPECT_NE(host.echo.find(c.echo), std::string::npos) << host.echo;
  }
  EXPECT_EQ(&CurrentDropFile(), &adapter);
  SetDropFile(nullptr);
  EXPECT_EQ(&CurrentDropFile(), &RemoteAccessDropFile());
}

// A BBS that keeps no RemoteAccess files: PAGESTAT.RA in the directories
// the kit would look in is neither read nor written, the default serves.
TEST_F(DropFileTest, RemoteAccessFilesOnlyWhereTheBbsKeepsThem) {
  RaFiles().RaDir = StartDir;
  for (bool kept : {true, false}) {
    SCOPED_TRACE(kept ? "RemoteAccess" : "another BBS");
    adapter.raFiles = kept;
    Put("PAGESTAT.RA", "0\r\n");
    EXPECT_EQ(ReadPagingMode(), kept ? 0 : 1);
    SetPagingMode(2);
    EXPECT_EQ(Get("PAGESTAT.RA"), kept ? "2\r\n" : "0\r\n");
  }
}

}  // namespace
}  // namespace moxi

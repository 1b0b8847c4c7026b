#include "moxi/platform/files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace moxi {
namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/moxi_files_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    mkdir((dir + "/RA").c_str(), 0755);
    mkdir((dir + "/RA/Lang").c_str(), 0755);
    Put("/RA/Config.RA", "cfg");
    Put("/RA/Lang/English.RAL", "eng");
    setenv("MOXI_DRIVE_C", dir.c_str(), 1);
    unsetenv("MOXI_DRIVE_Q");
  }
  void TearDown() override {
    unsetenv("MOXI_DRIVE_C");
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  void Put(const std::string& rel, const std::string& text) { std::ofstream(dir + rel) << text; }
  std::string dir;
};

TEST_F(FilesTest, PathMapping) {
  struct {
    std::string in, out;
  } table[] = {
      {"C:\\RA\\CONFIG.RA", "/RA/Config.RA"},         // drive, backslashes, case
      {"c:/ra/config.ra", "/RA/Config.RA"},           // lower-case drive, slashes
      {"C:RA\\LANG\\english.ral", "/RA/Lang/English.RAL"},
      {"C:\\RA\\new.TXT", "/RA/new.TXT"},             // new name keeps its spelling
      {"C:\\NoDir\\File.X", "/NoDir/File.X"},         // missing directory: given spelling
      {"C:\\RA\\", "/RA/"},                           // trailing separator kept
      {"C:\\\\RA\\\\config.ra", "/RA/Config.RA"},     // doubled separators
      {"C:\\RA\\Config.RA", "/RA/Config.RA"},         // there as written
      {"C:\\RA\\Lang\\English.RAL\\", "/RA/Lang/English.RAL/"},
      {"C:\\RA\\..\\ra\\config.ra", "/RA/../RA/Config.RA"},  // dot components kept
      {"C:\\RA\\LANG\\.", "/RA/Lang/."},
      {"C:\\RA\\Config.RA\\x", "/RA/Config.RA/x"},   // through a file: not found as given
  };
  for (auto& t : table) EXPECT_EQ(HostPath(t.in), dir + t.out) << t.in;
  // A host path is taken as it is, with the same case matching.
  EXPECT_EQ(HostPath(dir + "\\ra\\config.RA"), dir + "/RA/Config.RA");
  EXPECT_EQ(HostPath("Q:\\X"), "");  // unmapped drive
  EXPECT_EQ(HostPath(""), "");
}

// Start-up lookups with the directories' names kept: the same answers, and
// every change to a directory, the kit's own or another program's, shows.
TEST_F(FilesTest, KeptListingsFollowTheDirectory) {
  KeepDirectoryListings(true);
  struct {
    std::string in, out;
  } table[] = {
      {"C:\\RA\\CONFIG.RA", "/RA/Config.RA"}, {"c:\\ra\\lang\\ENGLISH.RAL", "/RA/Lang/English.RAL"},
      {"C:\\RA\\new.TXT", "/RA/new.TXT"},     {"C:\\RA\\config.ra", "/RA/Config.RA"},
      {"C:\\NoDir\\File.X", "/NoDir/File.X"},
  };
  for (auto& t : table) EXPECT_EQ(HostPath(t.in), dir + t.out) << t.in;

  File f;  // the kit's own create, rename and delete, within one clock tick
  ASSERT_EQ(FileCreate(f, "C:\\RA\\Note.TXT", Share::DenyNone), 0);
  FileClose(f);
  EXPECT_EQ(HostPath("C:\\RA\\NOTE.txt"), dir + "/RA/Note.TXT");
  ASSERT_TRUE(FileRename("C:\\RA\\note.txt", "C:\\RA\\Moved.TXT"));
  EXPECT_EQ(HostPath("C:\\RA\\NOTE.txt"), dir + "/RA/NOTE.txt");
  EXPECT_EQ(HostPath("C:\\RA\\moved.txt"), dir + "/RA/Moved.TXT");
  ASSERT_TRUE(FileDelete("C:\\RA\\MOVED.TXT"));
  EXPECT_EQ(HostPath("C:\\RA\\moved.txt"), dir + "/RA/moved.txt");

  // Another program's new file: the directory's times tell.
  Put("/RA/DorInfo1.Def", "x");
  const timespec times[2] = {{12345, 0}, {12345, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir + "/RA").c_str(), times, 0), 0);
  EXPECT_EQ(HostPath("C:\\RA\\DORINFO1.DEF"), dir + "/RA/DorInfo1.Def");
  unlink((dir + "/RA/DorInfo1.Def").c_str());
  ASSERT_EQ(utimensat(AT_FDCWD, (dir + "/RA").c_str(), nullptr, 0), 0);
  EXPECT_EQ(HostPath("C:\\RA\\DORINFO1.DEF"), dir + "/RA/DORINFO1.DEF");
  KeepDirectoryListings(false);
}

// Every spelling of one file opens it: as written, in another case, through
// a drive, with backslashes, dot components or a relative path.
TEST_F(FilesTest, OpenFindsTheFileHoweverTheNameIsWritten) {
  std::string old = CurrentDir();
  ASSERT_TRUE(ChangeDir(dir));
  for (const std::string& name :
       {dir + "/RA/Config.RA", dir + "/ra/config.ra", dir + "/RA/CONFIG.RA", std::string("C:\\RA\\config.RA"),
        dir + "/RA/./Config.RA", dir + "/RA/Lang/../Config.RA", dir + "//RA//Config.RA", std::string("RA/Config.RA"),
        std::string("ra\\CONFIG.ra")}) {
    File f;
    ASSERT_EQ(FileOpen(f, name, OpenMode::Read, Share::DenyWrite), 0) << name;
    char buf[8] = {};
    EXPECT_EQ(FileRead(f, buf, sizeof buf), 3) << name;
    EXPECT_STREQ(buf, "cfg") << name;
    FileClose(f);
  }
  File f;
  EXPECT_EQ(FileOpen(f, dir + "/RA/Config.RA/x", OpenMode::Read, Share::DenyNone), kErrPathNotFound);
  EXPECT_EQ(FileOpen(f, dir + "/RA/Missing.RA", OpenMode::Read, Share::DenyNone), kErrFileNotFound);
  ASSERT_TRUE(ChangeDir(old));
}

// Several spellings of one name in one directory: the name as written if it
// is there, else the spelling that sorts first (capitals before small
// letters), with or without the listings kept.
TEST_F(FilesTest, OfSeveralSpellingsTheFirstInOrderIsTaken) {
  struct {
    std::vector<std::string> there;
    std::string asked, found;
  } table[] = {
      {{"config.ra", "Config.Ra", "CONFIG.RA"}, "Config.RA", "CONFIG.RA"},
      {{"config.ra", "Config.Ra"}, "CONFIG.RA", "Config.Ra"},
      {{"config.ra", "Config.Ra"}, "Config.RA", "Config.Ra"},
      {{"config.ra", "CONFIG.RA"}, "config.ra", "config.ra"},  // there as written
      {{"config.ra"}, "CONFIG.RA", "config.ra"},
      {{"NODE1.RA", "node1.ra"}, "Node1.Ra", "NODE1.RA"},
  };
  for (bool keep : {false, true}) {
    KeepDirectoryListings(keep);
    int n = 0;
    for (auto& t : table) {
      const std::string sub = "/S" + std::to_string(n++) + (keep ? "k" : "");
      ASSERT_EQ(mkdir((dir + sub).c_str(), 0755), 0);
      for (auto& name : t.there) Put(sub + "/" + name, "x");
      EXPECT_EQ(HostPath(dir + sub + "/" + t.asked), dir + sub + "/" + t.found) << t.asked << " keep " << keep;
    }
    KeepDirectoryListings(false);
  }
}

// A directory far larger than one read of its entries: every name is found
// in any case wherever the directory lists it, and a name that is not there
// is not found, with or without the listings kept.
TEST_F(FilesTest, EveryNameIsFoundAmongManyEntries) {
  constexpr int kFiles = 400;  // about 50 KiB of directory entries
  const std::string pad(90, 'x');
  const std::string sub = "/Big";
  ASSERT_EQ(mkdir((dir + sub).c_str(), 0755), 0);
  std::vector<std::string> made;
  for (int i = 0; i < kFiles; ++i) {
    made.push_back("Name" + std::to_string(i) + pad + ".Dat");
    Put(sub + "/" + made.back(), "x");
  }
  for (bool keep : {false, true}) {
    KeepDirectoryListings(keep);
    for (const std::string& name : made) {
      std::string asked = name;
      for (char& c : asked) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c >= 'A' && c <= 'Z' ? c + 32 : c);
      EXPECT_EQ(HostPath(dir + sub + "/" + asked), dir + sub + "/" + name) << "keep " << keep;
    }
    EXPECT_FALSE(FileExists(dir + sub + "/Absent.Dat"));
    KeepDirectoryListings(false);
  }
}

TEST_F(FilesTest, DriveVariableFoundInAnyCase) {
  unsetenv("MOXI_DRIVE_C");
  setenv("moxi_drive_c", (dir + "/").c_str(), 1);
  EXPECT_EQ(HostPath("C:\\RA\\CONFIG.RA"), dir + "/RA/Config.RA");
  unsetenv("moxi_drive_c");
}

TEST_F(FilesTest, RelativePathsMatchCaseInTheCurrentDirectory) {
  std::string old = CurrentDir();
  ASSERT_TRUE(ChangeDir("C:\\ra"));
  EXPECT_EQ(CurrentDir(), dir + "/RA");
  EXPECT_EQ(HostPath("CONFIG.RA"), "Config.RA");
  EXPECT_EQ(HostPath("lang\\ENGLISH.ral"), "Lang/English.RAL");
  EXPECT_EQ(AbsolutePath("lang\\..\\config.ra"), dir + "/RA/Config.RA");
  EXPECT_TRUE(FileExists("config.ra"));
  ASSERT_TRUE(ChangeDir(old));
}

// A short buffer serves the usual directory, a longer one the rest: the
// answer is the kernel's at every length, on both sides of the short one's.
TEST_F(FilesTest, CurrentDirectoryAtAnyLength) {
  const std::string old = CurrentDir();
  ASSERT_FALSE(old.empty());
  for (size_t length : {dir.size() + 2, size_t{254}, size_t{255}, size_t{256}, size_t{257}, size_t{700}}) {
    if (length <= dir.size() + 1) continue;
    // Components of at most 200 characters, down to the length asked for.
    std::string path = dir;
    while (path.size() < length) {
      const size_t room = length - path.size() - 1;  // for the next name
      size_t take = std::min<size_t>(room, 200);
      if (room - take == 1) --take;  // "/x" is the shortest name after it
      path += "/" + std::string(take, static_cast<char>('a' + path.size() % 26));
      ASSERT_TRUE(mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) << path;
    }
    ASSERT_EQ(path.size(), length);
    ASSERT_EQ(chdir(path.c_str()), 0) << path;
    char kernel[PATH_MAX];
    ASSERT_NE(getcwd(kernel, sizeof kernel), nullptr);
    EXPECT_EQ(CurrentDir(), std::string(kernel)) << length;
    EXPECT_EQ(CurrentDir().size(), length);
    ASSERT_EQ(chdir(old.c_str()), 0);
  }
}

TEST_F(FilesTest, OpenErrors) {
  File f;
  // A name in no spelling: not found where its directory is there, a path
  // not found where it is not; with the listings kept or not, a second time too.
  struct {
    std::string name;
    int answer;
  } missing[] = {
      {"C:\\RA\\MISSING.BBS", kErrFileNotFound},   {"C:\\ra\\Missing.Bbs", kErrFileNotFound},
      {"C:\\RA\\Lang\\Gone.RAL", kErrFileNotFound}, {"C:\\ra\\lang\\gone.ral", kErrFileNotFound},
      {"C:\\NODIR\\X.BBS", kErrPathNotFound},      {"C:\\RA\\NoDir\\X.BBS", kErrPathNotFound},
      {"C:\\RA\\Config.RA\\X.BBS", kErrPathNotFound},
  };
  for (bool keep : {false, true}) {
    KeepDirectoryListings(keep);
    for (int pass = 0; pass < 2; ++pass)
      for (auto& t : missing)
        EXPECT_EQ(FileOpen(f, t.name, OpenMode::Read, Share::DenyWrite), t.answer) << t.name << " keep " << keep;
    KeepDirectoryListings(false);
  }
  if (geteuid() != 0) {  // a directory that cannot be listed still opens its files as written
    chmod((dir + "/RA").c_str(), 0311);
    EXPECT_EQ(FileOpen(f, dir + "/RA/Config.RA", OpenMode::Read, Share::DenyWrite), 0);
    FileClose(f);
    EXPECT_EQ(FileOpen(f, dir + "/RA/CONFIG.RA", OpenMode::Read, Share::DenyWrite), kErrFileNotFound);
    chmod((dir + "/RA").c_str(), 0755);
  }
  EXPECT_EQ(FileOpen(f, "Q:\\X.BBS", OpenMode::Read, Share::DenyNone), kErrPathNotFound);
  EXPECT_EQ(FileOpen(f, "C:\\RA\\LANG", OpenMode::Read, Share::DenyNone), kErrAccessDenied);
  EXPECT_EQ(FileCreate(f, "C:\\NODIR\\X.BBS", Share::DenyAll), kErrPathNotFound);
  EXPECT_FALSE(FileIsOpen(f));
  if (geteuid() != 0) {  // root reads everything
    chmod((dir + "/RA/Config.RA").c_str(), 0);
    EXPECT_EQ(FileOpen(f, "C:\\RA\\CONFIG.RA", OpenMode::Read, Share::DenyNone), kErrAccessDenied);
  }
}

TEST_F(FilesTest, SharingModesConflictAtOnce) {
  struct {
    Share first, second;
    int result;
  } table[] = {
      {Share::DenyNone, Share::DenyNone, 0},        {Share::DenyWrite, Share::DenyWrite, 0},
      {Share::DenyWrite, Share::DenyAll, kErrSharing}, {Share::DenyAll, Share::DenyWrite, kErrSharing},
      {Share::DenyAll, Share::DenyAll, kErrSharing},   {Share::DenyNone, Share::DenyAll, 0},
      {Share::DenyAll, Share::DenyNone, 0},  // deny-none takes no lock
  };
  for (auto& t : table) {
    File a, b;
    ASSERT_EQ(FileOpen(a, "C:\\RA\\CONFIG.RA", OpenMode::ReadWrite, t.first), 0);
    EXPECT_EQ(FileOpen(b, "c:\\ra\\config.ra", OpenMode::Read, t.second), t.result)
        << static_cast<int>(t.first) << "/" << static_cast<int>(t.second);
    FileClose(b);
    FileClose(a);
  }
  // Once the holder closes, the lock is gone.
  File a, b;
  ASSERT_EQ(FileOpen(a, "C:\\RA\\CONFIG.RA", OpenMode::Read, Share::DenyAll), 0);
  FileClose(a);
  EXPECT_EQ(FileOpen(b, "C:\\RA\\CONFIG.RA", OpenMode::Read, Share::DenyAll), 0);
  FileClose(b);
}

TEST_F(FilesTest, CreateOnALockedFileLeavesItWhole) {
  File holder, f;
  ASSERT_EQ(FileOpen(holder, "C:\\RA\\CONFIG.RA", OpenMode::Read, Share::DenyWrite), 0);
  EXPECT_EQ(FileCreate(f, "C:\\RA\\CONFIG.RA", Share::DenyAll), kErrSharing);
  EXPECT_EQ(FileSize(holder), 3);
  FileClose(holder);
}

// Making a file only where none is: whatever is there already is kept whole.
TEST_F(FilesTest, CreateNewNeverTouchesAnExistingFile) {
  File f;
  EXPECT_EQ(FileCreateNew(f, "C:\\RA\\CONFIG.RA", Share::DenyAll), kErrFileExists);
  EXPECT_FALSE(FileIsOpen(f));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadWholeFile("C:\\RA\\CONFIG.RA", bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "cfg");
  EXPECT_EQ(FileCreateNew(f, "C:\\RA\\LANG", Share::DenyAll), kErrFileExists);  // a directory too
  EXPECT_EQ(FileCreateNew(f, "C:\\NODIR\\X.BBS", Share::DenyAll), kErrPathNotFound);

  ASSERT_EQ(FileCreateNew(f, "C:\\RA\\New.Dat", Share::DenyAll), 0);
  EXPECT_EQ(FileSize(f), 0);
  EXPECT_TRUE(FileWrite(f, "x", 1));
  File other;
  EXPECT_EQ(FileOpen(other, "C:\\RA\\NEW.DAT", OpenMode::Read, Share::DenyWrite), kErrSharing);  // locked as asked
  FileClose(f);
  EXPECT_EQ(FileCreateNew(f, "C:\\RA\\New.Dat", Share::DenyAll), kErrFileExists);
}

// A FIFO (or any other non-regular file) in place of a file is an open
// error at once: an open that waited for a writer would hold the door for good.
TEST_F(FilesTest, NonRegularFilesAreOpenErrorsAndNeverBlock) {
  ASSERT_EQ(mkfifo((dir + "/RA/EXITINFO.BBS").c_str(), 0644), 0);
  alarm(20);  // a blocked open ends this binary instead of hanging the suite
  File f;
  for (OpenMode mode : {OpenMode::Read, OpenMode::Write, OpenMode::ReadWrite, OpenMode::Append}) {
    EXPECT_EQ(FileOpen(f, "C:\\RA\\EXITINFO.BBS", mode, Share::DenyNone), kErrAccessDenied)
        << static_cast<int>(mode);
  }
  EXPECT_EQ(FileCreate(f, "C:\\RA\\EXITINFO.BBS", Share::DenyAll), kErrAccessDenied);
  std::vector<uint8_t> bytes;
  EXPECT_FALSE(ReadWholeFile("C:\\RA\\EXITINFO.BBS", bytes));
  EXPECT_FALSE(FileExists("C:\\RA\\EXITINFO.BBS"));
  EXPECT_EQ(FileOpen(f, "/dev/null", OpenMode::ReadWrite, Share::DenyNone), kErrAccessDenied);
  alarm(0);
  EXPECT_FALSE(FileIsOpen(f));
  struct stat st;
  ASSERT_EQ(stat((dir + "/RA/EXITINFO.BBS").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));  // left as it was
}

// What another process (a DOS BBS under dosemu2) sees of the kit's locks, and
// the kit of its: open file description locks, from both sides.
TEST_F(FilesTest, LocksExcludeAnotherProcessesOfdLocks) {
  const std::string host = dir + "/RA/Config.RA";
  // Another process holds a lock (write = deny all, read = deny write) until told.
  auto holder = [&](short type, int& go, int& done) {
    int ready[2], release[2];
    EXPECT_EQ(pipe(ready), 0);
    EXPECT_EQ(pipe(release), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      close(release[1]);
      int fd = open(host.c_str(), O_RDWR);
      struct flock fl{};
      fl.l_type = type;
      fl.l_whence = SEEK_SET;
      char c = fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 'y' : 'n';
      (void)!write(ready[1], &c, 1);
      (void)!read(release[0], &c, 1);
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    go = ready[0];
    done = release[1];
    return pid;
  };
  struct {
    short theirs;
    Share ours;
    int result;
  } table[] = {
      {F_WRLCK, Share::DenyWrite, kErrSharing}, {F_WRLCK, Share::DenyAll, kErrSharing},
      {F_RDLCK, Share::DenyAll, kErrSharing},   {F_RDLCK, Share::DenyWrite, 0},
      {F_WRLCK, Share::DenyNone, 0},
  };
  for (auto& t : table) {
    int go, done;
    pid_t pid = holder(t.theirs, go, done);
    char c = 0;
    ASSERT_EQ(read(go, &c, 1), 1);
    ASSERT_EQ(c, 'y');
    File f;
    EXPECT_EQ(FileOpen(f, "C:\\RA\\CONFIG.RA", OpenMode::Read, t.ours), t.result)
        << t.theirs << "/" << static_cast<int>(t.ours);
    FileClose(f);
    close(done);
    close(go);
    waitpid(pid, nullptr, 0);
  }

  // The other way round: what the kit holds keeps the other process out.
  struct {
    OpenMode mode;
    Share ours;
    short theirs;
    bool granted;
  } back[] = {
      {OpenMode::ReadWrite, Share::DenyAll, F_RDLCK, false},
      {OpenMode::Read, Share::DenyAll, F_RDLCK, false},  // the lock needs no write access of ours
      {OpenMode::Read, Share::DenyWrite, F_WRLCK, false},
      {OpenMode::Read, Share::DenyWrite, F_RDLCK, true},
      {OpenMode::ReadWrite, Share::DenyNone, F_WRLCK, true},
  };
  for (auto& b : back) {
    File f;
    ASSERT_EQ(FileOpen(f, "C:\\RA\\CONFIG.RA", b.mode, b.ours), 0);
    pid_t pid = fork();
    if (pid == 0) {
      int fd = open(host.c_str(), O_RDWR);
      struct flock fl{};
      fl.l_type = b.theirs;
      fl.l_whence = SEEK_SET;
      _exit(fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 0 : 1);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_EQ(WIFEXITED(st) && WEXITSTATUS(st) == 0, b.granted) << static_cast<int>(b.ours) << "/" << b.theirs;
    FileClose(f);
  }
}

TEST_F(FilesTest, ReadWriteSeekTruncate) {
  File f;
  ASSERT_EQ(FileCreate(f, "C:\\RA\\NewFile.Dat", Share::DenyAll), 0);
  EXPECT_TRUE(FileWrite(f, "abcdef", 6));
  EXPECT_EQ(FileSize(f), 6);
  EXPECT_TRUE(FileSeek(f, 2));
  char buf[8] = {};
  EXPECT_EQ(FileRead(f, buf, 8), 4);
  EXPECT_STREQ(buf, "cdef");
  EXPECT_EQ(FileRead(f, buf, 8), 0);  // end of file
  // A read at a place leaves the position where it was.
  ASSERT_TRUE(FileSeek(f, 1));
  char at[8] = {};
  EXPECT_EQ(FileReadAt(f, 3, at, 8), 3);
  EXPECT_STREQ(at, "def");
  EXPECT_EQ(FilePos(f), 1);
  EXPECT_EQ(FileReadAt(f, 6, at, 1), 0);
  EXPECT_EQ(FileReadAt(f, -1, at, 1), -1);
  EXPECT_TRUE(FileTruncate(f, 3));
  EXPECT_EQ(FileSize(f), 3);
  FileClose(f);
  EXPECT_FALSE(FileIsOpen(f));
  EXPECT_EQ(FileRead(f, buf, 1), -1);
  EXPECT_EQ(FileReadAt(f, 0, buf, 1), -1);
  // The new file keeps the spelling it was given.
  EXPECT_TRUE(FileExists(dir + "/RA/NewFile.Dat"));

  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadWholeFile("c:\\ra\\newfile.dat", bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abc");
  ASSERT_TRUE(WriteWholeFile("C:\\RA\\NEWFILE.DAT", "xy", 2));
  ASSERT_TRUE(ReadWholeFile("C:\\RA\\NEWFILE.DAT", bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "xy");
  EXPECT_TRUE(FileDelete("C:\\ra\\NEWFILE.dat"));
  EXPECT_FALSE(FileExists("C:\\RA\\NEWFILE.DAT"));
  EXPECT_FALSE(ReadWholeFile("C:\\RA\\NEWFILE.DAT", bytes));
}

std::vector<std::string> refusedLinks;
void NoteRefusedLink(const std::string& hostPath) { refusedLinks.push_back(hostPath); }

// A link in a shared directory, put there by anyone who may write in it,
// must not turn a write of the door into a write of the file it leads to.
TEST_F(FilesTest, WritesNeverGoThroughASymbolicLink) {
  struct Case {
    const char* name;
    int (*open)(File&, const std::string&);
    int answer;
    bool refused;  // the hook hears of it
  } cases[] = {
      {"open for writing", [](File& f, const std::string& p) { return FileOpen(f, p, OpenMode::Write, Share::DenyNone); }, 5, true},
      {"open for both", [](File& f, const std::string& p) { return FileOpen(f, p, OpenMode::ReadWrite, Share::DenyAll); }, 5, true},
      {"open to append", [](File& f, const std::string& p) { return FileOpen(f, p, OpenMode::Append, Share::DenyNone); }, 5, true},
      {"append or create", [](File& f, const std::string& p) { return FileOpenAppend(f, p, Share::DenyAll); }, 5, true},
      {"create", [](File& f, const std::string& p) { return FileCreate(f, p, Share::DenyAll); }, 5, true},
      {"whole file", [](File&, const std::string& p) { return WriteWholeFile(p, "new", 3) ? 0 : 5; }, 5, true},
      {"create new", [](File& f, const std::string& p) { return FileCreateNew(f, p, Share::DenyAll); }, 80, false},
  };
  seam::LinkRefusedHook = NoteRefusedLink;
  mkdir((dir + "/home").c_str(), 0755);
  for (const Case& c : cases) {
    for (bool dangling : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (dangling ? ", dangling link" : ""));
      unlink((dir + "/home/victim").c_str());
      if (!dangling) Put("/home/victim", "victim's own");
      unlink((dir + "/RA/UserDoes.1").c_str());
      ASSERT_EQ(symlink("../home/victim", (dir + "/RA/UserDoes.1").c_str()), 0);
      refusedLinks.clear();
      File f;
      EXPECT_EQ(c.open(f, "C:\\RA\\USERDOES.1"), c.answer);
      EXPECT_FALSE(FileIsOpen(f));
      FileClose(f);
      struct stat st;
      EXPECT_TRUE(lstat((dir + "/RA/UserDoes.1").c_str(), &st) == 0 && S_ISLNK(st.st_mode));
      std::vector<uint8_t> victim;
      if (dangling) EXPECT_FALSE(FileExists(dir + "/home/victim"));
      else EXPECT_TRUE(ReadWholeFile(dir + "/home/victim", victim) && std::string(victim.begin(), victim.end()) == "victim's own");
      EXPECT_EQ(refusedLinks, c.refused ? std::vector<std::string>{dir + "/RA/UserDoes.1"} : std::vector<std::string>{});
    }
  }
  // Reading follows it; deleting takes the link away, not what it leads to.
  Put("/home/victim", "victim's own");
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(ReadWholeFile("C:\\RA\\UserDoes.1", bytes));
  EXPECT_TRUE(FileIsLink("C:\\RA\\userdoes.1"));
  EXPECT_EQ(LinkTarget("C:\\RA\\userdoes.1"), dir + "/home/victim");
  EXPECT_TRUE(FileDelete("C:\\RA\\UserDoes.1"));
  EXPECT_TRUE(FileExists(dir + "/home/victim"));
  // A replacement's temporary name is a new file, never the link's target.
  ASSERT_EQ(symlink("../home/victim", (dir + "/RA/TABLE.$$$").c_str()), 0);
  File f;
  ASSERT_EQ(FileOpen(f, "C:\\RA\\Config.RA", OpenMode::ReadWrite, Share::DenyAll), 0);
  EXPECT_EQ(FileReplace(f, "C:\\RA\\Config.RA", "C:\\RA\\TABLE.$$$", "rules", 5, Share::DenyAll), 0);
  FileClose(f);
  ASSERT_TRUE(ReadWholeFile("C:\\RA\\Config.RA", bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "rules");
  EXPECT_FALSE(FileExists("C:\\RA\\TABLE.$$$"));
  ASSERT_TRUE(ReadWholeFile(dir + "/home/victim", bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "victim's own");
  seam::LinkRefusedHook = nullptr;
}

// A host path whose file is there only in capitals opens like any other
// spelling, and the open in capitals keeps every refusal and error.
TEST_F(FilesTest, HostPathsOpenInCapitalsWithTheSameAnswers) {
  Put("/RA/MODEM.RA", "mdm");
  mkdir((dir + "/home").c_str(), 0755);
  Put("/home/victim", "victim's own");
  ASSERT_EQ(symlink("../home/victim", (dir + "/RA/USERON.BBS").c_str()), 0);
  ASSERT_EQ(mkdir((dir + "/RA/LIMITS.RA").c_str(), 0755), 0);
  seam::LinkRefusedHook = NoteRefusedLink;
  struct {
    std::string name;
    OpenMode mode;
    int answer;
    std::string refused;
  } table[] = {
      {"/RA/Modem.Ra", OpenMode::Read, 0, ""},
      {"\\RA\\modem.ra", OpenMode::Read, 0, ""},
      {"/RA/UserOn.BBS", OpenMode::Read, 0, ""},  // reading follows the link
      {"/RA/UserOn.BBS", OpenMode::Write, kErrAccessDenied, "/RA/USERON.BBS"},
      {"/RA/Limits.Ra", OpenMode::Read, kErrAccessDenied, ""},
      {"/RA/Missing.Ra", OpenMode::Read, kErrFileNotFound, ""},
      {"/NoDir/Missing.Ra", OpenMode::Read, kErrPathNotFound, ""},
  };
  for (auto& t : table) {
    refusedLinks.clear();
    File f;
    EXPECT_EQ(FileOpen(f, dir + t.name, t.mode, Share::DenyNone), t.answer) << t.name;
    EXPECT_EQ(FileIsOpen(f), t.answer == 0) << t.name;
    EXPECT_EQ(refusedLinks, t.refused.empty() ? std::vector<std::string>{} : std::vector<std::string>{dir + t.refused})
        << t.name;
  }
  seam::LinkRefusedHook = nullptr;
}

// A file exists in any spelling of its name; a directory, a link that
// leads nowhere and a name in no spelling do not.
TEST_F(FilesTest, FileExistsInAnySpellingOfItsName) {
  Put("/RA/MODEM.RA", "mdm");
  Put("/RA/userdoes.1", "u");
  ASSERT_EQ(symlink("nowhere", (dir + "/RA/PAGESTAT.RA").c_str()), 0);
  ASSERT_EQ(symlink("MODEM.RA", (dir + "/RA/Limits.RA").c_str()), 0);
  struct {
    std::string name;
    bool exists;
  } table[] = {
      {"/RA/Config.RA", true},  {"/RA/CONFIG.RA", true},  {"/RA/config.ra", true},   {"\\RA\\CONFIG.RA", true},
      {"/RA/Modem.Ra", true},   {"/RA/USERDOES.1", true}, {"/RA/UserDoes.1", true},  {"/RA/LIMITS.RA", true},
      {"/RA/PAGESTAT.RA", false}, {"/RA/PageStat.RA", false}, {"/RA/LANG", false},  {"/RA/Missing.RA", false},
      {"/NoDir/CONFIG.RA", false}, {"/RA/Config.RA/x", false},
  };
  for (auto& t : table) EXPECT_EQ(FileExists(dir + t.name), t.exists) << t.name;
  EXPECT_TRUE(FileExists("c:\\ra\\CONFIG.RA"));
  // Where a link leads, in any spelling; anything else is the name as given.
  struct {
    std::string name, target;
  } links[] = {
      {"/RA/Limits.RA", "/RA/MODEM.RA"},   {"/RA/LIMITS.RA", "/RA/MODEM.RA"},     {"/RA/limits.ra", "/RA/MODEM.RA"},
      {"/RA/Config.RA", "/RA/Config.RA"},  {"/RA/CONFIG.RA", "/RA/CONFIG.RA"},    {"/RA/PAGESTAT.RA", "/RA/PAGESTAT.RA"},
      {"/RA/Missing.RA", "/RA/Missing.RA"}, {"\\RA\\Limits.RA", "/RA/MODEM.RA"},
  };
  char real[PATH_MAX];
  ASSERT_NE(realpath(dir.c_str(), real), nullptr);
  for (auto& t : links) {
    const std::string want = t.target == "/RA/MODEM.RA" ? std::string(real) + t.target : dir + t.name;
    EXPECT_EQ(LinkTarget(dir + t.name), want) << t.name;
  }
}

// The node's directory is held in whatever spelling it is named: a second
// process asking for it in another spelling is refused; a name that is no
// directory holds nothing and refuses nobody.
TEST_F(FilesTest, HoldDirectoryInAnySpelling) {
  // What another process's HoldDirectory(name) says: 0 free, 1 held, -1 no answer.
  auto inOtherProcess = [](const std::string& name) {
    const pid_t pid = fork();
    if (pid == 0) _exit(HoldDirectory(name) ? 0 : 1);
    int st = 0;
    if (pid < 0 || waitpid(pid, &st, 0) != pid || !WIFEXITED(st)) return -1;
    return WEXITSTATUS(st);
  };
  for (const std::string& name : {dir + "/RA", dir + "/ra", std::string("C:\\Ra"), dir + "/RA/Lang/../../RA"})
    EXPECT_EQ(inOtherProcess(name), 0) << name;  // free while nobody holds it
  ASSERT_TRUE(HoldDirectory("C:\\ra"));
  for (const std::string& name : {dir + "/RA", dir + "/ra", std::string("c:\\RA"), dir + "/RA/Config.RA",
                                  dir + "/RA/Missing"}) {
    const bool same = name.find("Config") == std::string::npos && name.find("Missing") == std::string::npos;
    EXPECT_EQ(inOtherProcess(name), same ? 1 : 0) << name;
  }
  ASSERT_TRUE(HoldDirectory(dir + "/RA/Lang"));  // lets go of the first
  EXPECT_EQ(inOtherProcess(dir + "/RA"), 0);
  ASSERT_TRUE(HoldDirectory(dir + "/RA/Missing"));  // holds nothing from here on
}

// Real short writes: the file size limit cuts a write where the disk would
// be full. An append keeps whole records; other writes are as they were.
TEST_F(FilesTest, AnAppendThatDoesNotFitWholeIsTakenBack) {
  Put("/RA/WALL.TXT", "0123456789\r\n");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);  // as the door has it: the write fails instead
    struct rlimit lim = {20, 20};
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(10);
    File f;
    if (FileOpenAppend(f, "C:\\RA\\wall.txt", Share::DenyAll) != 0) _exit(11);
    if (FileWrite(f, "abcdefghijkl\r\n", 14)) _exit(12);  // 8 would fit
    if (FileSize(f) != 12) _exit(13);
    if (!FileWrite(f, "xy\r\n", 4)) _exit(14);
    FileClose(f);
    _exit(0);
  }
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadWholeFile("C:\\RA\\WALL.TXT", bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123456789\r\nxy\r\n");
}

TEST(Files, ProgramPathIsThisBinary) {
  std::string p = ProgramPath();
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(p[0], '/');
  EXPECT_NE(p.find("unit_platform"), std::string::npos);
  // The kernel's own answer, to the byte.
  char link[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", link, sizeof link - 1);
  ASSERT_GT(n, 0);
  EXPECT_EQ(p, std::string(link, static_cast<size_t>(n)));
}

}  // namespace
}  // namespace moxi

// oneliners: the classic BBS wall. Callers read the last lines others left
// and may leave one of their own. An example door on the moxi kit, to read
// from top to bottom:
//
// - One thread, no timers. Everything that waits (a key read, WaitMs, line
//   input, the More prompt of a display file) waits inside the kit's key poll
//   (PollKeys). The poll counts the caller's minutes, watches the carrier and
//   the inactivity limit, serves the sysop's hot keys and the status line's
//   F1-F10, and may end the door at any of those waits. A door never needs
//   its own clean-up for that: the kit's exit handler runs on every end.
// - The session state is process-wide and lives in the kit: the call in
//   TheSession (the caller, node, line and terminal, handed back to the BBS
//   at the end), ProgramDir, StartDir.
// - Everything written with DoorWrite goes to the caller and to the sysop's
//   screen, through the control codes: `F14: (backtick codes) sets colours,
//   ^F A (Ctrl-F, 'A') is the caller's name. Text that came from a caller
//   goes through WriteCallerText, so that it is shown, never carried out
//   (the ^F and ^K values are shown that way by the kit itself).
// - Hooks a door may set: entries of SysopKeyTable (filled by InitKit);
//   TimeWarningHook and InactivityHook, whose defaults StartDoor puts in, so
//   a door sets them after it; SendHook, ShellSwapHook, UserCodeHook. This
//   door keeps the kit's defaults. The names in moxi::seam are the kit's own.
#include <bitset>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "moxi/moxi.h"  // the kit: one header

namespace {

using namespace moxi;

constexpr const char* kWallFile = "ONELINER.TXT";  // beside the program, shared by all nodes
constexpr size_t kShown = 10;                        // lines shown from the end of the wall
constexpr uint8_t kLineWidth = 60;
// Run after a caller has written: the sysop's own log of who wrote. Star codes
// are the BBS's: *F and *L the caller's first and last name, *N the node. A
// caller's value always reaches the command as one whole argument (here "$1"
// and "$2" of the shell), never as command text. A real door would read this
// line from its configuration.
constexpr const char* kAfterWriting = "*C /C echo *F *L wrote a line on node *N >> ONELINER.LOG";

// A language text of the "Y Yes" kind: its answer key and its word. A .RAL
// file may put a colour code in front ("`A14:Y Yes").
void AnswerText(uint16_t n, char& key, std::string& word) {
  std::string t = GetText(n);
  if (t.size() > 1 && t[0] == '`' && t.find(':') != std::string::npos) t.erase(0, t.find(':') + 1);
  key = t.empty() ? '?' : t[0];
  word = t.size() > 2 ? t.substr(2) : t;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The wall: one "Name: text" line each, CR LF ended. File names are DOS
// paths to the kit (ProgramDir ends in a backslash); a read takes a
// deny-write lock, so a node that is appending is never read half-way.
std::vector<std::string> ReadWall() {
  std::vector<std::string> lines;
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(ProgramDir + kWallFile, bytes)) return lines;
  std::string line;
  for (uint8_t b : bytes) {
    if (b == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (b != '\r') {
      line += static_cast<char>(b);
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// False when the line is not on the wall: the file is locked or cannot be
// written, or the disk is full (a line that did not fit whole is taken back
// off, so the next one never joins a torn line). A wall file that is a
// symbolic link is never written through.
bool AddToWall(const std::string& line) {
  File f;
  if (FileOpenAppend(f, ProgramDir + kWallFile, Share::DenyAll) != 0) return false;
  const std::string record = line + "\r\n";
  const bool ok = FileWrite(f, record.data(), record.size());
  FileClose(f);
  return ok;
}

void ShowWall() {
  const std::vector<std::string> lines = ReadWall();
  if (lines.empty()) DoorWriteLn("`F7: The wall is still empty.");
  for (size_t i = lines.size() > kShown ? lines.size() - kShown : 0; i < lines.size(); ++i) {
    const size_t colon = lines[i].find(": ");
    if (colon == std::string::npos) continue;
    DoorWrite("`F11: ");
    // Other callers' text: WriteCallerText carries out no code in it and
    // shows its control characters (AVATAR and ANSI commands start with
    // them) as '?'.
    WriteCallerText(lines[i].substr(0, colon));
    DoorWrite("`F8: : `F15:");
    WriteCallerText(lines[i].substr(colon + 2));
    DoorWriteLn();
  }
}

// Asks a yes/no question with the caller's language's answers; true for yes.
bool AskYesNo(const std::string& question) {
  char yes, no;
  std::string yesWord, noWord;
  AnswerText(1, yes, yesWord);
  AnswerText(2, no, noWord);
  DoorWrite("`F14:" + question + " `F7:(`F15:" + std::string(1, yes) + "`F7:) " + yesWord + " / (`F15:" +
            std::string(1, no) + "`F7:) " + noWord + " ");
  // GetKeyFrom waits in the key poll for one key of the set; others are ignored.
  const char key = static_cast<char>(GetKeyFrom({Upper(yes), Lower(yes), Upper(no), Lower(no)}));
  const bool isYes = Upper(key) == Upper(yes);
  DoorWriteLn(isYes ? yesWord : noWord);
  return isYes;
}

// Line input: the caller types one line; Enter keeps it, Esc gives it up.
bool ReadLine(std::string& text) {
  std::bitset<256> allowed, exits;
  // Code page 437's letters, symbols and box lines as well: an accented
  // letter, typed locally or by the caller, comes as one of them.
  for (int c = 32; c < 255; ++c) allowed.set(c);
  allowed.reset(127);
  exits.set(13);
  exits.set(27);
  DoorWrite("`F14:Your line: `F15:");
  text.clear();
  const uint8_t key = EditLine(text, kLineWidth, allowed, exits, ' ');
  DoorWriteLn();
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return key == 13 && !text.empty();
}

}  // namespace

int main(int argc, char** argv) {
  // These two answer a person trying the door; the rest of the command line
  // is the kit's (--dropfile and the like, for a BBS that is not RemoteAccess).
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0)) {
    if (argv[1][2] == 'v') std::printf("oneliners (a moxi example door), moxi door kit %s\n", MOXI_VERSION);
    else std::printf("usage: oneliners [--dropfile PATH [option...]]\n"
                     "A door: the BBS starts it while a caller is on line (see the kit's guide).\n"
                     "Callers read the last lines left on the wall and may leave one of their own.\n%s",
                     kKitOptionsHelp);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  // Start-up: the kit's start (host, fault handlers, exit handler), then the
  // door's: BBS found, EXITINFO.BBS loaded, the caller's language, the line
  // opened, the status line drawn. Any failure there ends the door itself.
  InitKit(argc, argv);
  StartDoor();
  ShowStatusPage(1);  // the caller's name and time; F1-F10 stay the sysop's

  SetBackground(0);
  DoorClrScr();
  // ONELINER.ANS for ANSI callers, ONELINER.ASC for the others, found beside
  // the program (or in the language's or the BBS's text directory). Its ^F
  // and ^K codes greet the caller by name and tell the minutes left.
  if (DisplayFile("ONELINER", "", 1) == kDisplayNotFound) DoorWriteLn("`F15:The Wall");
  DoorWriteLn();
  ShowWall();
  DoorWriteLn();

  if (AskYesNo("Write a line on the wall?")) {
    std::string text;
    if (ReadLine(text)) {
      if (AddToWall(TheSession.UserName + ": " + text)) {
        DoorWriteLn("`F10:Thank you, \x06W. Your line is on the wall.");
        RunCommand(kAfterWriting);
      } else {
        DoorWriteLn("`F12:The wall cannot be written just now; try again later.");
      }
    }
  }
  // Text 258 is the BBS's "Press (Enter) to continue:".
  DoorWrite("\r\n" + GetText(258) + " ");
  GetKeyFrom("\r");
  // The clean end: the exit handler writes EXITINFO.BBS back, closes the line
  // and the language file and removes the node's activity file. 0 is the code
  // RemoteAccess expects from a door that ends normally.
  DoorExit(0);
}

// A door call for end-to-end tests of ascendo and ascsetup: a BBS directory
// with the program installed next to its level table, the caller's record
// set up, and the level table and screens read back.
#pragma once

#include <string>
#include <vector>

#include "common/leveltable.h"
#include "support/bbsdir.h"
#include "support/proc.h"
#include "support/vterm.h"

namespace moxi::test {

enum class Terminal { Plain, Ansi, Avatar };

struct CallerSetup {
  uint16_t level = 10;
  int32_t uploadKb = 0;
  std::string name = "Jan Jansen";
  Terminal terminal = Terminal::Ansi;
};

// Level table bytes: the all-zero placeholder, then the rules.
std::string TableBytes(const std::vector<LevelRule>& rules);

class DoorCall {
 public:
  explicit DoorCall(bool remote = true);

  BbsDir& bbs() { return bbs_; }
  // Patches EXITINFO.BBS (and leaves every other byte as ratool made it).
  void SetCaller(const CallerSetup& c);
  void SetTable(const std::vector<LevelRule>& rules) { bbs_.Write("ascendo.cfg", TableBytes(rules)); }
  void RemoveTable();

  // Options for ascendo in this directory: RA and the working directory set,
  // a socket caller when the call is remote.
  ProcOptions DoorOptions() const;
  ProcOptions SetupOptions() const;

  uint16_t SecurityLevel() const;  // as EXITINFO.BBS holds it now
  std::string ExitInfoBytes() const { return bbs_.Read("EXITINFO.BBS"); }

 private:
  BbsDir bbs_;
  bool remote_;
  std::string door_, setup_;
};

// Runs the program's clock `factor` times faster through libfaketime, so
// the dialog's pauses pass quickly; false (and nothing changed) when
// libfaketime is not installed.
bool SpeedUpClock(ProcOptions& o, int factor);

#ifdef MOXI_HAVE_VTERM
// The screen of one side of a running program (the socket caller, or the
// pty console), kept up to date from the bytes the program sent.
class ScreenWatch {
 public:
  ScreenWatch(Proc& p, bool caller) : p_(p), caller_(caller) {}
  VTerminal& term() { return term_; }
  // Feeds what arrived so far.
  void Update();
  // Pumps until `want` shows on the row (0-based; -1: anywhere); false at the
  // timeout or when the program ended without showing it.
  // Once seen, waits for the output to pause so the screen is complete.
  bool Wait(const std::string& want, int row = -1, double seconds = 30);
  // Pumps until no byte arrives for `quiet` seconds (at most `limit`).
  void Settle(double quiet = 0.2, double limit = 3);

 private:
  Proc& p_;
  bool caller_;
  VTerminal term_;
  size_t fed_ = 0;
};
#endif

}  // namespace moxi::test

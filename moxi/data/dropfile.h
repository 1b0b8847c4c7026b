// The seam between the door and the BBS that started it: an adapter finds
// and reads the BBS's hand-off into the session and the settings, says
// whether and how the session can go back, and writes it back. RemoteAccess
// (CONFIG.RA, EXITINFO.BBS, DORINFO1.DEF, USERON.BBS, MODEM.RA, and beside
// them LIMITS.RA, PAGESTAT.RA and the language files) is one adapter; the
// text drop files of other BBSes (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF,
// CHAIN.TXT, handoff.h) are the other.
#pragma once

#include <cstdint>
#include <string>

#include "moxi/platform/host.h"

namespace moxi {

enum class WriteBackWay : uint8_t {
  None,       // the BBS takes nothing back
  DropImage,  // the hand-off's own file rewritten: the fields the door knows
              // stored into its kept image, every other byte as the BBS wrote it
  DoorSysLine,  // the level on DOOR.SYS line 15, every other byte as it was
  ModUser,      // Synchronet's MODUSER.DAT beside the drop file
  Command,      // a program of the sysop's; only its exit code 0 counts
};

class DropFileAdapter {
 public:
  virtual ~DropFileAdapter() = default;
  // Looks for the BBS's hand-off (and reads the settings it brings). False
  // with the line the door shows before it ends.
  virtual bool Find(std::string& why) = 0;
  // Fills TheSession from the hand-off. A file that is there but cannot be
  // read ends the door. Without handBack (another door holds the node) the
  // session is read to reach the caller and never written back.
  virtual void Read(bool handBack) = 0;
  // How the session goes back, and (for None) why not.
  virtual WriteBackWay CanWriteBack(std::string& why) = 0;
  // Hands the session back; with toDisk, on the disk before it returns (a
  // change the caller is told of next). A failure ends the door with its
  // message.
  virtual void WriteBack(bool toDisk) = 0;
  // Takes the session again after another program had it (a command the
  // door ran); nothing where the BBS gave none.
  virtual void ReadBack() = 0;
  // The BBS's who-is-on-line entry of the caller, brought up to date.
  virtual void WriteOnline() = 0;

  // The directory this door holds for the session (the node's).
  virtual std::string NodeDirectory() = 0;
  // The caller's line as the hand-off gives it; false where the COM port's
  // MOXI_COMn setting names it.
  virtual bool DescribeLine(LineDescription& line) {
    (void)line;
    return false;
  }
  // The highest level the BBS takes back, and its name where it sets one.
  virtual uint16_t HighestLevel(std::string& bbs) {
    bbs.clear();
    return 65535;
  }
  // The BBS keeps RemoteAccess's own files beside the hand-off: the language
  // files (a missing one is worth a warning), LIMITS.RA, PAGESTAT.RA and the
  // group files. Without them the built-in texts and defaults serve, and no
  // such file is looked for or written anywhere.
  virtual bool KeepsRemoteAccessFiles() const { return true; }
};

// The RemoteAccess set.
DropFileAdapter& RemoteAccessDropFile();
// The adapter of this call: the RemoteAccess one unless another was set.
DropFileAdapter& CurrentDropFile();
void SetDropFile(DropFileAdapter* adapter);

}  // namespace moxi

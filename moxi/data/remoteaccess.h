// The RemoteAccess adapter: what it keeps of the call, and its steps, each
// on its own for the tests.
#pragma once

#include <cstdint>
#include <string>

#include "moxi/data/config.h"
#include "moxi/data/dropfile.h"
#include "moxi/data/exitinfo.h"
#include "moxi/data/useron.h"

namespace moxi {

// RemoteAccess's own files as the adapter found and read them. The images
// it writes back are kept whole, so the write-back leaves every byte the kit
// does not model as RemoteAccess wrote it; CONFIG.RA and MODEM.RA are only
// read, into the settings. A new process has them as written here.
struct RemoteAccessFiles {
  std::string RaDir;  // RemoteAccess's system directory with a backslash, or empty
  bool ConfigLoaded = false;  // CONFIG.RA was read
  uint8_t ExitInfo[kExitInfoSize] = {};
  std::string ExitInfoPath;
  // The name ExitInfoPath was last resolved from, and what it gave.
  std::string ExitInfoAsked, ExitInfoResolved;
  bool ExitInfoLoaded = false;
  bool ExitInfoSaved = false;
  // The last LoadExitInfo read the file through a descriptor open for
  // writing as well: the file was writable then.
  bool ExitInfoWritable = false;
  // The caller's USERON.BBS record and its 0-based number, once found.
  int32_t UserOnIndex = 0;
  bool UserOnFound = false;
  uint8_t UserOnRecord[kUserOnSize] = {};
};

// The RemoteAccess adapter's files.
RemoteAccessFiles& RaFiles();

// The start of a call: the images empty, EXITINFO.BBS looked for at path
// (resolved as LocateExitInfo does) until CONFIG.RA says where it is.
void BeginRemoteAccess(const std::string& exitInfoPath);
// ExitInfoPath := the absolute host path of the name; the name resolved last
// time, with ExitInfoPath still its answer, is not looked up again.
void LocateExitInfo(const std::string& name);

// The COM port from line 4 of DORINFO1.DEF.
void ReadDorInfo();
// Ends the door with the write-back message when EXITINFO.BBS cannot be written.
void CheckExitInfoWritable();

}  // namespace moxi

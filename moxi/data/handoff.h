// The door started on another BBS's text drop files (--dropfile): the
// hand-off read into the session, the caller's line as the BBS hands it
// over, and a raised level sent back the way the sysop chose. No
// RemoteAccess file is read or written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "moxi/data/dropfile.h"
#include "moxi/data/dropfiles.h"
#include "moxi/data/levelback.h"
#include "moxi/data/session.h"
#include "moxi/platform/host.h"

namespace moxi {

// What the kit's command line says of the hand-off.
struct HandoffOptions {
  std::string dropFile;             // a drop file or a directory holding some
  std::optional<uint8_t> node;      // --node
  std::optional<int> fd;            // --fd: the caller's descriptor, over DOOR32.SYS line 2
  std::string connect;              // --connect HOST:PORT on the loopback network
  enum class Telnet : uint8_t { ByBbs, On, Off } telnet = Telnet::ByBbs;
  bool utf8 = false;
  std::string logFile;              // --log; empty: no log
  LevelWriteBack writeBack;
};

// The caller's line for this hand-off: a socket (from --fd, --connect or
// DOOR32.SYS line 2, each checked for what it is) or standard input and
// output. Telnet as the BBS hands it over: Synchronet's relay socket is
// plain, a BBS's own TCP socket carries telnet; standard I/O never does
// unless asked. False with a message for a descriptor that is not open.
bool DescribeHandoffLine(const Handoff& h, const HandoffOptions& o, bool sbbsnode, LineDescription& line,
                         std::string& error);

// Reads the drop files now and makes the hand-off adapter the current one;
// the line is known from here on (CallerOnStdio is set for the host).
void UseHandoff(const HandoffOptions& o);
DropFileAdapter& HandoffDropFile();

// The session's fields from the hand-off (the rest as a new session has them).
void SessionFromHandoff(const Handoff& h, const HandoffOptions& o, Session& s);

}  // namespace moxi

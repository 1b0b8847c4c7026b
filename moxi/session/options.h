// The kit's command line: how the BBS that started the door hands it over
// when it is not RemoteAccess. A command line without --dropfile is the
// BBS's own business and is left alone, as RemoteAccess doors always did.
#pragma once

#include <string>

#include "moxi/data/handoff.h"

namespace moxi {

struct KitCommandLine {
  bool given = false;  // --dropfile was there: every argument is the kit's
  HandoffOptions handoff;
};

// False with a message for an option the kit does not know, one without
// its value, or a value it cannot take.
bool ParseKitOptions(int argc, char** argv, KitCommandLine& out, std::string& error);

// The kit's options, one a line, for a door's --help.
extern const char kKitOptionsHelp[];

}  // namespace moxi

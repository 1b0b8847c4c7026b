// Built for size: a door runs this once a call, never on its output path.
#include "moxi/session/options.h"

#include <cstring>

namespace moxi {

const char kKitOptionsHelp[] =
    "  --dropfile PATH      DOOR32.SYS, DOOR.SYS, DORINFOn.DEF, CHAIN.TXT, or their directory\n"
    "  --node N             the node, where the BBS passes it on the command line\n"
    "  --fd N               the caller's socket, where the BBS passes it on the command line\n"
    "  --connect HOST:PORT  connect to the BBS on the loopback network for the caller\n"
    "  --telnet | --raw     telnet on the caller's socket, or plain bytes\n"
    "  --utf8               the caller's terminal speaks UTF-8\n"
    "  --log FILE           the door's log (without it, none)\n"
    "  --write-level dropfile|moduser   how a new level goes back to the BBS\n"
    "  --on-level 'PROGRAM ARG...'      or a program that takes it (%u %n %o %l)\n";

namespace {

bool Number(const std::string& name, const std::string& v, long lo, long hi, long& n, std::string& error) {
  bool ok = !v.empty() && v.size() <= 9;
  n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') ok = false;
    else n = n * 10 + (c - '0');
  }
  if (!ok || n < lo || n > hi) {
    error = name + " takes a number from " + std::to_string(lo) + " to " + std::to_string(hi) + ", not \"" + v + "\"";
    return false;
  }
  return true;
}

}  // namespace

bool ParseKitOptions(int argc, char** argv, KitCommandLine& out, std::string& error) {
  out = KitCommandLine{};
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--dropfile") == 0 || std::strncmp(argv[i], "--dropfile=", 11) == 0) out.given = true;
  if (!out.given) return true;
  HandoffOptions& o = out.handoff;
  bool wayGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool hasValue = false;
    const size_t eq = arg.find('=');
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      hasValue = true;
    }
    auto take = [&](std::string& v) {
      if (hasValue) {
        v = value;
        return true;
      }
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return false;
      }
      v = argv[++i];
      return true;
    };
    auto flag = [&]() {
      if (!hasValue) return true;
      error = arg + " takes no value";
      return false;
    };
    std::string v;
    long n = 0;
    if (arg == "--dropfile") {
      if (!take(v)) return false;
      if (v.empty()) {
        error = "--dropfile needs a path";
        return false;
      }
      o.dropFile = v;
    } else if (arg == "--node") {
      if (!take(v) || !Number(arg, v, 1, 255, n, error)) return false;
      o.node = static_cast<uint8_t>(n);
    } else if (arg == "--fd") {
      if (!take(v) || !Number(arg, v, 0, 1048576, n, error)) return false;
      o.fd = static_cast<int>(n);
    } else if (arg == "--connect") {
      if (!take(v)) return false;
      o.connect = v;
    } else if (arg == "--telnet" || arg == "--raw") {
      if (!flag()) return false;
      o.telnet = arg == "--telnet" ? HandoffOptions::Telnet::On : HandoffOptions::Telnet::Off;
    } else if (arg == "--utf8") {
      if (!flag()) return false;
      o.utf8 = true;
    } else if (arg == "--log") {
      if (!take(v)) return false;
      if (v.empty()) {
        error = "--log needs a file name";
        return false;
      }
      o.logFile = v;
    } else if (arg == "--write-level" || arg == "--on-level") {
      if (wayGiven) {
        error = "--write-level and --on-level name one way back, given once";
        return false;
      }
      wayGiven = true;
      if (!take(v)) return false;
      if (arg == "--write-level" ? !ParseWriteLevel(v, o.writeBack, error) : !ParseOnLevel(v, o.writeBack, error))
        return false;
    } else {
      error = "unknown option \"" + std::string(argv[i]) + "\"";
      return false;
    }
  }
  return true;
}

}  // namespace moxi

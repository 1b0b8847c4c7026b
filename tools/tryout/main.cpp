// ascendo-tryout: try the door as a caller, with telnet on a loopback port.
#include <fcntl.h>
#include <getopt.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "moxi/version.h"

#include "tools/tryout/tryout.h"

namespace {

void Usage(FILE* to) {
  std::fprintf(to,
               "usage: ascendo-tryout [--port N] [--utf8] [--bbs DIR] [--door PATH] [--ratool PATH]\n"
               "                      [--nodes N] [--security N] [--uploadkb N] [--help] [--version]\n"
               "Listens on 127.0.0.1 (port 2323; 0 picks a free one) and runs the door for every\n"
               "telnet caller, each on a node of its own, in the demo BBS in DIR (default ./tryout-bbs,\n"
               "made on first use; any other directory must be new or empty). --utf8 serves terminals\n"
               "that speak UTF-8 instead of code page 437. Each caller's level and upload total are\n"
               "kept across calls in DIR/callers.txt; --security and --uploadkb set them for a caller\n"
               "who has not called before.\n"
               "Then: telnet 127.0.0.1 2323\n");
}

// Accepts a decimal number only if it fills the whole string and lies within lo to hi. The test of
// *s turns away an empty string, *end trailing text such as "23x", and errno a value too large for
// long, which is why errno is cleared first. v is overwritten even when the result is false.
bool Number(const char* s, long lo, long hi, long& v) {
  char* end = nullptr;
  errno = 0;
  v = std::strtol(s, &end, 10);
  return *s && !*end && errno == 0 && v >= lo && v <= hi;
}

// Gives the directory of the running program, so that Prepare finds the door and ratool beside it
// from any working directory: "/opt/t/ascendo-tryout" gives "/opt/t". Without a readable /proc it
// falls back to the current directory.
std::string SelfDir() {
  char buf[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string p(buf, static_cast<size_t>(n));
  return p.substr(0, p.rfind('/'));
}

}  // namespace

int main(int argc, char** argv) {
  // A descriptor 0-2 left closed by our parent must not become a caller's socket.
  for (int fd = 0; fd < 3; ++fd)
    if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", O_RDWR) < 0) return 1;
  setvbuf(stdout, nullptr, _IOLBF, 0);

  tryout::Options opt;
  enum { kPort = 1000, kUtf8, kBbs, kDoor, kRatool, kNodes, kSecurity, kUploadKb, kHelp, kVersion };
  const option longOptions[] = {
      {"port", required_argument, nullptr, kPort},         {"utf8", no_argument, nullptr, kUtf8},
      {"bbs", required_argument, nullptr, kBbs},           {"door", required_argument, nullptr, kDoor},
      {"ratool", required_argument, nullptr, kRatool},     {"nodes", required_argument, nullptr, kNodes},
      {"security", required_argument, nullptr, kSecurity}, {"uploadkb", required_argument, nullptr, kUploadKb},
      {"help", no_argument, nullptr, kHelp},               {"version", no_argument, nullptr, kVersion},
      {nullptr, 0, nullptr, 0},
  };
  auto fail = [](const std::string& what) {
    std::fprintf(stderr, "ascendo-tryout: %s\n", what.c_str());
    Usage(stderr);
    std::exit(2);
  };
  auto number = [&](const char* name, long lo, long hi) {
    long v = 0;
    if (!Number(optarg, lo, hi, v))
      fail(std::string("--") + name + " takes a number from " + std::to_string(lo) + " to " + std::to_string(hi));
    return v;
  };
  opterr = 0;
  for (;;) {
    int c = getopt_long(argc, argv, ":h", longOptions, nullptr);
    if (c == -1) break;
    switch (c) {
      case kPort: opt.port = static_cast<int>(number("port", 0, 65535)); break;
      case kUtf8: opt.utf8 = true; break;
      case kBbs: opt.bbsDir = optarg; break;
      case kDoor: opt.door = optarg; break;
      case kRatool: opt.ratool = optarg; break;
      case kNodes: opt.nodes = static_cast<int>(number("nodes", 1, 255)); break;
      case kSecurity: opt.security = number("security", 0, 65535); break;
      case kUploadKb: opt.uploadKb = number("uploadkb", 0, 2147483647); break;
      case 'h':
      case kHelp: Usage(stdout); return 0;
      case kVersion: std::printf("ascendo-tryout (moxi) %s\n", MOXI_VERSION); return 0;
      case ':': fail(std::string(argv[optind - 1]) + " takes a value"); break;
      default: {
        std::string word = argv[optind - 1];
        fail("unknown option '" + word.substr(0, word.find('=')) + "'");
      }
    }
  }
  if (optind < argc) fail(std::string("unexpected argument '") + argv[optind] + "' (options only)");

  tryout::Bbs bbs(opt);
  return tryout::Serve(opt, bbs, SelfDir());
}

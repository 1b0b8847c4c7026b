// ascendo-tryout: try the door as a caller, with telnet on a loopback port.
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/tryout/tryout.h"

namespace {

void Usage(FILE* to) {
  std::fprintf(to,
               "usage: ascendo-tryout [--port N] [--utf8] [--bbs DIR] [--door PATH] [--ratool PATH]\n"
               "                      [--nodes N] [--security N] [--uploadkb N]\n"
               "Listens on 127.0.0.1 (port 2323; 0 picks a free one) and runs the door for every\n"
               "telnet caller, each on a node of its own, in the demo BBS in DIR (default ./tryout-bbs,\n"
               "made on first use). --utf8 serves terminals that speak UTF-8 instead of code page 437.\n"
               "--security and --uploadkb set every caller's starting level and upload total.\n"
               "Then: telnet 127.0.0.1 2323\n");
}

bool Number(const char* s, long lo, long hi, long& v) {
  char* end = nullptr;
  errno = 0;
  v = std::strtol(s, &end, 10);
  return *s && !*end && errno == 0 && v >= lo && v <= hi;
}

std::string SelfDir() {
  char buf[PATH_MAX];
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
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "ascendo-tryout: %s takes %s\n", a.c_str(), what);
        std::exit(2);
      }
      return argv[++i];
    };
    auto number = [&](long lo, long hi) {
      long v = 0;
      if (!Number(value("a number"), lo, hi, v)) {
        std::fprintf(stderr, "ascendo-tryout: %s takes a number from %ld to %ld\n", a.c_str(), lo, hi);
        std::exit(2);
      }
      return v;
    };
    if (a == "--port") opt.port = static_cast<int>(number(0, 65535));
    else if (a == "--utf8") opt.utf8 = true;
    else if (a == "--bbs") opt.bbsDir = value("a directory");
    else if (a == "--door") opt.door = value("a path");
    else if (a == "--ratool") opt.ratool = value("a path");
    else if (a == "--nodes") opt.nodes = static_cast<int>(number(1, 255));
    else if (a == "--security") opt.security = number(0, 65535);
    else if (a == "--uploadkb") opt.uploadKb = number(0, 2147483647);
    else if (a == "--help" || a == "-h") {
      Usage(stdout);
      return 0;
    } else {
      std::fprintf(stderr, "ascendo-tryout: unknown option '%s'\n", a.c_str());
      Usage(stderr);
      return 2;
    }
  }

  tryout::Bbs bbs(opt);
  std::string error;
  if (!bbs.Prepare(SelfDir(), &error)) {
    std::fprintf(stderr, "ascendo-tryout: %s\n", error.c_str());
    return 1;
  }
  return tryout::Serve(opt, bbs);
}

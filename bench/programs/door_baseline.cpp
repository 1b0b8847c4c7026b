// The trivial program the door call is measured against: it reads the same
// files, sends a screen of the same kind, reads the same answers and writes
// EXITINFO.BBS back, with nothing of the kit. Its caller is on the
// descriptor MOXI_COM1=fd:N names, as a door's is.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The baseline: the same files read, the same kind of screen sent, the same
// answers read, EXITINFO.BBS written back.
int Run() {
  const char* com = std::getenv("MOXI_COM1");
  if (!com || std::strncmp(com, "fd:", 3) != 0) return 1;
  const int fd = std::atoi(com + 3);
  std::vector<std::string> names = {"CONFIG.RA", "MODEM.RA", "EXITINFO.BBS", "DORINFO1.DEF", "USERON.BBS",
                                    "ascendo.cfg"};
  std::string exitinfo;
  for (const auto& name : names) {
    FILE* f = fopen(name.c_str(), "rb");
    if (!f) continue;
    std::string data;
    char b[8192];
    size_t n;
    while ((n = fread(b, 1, sizeof b, f)) > 0) data.append(b, n);
    fclose(f);
    if (name == "EXITINFO.BBS") exitinfo = data;
  }
  std::string screen(2400, '\xC4');
  screen += "Wilt u doorgaan ?   [J]a   [N]ee";
  char key = 0;
  do {
    if (write(fd, screen.data(), screen.size()) < 0) return 1;
    if (read(fd, &key, 1) != 1) return 1;
  } while (key != 'N' && key != 'n');
  FILE* f = fopen("EXITINFO.BBS", "wb");
  if (!f) return 1;
  fwrite(exitinfo.data(), 1, exitinfo.size(), f);
  fclose(f);
  return 4;
}

}  // namespace

int main() { return Run(); }

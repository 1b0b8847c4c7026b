// The plain program bench_keys_latency measures the harness door against: it
// takes its caller from MOXI_COM1=fd:N as a door does, says "harness ready",
// echoes every key as it comes (a carriage return as CR LF) and ends with
// exit code 4 on the line "quit". Nothing of the kit.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

int main() {
  const char* com = std::getenv("MOXI_COM1");
  if (!com || std::strncmp(com, "fd:", 3) != 0) return 1;
  const int fd = std::atoi(com + 3);
  const std::string ready = "harness ready\r\n";
  if (write(fd, ready.data(), ready.size()) < 0) return 1;
  std::string line;
  char key;
  while (read(fd, &key, 1) == 1) {
    if (key == '\r') {
      if (write(fd, "\r\n", 2) < 0) return 1;
      if (line == "quit") return 4;
      line.clear();
    } else {
      if (write(fd, &key, 1) < 0) return 1;
      line += key;
    }
  }
  return 0;
}

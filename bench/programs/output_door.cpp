// A door that sends a text file to its caller: started as RemoteAccess
// starts a door (the kit's whole start-up), it writes the file line by line
// through the door's output (local screen included) and ends with exit code 4.
//
//   bench_output_door FILE
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "moxi/platform/exit.h"
#include "moxi/session/door.h"
#include "moxi/terminal/output.h"

int main(int argc, char** argv) {
  moxi::InitKit();
  moxi::StartDoor();
  std::string text;
  const int fd = argc > 1 ? open(argv[1], O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) moxi::DoorExit(1);
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(fd);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find("\r\n", pos);
    if (eol == std::string::npos) {
      moxi::DoorWrite(std::string_view(text).substr(pos));
      break;
    }
    moxi::DoorWriteLn(std::string_view(text).substr(pos, eol - pos));
    pos = eol + 2;
  }
  moxi::DoorExit(4);
}

// A door that sends a text file to its caller: started as RemoteAccess
// starts a door (the kit's whole start-up), it writes the file line by line
// through the door's output (local screen included) and ends with exit code 4.
//
//   bench_output_door FILE
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include <string>
#include <string_view>

#include "moxi/platform/exit.h"
#include "moxi/session/door.h"
#include "moxi/terminal/output.h"

int main(int argc, char** argv) {
  moxi::InitKit();
  moxi::StartDoor();
  // The file is read a block at a time into one buffer, as cat reads it.
  const int fd = argc > 1 ? open(argv[1], O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) moxi::DoorExit(1);
  static char buf[65536];
  size_t have = 0;
  for (;;) {
    const ssize_t n = read(fd, buf + have, sizeof buf - have);
    if (n < 0) moxi::DoorExit(1);
    have += static_cast<size_t>(n);
    const std::string_view all(buf, have);
    size_t pos = 0;
    // Lines end in CR LF; a CR alone is part of the line.
    for (size_t from = pos;;) {
      const void* cr = std::memchr(all.data() + from, '\r', all.size() - from);
      if (cr == nullptr) break;
      const size_t eol = static_cast<size_t>(static_cast<const char*>(cr) - all.data());
      if (eol + 1 == all.size()) break;  // its LF may be in the next block
      if (all[eol + 1] != '\n') {
        from = eol + 1;
        continue;
      }
      moxi::DoorWriteLn(all.substr(pos, eol - pos));
      pos = from = eol + 2;
    }
    if (n == 0) {
      if (pos < have) moxi::DoorWrite(all.substr(pos));
      break;
    }
    if (pos == 0 && have == sizeof buf) {
      // A line longer than the buffer goes out in parts; its last byte may be a CR.
      moxi::DoorWrite(all.substr(0, have - 1));
      pos = have - 1;
    }
    std::memmove(buf, buf + pos, have - pos);
    have -= pos;
  }
  close(fd);
  moxi::DoorExit(4);
}

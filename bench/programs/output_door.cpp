// A door that sends a text file to its caller: started as RemoteAccess
// starts a door (the kit's whole start-up), it writes the file line by line
// through the door's output (local screen included) and ends with exit code 4.
//
//   bench_output_door FILE
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include <string>
#include <string_view>

#include "moxi/platform/exit.h"
#include "moxi/session/door.h"
#include "moxi/terminal/output.h"

int main(int argc, char** argv) {
  moxi::InitKit();
  moxi::StartDoor();
  // The file is read in one go into a buffer of its size, as cat does not
  // grow one either.
  const int fd = argc > 1 ? open(argv[1], O_RDONLY | O_CLOEXEC) : -1;
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) moxi::DoorExit(1);
  const size_t size = static_cast<size_t>(st.st_size);
  const std::unique_ptr<char[]> text(new char[size]);
  size_t got = 0;
  for (ssize_t n; got < size && (n = read(fd, text.get() + got, size - got)) > 0;) got += static_cast<size_t>(n);
  close(fd);
  const std::string_view all(text.get(), got);
  size_t pos = 0;
  while (pos < all.size()) {
    // Lines end in CR LF; a CR alone is part of the line.
    size_t eol = pos;
    for (;;) {
      const void* cr = std::memchr(all.data() + eol, '\r', all.size() - eol);
      eol = cr ? static_cast<size_t>(static_cast<const char*>(cr) - all.data()) : std::string_view::npos;
      if (eol == std::string_view::npos || (eol + 1 < all.size() && all[eol + 1] == '\n')) break;
      ++eol;
    }
    if (eol == std::string_view::npos) {
      moxi::DoorWrite(all.substr(pos));
      break;
    }
    moxi::DoorWriteLn(all.substr(pos, eol - pos));
    pos = eol + 2;
  }
  moxi::DoorExit(4);
}

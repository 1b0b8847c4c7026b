// Another program's lock on a whole file, of the kind dosemu2's file
// redirector takes for a DOS BBS: an open file description (OFD) lock.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace moxi::test {

class OfdLock {
 public:
  // A write lock (deny all) or a read lock (deny write), never waiting.
  OfdLock(const std::string& path, bool write) {
    fd_ = ::open(path.c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd_ < 0) return;
    struct flock fl{};
    fl.l_type = write ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    held_ = fcntl(fd_, F_OFD_SETLK, &fl) == 0;
  }
  ~OfdLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  OfdLock(const OfdLock&) = delete;
  OfdLock& operator=(const OfdLock&) = delete;
  bool held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace moxi::test

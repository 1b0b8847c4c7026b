// Built for size: a door runs this once a call, never on its output path.
#include "moxi/platform/files.h"

#include <dirent.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "moxi/platform/env.h"

namespace moxi {

namespace {

bool SameNoCase(const char* a, const std::string& b) {
  size_t i = 0;
  for (; a[i] && i < b.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return a[i] == '\0' && i == b.size();
}

// The path with its last component in capitals.
std::string CapitalName(const std::string& path) {
  std::string p = path;
  const size_t slash = p.find_last_of('/');
  for (size_t i = slash == std::string::npos ? 0 : slash + 1; i < p.size(); ++i)
    if (p[i] >= 'a' && p[i] <= 'z') p[i] = static_cast<char>(p[i] - 32);
  return p;
}

bool Exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

// Directory listings kept while KeepDirectoryListings is on: a few
// directories (the node's, the system's, the program's), each known by what
// stat says of it when it was read.
struct Listing {
  dev_t dev = 0;
  ino_t ino = 0;
  timespec mtime{}, ctime{};
  std::vector<std::string> names;
};
bool keepListings = false;
std::vector<Listing> listings;
constexpr size_t kMaxListings = 4;

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

void ForgetListings() { listings.clear(); }

// Calls each(name) for every entry of the directory open on fd, in the
// directory's order. The entries come through a buffer of two pages, not
// readdir's 32 KiB one: a lookup leaves fewer touched heap pages behind.
template <typename Each>
void ForEachEntry(int fd, Each each) {
  constexpr size_t kSize = 8192;
  std::unique_ptr<char[]> buf(new char[kSize]);
  for (;;) {
    const long n = syscall(SYS_getdents64, fd, buf.get(), kSize);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (long at = 0; at < n;) {
      // The kernel's records are laid out as struct dirent64.
      unsigned short reclen;
      std::memcpy(&reclen, buf.get() + at + offsetof(struct dirent64, d_reclen), sizeof reclen);
      each(static_cast<const char*>(buf.get() + at + offsetof(struct dirent64, d_name)));
      at += reclen;
    }
  }
}

// The directory whose entries the lookup under way has just read (or found
// unchanged since it read them), so an open that then fails for want of the
// file knows the directory is there; cleared as each open starts.
std::string dirJustRead;

// The entry of dir whose name equals name ignoring case ("" if none); the
// smallest such name wins, so the answer does not depend on directory order.
// `known` is the directory's stat when the caller has it.
std::string MatchNoCase(const std::string& dir, const std::string& name, const struct stat* known = nullptr) {
  const char* where = dir.empty() ? "." : dir.c_str();
  dirJustRead.clear();
  std::string best;
  struct stat st;
  if (known) st = *known;
  const bool keep = keepListings && (known || stat(where, &st) == 0);
  if (keep) {
    for (const Listing& l : listings) {
      if (l.dev != st.st_dev || l.ino != st.st_ino || !SameTime(l.mtime, st.st_mtim) ||
          !SameTime(l.ctime, st.st_ctim))
        continue;
      for (const std::string& n : l.names)
        if (SameNoCase(n.c_str(), name) && (best.empty() || best > n)) best = n;
      if (S_ISDIR(st.st_mode)) dirJustRead = where;
      return best;
    }
  }
  const int fd = ::open(where, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return "";
  dirJustRead = where;
  Listing l;
  ForEachEntry(fd, [&](const char* entry) {
    if (SameNoCase(entry, name) && (best.empty() || best > entry)) best = entry;
    if (keep) l.names.emplace_back(entry);
  });
  ::close(fd);
  if (keep) {
    // Read after the stat: a change meanwhile gives the directory new times,
    // which the next lookup sees.
    l.dev = st.st_dev;
    l.ino = st.st_ino;
    l.mtime = st.st_mtim;
    l.ctime = st.st_ctim;
    if (listings.size() >= kMaxListings) listings.erase(listings.begin());
    listings.push_back(std::move(l));
  }
  return best;
}

int OpenError(int err, const std::string& hostPath) {
  switch (err) {
    case ENOENT: {
      size_t slash = hostPath.find_last_of('/');
      std::string parent = slash == std::string::npos ? "." : hostPath.substr(0, slash + 1);
      // The lookup just read the directory: it is there, only the file is not.
      const std::string listed = slash == std::string::npos ? "." : slash == 0 ? "/" : hostPath.substr(0, slash);
      if (!dirJustRead.empty() && listed == dirJustRead) return kErrFileNotFound;
      struct stat st;
      return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? kErrFileNotFound
                                                                     : kErrPathNotFound;
    }
    case EEXIST:
      return kErrFileExists;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kErrPathNotFound;
    default:
      return kErrAccessDenied;
  }
}

// One whole-file open-file-description lock, never waiting: the kind DOS
// programs under dosemu2 take, so the door and such a BBS exclude each other.
// 0, EAGAIN/EACCES (held by another), or another errno.
int OfdLock(int fd, short type) {
  struct flock fl{};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // to the end of the file, however long it grows
  while (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Sharing mode as a lock: deny write a read lock, deny all a write lock.
// False when another holder conflicts. A lock needs a descriptor opened for
// its kind of access; when the file's own lacks it, a second description of
// the same file holds the lock (kept in f.lockFd).
bool Lock(File& f, int fd, int accmode, Share share) {
  if (share == Share::DenyNone) return true;
  short type = share == Share::DenyAll ? F_WRLCK : F_RDLCK;
  int lfd = fd;
  const bool fits = type == F_RDLCK ? accmode != O_WRONLY : accmode != O_RDONLY;
  if (!fits) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    lfd = ::open(self.c_str(), (type == F_RDLCK ? O_RDONLY : O_WRONLY) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    // Read-only to us: a read lock still keeps every writer out.
    if (lfd < 0 && type == F_WRLCK) {
      lfd = fd;
      type = F_RDLCK;
    }
    if (lfd < 0) lfd = fd;
  }
  const int err = OfdLock(lfd, type);
  if (err == EAGAIN || err == EACCES) {
    if (lfd != fd) ::close(lfd);
    return false;
  }
  // A file system without such locks (err set otherwise) is shared unlocked,
  // as a DOS without SHARE loaded would.
  if (lfd != fd) {
    if (err == 0) f.lockFd = lfd;
    else ::close(lfd);
  }
  return true;
}

// The path with its backslashes made slashes, as HostPath separates.
std::string Slashed(const std::string& path) {
  std::string p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

// A path (backslashes made slashes) that HostPath gives back unchanged
// whenever it names something as written: no drive, no empty, "." or ".."
// component, no trailing separator.
bool PlainPath(const std::string& p) {
  if (p.empty() || p.back() == '/') return false;
  if (p.size() >= 2 && p[1] == ':') return false;
  for (size_t i = 0; i <= p.size();) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    const size_t len = j - i;
    if ((len == 0 && i != 0) || (len == 1 && p[i] == '.') || (len == 2 && p[i] == '.' && p[i + 1] == '.'))
      return false;
    i = j + 1;
  }
  return true;
}

// True when the open failed (with `err`) only because hostPath is a
// symbolic link that a write must not follow; the hook hears of it.
bool RefusedLink(int err, const std::string& hostPath) {
  struct stat st;
  if (err != ELOOP || lstat(hostPath.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
  if (seam::LinkRefusedHook != nullptr) seam::LinkRefusedHook(hostPath);
  return true;
}

std::string Resolve(const std::string& dosPath, bool absent);

int OpenHost(File& f, const std::string& path, int flags, Share share, bool truncate) {
  FileClose(f);  // an open again lets go of what f held
  dirJustRead.clear();
  f.append = (flags & O_APPEND) != 0;
  // A link in a shared directory may lead anywhere the door's user can write
  // (or read: a file the door shows the caller and removes).
  const bool noLink = (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_NOFOLLOW)) != 0;
  const int how = flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (noLink ? O_NOFOLLOW : 0);
  int fd = -1, err = 0;
  bool absent = false;  // neither of the two spellings below is there
  std::string hp, written;
  // A name opens at once as written, else in capitals: the spellings the
  // lookup tries first, tried here by the open itself. Only a name in
  // neither spelling is looked up, and a create always is, so that it
  // never makes a second spelling of a file that exists.
  if (!(flags & O_CREAT)) {
    written = Slashed(path);  // a backslash separates, as HostPath takes it
    if (PlainPath(written)) {
      const std::string upper = CapitalName(written);
      const std::string* names[] = {&written, &upper};
      for (const std::string* name : names) {
        do fd = ::open(name->c_str(), how, 0666);
        while (fd < 0 && errno == EINTR);
        err = fd < 0 ? errno : 0;
        if (fd >= 0 || err != ENOENT) {
          hp = *name;
          break;
        }
        if (upper == written) break;
      }
      absent = hp.empty();
    }
  }
  if (hp.empty()) {
    hp = Resolve(path, absent);
    if (hp.empty()) return kErrPathNotFound;
    if (absent && hp == written) {
      err = ENOENT;  // no other spelling either: the open just made says so
    } else {
      // Never blocks: a FIFO or device in place of a file must not hold the door.
      do fd = ::open(hp.c_str(), how, 0666);
      while (fd < 0 && errno == EINTR);
      err = fd < 0 ? errno : 0;
    }
  }
  if (fd < 0) return noLink && RefusedLink(err, hp) ? kErrAccessDenied : OpenError(err, hp);
  // Only regular files: a directory, FIFO, socket or device is an open error.
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return kErrAccessDenied;
  }
  // O_NONBLOCK stays: on a regular file it changes no read or write (and
  // the lock never waits anyway); it only kept the open itself from hanging.
  if (!Lock(f, fd, flags & O_ACCMODE, share)) {
    ::close(fd);
    return kErrSharing;
  }
  // Truncation only after the lock: a locked file is never destroyed by a failed create.
  if (truncate && ftruncate(fd, 0) != 0) {
    if (f.lockFd >= 0) ::close(f.lockFd);
    f.lockFd = -1;
    ::close(fd);
    return kErrAccessDenied;
  }
  f.fd = fd;
  return 0;
}

// One append as one record: see FileWrite.
bool AppendRecord(int fd, const char* p, size_t n) {
  struct stat st;
  // Room past the end first, the size left as it is: a full disk fails here,
  // before a byte is written. File systems that cannot do it just write.
  if (fstat(fd, &st) == 0) {
    int r;
    do r = fallocate(fd, FALLOC_FL_KEEP_SIZE, st.st_size, static_cast<off_t>(n));
    while (r != 0 && errno == EINTR);
    if (r != 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) return false;
  }
  // One write: a remainder written later could land behind another node's line.
  ssize_t r;
  do r = ::write(fd, p, n);
  while (r < 0 && errno == EINTR);
  if (r == static_cast<ssize_t>(n)) return true;
  if (r > 0) {
    // A torn record is taken back, unless another writer has appended since.
    const off_t end = lseek(fd, 0, SEEK_CUR);
    if (end >= r && fstat(fd, &st) == 0 && st.st_size == end) {
      int t;
      do t = ftruncate(fd, end - r);
      while (t != 0 && errno == EINTR);
    }
  }
  return false;
}

// The host path of what a symbolic link at hostPath leads to, or "".
std::string ResolvedLink(const std::string& hostPath) {
  struct stat st;
  char real[PATH_MAX];
  if (lstat(hostPath.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || !realpath(hostPath.c_str(), real)) return "";
  return real;
}

}  // namespace

void (*seam::LinkRefusedHook)(const std::string& hostPath) = nullptr;

void KeepDirectoryListings(bool on) {
  const bool kept = !listings.empty();
  keepListings = on;
  if (on) return;
  ForgetListings();
#ifdef __GLIBC__
  // A large directory's names filled heap pages that nothing else needs
  // while the door waits at its question: they go back to the system.
  if (kept) malloc_trim(0);
#endif
}

namespace {

// `name` in `dir` ("" the current directory, "/" the root), as a path.
std::string Within(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir == "/" ? "/" + name : dir + "/" + name;
}

// HostPath; `absent` when the path, a plain one, was just found neither as
// written nor in capitals.
//
// Most paths name what is there in their own letter case: one look at the
// whole path answers for every component (a path that resolves passes
// through each of its prefixes). Otherwise the deepest prefix there as
// written is found from the end, usually the directory above the last
// component, and the components below it are each found in the directory
// the one before it named, ignoring case. After a component found in no
// spelling the rest stay as written: they cannot be there either.
std::string Resolve(const std::string& dosPath, bool absent) {
  if (dosPath.empty()) return "";
  std::string p = Slashed(dosPath);
  if (p.size() >= 2 && p[1] == ':' &&
      ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
    char drive = static_cast<char>(p[0] & ~0x20);
    std::string root = GetEnv(std::string("MOXI_DRIVE_") + drive);
    if (root.empty()) return "";
    // X:NAME and X:\NAME both start at the drive's root.
    p = root + "/" + p.substr(2);
  }
  const bool absolute = p[0] == '/';
  const bool trailing = p.size() > 1 && p.back() == '/';
  std::vector<std::string> comps;
  for (size_t i = 0; i <= p.size();) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    if (j > i) comps.push_back(p.substr(i, j - i));
    i = j + 1;
  }
  // The path of the first n components.
  auto prefix = [&](size_t n) {
    std::string s = absolute ? "/" : "";
    for (size_t i = 0; i < n; ++i) s = Within(s, comps[i]);
    return s;
  };
  auto done = [&](std::string out) {
    if (out.empty()) out = ".";
    if (trailing && out != "/") out += '/';
    return out;
  };
  const size_t n = comps.size();
  if (n == 0) return done(prefix(0));
  auto dotted = [](const std::string& c) { return c == "." || c == ".."; };
  const std::string whole = prefix(n);
  if (!absent && Exists(whole)) return done(whole);
  // Files that came from DOS carry their names in capitals. Where that
  // spelling exists it is the one the directory's listing would choose (of
  // the spellings of one name it sorts first), found with one look.
  if (!absent && !dotted(comps.back())) {
    const std::string upper = CapitalName(whole);
    if (upper != whole && Exists(upper)) return done(upper);
  }
  // The deepest prefix there as written, and its stat: with listings kept,
  // it also tells whether the listing read before still holds.
  size_t k = n - 1;
  struct stat dst;
  bool known = false;
  for (; k > 0; --k) {
    if (stat(prefix(k).c_str(), &dst) == 0) {
      known = keepListings;
      break;
    }
  }
  std::string out = prefix(k);
  bool missing = false;
  for (size_t i = k; i < n; ++i) {
    std::string next = comps[i];
    if (!missing && !dotted(next)) {
      // Below the deepest prefix there as written, a name is first tried as
      // written in the directory found for the one before it.
      if (i == k || !Exists(Within(out, next))) {
        std::string m = MatchNoCase(out, next, i == k && known ? &dst : nullptr);
        if (m.empty()) missing = true;
        else next = m;
      }
    }
    out = Within(out, next);
  }
  return done(out);
}

}  // namespace

std::string HostPath(const std::string& dosPath) { return Resolve(dosPath, false); }

int FileOpen(File& f, const std::string& path, OpenMode mode, Share share) {
  int flags = mode == OpenMode::Read         ? O_RDONLY
              : mode == OpenMode::Write      ? O_WRONLY
              : mode == OpenMode::Append     ? O_WRONLY | O_APPEND
                                             : O_RDWR;
  return OpenHost(f, path, flags, share, false);
}

int FileCreate(File& f, const std::string& path, Share share) {
  ForgetListings();  // the name may be new
  return OpenHost(f, path, O_RDWR | O_CREAT, share, true);
}

int FileCreateNew(File& f, const std::string& path, Share share) {
  return OpenHost(f, path, O_RDWR | O_CREAT | O_EXCL, share, false);
}

int FileOpenNoLink(File& f, const std::string& path, Share share) {
  return OpenHost(f, path, O_RDONLY | O_NOFOLLOW, share, false);
}

int FileOpenAppend(File& f, const std::string& path, Share share) {
  ForgetListings();  // the name may be new
  return OpenHost(f, path, O_WRONLY | O_APPEND | O_CREAT, share, false);
}

namespace {
// Reads n bytes or to the end of the file: at the file's position (pos < 0)
// or at pos; the bytes read, -1 on error. Only regular files are open, and
// a read of one gives fewer bytes than asked only where the file ends: a
// short read is the end, with no second read to hear it say 0.
long ReadFrom(int fd, long pos, void* buf, size_t n) {
  // The system hands out at most this much a call, short of any end.
  constexpr size_t kMaxOneRead = 0x7ffff000;
  size_t done = 0;
  auto* p = static_cast<char*>(buf);
  for (;;) {
    const ssize_t r = pos < 0 ? ::read(fd, p + done, n - done)
                              : ::pread(fd, p + done, n - done, static_cast<off_t>(pos) + static_cast<off_t>(done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    done += static_cast<size_t>(r);
    if (static_cast<size_t>(r) != kMaxOneRead || done == n) return static_cast<long>(done);
  }
}
}  // namespace

long FileRead(File& f, void* buf, size_t n) { return f.fd < 0 ? -1 : ReadFrom(f.fd, -1, buf, n); }

long FileReadAt(File& f, long pos, void* buf, size_t n) {
  return f.fd < 0 || pos < 0 ? -1 : ReadFrom(f.fd, pos, buf, n);
}

bool FileWrite(File& f, const void* buf, size_t n) {
  if (f.fd < 0) return false;
  auto* p = static_cast<const char*>(buf);
  if (f.append && n > 0) return AppendRecord(f.fd, p, n);
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::write(f.fd, p + done, n - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(r);
  }
  return true;
}

bool FileSeek(File& f, long pos) {
  return f.fd >= 0 && pos >= 0 && lseek(f.fd, pos, SEEK_SET) == pos;
}

long FilePos(File& f) { return f.fd < 0 ? -1 : static_cast<long>(lseek(f.fd, 0, SEEK_CUR)); }

long FileSize(File& f) {
  struct stat st;
  if (f.fd < 0 || fstat(f.fd, &st) != 0) return -1;
  return static_cast<long>(st.st_size);
}

bool FileTruncate(File& f, long size) { return f.fd >= 0 && size >= 0 && ftruncate(f.fd, size) == 0; }

bool FileReserve(File& f, long size) {
  if (f.fd < 0 || size < 0) return false;
  int r;
  do r = fallocate(f.fd, 0, 0, static_cast<off_t>(size));
  while (r != 0 && errno == EINTR);
  return r == 0 || errno == EOPNOTSUPP || errno == ENOSYS;
}

bool HoldDirectory(const std::string& path) {
  static int held = -1;
  if (held >= 0) ::close(held);
  held = -1;
  // A directory there as written opens at once; any other name is looked up.
  const std::string written = Slashed(path);
  const bool plain = PlainPath(written);
  int fd = plain ? ::open(written.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  if (fd < 0 && (!plain || errno == ENOENT)) {
    const std::string hp = HostPath(path);
    fd = hp.empty() ? -1 : ::open(hp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (fd < 0) return true;
  int r;
  do r = flock(fd, LOCK_EX | LOCK_NB);
  while (r != 0 && errno == EINTR);
  if (r == 0) {
    held = fd;
    return true;
  }
  const bool taken = errno == EWOULDBLOCK;
  ::close(fd);
  return !taken;
}

bool FileSync(File& f) {
  if (f.fd < 0) return false;
  int r;
  do r = fdatasync(f.fd);
  while (r != 0 && errno == EINTR);
  return r == 0;
}

void FileClose(File& f) {
  if (f.lockFd >= 0) ::close(f.lockFd);
  if (f.fd >= 0) ::close(f.fd);
  f.fd = -1;
  f.lockFd = -1;
  f.append = false;
}

File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    FileClose(*this);
    fd = o.fd;
    lockFd = o.lockFd;
    append = o.append;
    o.fd = o.lockFd = -1;
    o.append = false;
  }
  return *this;
}

File::~File() { FileClose(*this); }

bool FileIsOpen(const File& f) { return f.fd >= 0; }

bool FileExists(const std::string& path) {
  struct stat st;
  // A name there as written answers with its one look; any other is looked up.
  const std::string written = Slashed(path);
  if (PlainPath(written) && stat(written.c_str(), &st) == 0) return S_ISREG(st.st_mode);
  std::string hp = HostPath(path);
  return !hp.empty() && stat(hp.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FileIsLink(const std::string& path) {
  const std::string hp = HostPath(path);
  struct stat st;
  return !hp.empty() && lstat(hp.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string LinkTarget(const std::string& path) {
  // A name there as written: its one look tells whether it is a link.
  const std::string written = Slashed(path);
  struct stat st;
  if (PlainPath(written) && lstat(written.c_str(), &st) == 0) {
    char real[PATH_MAX];
    return S_ISLNK(st.st_mode) && realpath(written.c_str(), real) ? std::string(real) : path;
  }
  const std::string hp = HostPath(path);
  const std::string target = hp.empty() ? "" : ResolvedLink(hp);
  return target.empty() ? path : target;
}

bool DirExists(const std::string& path) {
  std::string hp = HostPath(path);
  struct stat st;
  return !hp.empty() && stat(hp.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DirWritable(const std::string& path) {
  std::string hp = HostPath(path);
  return DirExists(path) && access(hp.c_str(), W_OK | X_OK) == 0;
}

bool FileDelete(const std::string& path) {
  std::string hp = HostPath(path);
  ForgetListings();
  return !hp.empty() && unlink(hp.c_str()) == 0;
}

bool FileRename(const std::string& from, const std::string& to) {
  std::string a = HostPath(from), b = HostPath(to);
  ForgetListings();
  return !a.empty() && !b.empty() && rename(a.c_str(), b.c_str()) == 0;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out) {
  out.clear();
  File f;
  if (FileOpen(f, path, OpenMode::Read, Share::DenyWrite) != 0) return false;
  long size = FileSize(f);
  if (size < 0) {
    FileClose(f);
    return false;
  }
  out.resize(static_cast<size_t>(size));
  long n = FileRead(f, out.data(), out.size());
  FileClose(f);
  if (n < 0) {
    out.clear();
    return false;
  }
  out.resize(static_cast<size_t>(n));
  return true;
}

bool WriteWholeFile(const std::string& path, const void* data, size_t n) {
  File f;
  if (FileCreate(f, path, Share::DenyAll) != 0) return false;
  bool ok = FileWrite(f, data, n);
  FileClose(f);
  return ok;
}

namespace {
bool SyncDirOf(const std::string& hostPath) {
  size_t slash = hostPath.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : hostPath.substr(0, slash);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0 || errno == EINVAL;
  ::close(fd);
  return ok;
}
}  // namespace

int FileReplace(File& f, const std::string& path, const std::string& tempPath, const void* data, size_t n,
                Share share) {
  std::string hp = HostPath(path), ht = HostPath(tempPath);
  ForgetListings();
  if (hp.empty() || ht.empty()) return kErrPathNotFound;
  // A name that is a symbolic link: the file it leads to is replaced, with
  // the temporary file beside that one (a rename never crosses file systems).
  struct stat lst;
  if (lstat(hp.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    hp = ResolvedLink(hp);
    if (hp.empty()) return kErrPathNotFound;
    const size_t tslash = ht.find_last_of('/');
    const std::string name = tslash == std::string::npos ? ht : ht.substr(tslash + 1);
    ht = hp;
    ht.resize(ht.find_last_of('/') + 1);
    ht.append(name);
  }
  struct stat st;
  if (f.fd < 0 || fstat(f.fd, &st) != 0) return kErrAccessDenied;
  File nf;
  // Only the holder of the old file's lock gets here, so a temporary file
  // left by a crash is nobody's: it goes, and so does a link by that name,
  // which is never written through.
  unlink(ht.c_str());
  if (int rc = FileCreateNew(nf, ht, share); rc != 0) return rc;
  bool ok = fchmod(nf.fd, st.st_mode & 07777) == 0 && FileWrite(nf, data, n) && fsync(nf.fd) == 0;
  if (ok) ok = rename(ht.c_str(), hp.c_str()) == 0;
  if (!ok) {
    FileClose(nf);
    unlink(ht.c_str());
    return kErrAccessDenied;
  }
  // The new name itself must reach the disk; the data is already there.
  SyncDirOf(hp);
  f = std::move(nf);
  return 0;
}

bool FileIsAt(File& f, const std::string& path) {
  std::string hp = HostPath(path);
  struct stat a, b;
  return f.fd >= 0 && !hp.empty() && fstat(f.fd, &a) == 0 && stat(hp.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// A short buffer first, a full one only for a long path: a door keeps the
// deepest stack it ever reached for as long as it waits.
std::string CurrentDir() {
  char small[256];
  if (getcwd(small, sizeof small)) return small;
  if (errno != ERANGE) return "";
  std::string buf(PATH_MAX, '\0');
  if (!getcwd(buf.data(), buf.size())) return "";
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

bool ChangeDir(const std::string& path) {
  std::string hp = HostPath(path);
  return !hp.empty() && chdir(hp.c_str()) == 0;
}

std::string ProgramPath() {
  // The absolute name of the program's own file, free of links, in one look
  // (two for a long one: a short buffer keeps the stack shallow, as above).
  char small[256];
  ssize_t n = readlink("/proc/self/exe", small, sizeof small);
  if (n <= 0) return "";
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string buf(PATH_MAX, '\0');
  n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return "";
  buf.resize(static_cast<size_t>(n));
  return buf;
}

std::string AbsolutePath(const std::string& path) {
  std::string hp = HostPath(path);
  if (hp.empty()) return "";
  if (hp[0] != '/') hp = CurrentDir() + "/" + hp;
  bool trailing = hp.size() > 1 && hp.back() == '/';
  // Lexical clean-up of "." and "..".
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= hp.size()) {
    size_t j = hp.find('/', i);
    if (j == std::string::npos) j = hp.size();
    std::string c = hp.substr(i, j - i);
    i = j + 1;
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(c);
  }
  std::string out;
  for (auto& c : parts) out += "/" + c;
  if (out.empty()) return "/";
  if (trailing) out += '/';
  return out;
}

}  // namespace moxi

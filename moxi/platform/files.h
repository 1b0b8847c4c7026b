// DOS-style files on the host: path mapping, sharing modes as open file
// description (OFD) locks, DOS error numbers. Only regular files open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace moxi {

// Append: every write goes to the end of the file, as one step (shared logs).
enum class OpenMode { Read, Write, ReadWrite, Append };
// Deny write takes a read lock, deny all a write lock, deny none none.
enum class Share { DenyNone, DenyWrite, DenyAll };

// Owns its descriptors: a File closes when it goes out of scope, so an end
// that unwinds through its holder (a test host's exit) leaves nothing open.
struct File {
  int fd = -1;
  int lockFd = -1;  // a second description holding the lock, when fd cannot
  bool append = false;  // opened in Append mode: each write is one whole record

  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& o) noexcept : fd(o.fd), lockFd(o.lockFd), append(o.append) {
    o.fd = o.lockFd = -1;
    o.append = false;
  }
  File& operator=(File&& o) noexcept;
  ~File();
};

// DOS error numbers the file operations answer.
inline constexpr int kErrFileNotFound = 2;
inline constexpr int kErrPathNotFound = 3;
inline constexpr int kErrAccessDenied = 5;
inline constexpr int kErrSharing = 32;  // a lock conflict: the open fails at once
inline constexpr int kErrFileExists = 80;

// DOS path to host path: \ and / separate, X: maps through MOXI_DRIVE_X,
// existing components match case-insensitively, new names keep their spelling.
// An unmapped drive letter gives "" (every operation on it fails with 3).
std::string HostPath(const std::string& dosPath);

// While on, the names of a directory read for a case-insensitive lookup are
// kept and serve the next lookups in it as long as the directory is the same
// and unchanged (its identity, modification and change times as stat shows
// them); the kit's own creates, renames and deletes drop them. The start-up
// reads its drop files this way, then turns it off, which forgets them.
void KeepDirectoryListings(bool on);

// A file opened to be written (any mode but Read, and every create) is never
// reached through a symbolic link: the open answers 5, leaves the link and
// what it leads to alone, and tells this hook the host path (the door's
// start has it logged). Directories on the way may be links.
namespace seam {
extern void (*LinkRefusedHook)(const std::string& hostPath);
}

// 0 or a DOS error (2, 3, 5, 32). Never blocks; anything but a regular file
// (a directory, FIFO, device) is 5.
int FileOpen(File& f, const std::string& path, OpenMode mode, Share share);
// Creates or truncates, opened for reading and writing.
int FileCreate(File& f, const std::string& path, Share share);
// Opens for appending, creating the file where none is; never truncates.
// For reading a file another node leaves for this one: a name that is a
// symbolic link is refused (5), never followed, and the hook hears of it.
int FileOpenNoLink(File& f, const std::string& path, Share share);
int FileOpenAppend(File& f, const std::string& path, Share share);
// Creates a new empty file, opened for reading and writing; anything already
// at `path` (even a file someone just made) is left alone and answers 80.
int FileCreateNew(File& f, const std::string& path, Share share);
// The bytes read, -1 on error; fewer than n only where the file ends (the
// one read that finds the end short says so: no second read to hear 0).
long FileRead(File& f, void* buf, size_t n);
// Reads from pos on in one call, leaving the file position where it was.
long FileReadAt(File& f, long pos, void* buf, size_t n);
// All n bytes or false. On a file opened for appending the bytes are one
// record: the room is taken first, and a record that does not fit whole (a
// full disk, a size limit) is taken back off the end, so that the file keeps
// only whole records.
bool FileWrite(File& f, const void* buf, size_t n);
bool FileSeek(File& f, long pos);
long FilePos(File& f);  // -1 on error
long FileSize(File& f);  // -1 on error
bool FileTruncate(File& f, long size);
// Allocates the file's first `size` bytes, so that writing them cannot fail
// for want of room: a full disk or a file size limit fails here, before a
// byte changes. True where the file system cannot allocate ahead.
bool FileReserve(File& f, long size);
// The file's data is on the disk, not only in the system's cache.
bool FileSync(File& f);
void FileClose(File& f);
bool FileIsOpen(const File& f);

bool FileExists(const std::string& path);  // an existing regular file
bool FileIsLink(const std::string& path);  // the name is a symbolic link
// Where a symbolic link at `path` leads, as a host path; otherwise `path`.
// For a file the sysop links on purpose, such as the level table.
std::string LinkTarget(const std::string& path);
bool DirExists(const std::string& path);
bool DirWritable(const std::string& path);  // files can be made, renamed and removed in it
bool FileDelete(const std::string& path);
bool FileRename(const std::string& from, const std::string& to);
// The whole file, shared deny-write; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out);
// Creates or replaces the file, deny-all, with exactly these bytes.
bool WriteWholeFile(const std::string& path, const void* data, size_t n);

// Replaces the open file f (found at `path`) by one holding exactly these
// bytes, so that a crash or a power loss leaves the old file or the new one,
// never a mix: the bytes go to `tempPath` (a new file: whatever had that
// name, a link included, is removed first), reach the disk, and the new file
// is renamed over the old. Readers see one or the other whole. The new file
// keeps the old one's permissions and is locked with `share` before it takes
// the name, so a holder's lock is never lost; f then refers to it. On failure
// f and the file at path are as they were. 0 or a DOS error.
int FileReplace(File& f, const std::string& path, const std::string& tempPath, const void* data, size_t n,
                Share share);
// True when `path` names the file f has open (it was not replaced meanwhile).
bool FileIsAt(File& f, const std::string& path);

// Holds the directory for this process until it ends, as a lock on the
// directory itself (nothing is made in it) that goes with the process however
// it ends. False only when another process holds it; a directory that cannot
// be opened or locked is not held and not refused either. A second call lets
// go of the first one's directory.
bool HoldDirectory(const std::string& path);

std::string CurrentDir();  // host path, no trailing slash (except "/")
bool ChangeDir(const std::string& path);
std::string ProgramPath();  // absolute host path of the running executable
std::string AbsolutePath(const std::string& path);

}  // namespace moxi

// A temporary RemoteAccess BBS directory made by the real ratool, for
// end-to-end tests: read and set fields of its files, install a program in it.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace moxi::test {

struct DemoOptions {
  bool remote = false;     // a socket caller: LineSpeed 38400 instead of a local call
  bool multiLine = false;  // MultiLine set in CONFIG.RA
  std::vector<std::string> extra = {};  // further `ratool demo` options
};

class BbsDir {
 public:
  explicit BbsDir(const DemoOptions& opt = {});  // makes the directory and runs `ratool demo`
  ~BbsDir();                                      // removes it (unless MOXI_KEEP_TMP is set)
  BbsDir(const BbsDir&) = delete;
  BbsDir& operator=(const BbsDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

  // `ratool set FILE Field=Value ...` (`--record N` for record files); throws on failure.
  void Set(const std::string& file, const std::vector<std::string>& assignments, int record = -1) const;
  // `ratool get FILE Field`: the value as ratool prints it.
  std::string Get(const std::string& file, const std::string& field, int record = -1) const;

  std::string Read(const std::string& name) const;  // whole file as bytes ("" if missing)
  void Write(const std::string& name, const std::string& bytes) const;
  bool Exists(const std::string& name) const;

  // Hard-links (or copies) MOXI_BIN_DIR/name into the directory, so the
  // program's own directory is this one; returns its path.
  std::string InstallProgram(const std::string& name) const;

 private:
  std::string path_;
};

// Runs ratool with args; returns its exit code, output in *out if given.
int Ratool(const std::vector<std::string>& args, std::string* out = nullptr, std::string* err = nullptr);

// Every file under dir by its relative path, with its bytes and mode: two
// snapshots compare equal only when nothing in the tree was touched.
std::map<std::string, std::string> SnapshotTree(const std::string& dir);

std::string MakeTempDir(const std::string& prefix = "moxi-test");
void RemoveTree(const std::string& path);

}  // namespace moxi::test

/*
 * Builds a throwaway BBS directory with the real ratool, run as a child process, and gives tests
 * access to the files in it. The constructor makes the directory and fills it with ratool demo.
 * Set and Get start ratool again for each call, while Read and Write work on the bytes directly.
 * When ratool fails, these methods throw a runtime_error with the command line and its stderr.
 * SnapshotTree needs no BbsDir: it turns a tree into a map to compare before and after a run.
 */
#include "support/bbsdir.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/proc.h"

namespace moxi::test {

// An empty TMPDIR counts as unset. mkdtemp replaces the six X characters in place, so it needs the
// writable buffer of tmpl, which then holds the final path.
std::string MakeTempDir(const std::string& prefix) {
  const char* base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

// Errors land in ec instead of being thrown, because the BbsDir destructor calls this. An error
// ends the permission pass early, but remove_all still runs.
void RemoveTree(const std::string& path) {
  std::error_code ec;
  // Tests make files read-only; give the owner write access back first.
  for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path, ec);
}

std::map<std::string, std::string> SnapshotTree(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    std::string rel = std::filesystem::relative(e.path(), dir).string();
    auto perms = static_cast<unsigned>(e.symlink_status().permissions());
    // The mode is written in decimal: a file with mode 0644 starts with "mode 420 file " and its
    // bytes follow.
    std::string value = "mode " + std::to_string(perms) + (e.is_directory() ? " dir" : " file ");
    if (e.is_regular_file()) {
      std::ifstream f(e.path(), std::ios::binary);
      std::ostringstream s;
      s << f.rdbuf();
      value += s.str();
    }
    out[rel] = value;
  }
  return out;
}

int Ratool(const std::vector<std::string>& args, std::string* out, std::string* err) {
  ProcOptions o;
  o.path = BinPath("ratool");
  o.args = args;
  o.timeoutSec = 30;
  ProcResult r = RunProgram(o);
  if (out) *out = r.out;
  if (err) *err = r.err;
  return r.exitCode;
}

namespace {
std::string Joined(const std::vector<std::string>& args) {
  std::string s = "ratool";
  for (const auto& a : args) s += " " + a;
  return s;
}
}  // namespace

BbsDir::BbsDir(const DemoOptions& opt) : path_(MakeTempDir("moxi-bbs")) {
  std::vector<std::string> args = {"demo", path_};
  if (opt.remote) args.push_back("--remote");
  if (opt.multiLine) args.push_back("--multiline");
  args.insert(args.end(), opt.extra.begin(), opt.extra.end());
  std::string err;
  if (Ratool(args, nullptr, &err) != 0) throw std::runtime_error(Joined(args) + " failed: " + err);
}

BbsDir::~BbsDir() {
  // Only the presence of the variable counts, so an empty MOXI_KEEP_TMP keeps the directory too.
  if (!getenv("MOXI_KEEP_TMP")) RemoveTree(path_);
}

void BbsDir::Set(const std::string& file, const std::vector<std::string>& assignments, int record) const {
  std::vector<std::string> args = {"set", File(file)};
  // Record 0 is a real record; only a negative number leaves the option out.
  if (record >= 0) {
    args.push_back("--record");
    args.push_back(std::to_string(record));
  }
  args.insert(args.end(), assignments.begin(), assignments.end());
  std::string err;
  if (Ratool(args, nullptr, &err) != 0) throw std::runtime_error(Joined(args) + " failed: " + err);
}

// Strips the line end that ratool prints, so tests can compare the value directly; trailing spaces
// stay.
std::string BbsDir::Get(const std::string& file, const std::string& field, int record) const {
  std::vector<std::string> args = {"get", File(file), field};
  if (record >= 0) {
    args.push_back("--record");
    args.push_back(std::to_string(record));
  }
  std::string out, err;
  if (Ratool(args, &out, &err) != 0) throw std::runtime_error(Joined(args) + " failed: " + err);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::string BbsDir::Read(const std::string& name) const {
  std::ifstream f(File(name), std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void BbsDir::Write(const std::string& name, const std::string& bytes) const {
  std::ofstream f(File(name), std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + File(name));
}

bool BbsDir::Exists(const std::string& name) const { return std::filesystem::exists(File(name)); }

std::string BbsDir::InstallProgram(const std::string& name) const {
  std::string to = File(name);
  std::error_code ec;
  // A hard link cannot cross file systems; in that case the program is copied, and a failing copy
  // throws.
  std::filesystem::create_hard_link(BinPath(name), to, ec);
  if (ec) std::filesystem::copy_file(BinPath(name), to, std::filesystem::copy_options::overwrite_existing);
  return to;
}

}  // namespace moxi::test

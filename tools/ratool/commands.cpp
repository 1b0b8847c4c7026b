#include <poll.h>
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "common/leveltable.h"
#include "moxi/data/record.h"
#include "tools/ratool/ratool.h"

namespace ratool {

namespace {

struct Target {
  const FormatInfo* info = nullptr;
  std::string path;
};

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string NoSuchFile(const std::string& path) { return "no such file '" + path + "'"; }

// The file operand and its format: --format NAME, else the file's own name.
bool Resolve(const Parsed& args, Args& rest, Target& t, std::string* error) {
  rest = args.operands;
  if (rest.empty()) {
    *error = "no file given";
    return false;
  }
  t.path = rest[0];
  rest.erase(rest.begin());
  t.info = FindFormat(t.path, args.Value("format"));
  if (!t.info) {
    *error = args.Has("format") ? "unknown format '" + args.Value("format") + "' (see 'ratool formats')"
                                : "unknown format for '" + t.path +
                                      "' (name the file as RemoteAccess does, or use --format)";
    return false;
  }
  return true;
}

bool TakeRecord(const Parsed& args, long& record, std::string* error) {
  if (!args.Has("record")) return true;
  std::string s = args.Value("record");
  char* end = nullptr;
  record = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || *end || record < 0) {
    *error = "--record takes a record number from 0";
    return false;
  }
  return true;
}

bool NamedAs(const std::string& path, const char* name) {
  size_t cut = path.find_last_of("/\\");
  std::string base = cut == std::string::npos ? path : path.substr(cut + 1);
  return strcasecmp(base.c_str(), name) == 0;
}

bool Named(const std::string& key, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (strcasecmp(key.c_str(), n) == 0) return true;
  return false;
}

// The two files without a field table: by --format, else by the file's name.
bool IsLevelTable(const Parsed& args, const std::string& path) {
  return args.Has("format") ? Named(args.Value("format"), {"ascendo.cfg", "ascendo", "levels"})
                            : NamedAs(path, "ascendo.cfg");
}
bool IsDorInfo(const Parsed& args, const std::string& path) {
  return args.Has("format") ? Named(args.Value("format"), {"DORINFO1.DEF", "dorinfo", "dorinfo1"})
                            : NamedAs(path, "DORINFO1.DEF");
}

constexpr long long kMaxLevel = 65535;
bool LevelInRange(long long v) { return v >= 0 && v <= kMaxLevel; }

// DORINFO1.DEF is text: its lines, numbered, and the port the door takes from line 4.
void PrintDorInfo(const std::vector<uint8_t>& bytes) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < bytes.size(); ++i) {
    uint8_t c = bytes[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else if (c >= 0x20 && c < 0x7F) {
      lines.back() += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      lines.back() += buf;
    }
  }
  if (lines.back().empty()) lines.pop_back();
  for (size_t n = 0; n < lines.size(); ++n) {
    std::printf("%2zu: %s", n + 1, lines[n].c_str());
    if (n == 3) {
      const std::string& l = lines[n];
      if (l.size() >= 4 && l[3] >= '0' && l[3] <= '9') std::printf("   (comm port: %c)", l[3]);
      else std::printf("   (comm port: none)");
    }
    std::printf("\n");
  }
}

// Every rule as it is, with a note on those the door never applies.
void PrintLevels(const std::vector<uint8_t>& bytes) {
  size_t n = bytes.size() / 12;
  std::printf("rules: %zu\n", n ? n - 1 : 0);
  for (size_t k = 1; k < n; ++k) {
    int32_t oldLevel = moxi::LoadS32(&bytes[12 * k]), newLevel = moxi::LoadS32(&bytes[12 * k + 4]);
    int32_t kb = moxi::LoadS32(&bytes[12 * k + 8]);
    std::printf("%zu: %d -> %d at %d KB", k, oldLevel, newLevel, kb);
    if (!LevelInRange(oldLevel) || !LevelInRange(newLevel)) std::printf("   (never applied: a level outside 0-65535)");
    std::printf("\n");
  }
  if (bytes.size() % 12) std::printf("(%zu trailing bytes of a partial record)\n", bytes.size() % 12);
}

}  // namespace

int CmdShow(const Parsed& args) {
  std::string error;
  if (args.operands.size() != 1) return Fail("show takes one file");
  const std::string& file = args.operands[0];
  if (!Exists(file)) return Fail(NoSuchFile(file));
  if (IsLevelTable(args, file) || IsDorInfo(args, file)) {
    std::vector<uint8_t> bytes;
    if (!ReadFile(file, bytes)) return Fail("cannot read " + file);
    if (IsLevelTable(args, file)) PrintLevels(bytes);
    else PrintDorInfo(bytes);
    return 0;
  }
  Args rest;
  Target t;
  if (!Resolve(args, rest, t, &error)) return Fail(error);
  std::vector<uint8_t> bytes;
  if (!ReadFile(t.path, bytes)) return Fail("cannot read " + t.path);
  const auto& fmt = *t.info->format;
  size_t count = t.info->records ? bytes.size() / fmt.size : 1;
  std::printf("%s: %zu bytes", fmt.name, bytes.size());
  if (t.info->records) std::printf(", %zu records of %zu bytes", count, fmt.size);
  else if (bytes.size() != fmt.size) std::printf(" (image is %zu; missing bytes read as 0)", fmt.size);
  std::printf("\n");
  for (size_t r = 0; r < count; ++r) {
    std::vector<uint8_t> img(fmt.size, 0);
    for (size_t i = 0; i < fmt.size && r * fmt.size + i < bytes.size(); ++i) img[i] = bytes[r * fmt.size + i];
    if (t.info->records) std::printf("[record %zu]\n", r);
    for (size_t i = 0; i < fmt.fieldCount; ++i) {
      const auto& f = fmt.fields[i];
      bool text = f.type == moxi::FieldType::Str || f.type == moxi::FieldType::Char;
      std::string v = ShowValue(img.data(), f);
      std::printf("  %-20s = %s%s%s\n", f.name, text ? "\"" : "", v.c_str(), text ? "\"" : "");
    }
  }
  return 0;
}

int CmdGet(const Parsed& args) {
  std::string error;
  long record = 0;
  Target t;
  Args rest;
  if (!TakeRecord(args, record, &error)) return Fail(error);
  if (!args.operands.empty() && !Exists(args.operands[0])) return Fail(NoSuchFile(args.operands[0]));
  if (!Resolve(args, rest, t, &error)) return Fail(error);
  if (rest.size() != 1) return Fail("get takes one field name");
  const moxi::Field* f = moxi::FindField(*t.info->format, rest[0]);
  if (!f) return Fail("no field '" + rest[0] + "' in " + t.info->format->name);
  std::vector<uint8_t> bytes;
  if (!ReadFile(t.path, bytes)) return Fail("cannot read " + t.path);
  size_t size = t.info->format->size;
  size_t base = t.info->records ? static_cast<size_t>(record) * size : 0;
  if (t.info->records && base + size > bytes.size()) return Fail("no record " + std::to_string(record));
  std::vector<uint8_t> img(size, 0);
  for (size_t i = 0; i < size && base + i < bytes.size(); ++i) img[i] = bytes[base + i];
  std::printf("%s\n", ShowValue(img.data(), *f).c_str());
  return 0;
}

int CmdSet(const Parsed& args) {
  std::string error;
  long record = 0;
  Target t;
  Args rest;
  if (!TakeRecord(args, record, &error) || !Resolve(args, rest, t, &error)) return Fail(error);
  if (rest.empty()) return Fail("set takes FIELD=VALUE assignments");
  if (!Exists(t.path)) return Fail(NoSuchFile(t.path) + " (make it with 'ratool new')");
  std::vector<uint8_t> bytes;
  if (!ReadFile(t.path, bytes)) return Fail("cannot read " + t.path);
  size_t size = t.info->format->size;
  size_t base = t.info->records ? static_cast<size_t>(record) * size : 0;
  // An image grows to its full size; a record file grows by zero records.
  if (bytes.size() < base + size) bytes.resize(base + size, 0);
  for (const auto& a : rest) {
    size_t eq = a.find('=');
    if (eq == std::string::npos) return Fail("'" + a + "' is not FIELD=VALUE");
    const moxi::Field* f = moxi::FindField(*t.info->format, a.substr(0, eq));
    if (!f) return Fail("no field '" + a.substr(0, eq) + "' in " + t.info->format->name);
    if (!SetValue(bytes.data() + base, *f, a.substr(eq + 1), &error)) return Fail(error);
  }
  if (!WriteFile(t.path, bytes)) return Fail("cannot write " + t.path);
  return 0;
}

int CmdNew(const Parsed& args) {
  const Args& ops = args.operands;
  std::string records = args.Value("records", "1");
  if (ops.size() != 2) return Fail("new takes FORMAT FILE");
  const FormatInfo* info = FindFormat("", ops[0]);
  if (!info) return Fail("unknown format '" + ops[0] + "' (see 'ratool formats')");
  char* end = nullptr;
  long n = std::strtol(records.c_str(), &end, 10);
  if (records.empty() || *end || n < 0 || n > 65535) return Fail("--records takes a count from 0 to 65535");
  std::vector<uint8_t> bytes(info->format->size * static_cast<size_t>(info->records ? n : 1), 0);
  if (!WriteFile(ops[1], bytes)) return Fail("cannot write " + ops[1]);
  return 0;
}

int CmdFormats(const Parsed& parsed) {
  const Args& args = parsed.operands;
  if (args.size() > 1) return Fail("formats takes at most one format name");
  if (args.empty()) {
    for (const auto& f : Formats())
      std::printf("%-13s %5zu bytes%s\n", f.fileName, f.format->size, f.records ? " per record" : "");
    std::printf("%-13s %5d bytes per record (level table; 'ratool levels')\n", "ascendo.cfg", 12);
    std::printf("%-13s  text (the door takes its comm port from line 4)\n", "DORINFO1.DEF");
    return 0;
  }
  if (Named(args[0], {"DORINFO1.DEF", "dorinfo", "dorinfo1"})) {
    static const char* const kLines[] = {
        "BBS name", "sysop's first name", "sysop's last name",
        "comm port: COMn, COM0 for a local call (the door takes n from the 4th character)",
        "speed and line settings (\"38400 BAUD,N,8,1\")", "networked (0)", "caller's first name",
        "caller's last name", "caller's city", "graphics: 0 plain, 1 ANSI, 2 AVATAR", "security level",
        "minutes left", "FOSSIL in use (-1), optional"};
    std::printf("text, one value a line, CR LF line ends:\n");
    for (size_t n = 0; n < sizeof kLines / sizeof kLines[0]; ++n) std::printf("%2zu: %s\n", n + 1, kLines[n]);
    return 0;
  }
  if (Named(args[0], {"ascendo.cfg", "ascendo", "levels"})) {
    std::printf("records of 12 bytes: record 0 is a placeholder, then one rule each\n"
                "    0    4 s32     old level\n    4    4 s32     new level\n    8    4 s32     kilobytes uploaded\n");
    return 0;
  }
  const FormatInfo* info = FindFormat("", args[0]);
  if (!info) return Fail("unknown format '" + args[0] + "'");
  static const char* kTypes[] = {"u8", "u16", "s16", "s32", "bool", "bits", "char", "string", "raw"};
  for (size_t i = 0; i < info->format->fieldCount; ++i) {
    const auto& f = info->format->fields[i];
    std::printf("%5u %4u %-7s %s\n", f.offset, f.size, kTypes[static_cast<int>(f.type)], f.name);
  }
  return 0;
}

namespace {

const char kLevelsUsage[] =
    "usage: ratool levels FILE list          the rules, numbered as ascsetup shows them\n"
    "       ratool levels FILE add OLD NEW KB  append a rule: levels 0-65535, kilobytes from 0\n"
    "       ratool levels FILE clear         no rules (the placeholder record alone)\n";

int LevelsUsage() {
  std::fputs(kLevelsUsage, stderr);
  return 2;
}

// One value of a new rule; false with *error when the door could never use it.
bool RuleValue(const std::string& text, const char* what, long long max, int32_t& out, std::string* error) {
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end || errno != 0) {
    *error = std::string(what) + " '" + text + "' is not a number";
    return false;
  }
  if (v < 0 || v > max) {
    *error = std::string(what) + " " + text + " is outside 0.." + std::to_string(max) +
             (max == kMaxLevel ? " (a caller's security level has 16 bits)" : "");
    return false;
  }
  out = static_cast<int32_t>(v);
  return true;
}

// The table opened for a change as ascsetup opens it, denying all others.
// Another editor's change takes moments, so its lock is waited for a while;
// a table held longer (ascsetup on a list screen) is in use.
int OpenForChange(moxi::LevelTable& t, const std::string& path) {
  constexpr int kLockPollMs = 20, kLockWaitMs = 3000;
  for (int waited = 0;; waited += kLockPollMs) {
    int rc = moxi::OpenLevelTable(t, path, moxi::OpenMode::ReadWrite, moxi::Share::DenyAll);
    if (rc != moxi::kErrSharing || waited >= kLockWaitMs) return rc;
    poll(nullptr, 0, kLockPollMs);
  }
}

}  // namespace

int CmdLevels(const Parsed& parsed) {
  const Args& args = parsed.operands;
  if (args.size() < 2) return LevelsUsage();
  const std::string& path = args[0];
  if (args[1] == "list") {
    if (args.size() != 2) return LevelsUsage();
    std::vector<uint8_t> bytes;
    if (!ReadFile(path, bytes)) return Fail(Exists(path) ? "cannot read " + path : NoSuchFile(path));
    PrintLevels(bytes);
    return 0;
  }
  moxi::LevelRule rule;
  if (args[1] == "clear") {
    if (args.size() != 2) return LevelsUsage();
  } else if (args[1] == "add") {
    if (args.size() != 5) return LevelsUsage();
    std::string error;
    if (!RuleValue(args[2], "old level", kMaxLevel, rule.OldLevel, &error) ||
        !RuleValue(args[3], "new level", kMaxLevel, rule.NewLevel, &error) ||
        !RuleValue(args[4], "kilobytes", INT32_MAX, rule.RequiredKb, &error))
      return Fail(error + "; nothing changed");
  } else {
    std::fprintf(stderr, "ratool: unknown levels command '%s'\n", args[1].c_str());
    return LevelsUsage();
  }
  // The change goes through the same locked table as ascsetup's: a new file
  // renamed over the old one, so no rule another editor saved is lost.
  if (moxi::EnsureLevelTable(path) == moxi::EnsureResult::Failed) return Fail("cannot write " + path);
  moxi::LevelTable t;
  int rc = OpenForChange(t, path);
  if (rc == moxi::kErrSharing)
    return Fail(path + " is in use by another program (" + std::to_string(rc) + "); nothing changed");
  if (rc != 0) return Fail("cannot write " + path + " (" + std::to_string(rc) + ")");
  // A partial last record is dropped, as the programs ignore it.
  bool ok = args[1] == "clear" ? moxi::ClearRules(t) : moxi::AppendRule(t, rule) > 0;
  moxi::CloseLevelTable(t);
  if (!ok) return Fail("cannot write " + path);
  return 0;
}

}  // namespace ratool

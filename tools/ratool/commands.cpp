#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "moxi/data/record.h"
#include "tools/ratool/ratool.h"

namespace ratool {

namespace {

struct Target {
  const FormatInfo* info = nullptr;
  std::string path;
};

bool Resolve(Args& args, Target& t, std::string* error) {
  std::string fmt;
  TakeOption(args, "--format", &fmt);
  if (args.empty()) {
    *error = "no file given";
    return false;
  }
  t.path = args[0];
  args.erase(args.begin());
  t.info = FindFormat(t.path, fmt);
  if (!t.info) {
    *error = "unknown format for '" + t.path + "' (name the file as RemoteAccess does, or use --format)";
    return false;
  }
  return true;
}

bool TakeRecord(Args& args, long& record, std::string* error) {
  std::string s;
  if (!TakeOption(args, "--record", &s)) return true;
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

bool IsLevelTable(const std::string& path) { return NamedAs(path, "ascendo.cfg"); }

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

void PrintLevels(const std::vector<uint8_t>& bytes) {
  size_t n = bytes.size() / 12;
  std::printf("rules: %zu\n", n ? n - 1 : 0);
  for (size_t k = 1; k < n; ++k)
    std::printf("%zu: %d -> %d at %d KB\n", k, moxi::LoadS32(&bytes[12 * k]), moxi::LoadS32(&bytes[12 * k + 4]),
                moxi::LoadS32(&bytes[12 * k + 8]));
  if (bytes.size() % 12) std::printf("(%zu trailing bytes of a partial record)\n", bytes.size() % 12);
}

}  // namespace

int CmdShow(const Args& in) {
  Args args = in;
  std::string error;
  if (!args.empty() && IsLevelTable(args[0])) {
    std::vector<uint8_t> bytes;
    if (!ReadFile(args[0], bytes)) return Fail("cannot read " + args[0]);
    PrintLevels(bytes);
    return 0;
  }
  if (!args.empty() && NamedAs(args[0], "DORINFO1.DEF")) {
    std::vector<uint8_t> bytes;
    if (!ReadFile(args[0], bytes)) return Fail("cannot read " + args[0]);
    PrintDorInfo(bytes);
    return 0;
  }
  Target t;
  if (!Resolve(args, t, &error)) return Fail(error);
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

int CmdGet(const Args& in) {
  Args args = in;
  std::string error;
  long record = 0;
  Target t;
  if (!TakeRecord(args, record, &error) || !Resolve(args, t, &error)) return Fail(error);
  if (args.size() != 1) return Fail("get takes one field name");
  const moxi::Field* f = moxi::FindField(*t.info->format, args[0]);
  if (!f) return Fail("no field '" + args[0] + "' in " + t.info->format->name);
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

int CmdSet(const Args& in) {
  Args args = in;
  std::string error;
  long record = 0;
  Target t;
  if (!TakeRecord(args, record, &error) || !Resolve(args, t, &error)) return Fail(error);
  if (args.empty()) return Fail("set takes FIELD=VALUE assignments");
  std::vector<uint8_t> bytes;
  if (!ReadFile(t.path, bytes)) return Fail("cannot read " + t.path + " (make it with 'ratool new')");
  size_t size = t.info->format->size;
  size_t base = t.info->records ? static_cast<size_t>(record) * size : 0;
  // An image grows to its full size; a record file grows by zero records.
  if (bytes.size() < base + size) bytes.resize(base + size, 0);
  for (const auto& a : args) {
    size_t eq = a.find('=');
    if (eq == std::string::npos) return Fail("'" + a + "' is not FIELD=VALUE");
    const moxi::Field* f = moxi::FindField(*t.info->format, a.substr(0, eq));
    if (!f) return Fail("no field '" + a.substr(0, eq) + "' in " + t.info->format->name);
    if (!SetValue(bytes.data() + base, *f, a.substr(eq + 1), &error)) return Fail(error);
  }
  if (!WriteFile(t.path, bytes)) return Fail("cannot write " + t.path);
  return 0;
}

int CmdNew(const Args& in) {
  Args args = in;
  std::string records = "1";
  TakeOption(args, "--records", &records);
  if (args.size() != 2) return Fail("new takes FORMAT FILE");
  const FormatInfo* info = FindFormat("", args[0]);
  if (!info) return Fail("unknown format '" + args[0] + "' (see 'ratool formats')");
  long n = std::strtol(records.c_str(), nullptr, 10);
  if (n < 0) return Fail("--records takes a count");
  std::vector<uint8_t> bytes(info->format->size * static_cast<size_t>(info->records ? n : 1), 0);
  if (!WriteFile(args[1], bytes)) return Fail("cannot write " + args[1]);
  return 0;
}

int CmdFormats(const Args& args) {
  if (args.empty()) {
    for (const auto& f : Formats())
      std::printf("%-13s %5zu bytes%s\n", f.fileName, f.format->size, f.records ? " per record" : "");
    std::printf("%-13s %5d bytes per record (level table; 'ratool levels')\n", "ascendo.cfg", 12);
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

int CmdLevels(const Args& args) {
  if (args.size() < 2) return Fail("levels takes FILE list|add OLD NEW KB|clear");
  const std::string& path = args[0];
  std::vector<uint8_t> bytes;
  bool exists = ReadFile(path, bytes);
  if (args[1] == "list") {
    if (!exists) return Fail("cannot read " + path);
    PrintLevels(bytes);
    return 0;
  }
  if (args[1] == "clear") {
    bytes.assign(12, 0);  // the placeholder alone
  } else if (args[1] == "add") {
    if (args.size() != 5) return Fail("levels FILE add OLD NEW KB");
    if (!exists || bytes.size() < 12) bytes.assign(12, 0);
    bytes.resize(bytes.size() / 12 * 12);  // a partial record is dropped, as the programs ignore it
    uint8_t rec[12];
    for (int i = 0; i < 3; ++i) {
      char* end = nullptr;
      long long v = std::strtoll(args[2 + i].c_str(), &end, 10);
      if (args[2 + i].empty() || *end || v < INT32_MIN || v > INT32_MAX) return Fail("'" + args[2 + i] + "' is not a number");
      moxi::StoreS32(rec + 4 * i, static_cast<int32_t>(v));
    }
    bytes.insert(bytes.end(), rec, rec + 12);
  } else {
    return Fail("levels takes list, add or clear");
  }
  if (!WriteFile(path, bytes)) return Fail("cannot write " + path);
  return 0;
}

}  // namespace ratool

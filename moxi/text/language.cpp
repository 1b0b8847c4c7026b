// Built for size: a door runs this once a call, never on its output path.
#include "moxi/text/language.h"

#include <cstring>
#include <utility>

#include "moxi/platform/files.h"
#include "moxi/platform/host.h"
#include "moxi/data/dropfile.h"
#include "moxi/data/state.h"
#include "moxi/data/exitinfo.h"
#include "moxi/data/log.h"
#include "moxi/data/remoteaccess.h"
#include "moxi/terminal/output.h"
#include "moxi/text/control.h"
#include "moxi/util/strings.h"

namespace moxi {

uint8_t LanguageRecord[kLanguageRecordSize];
bool LanguageWarnings = true;
uint16_t TextCount = 0;

namespace {

const Field kLanguageFields[] = {lang::Name, lang::RalFile, lang::DisplayDir};

const char kDefaultLanguageFile[] = "ENGLISH.RAL";

File ralFile;  // the caller's .RAL file, open from LoadLanguage to CloseLanguage

// Control characters never occur in a DOS file name; garbage records have them.
bool UsableFileName(const std::string& name) {
  if (Trim(name).empty()) return false;
  for (unsigned char c : name)
    if (c < 32) return false;
  return true;
}

// The .RAL file the start found it could open, kept open for OpenRal: the
// language is then opened once. Closed again when the start takes another.
File heldRal;
std::string heldPath;

void DropHeldRal() {
  if (FileIsOpen(heldRal)) FileClose(heldRal);
  heldRal = File{};
  heldPath.clear();
}

// Whether the file opens for reading; with keep, the open file waits in heldRal.
bool CanOpen(const std::string& path, bool keep = false) {
  if (!UsableFileName(path)) return false;
  File f;
  if (FileOpen(f, path, OpenMode::Read, Share::DenyWrite) != 0) return false;
  if (!keep) {
    FileClose(f);
    return true;
  }
  DropHeldRal();
  heldRal = std::move(f);
  heldPath = path;
  return true;
}

bool ReadAt(File& f, long pos, void* buf, size_t n) {
  return FileReadAt(f, pos, buf, n) == static_cast<long>(n);
}

// Opens the .RAL file for the session; false leaves none open.
bool OpenRal(const std::string& path) {
  if (!UsableFileName(path)) return false;
  if (FileIsOpen(heldRal) && heldPath == path) {
    ralFile = std::move(heldRal);
    heldPath.clear();
  } else {
    DropHeldRal();
    if (FileOpen(ralFile, path, OpenMode::Read, Share::DenyWrite) != 0) {
      ralFile = File{};
      return false;
    }
  }
  // The count at the very start, where a file just opened stands.
  uint8_t count[2];
  if (FileRead(ralFile, count, 2) != 2) {  // shorter than its count: as good as no file
    FileClose(ralFile);
    ralFile = File{};
    return false;
  }
  TextCount = LoadU16(count);
  return true;
}

// The line and the watch are not set up yet at this point of the start:
// a plain delay, so that nothing takes the missing port for a lost carrier.
void MessagePause() { CurrentHost().Delay(1000); }

void NoRalWarning() {
  if (!LanguageWarnings) return;
  static const char kWarning[] = "WARNING: Unable to open any .RAL file. Some text may be suppressed!";
  DoorWriteLn(kWarning);
  MessagePause();
  WriteLog(kWarning);
}

}  // namespace

const RecordFormat LanguageFormat{"LANGUAGE.RA", kLanguageRecordSize, kLanguageFields,
                                  sizeof(kLanguageFields) / sizeof(kLanguageFields[0])};

std::string DefaultText(uint16_t n) {
  const char* t = BuiltInText(n);
  return t != nullptr ? t : "";
}

namespace {
// Record n of LANGUAGE.RA into LanguageRecord, and whether its .RAL file
// opens; with keep, that file stays open in heldRal.
bool ReadRecord(uint8_t n, bool keep) {
  if (!CurrentDropFile().KeepsRemoteAccessFiles()) return false;
  File f;
  if (FileOpen(f, StartDir + "LANGUAGE.RA", OpenMode::Read, Share::DenyWrite) != 0 &&
      FileOpen(f, RaFiles().RaDir + "LANGUAGE.RA", OpenMode::Read, Share::DenyWrite) != 0)
    return false;
  // Only a whole record n counts: a file that ends before its end has none.
  uint8_t rec[kLanguageRecordSize];
  bool ok = n > 0 && FileReadAt(f, static_cast<long>(n - 1) * static_cast<long>(kLanguageRecordSize), rec,
                                sizeof rec) == static_cast<long>(sizeof rec);
  FileClose(f);
  if (!ok) return false;
  std::memcpy(LanguageRecord, rec, sizeof rec);
  return CanOpen(GetStr(LanguageRecord, lang::RalFile), keep);
}
}  // namespace

bool ReadLanguageRecord(uint8_t n) { return ReadRecord(n, false); }

void LoadLanguage() {
  if (TheSession.LanguageNo == 0) TheSession.LanguageNo = 1;
  std::string ralPath;
  if (ReadRecord(TheSession.LanguageNo, true)) {
    ralPath = GetStr(LanguageRecord, lang::RalFile);
  } else {
    if (LanguageWarnings) {
      DoorWriteLn("Unable to use requested .RAL file. Trying language 1.");
      MessagePause();
    }
    if (ReadRecord(1, true)) {
      ralPath = GetStr(LanguageRecord, lang::RalFile);
    } else {
      if (LanguageWarnings) DoorWriteLn(std::string("Unable to use language 1. Trying ") + kDefaultLanguageFile);
      TheSession.LanguageNo = 0;
      std::string name = Trim(kDefaultLanguageFile);
      SetStr(LanguageRecord, lang::Name, "Default");
      SetStr(LanguageRecord, lang::RalFile, name);
      std::vector<std::string> dirs = {std::string(), ProgramDir};
      if (CurrentDropFile().KeepsRemoteAccessFiles()) dirs.push_back(RaFiles().RaDir);
      for (const std::string& dir : dirs) {
        if (CanOpen(dir + name, true)) {
          ralPath = dir + name;
          break;
        }
      }
      if (ralPath.empty()) {
        NoRalWarning();
        return;
      }
    }
  }
  if (!OpenRal(ralPath)) NoRalWarning();
}

uint16_t RalStoredValue(uint32_t p) {
  if (p > kRalMaxPosition) p = kRalMaxPosition;
  for (uint32_t high = 0; high < 256; ++high) {
    uint32_t w = p + high;
    if (w <= 0xFFFF && (w >> 8) == high) return static_cast<uint16_t>(w);
  }
  return 0xFFFF;
}

namespace {
// An entry from its stored bytes, from start to the next text's start: its
// colour, then its characters (a text is at most 255 bytes).
void EntryFrom(const uint8_t* raw, long start, long next, RalEntry& out) {
  out.colour = raw[0];
  out.chars.assign(reinterpret_cast<const char*>(raw + 1), static_cast<uint8_t>(next - start - 1));
}
}  // namespace

bool ReadRalEntry(File& f, uint16_t n, uint16_t count, RalEntry& out) {
  if (n < 1 || n > count) return false;
  // The text's start and the next one's, which ends it, in one read.
  uint8_t index[4];
  if (!ReadAt(f, 2L * n, index, n == count ? 2 : 4)) return false;
  long s = RalPosition(LoadU16(index));
  long e = n == count ? FileSize(f) : RalPosition(LoadU16(index + 2));
  if (e <= s) return false;
  const size_t len = static_cast<uint8_t>(e - s - 1);
  uint8_t raw[256];
  if (!ReadAt(f, s, raw, len + 1)) return false;
  EntryFrom(raw, s, e, out);
  return true;
}

void ReadRalEntryPair(File& f, uint16_t n, uint16_t count, RalEntry out[2], bool ok[2]) {
  // Both starts and the end of the second in one read, both texts in another,
  // where they lie one after the other; otherwise each as ReadRalEntry reads it.
  uint8_t index[6];
  if (n >= 1 && n + 2 <= count && ReadAt(f, 2L * n, index, sizeof index)) {
    const long s1 = RalPosition(LoadU16(index)), s2 = RalPosition(LoadU16(index + 2)),
               e2 = RalPosition(LoadU16(index + 4));
    uint8_t raw[512];
    if (s1 < s2 && s2 < e2 && e2 - s1 <= static_cast<long>(sizeof raw) && ReadAt(f, s1, raw, e2 - s1)) {
      EntryFrom(raw, s1, s2, out[0]);
      EntryFrom(raw + (s2 - s1), s2, e2, out[1]);
      ok[0] = ok[1] = true;
      return;
    }
  }
  for (int k = 0; k < 2; ++k) ok[k] = ReadRalEntry(f, static_cast<uint16_t>(n + k), count, out[k]);
}

namespace {
// The text and its colour as stored entry `read` (false: none) gives them.
LanguageText PartsOf(uint16_t n, bool read, RalEntry& entry) {
  LanguageText t;
  if (read) {
    t.chars = std::move(entry.chars);
    // 0xFF anywhere marks a text whose first word stays uncoloured.
    const bool heldFF = t.chars.find('\xFF') != std::string::npos;
    while (!t.chars.empty() && (t.chars.back() == '\0' || t.chars.back() == '\xFF')) t.chars.pop_back();
    if (!t.chars.empty() && TextColours && entry.colour != 0) {
      t.colour = entry.colour;
      const size_t blank = heldFF ? t.chars.find(' ') : std::string::npos;
      t.at = blank == std::string::npos ? 0 : blank + 1;
    }
  }
  if (t.chars.empty()) t.chars = DefaultText(n);
  return t;
}

bool Readable(uint16_t n) { return n >= 1 && n <= TextCount && FileIsOpen(ralFile); }

std::string WithColour(LanguageText t) {
  if (t.colour == 0) return std::move(t.chars);
  std::string text = std::move(t.chars);
  text.insert(t.at, ColourCode(t.colour));
  if (text.size() > 255) text.resize(255);
  return text;
}
}  // namespace

LanguageText GetTextParts(uint16_t n) {
  RalEntry entry;
  if (!Readable(n)) return PartsOf(n, false, entry);
  // A text that is there but cannot be read has no default either.
  if (!ReadRalEntry(ralFile, n, TextCount, entry)) return LanguageText{};
  return PartsOf(n, true, entry);
}

std::string ColourCode(uint8_t colour) { return "`A" + IntToStr(colour) + ":"; }

std::string GetText(uint16_t n) { return WithColour(GetTextParts(n)); }

void GetTextPair(uint16_t n, std::string& first, std::string& second) {
  const uint16_t m = static_cast<uint16_t>(n + 1);
  if (!Readable(n) || !Readable(m)) {
    first = GetText(n);
    second = GetText(m);
    return;
  }
  RalEntry entries[2];
  bool ok[2];
  ReadRalEntryPair(ralFile, n, TextCount, entries, ok);
  first = ok[0] ? WithColour(PartsOf(n, true, entries[0])) : std::string();
  second = ok[1] ? WithColour(PartsOf(m, true, entries[1])) : std::string();
}

std::string GetPlainText(uint16_t n) { return GetTextParts(n).chars; }

void CloseLanguage() {
  DropHeldRal();
  if (FileIsOpen(ralFile)) FileClose(ralFile);
  ralFile = File{};
  TextCount = 0;
}

void ResetLanguageState() {
  CloseLanguage();
  std::memset(LanguageRecord, 0, sizeof LanguageRecord);
  LanguageWarnings = true;
}

}  // namespace moxi

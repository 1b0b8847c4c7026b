// Built for size: a door runs this once a call, never on its output path.
#include "common/leveltable.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "moxi/data/state.h"
#include "moxi/data/record.h"

namespace moxi {

void EncodeRule(const LevelRule& r, uint8_t out[kLevelRuleSize]) {
  StoreS32(out, r.OldLevel);
  StoreS32(out + 4, r.NewLevel);
  StoreS32(out + 8, r.RequiredKb);
}

LevelRule DecodeRule(const uint8_t in[kLevelRuleSize]) {
  return LevelRule{LoadS32(in), LoadS32(in + 4), LoadS32(in + 8)};
}

std::string LevelTablePath() { return ProgramDir + kLevelTableName; }

std::string LevelTableTempPath(const std::string& path) {
  size_t name = path.find_last_of("/\\");
  name = name == std::string::npos ? 0 : name + 1;
  size_t dot = path.find('.', name);
  return (dot == std::string::npos ? path : path.substr(0, dot)) + ".$$$";
}

int OpenLevelTable(LevelTable& t, const std::string& path, OpenMode mode, Share share) {
  // The sysop may keep the table elsewhere and link it here: it is written
  // where the link leads, as a file opened through its link never is. A
  // read follows the link by itself.
  auto where = [&] { return mode == OpenMode::Read ? path : LinkTarget(path); };
  int rc = FileOpen(t.file, where(), mode, share);
  // A change by another editor may have replaced the file between our open
  // and our lock: the lock is only good on the file that has the name now.
  for (int tries = 0; rc == 0 && share != Share::DenyNone && !FileIsAt(t.file, path); ++tries) {
    FileClose(t.file);
    rc = tries < 3 ? FileOpen(t.file, where(), mode, share) : kErrSharing;
  }
  t.open = rc == 0;
  t.path = path;
  t.share = share;
  return rc;
}

void CloseLevelTable(LevelTable& t) {
  if (t.open) FileClose(t.file);
  t.open = false;
}

int32_t RecordCount(LevelTable& t) {
  if (!t.open) return -1;
  long size = FileSize(t.file);
  if (size < 0) return -1;
  long n = size / kLevelRuleSize;
  return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

int32_t RulesIn(int32_t records) {
  if (records < 0) return -1;
  return records == 0 ? 0 : std::min(records - 1, kMaxLevelRules);
}

int32_t RuleCount(LevelTable& t) { return RulesIn(RecordCount(t)); }

bool TooManyRules(LevelTable& t) { return RecordCount(t) > kMaxLevelRules + 1; }

bool ReadRule(LevelTable& t, int32_t k, LevelRule& r) {
  if (!t.open || k < 0) return false;
  uint8_t buf[kLevelRuleSize];
  if (FileReadAt(t.file, static_cast<long>(k) * kLevelRuleSize, buf, sizeof buf) != static_cast<long>(sizeof buf))
    return false;
  r = DecodeRule(buf);
  return true;
}

namespace {

// The table's bytes: the whole records, or every byte with a partial last record.
bool ReadTable(LevelTable& t, std::vector<uint8_t>& out, bool wholeRecords) {
  long size = t.open ? FileSize(t.file) : -1;
  if (size < 0 || TooManyRules(t)) return false;
  if (wholeRecords) size -= size % kLevelRuleSize;
  out.resize(static_cast<size_t>(size));
  return FileReadAt(t.file, 0, out.data(), out.size()) == size;
}

bool Replace(LevelTable& t, const std::vector<uint8_t>& bytes) {
  return FileReplace(t.file, t.path, LevelTableTempPath(t.path), bytes.data(), bytes.size(), t.share) == 0;
}

}  // namespace

bool WriteRule(LevelTable& t, int32_t k, const LevelRule& r) {
  if (!t.open || k < 0) return false;
  std::vector<uint8_t> bytes;
  if (!ReadTable(t, bytes, false)) return false;
  // A rule past the end (or over a partial record) extends the table to it.
  const size_t at = static_cast<size_t>(k) * kLevelRuleSize;
  if (bytes.size() < at + kLevelRuleSize) bytes.resize(at + kLevelRuleSize);
  EncodeRule(r, bytes.data() + at);
  return Replace(t, bytes);
}

int32_t AppendRule(LevelTable& t, const LevelRule& r) {
  if (!t.open) return -1;
  std::vector<uint8_t> bytes;
  if (!ReadTable(t, bytes, true)) return -1;
  // A table cut to nothing by another tool still keeps record 0 a placeholder.
  if (bytes.empty()) bytes.resize(kLevelRuleSize);
  const int32_t k = static_cast<int32_t>(bytes.size() / kLevelRuleSize);
  if (k > kMaxLevelRules) return -1;  // the table is full
  bytes.resize(bytes.size() + kLevelRuleSize);
  EncodeRule(r, bytes.data() + bytes.size() - kLevelRuleSize);
  return Replace(t, bytes) ? k : -1;
}

bool DeleteRule(LevelTable& t, int32_t k) {
  int32_t n = RuleCount(t);
  if (n < 0 || k < 1 || k > n) return false;
  std::vector<uint8_t> bytes;
  if (!ReadTable(t, bytes, true)) return false;
  // Rules k+1..n move down by one; the partial last record, if any, goes.
  const auto at = bytes.begin() + static_cast<long>(k) * kLevelRuleSize;
  bytes.erase(at, at + kLevelRuleSize);
  return Replace(t, bytes);
}

bool ClearRules(LevelTable& t) {
  if (!t.open) return false;
  return Replace(t, std::vector<uint8_t>(kLevelRuleSize, 0));
}

int32_t FindRule(LevelTable& t, uint16_t level, LevelRule& r, int32_t from) {
  return FindRuleIn(t, RuleCount(t), level, r, from);
}

int32_t FindRuleIn(LevelTable& t, int32_t n, uint16_t level, LevelRule& r, int32_t from) {
  if (n < 0 || !t.open) return -1;
  constexpr long kChunkRecords = 512;
  const long start = from < 1 ? 1 : from;
  if (start > n) return 0;
  // On the heap, as large as the first chunk needs: a door keeps the deepest
  // stack it ever reached for as long as it waits.
  std::vector<uint8_t> buf(static_cast<size_t>(std::min<long>(kChunkRecords, n - start + 1) * kLevelRuleSize));
  for (long first = start; first <= n; first += kChunkRecords) {
    long count = std::min<long>(kChunkRecords, n - first + 1);
    long bytes = count * kLevelRuleSize;
    if (FileReadAt(t.file, first * kLevelRuleSize, buf.data(), static_cast<size_t>(bytes)) != bytes) return -1;
    for (long i = 0; i < count; ++i) {
      LevelRule rule = DecodeRule(buf.data() + i * kLevelRuleSize);
      // The caller's level is unsigned 16-bit, compared zero-extended.
      if (rule.OldLevel == static_cast<int32_t>(level)) {
        r = rule;
        return static_cast<int32_t>(first + i);
      }
    }
  }
  return 0;
}

EnsureResult EnsureLevelTable(const std::string& path) {
  if (FileExists(path)) return EnsureResult::Existed;
  File f;
  // Made only where nothing is: when another editor makes (and changes) the
  // table at the same moment, its table is kept, never cut back to nothing.
  if (FileCreateNew(f, path, Share::DenyAll) != 0)
    return FileExists(path) ? EnsureResult::Existed : EnsureResult::Failed;
  uint8_t zero[kLevelRuleSize] = {};
  bool ok = FileWrite(f, zero, sizeof zero);
  FileClose(f);
  if (!ok) {
    FileDelete(path);  // never leave a half-written placeholder behind
    return EnsureResult::Failed;
  }
  return EnsureResult::Created;
}

}  // namespace moxi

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

int OpenLevelTable(LevelTable& t, const std::string& path, OpenMode mode, Share share) {
  int rc = FileOpen(t.file, path, mode, share);
  t.open = rc == 0;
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

int32_t RuleCount(LevelTable& t) {
  int32_t n = RecordCount(t);
  if (n < 0) return -1;
  return n == 0 ? 0 : n - 1;
}

bool ReadRule(LevelTable& t, int32_t k, LevelRule& r) {
  if (!t.open || k < 0) return false;
  uint8_t buf[kLevelRuleSize];
  if (!FileSeek(t.file, static_cast<long>(k) * kLevelRuleSize)) return false;
  if (FileRead(t.file, buf, sizeof buf) != static_cast<long>(sizeof buf)) return false;
  r = DecodeRule(buf);
  return true;
}

bool WriteRule(LevelTable& t, int32_t k, const LevelRule& r) {
  if (!t.open || k < 0) return false;
  uint8_t buf[kLevelRuleSize];
  EncodeRule(r, buf);
  return FileSeek(t.file, static_cast<long>(k) * kLevelRuleSize) && FileWrite(t.file, buf, sizeof buf);
}

int32_t AppendRule(LevelTable& t, const LevelRule& r) {
  int32_t records = RecordCount(t);
  if (records < 0) return -1;
  // A table cut to nothing by another tool still keeps record 0 a placeholder.
  if (records == 0) {
    if (!WriteRule(t, 0, LevelRule{})) return -1;
    records = 1;
  }
  if (!WriteRule(t, records, r)) return -1;
  return records;
}

bool DeleteRule(LevelTable& t, int32_t k) {
  int32_t n = RuleCount(t);
  if (n < 0 || k < 1 || k > n) return false;
  // Shift records k+1..n down by one in large blocks, then cut after n-1.
  constexpr long kChunkRecords = 4096;
  std::vector<uint8_t> buf(static_cast<size_t>(kChunkRecords * kLevelRuleSize));
  for (long from = static_cast<long>(k) + 1; from <= n; from += kChunkRecords) {
    long count = std::min<long>(kChunkRecords, n - from + 1);
    long bytes = count * kLevelRuleSize;
    if (!FileSeek(t.file, from * kLevelRuleSize)) return false;
    if (FileRead(t.file, buf.data(), static_cast<size_t>(bytes)) != bytes) return false;
    if (!FileSeek(t.file, (from - 1) * kLevelRuleSize)) return false;
    if (!FileWrite(t.file, buf.data(), static_cast<size_t>(bytes))) return false;
  }
  return FileTruncate(t.file, static_cast<long>(n) * kLevelRuleSize);
}

int32_t FindRule(LevelTable& t, uint16_t level, LevelRule& r, int32_t from) {
  int32_t n = RuleCount(t);
  if (n < 0) return -1;
  constexpr long kChunkRecords = 512;
  uint8_t buf[kChunkRecords * kLevelRuleSize];
  for (long first = from < 1 ? 1 : from; first <= n; first += kChunkRecords) {
    long count = std::min<long>(kChunkRecords, n - first + 1);
    long bytes = count * kLevelRuleSize;
    if (!FileSeek(t.file, first * kLevelRuleSize)) return -1;
    if (FileRead(t.file, buf, static_cast<size_t>(bytes)) != bytes) return -1;
    for (long i = 0; i < count; ++i) {
      LevelRule rule = DecodeRule(buf + i * kLevelRuleSize);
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
  if (FileCreate(f, path, Share::DenyAll) != 0) return EnsureResult::Failed;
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

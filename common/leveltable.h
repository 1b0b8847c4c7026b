// The level table ascendo.cfg: a headerless array of 12-byte rules, record 0
// a placeholder that is never a rule.
#pragma once

#include <cstdint>
#include <string>

#include "moxi/platform/files.h"

namespace moxi {

struct LevelRule {
  int32_t OldLevel = 0;
  int32_t NewLevel = 0;
  int32_t RequiredKb = 0;
};

inline constexpr long kLevelRuleSize = 12;
// Far more rules than a table of one rule per level needs: a table past this
// is read this far and never changed, except by clearing it.
inline constexpr int32_t kMaxLevelRules = 1000000;
inline constexpr const char* kLevelTableName = "ascendo.cfg";

void EncodeRule(const LevelRule& r, uint8_t out[kLevelRuleSize]);
LevelRule DecodeRule(const uint8_t in[kLevelRuleSize]);

// ProgramDir + "ascendo.cfg".
std::string LevelTablePath();

// An open table. Every change writes a whole new file and renames it over the
// old one (a kill or a power loss leaves the old table or the new, never a
// mix), and `file` then refers to the new file, locked as the old one was.
struct LevelTable {
  File file;
  bool open = false;
  std::string path;
  Share share = Share::DenyNone;
};

// 0 or a DOS error (2 not found, 5 access denied, 32 sharing violation).
int OpenLevelTable(LevelTable& t, const std::string& path, OpenMode mode, Share share);
void CloseLevelTable(LevelTable& t);

// Whole records in the file (a last partial record does not count); -1 on error.
int32_t RecordCount(LevelTable& t);
// Rules: records minus the placeholder, never below 0 nor above
// kMaxLevelRules; -1 on error.
int32_t RuleCount(LevelTable& t);
// The file holds more than kMaxLevelRules rules.
bool TooManyRules(LevelTable& t);
// RuleCount for a table of `records` whole records (RecordCount's answer).
int32_t RulesIn(int32_t records);

// Beside the table: where a change is written before it replaces the table.
std::string LevelTableTempPath(const std::string& path);

bool ReadRule(LevelTable& t, int32_t k, LevelRule& r);
bool WriteRule(LevelTable& t, int32_t k, const LevelRule& r);
// Writes the rule after the last whole record (a missing placeholder is
// written first); the new rule count on success, -1 on error or when the
// table holds kMaxLevelRules rules already.
int32_t AppendRule(LevelTable& t, const LevelRule& r);
// Moves the later rules down by one and cuts the file; false on error.
bool DeleteRule(LevelTable& t, int32_t k);
// Leaves the all-zero placeholder alone in the table; false on error.
bool ClearRules(LevelTable& t);

// Record number of the first rule for the level at or after record `from`
// (never the placeholder), 0 when none, -1 on error.
int32_t FindRule(LevelTable& t, uint16_t level, LevelRule& r, int32_t from = 1);
// FindRule within the first n rules, for a caller that took RuleCount once.
int32_t FindRuleIn(LevelTable& t, int32_t n, uint16_t level, LevelRule& r, int32_t from);

enum class EnsureResult { Existed, Created, Failed };
// Creates the table with the all-zero placeholder when it does not exist;
// an existing file is never touched, nor one another program makes meanwhile.
EnsureResult EnsureLevelTable(const std::string& path);

}  // namespace moxi

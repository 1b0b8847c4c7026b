// CONFIG.RA and MODEM.RA: the images of their first bytes and the fields
// the kit reads.
#pragma once

#include <cstdint>

#include "moxi/data/record.h"
#include "moxi/data/settings.h"

namespace moxi {

inline constexpr size_t kConfigSize = 6331;
inline constexpr size_t kModemSize = 1287;

namespace cfg {
inline constexpr Field ConfigVersion{"ConfigVersion", 0, 2, FieldType::U16};
inline constexpr Field PagingStart{"PagingStart", 595, 42, FieldType::Raw};  // 7 x string 5, Sunday first
inline constexpr Field PagingEnd{"PagingEnd", 637, 42, FieldType::Raw};
inline constexpr Field TextFileDir{"TextFileDir", 812, 61, FieldType::Str};
inline constexpr Field MsgBaseDir{"MsgBaseDir", 995, 61, FieldType::Str};
inline constexpr Field SystemDir{"SystemDir", 1056, 61, FieldType::Str};
inline constexpr Field LogFileName{"LogFileName", 1410, 61, FieldType::Str};
inline constexpr Field DirectScreen{"DirectScreen", 1475, 1, FieldType::Bool};
inline constexpr Field SnowCheck{"SnowCheck", 1476, 1, FieldType::Bool};
inline constexpr Field ControlXCommands{"ControlXCommands", 1496, 1, FieldType::Bool};
inline constexpr Field StatusForeground{"StatusForeground", 1524, 1, FieldType::U8};
inline constexpr Field StatusBackground{"StatusBackground", 1525, 1, FieldType::U8};
inline constexpr Field ChatForeground{"ChatForeground", 1528, 1, FieldType::U8};
inline constexpr Field ChatBackground{"ChatBackground", 1529, 1, FieldType::U8};
inline constexpr Field MultiLine{"MultiLine", 1538, 1, FieldType::Bool};
inline constexpr Field LogStyle{"LogStyle", 1547, 1, FieldType::U8};
inline constexpr Field SysopKeyCommands{"SysopKeyCommands", 1552, 610, FieldType::Raw};  // 10 x string 60
inline constexpr Field ShellSwap{"ShellSwap", 3026, 1, FieldType::Bool};
inline constexpr Field SemaphoreDir{"SemaphoreDir", 3027, 61, FieldType::Str};
// The n-th (0-based) string of 5 in PagingStart/PagingEnd, string of 60 in SysopKeyCommands.
inline constexpr Field PagingStartDay(int day) { return {"PagingStart", static_cast<uint16_t>(595 + 6 * day), 6, FieldType::Str}; }
inline constexpr Field PagingEndDay(int day) { return {"PagingEnd", static_cast<uint16_t>(637 + 6 * day), 6, FieldType::Str}; }
inline constexpr Field SysopKeyCommand(int n) { return {"SysopKeyCommand", static_cast<uint16_t>(1552 + 61 * n), 61, FieldType::Str}; }
}  // namespace cfg

namespace modem {
inline constexpr Field SendBreak{"SendBreak", 10, 1, FieldType::Bool};
inline constexpr Field ErrorFreeSuffix{"ErrorFreeSuffix", 843, 16, FieldType::Str};
}  // namespace modem

extern const RecordFormat ConfigFormat;
extern const RecordFormat ModemFormat;

// Reads CONFIG.RA (the start directory's, else RaDir's) and MODEM.RA; with
// `config`, the start directory's CONFIG.RA already open (deny write) is read.
struct File;
void ReadRaConfig(File* config = nullptr);

}  // namespace moxi

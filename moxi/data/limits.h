// LIMITS.RA: one 80-byte record of time and download limits per security level.
#pragma once

#include <cstddef>

#include "moxi/data/record.h"

namespace moxi {

inline constexpr size_t kLimitsSize = 80;
// One record a security level at most: records past these are not read.
inline constexpr long kLimitsMaxRecords = 65536;

namespace limits {
inline constexpr Field Security{"Security", 0, 2, FieldType::U16};
inline constexpr Field Minutes{"Minutes", 2, 2, FieldType::U16};
inline constexpr Field Ls300{"Ls300", 4, 2, FieldType::U16};
inline constexpr Field Ls1200{"Ls1200", 6, 2, FieldType::U16};
inline constexpr Field Ls2400{"Ls2400", 8, 2, FieldType::U16};
inline constexpr Field Ls4800{"Ls4800", 10, 2, FieldType::U16};
inline constexpr Field Ls7200{"Ls7200", 12, 2, FieldType::U16};
inline constexpr Field Ls9600{"Ls9600", 14, 2, FieldType::U16};
inline constexpr Field Ls12000{"Ls12000", 16, 2, FieldType::U16};
inline constexpr Field Ls14400{"Ls14400", 18, 2, FieldType::U16};
inline constexpr Field Ls16800{"Ls16800", 20, 2, FieldType::U16};
inline constexpr Field Ls19200{"Ls19200", 22, 2, FieldType::U16};
inline constexpr Field Ls38400{"Ls38400", 24, 2, FieldType::U16};
inline constexpr Field LsLocal{"LsLocal", 26, 2, FieldType::U16};
inline constexpr Field Ls21600{"Ls21600", 38, 2, FieldType::U16};
inline constexpr Field Ls24000{"Ls24000", 40, 2, FieldType::U16};
inline constexpr Field Ls26400{"Ls26400", 42, 2, FieldType::U16};
inline constexpr Field Ls28800{"Ls28800", 44, 2, FieldType::U16};
inline constexpr Field Ls57600{"Ls57600", 46, 2, FieldType::U16};
inline constexpr Field LsOther{"LsOther", 48, 2, FieldType::U16};
// Odd offsets in the file: read unaligned, byte by byte.
inline constexpr Field Ls31200{"Ls31200", 63, 2, FieldType::U16};
inline constexpr Field Ls33600{"Ls33600", 65, 2, FieldType::U16};
}  // namespace limits

extern const RecordFormat LimitsFormat;

}  // namespace moxi

// USERON.BBS: one record per line, the caller's entry found and updated.
#pragma once

#include <cstddef>

#include "moxi/data/record.h"

namespace moxi {

inline constexpr size_t kUserOnSize = 214;
// One record a line, and a line number is a byte: records past these are not read.
inline constexpr int32_t kUserOnMaxRecords = 256;

namespace useron {
inline constexpr Field Name{"Name", 0, 36, FieldType::Str};
inline constexpr Field Handle{"Handle", 36, 36, FieldType::Str};
inline constexpr Field Line{"Line", 72, 1, FieldType::U8};
inline constexpr Field City{"City", 75, 26, FieldType::Str};
}  // namespace useron

extern const RecordFormat UserOnFormat;

void FindUserOnRecord();
void UpdateUserOn();

}  // namespace moxi

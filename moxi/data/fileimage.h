// Reading a RemoteAccess file into its fixed-size image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "moxi/platform/files.h"

namespace moxi {

// Up to n bytes into buf; a shorter file leaves the rest of buf as it was.
// Bytes read, or -1 on a read fault.
long ReadImage(File& f, uint8_t* buf, size_t n);

}  // namespace moxi

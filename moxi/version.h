// The kit's version. CMake reads the three numbers from here: change them here only.
#pragma once

#define MOXI_VERSION_MAJOR 1
#define MOXI_VERSION_MINOR 0
#define MOXI_VERSION_PATCH 0
#define MOXI_VERSION "1.0.0"

// One number for comparisons: 10203 for 1.2.3.
#define MOXI_VERSION_NUMBER (MOXI_VERSION_MAJOR * 10000 + MOXI_VERSION_MINOR * 100 + MOXI_VERSION_PATCH)

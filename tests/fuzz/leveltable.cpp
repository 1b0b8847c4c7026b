// The level table reader with random file contents.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/leveltable.h"

using namespace moxi;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string path = [] {
    std::string p = "/tmp/moxi-fuzz-level-" + std::to_string(getpid()) + ".cfg";
    static std::string gone = p;
    atexit([] { unlink(gone.c_str()); });
    return p;
  }();
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) abort();
  if (size) fwrite(data, 1, size, f);
  fclose(f);
  LevelTable t;
  if (OpenLevelTable(t, path, OpenMode::Read, Share::DenyNone) != 0) return 0;
  int32_t records = RecordCount(t);
  int32_t rules = RuleCount(t);
  if (records < 0) return 0;
  if (rules < 0 || rules > records) abort();
  LevelRule r;
  for (int32_t k = -1; k <= records + 1; ++k) ReadRule(t, k, r);
  for (unsigned level : {0u, 1u, 5u, 100u, 65535u}) {
    int32_t from = 1;
    for (int guard = 0; guard <= records + 1; ++guard) {
      int32_t at = FindRule(t, static_cast<uint16_t>(level), r, from);
      if (at <= 0) break;
      if (at < from || at > records) abort();
      from = at + 1;
    }
  }
  CloseLevelTable(t);
  return 0;
}

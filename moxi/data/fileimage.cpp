#include "moxi/data/fileimage.h"

namespace moxi {

long ReadImage(File& f, uint8_t* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    long r = FileRead(f, buf + got, n - got);
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<long>(got);
}

}  // namespace moxi

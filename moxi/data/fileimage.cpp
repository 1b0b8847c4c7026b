#include "moxi/data/fileimage.h"

namespace moxi {

long ReadImage(File& f, uint8_t* buf, size_t n) { return FileRead(f, buf, n); }

}  // namespace moxi

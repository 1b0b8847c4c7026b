#include "moxi/data/notice.h"

namespace moxi {

seam::NoticeHooks seam::Notices{};

void NoticeWrite(std::string_view text) {
  if (seam::Notices.write != nullptr) seam::Notices.write(text);
}

void NoticeWriteLn(std::string_view text) {
  if (seam::Notices.writeLn != nullptr) seam::Notices.writeLn(text);
}

void NoticeFlush() {
  if (seam::Notices.flush != nullptr) seam::Notices.flush();
}

}  // namespace moxi

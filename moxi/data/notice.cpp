#include "moxi/data/notice.h"

namespace moxi {

NoticeHooks Notices{};

void NoticeWrite(std::string_view text) {
  if (Notices.write != nullptr) Notices.write(text);
}

void NoticeWriteLn(std::string_view text) {
  if (Notices.writeLn != nullptr) Notices.writeLn(text);
}

void NoticeFlush() {
  if (Notices.flush != nullptr) Notices.flush();
}

}  // namespace moxi

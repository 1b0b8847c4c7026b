// Messages of the file readers (a missing or unwritable drop file) reach the
// caller and the local screen through the output channel, which installs
// these at start-up. Before that they go nowhere.
#pragma once

#include <string_view>

namespace moxi {

namespace seam {
struct NoticeHooks {
  void (*write)(std::string_view text);
  void (*writeLn)(std::string_view text);
  void (*flush)();
};
extern NoticeHooks Notices;
}  // namespace seam

void NoticeWrite(std::string_view text);
void NoticeWriteLn(std::string_view text = {});
void NoticeFlush();

}  // namespace moxi

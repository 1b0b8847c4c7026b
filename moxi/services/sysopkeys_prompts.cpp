// The two sysop keys that ask on the status rows: ALT-S and ALT-O.
#include <string>

#include "moxi/platform/console.h"
#include "moxi/platform/host.h"
#include "moxi/data/exitinfo.h"
#include "moxi/services/status.h"
#include "moxi/services/sysopkeys.h"
#include "moxi/services/timewatch.h"
#include "moxi/text/nodefiles.h"
#include "moxi/util/strings.h"

namespace moxi {

namespace {

constexpr uint8_t kRow1 = 23, kRow2 = 24;  // the status rows, counted from 0
constexpr uint8_t kBackspace = 8, kEnter = 13, kEscape = 27;

void PromptRow(uint8_t row, const std::string& text) {
  WriteAt(0, row, PadRightBlank(text, 80));
  CurrentHost().Present(false);
}

// One key from the sysop's keyboard itself, past the door's queues (the
// watch does not run meanwhile). An extended key reads as 0, its scan code
// taken with it so that it never counts as a key of its own.
uint8_t LocalKey() {
  Host& host = CurrentHost();
  uint8_t k = host.ReadKey();
  if (k == 0) host.ReadKey();
  return k;
}

void RedrawStatus() { ShowStatusPage(static_cast<uint8_t>(TheSession.StatusPage + 10)); }

}  // namespace

void NewSecurity() {
  if (StatusLocked) return;
  const uint8_t savedAttr = TextAttr;
  TextAttr = StatusColour();
  uint32_t value = TheSession.SecurityLevel;
  bool first = true;
  PromptRow(kRow2, "");
  uint8_t k;
  do {
    PromptRow(kRow1, "Enter new security: " + IntToStr(static_cast<int32_t>(value)) + "_");
    do {
      k = LocalKey();
    } while (k != kBackspace && k != kEnter && k != kEscape && (k < '0' || k > '9'));
    if (first && k != kBackspace && k != kEnter) value = 0;
    if (k == kBackspace) {
      value /= 10;
    } else if (k >= '0' && k <= '9') {
      const uint32_t next = value * 10 + (k - '0');
      if (next <= 65535) value = next;
    }
    first = false;
  } while (k != kEnter && k != kEscape);
  if (k == kEnter) SetSecurity(static_cast<uint16_t>(value));
  RedrawStatus();
  TextAttr = savedAttr;
}

void PagingOptions() {
  if (StatusLocked) return;
  // The PC speaker is the host terminal's bell: nothing is left sounding.
  const uint8_t savedAttr = TextAttr;
  TextAttr = StatusColour();
  PromptRow(kRow1, "Paging options: Paging Hours/Off/oN. (H/O/N)");
  PromptRow(kRow2, "");
  TextAttr = savedAttr;
  const std::string modes = "HON";
  uint8_t k;
  do {
    k = static_cast<uint8_t>(UpCaseChar(static_cast<char>(LocalKey())));
  } while (k != kEscape && modes.find(static_cast<char>(k)) == std::string::npos);
  if (k != kEscape) SetPagingMode(static_cast<uint8_t>(modes.find(static_cast<char>(k)) + 1));
  RedrawStatus();
}

}  // namespace moxi

// Built-in English prompt texts by number; a .RAL text takes precedence.
// Gaps are numbers without a built-in text.
#include "moxi/text/language.h"

#include <cstddef>
#include <cstdint>

namespace moxi {

namespace {

// The index is the text number, so position alone ties a text to its number; the labels are
// comments the compiler never checks. To fill a gap, replace one nullptr and correct the labels
// around it: inserting an entry instead moves each later text up by one, and callers that ask by
// fixed number get the wrong text. Too many entries fail to compile, but too few just leave null
// pointers at the end. Wording can matter too: the More prompt takes the first three characters of
// text 68 as its keys, here Y, N and =, and shows it from the fifth on.
constexpr const char* kTexts[kDefaultTextSlots] = {
    /* 0 */ nullptr,
    /* 1 */ "Y Yes",
    /* 2 */ "N No",
    /* 3-36 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr,
    /* 37 */ "Sorry, but your access to this system has been suspended by the sysop.",
    /* 38-39 */ nullptr, nullptr,
    /* 40 */ "minutes",
    /* 41-63 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 64 */ "Sorry, daily time limit exceeded -- call back tomorrow.",
    /* 65 */ "WARNING -- Time remaining:",
    /* 66 */ "* User Inactivity Timeout, Disconnecting *",
    /* 67 */ "You are about to be disconnected for inactivity!",
    /* 68 */ "YN= Continue? [Yes/no/=]",
    /* 69 */ "Sysop breaking in for a chat:",
    /* 70 */ nullptr,
    /* 71 */ "Sysop chat mode ended",
    /* 72-97 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr,
    /* 98 */ "Choose a user (enter the line number): ",
    /* 99 */ "Sorry, there isn't anyone on that line",
    /* 100 */ "doesn't wish to be disturbed.",
    /* 101 */ nullptr,
    /* 102 */ "Message to",
    /* 103 */ nullptr,
    /* 104 */ "Aborted.",
    /* 105 */ "Processing...",
    /* 106 */ "Message sent",
    /* 107-116 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr,
    /* 117 */ "ON ",
    /* 118 */ "OFF",
    /* 119-167 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr,
    /* 168 */ "Callers On-Line to",
    /* 169 */ "Name                         Line   BaudRate   Status     Location",
    /* 170 */ "Browsing",
    /* 171 */ "File Xfer",
    /* 172 */ "Messages",
    /* 173 */ "Door",
    /* 174 */ "Sysop Chat",
    /* 175 */ "Quest'naire",
    /* 176-250 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr,
    /* 251 */ "Sunday",
    /* 252 */ "Monday",
    /* 253 */ "Tuesday",
    /* 254 */ "Wednesday",
    /* 255 */ "Thursday",
    /* 256 */ "Friday",
    /* 257 */ "Saturday",
    /* 258 */ "Press (Enter) to continue:",
    /* 259-271 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 272 */ "There is no message text!",
    /* 273 */ "Delete starting at line #",
    /* 274 */ "Delete ending   at line #",
    /* 275 */ "Enter line # to edit",
    /* 276 */ "Maximum length exceeded!",
    /* 277-282 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 283 */ "Begin your message now. Words are wrapped automaticaly.",
    /* 284 */ "Maximum of",
    /* 285 */ "lines",
    /* 286 */ "characters per line",
    /* 287 */ "Functions available:",
    /* 288 */ "lines in text",
    /* 289 */ "D Delete",
    /* 290 */ "E Edit line",
    /* 291 */ "R Replace",
    /* 292 */ "I Insert",
    /* 293 */ "H Help",
    /* 294 */ "C Continue",
    /* 295 */ "L List text",
    /* 296 */ "S Save",
    /* 297 */ "Q Quit",
    /* 298 */ "Select:",
    /* 299 */ "Are you sure",
    /* 300 */ nullptr,
    /* 301 */ "Saving message to disk ...",
    /* 302 */ "Subject :",
    /* 303 */ "Enter the name to use :",
    /* 304 */ "Verifying user ...",
    /* 305 */ "You can't use another user's name!",
    /* 306 */ "You can't use that name, try another",
    /* 307 */ "To      :",
    /* 308-321 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 322 */ "From    :",
    /* 323-331 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr,
    /* 332 */ "Private",
    /* 333-383 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr,
    /* 384 */ "Jan",
    /* 385 */ "Feb",
    /* 386 */ "Mar",
    /* 387 */ "Apr",
    /* 388 */ "May",
    /* 389 */ "Jun",
    /* 390 */ "Jul",
    /* 391 */ "Aug",
    /* 392 */ "Sep",
    /* 393 */ "Oct",
    /* 394 */ "Nov",
    /* 395 */ "Dec",
    /* 396-476 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr,
    /* 477 */ "DD-MM-YY",
    /* 478 */ "MM-DD-YY",
    /* 479 */ "YY-MM-DD",
    /* 480 */ "DD-Mmm-YY",
    /* 481-488 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 489 */ "Nobody",
    /* 490-650 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr,
    /* 651 */ "Unknown",
    /* 652 */ "Male",
    /* 653 */ "Female",
};

// Counts the characters before the terminator, in a plain loop so that it can run during
// compilation, where the array sizes are needed. "Jan" gives 3, and an empty text gives 0. The
// argument must not be null; BlobSize checks that before it calls.
constexpr size_t Length(const char* s) {
  size_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

// Works out how many bytes Pack will write, so it has to count just as Pack does. If it counted
// less, Pack would write past the end of the array, which a constant expression rejects as a
// compile error.
constexpr size_t BlobSize() {
  // Starting at 1 reserves the first byte. With only texts 1 and 2 the size would be 1 + 6 + 5 =
  // 12.
  size_t n = 1;  // place 0 stands for no text
  // Gaps add nothing here; the extra 1 for each text is its terminating zero.
  for (const char* t : kTexts)
    if (t != nullptr) n += Length(t) + 1;
  return n;
}

// All texts in one block and the place of each in it: read-only data that
// the loader has no pointers to fill in.
struct Packed {
  // Sized from the table itself, so adding or lengthening a text needs no change here.
  char blob[BlobSize()];
  // Indexed by text number; holds the offset in blob of the text's first character, or 0 for a
  // gap.
  uint16_t at[kDefaultTextSlots];
};
// Offsets are kept in 16 bits. Each one is smaller than the block's size, so this limit guarantees
// that the cast in Pack loses nothing. If the texts outgrow it, the build stops here and the type
// of the offsets has to be widened.
static_assert(BlobSize() <= 0xFFFF);

// Copies the texts one after another in number order and notes where each begins. Text 1, "Y Yes",
// takes bytes 1 to 5 with its zero at 6; text 2, "N No", starts at 7 and ends with its zero at 11;
// text 37, the next one present, starts at 12.
constexpr Packed Pack() {
  // The braces zero both arrays, which is what gives the gaps their offset 0.
  Packed p{};
  // Must agree with the starting count in BlobSize. From 0, the first text stored would get the
  // offset that means a gap and could not be found.
  size_t pos = 1;
  for (size_t i = 0; i < kDefaultTextSlots; ++i) {
    // The gap's offset stays 0 and takes no room in the block.
    if (kTexts[i] == nullptr) continue;
    // Noted before the copy, because the loop below moves pos past the text.
    p.at[i] = static_cast<uint16_t>(pos);
    for (const char* c = kTexts[i]; *c != '\0'; ++c) p.blob[pos++] = *c;
    // The step matters as much as the zero: without it the next text would run on directly from
    // this one, and a reader of the bare pointer would see both as one string.
    p.blob[pos++] = '\0';
  }
  return p;
}

// Being constexpr, this is built during compilation, so there is no start-up work and no order of
// initialization to care about.
constexpr Packed kPacked = Pack();

}  // namespace

// Gives a zero-terminated text that lies inside kPacked, so the pointer stays valid for the whole
// run and must not be freed. Gaps and numbers beyond the table give null, which DefaultText turns
// into an empty string.
const char* BuiltInText(uint16_t n) {
  // The range test has to come first, as it guards the array access after it. For n = 2 the offset
  // is 7 and the result points at "N No"; for n = 3 the offset is 0 and the result is null.
  return n < kDefaultTextSlots && kPacked.at[n] != 0 ? kPacked.blob + kPacked.at[n] : nullptr;
}

}  // namespace moxi

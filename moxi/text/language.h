// RemoteAccess language texts: the caller's LANGUAGE.RA record, the open
// .RAL file and the built-in English texts that stand in for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "moxi/platform/files.h"
#include "moxi/data/record.h"

namespace moxi {

inline constexpr size_t kLanguageRecordSize = 466;

namespace lang {
inline constexpr Field Name{"Name", 0, 21, FieldType::Str};
inline constexpr Field RalFile{"RalFile", 22, 61, FieldType::Str};
inline constexpr Field DisplayDir{"DisplayDir", 144, 61, FieldType::Str};
}  // namespace lang

extern const RecordFormat LanguageFormat;

extern uint8_t LanguageRecord[kLanguageRecordSize];
extern bool LanguageWarnings;
// Number of texts in the open .RAL file; 0 while none is open.
extern uint16_t TextCount;

void LoadLanguage();
bool ReadLanguageRecord(uint8_t n);
// Text n with its colour code (the backtick A code, in front, or behind the
// first blank of a text stored with 0xFF filler) when it has a colour.
std::string GetText(uint16_t n);
// Texts n and n + 1, as GetText gives each, read together: where they lie one
// after the other, their index in one read and their bytes in another.
void GetTextPair(uint16_t n, std::string& first, std::string& second);
// Text n and its colour apart: `colour` 0 for none, else the code belongs at
// `at` of `chars`.
struct LanguageText {
  std::string chars;
  uint8_t colour = 0;
  size_t at = 0;
};
LanguageText GetTextParts(uint16_t n);
// Text n without a colour code: a value shown inside other text (a field of
// a display file, a date, a log line) takes the colour around it.
std::string GetPlainText(uint16_t n);
// The backtick code that sets colour attribute `colour`.
std::string ColourCode(uint8_t colour);
void CloseLanguage();

// Built-in English texts by number: text n, nullptr where there is none.
inline constexpr uint16_t kDefaultTextSlots = 654;
const char* BuiltInText(uint16_t n);

// Built-in text n, or "" when there is none.
std::string DefaultText(uint16_t n);

// The .RAL format, shared by the kit's reader and ratool's writer.
// A stored text position reads as the value minus its own high byte.
inline uint16_t RalPosition(uint16_t stored) { return static_cast<uint16_t>(stored - (stored >> 8)); }
inline constexpr uint32_t kRalMaxPosition = 65280;  // RalPosition(0xFFFF)
// The smallest stored value that reads as position p (p <= kRalMaxPosition).
uint16_t RalStoredValue(uint32_t p);
struct RalEntry {
  uint8_t colour = 0;
  std::string chars;  // as stored, filler included
};
// Text n (1..count) of an open .RAL file; false when a read fails or the
// index points backwards.
bool ReadRalEntry(File& f, uint16_t n, uint16_t count, RalEntry& out);
// Texts n and n + 1 with ReadRalEntry's answers in ok: both in two reads
// where they lie one after the other, else one by one.
void ReadRalEntryPair(File& f, uint16_t n, uint16_t count, RalEntry out[2], bool ok[2]);

// Back to the state at program start (closes any open .RAL file).
void ResetLanguageState();

}  // namespace moxi

// RemoteAccess file images: each format is a table of named fields over a
// fixed-size byte image. Little-endian always; strings are a length byte
// followed by up to N characters of code page 437.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace moxi {

enum class FieldType : uint8_t { U8, U16, S16, S32, Bool, Bits, Char, Str, Raw };

struct Field {
  const char* name;
  uint16_t offset;
  uint16_t size;  // bytes in the image; a string of capacity N takes N + 1
  FieldType type;
};

struct RecordFormat {
  const char* name;   // e.g. "EXITINFO.BBS"
  size_t size;        // bytes in one image/record
  const Field* fields;
  size_t fieldCount;
};

uint8_t GetU8(const uint8_t* img, const Field& f);
uint16_t GetU16(const uint8_t* img, const Field& f);
int16_t GetS16(const uint8_t* img, const Field& f);
int32_t GetS32(const uint8_t* img, const Field& f);
bool GetBool(const uint8_t* img, const Field& f);
// The length byte is clamped to the field's capacity.
std::string GetStr(const uint8_t* img, const Field& f);

void SetU8(uint8_t* img, const Field& f, uint8_t v);
void SetU16(uint8_t* img, const Field& f, uint16_t v);
void SetS16(uint8_t* img, const Field& f, int16_t v);
void SetS32(uint8_t* img, const Field& f, int32_t v);
void SetBool(uint8_t* img, const Field& f, bool v);
// Cut to the capacity; bytes past the new length are left as they were.
void SetStr(uint8_t* img, const Field& f, const std::string& s);

// Raw little-endian access at an offset (for arrays such as LIMITS.RA fields).
uint16_t LoadU16(const uint8_t* p);
int32_t LoadS32(const uint8_t* p);
void StoreU16(uint8_t* p, uint16_t v);
void StoreS32(uint8_t* p, int32_t v);

const Field* FindField(const RecordFormat& fmt, const std::string& name);  // case-insensitive

}  // namespace moxi

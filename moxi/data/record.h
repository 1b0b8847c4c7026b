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

// Raw little-endian access at an offset (for arrays such as LIMITS.RA fields).
inline uint16_t LoadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline int32_t LoadS32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}
inline void StoreU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreS32(uint8_t* p, int32_t v) {
  auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

// Fields are read and written where the door polls: inline, a field of a
// constant table is one load or store.
inline uint8_t GetU8(const uint8_t* img, const Field& f) { return img[f.offset]; }
inline uint16_t GetU16(const uint8_t* img, const Field& f) { return LoadU16(img + f.offset); }
inline int16_t GetS16(const uint8_t* img, const Field& f) { return static_cast<int16_t>(LoadU16(img + f.offset)); }
inline int32_t GetS32(const uint8_t* img, const Field& f) { return LoadS32(img + f.offset); }
inline bool GetBool(const uint8_t* img, const Field& f) { return img[f.offset] != 0; }
// The length byte is clamped to the field's capacity.
std::string GetStr(const uint8_t* img, const Field& f);

inline void SetU8(uint8_t* img, const Field& f, uint8_t v) { img[f.offset] = v; }
inline void SetU16(uint8_t* img, const Field& f, uint16_t v) { StoreU16(img + f.offset, v); }
inline void SetS16(uint8_t* img, const Field& f, int16_t v) { StoreU16(img + f.offset, static_cast<uint16_t>(v)); }
inline void SetS32(uint8_t* img, const Field& f, int32_t v) { StoreS32(img + f.offset, v); }
inline void SetBool(uint8_t* img, const Field& f, bool v) { img[f.offset] = v ? 1 : 0; }
// Cut to the capacity; bytes past the new length are left as they were.
void SetStr(uint8_t* img, const Field& f, const std::string& s);

// A field into a typed value, and a value into its field. The store leaves a
// field that already holds the value as it is, byte for byte (a string's
// bytes past its length, a true other than 1).
inline void ReadField(const uint8_t* img, const Field& f, std::string& v) { v = GetStr(img, f); }
inline void ReadField(const uint8_t* img, const Field& f, bool& v) { v = GetBool(img, f); }
inline void ReadField(const uint8_t* img, const Field& f, uint8_t& v) { v = GetU8(img, f); }
inline void ReadField(const uint8_t* img, const Field& f, uint16_t& v) { v = GetU16(img, f); }
inline void ReadField(const uint8_t* img, const Field& f, int16_t& v) { v = GetS16(img, f); }
inline void ReadField(const uint8_t* img, const Field& f, int32_t& v) { v = GetS32(img, f); }
inline void StoreField(uint8_t* img, const Field& f, const std::string& v) {
  if (GetStr(img, f) != v) SetStr(img, f, v);
}
inline void StoreField(uint8_t* img, const Field& f, bool v) {
  if (GetBool(img, f) != v) SetBool(img, f, v);
}
inline void StoreField(uint8_t* img, const Field& f, uint8_t v) { SetU8(img, f, v); }
inline void StoreField(uint8_t* img, const Field& f, uint16_t v) { SetU16(img, f, v); }
inline void StoreField(uint8_t* img, const Field& f, int16_t v) { SetS16(img, f, v); }
inline void StoreField(uint8_t* img, const Field& f, int32_t v) { SetS32(img, f, v); }

const Field* FindField(const RecordFormat& fmt, const std::string& name);  // case-insensitive

}  // namespace moxi

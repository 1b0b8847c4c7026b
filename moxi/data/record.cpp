#include "moxi/data/record.h"

#include <strings.h>

namespace moxi {

uint16_t LoadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
int32_t LoadS32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}
void StoreU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void StoreS32(uint8_t* p, int32_t v) {
  auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

uint8_t GetU8(const uint8_t* img, const Field& f) { return img[f.offset]; }
uint16_t GetU16(const uint8_t* img, const Field& f) { return LoadU16(img + f.offset); }
int16_t GetS16(const uint8_t* img, const Field& f) { return static_cast<int16_t>(LoadU16(img + f.offset)); }
int32_t GetS32(const uint8_t* img, const Field& f) { return LoadS32(img + f.offset); }
bool GetBool(const uint8_t* img, const Field& f) { return img[f.offset] != 0; }

std::string GetStr(const uint8_t* img, const Field& f) {
  size_t cap = f.size ? f.size - 1u : 0u;
  size_t len = img[f.offset];
  if (len > cap) len = cap;
  return std::string(reinterpret_cast<const char*>(img + f.offset + 1), len);
}

void SetU8(uint8_t* img, const Field& f, uint8_t v) { img[f.offset] = v; }
void SetU16(uint8_t* img, const Field& f, uint16_t v) { StoreU16(img + f.offset, v); }
void SetS16(uint8_t* img, const Field& f, int16_t v) { StoreU16(img + f.offset, static_cast<uint16_t>(v)); }
void SetS32(uint8_t* img, const Field& f, int32_t v) { StoreS32(img + f.offset, v); }
void SetBool(uint8_t* img, const Field& f, bool v) { img[f.offset] = v ? 1 : 0; }

void SetStr(uint8_t* img, const Field& f, const std::string& s) {
  size_t cap = f.size ? f.size - 1u : 0u;
  size_t len = s.size() < cap ? s.size() : cap;
  img[f.offset] = static_cast<uint8_t>(len);
  for (size_t i = 0; i < len; ++i) img[f.offset + 1 + i] = static_cast<uint8_t>(s[i]);
}

const Field* FindField(const RecordFormat& fmt, const std::string& name) {
  for (size_t i = 0; i < fmt.fieldCount; ++i)
    if (strcasecmp(fmt.fields[i].name, name.c_str()) == 0) return &fmt.fields[i];
  return nullptr;
}

}  // namespace moxi

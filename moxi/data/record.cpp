#include "moxi/data/record.h"

#include <strings.h>

namespace moxi {

std::string GetStr(const uint8_t* img, const Field& f) {
  size_t cap = f.size ? f.size - 1u : 0u;
  size_t len = img[f.offset];
  if (len > cap) len = cap;
  return std::string(reinterpret_cast<const char*>(img + f.offset + 1), len);
}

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

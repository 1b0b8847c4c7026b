#include "moxi/platform/env.h"

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace moxi {

namespace {

bool SameNameNoCase(const char* entry, const std::string& name) {
  size_t n = name.size();
  for (size_t i = 0; i < n; ++i) {
    char a = entry[i];
    if (a == '\0' || a == '=') return false;
    char b = name[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
    if (a != b) return false;
  }
  return entry[n] == '=';
}

const char* Lookup(const std::string& name) {
  if (name.empty() || name.find('=') != std::string::npos) return nullptr;
  if (const char* v = std::getenv(name.c_str())) return v;
  for (char** e = environ; e && *e; ++e)
    if (SameNameNoCase(*e, name)) return *e + name.size() + 1;
  return nullptr;
}

}  // namespace

std::string GetEnv(const std::string& name) {
  const char* v = Lookup(name);
  return v ? std::string(v) : std::string();
}

bool EnvSet(const std::string& name) { return Lookup(name) != nullptr; }

std::string GetComspec() {
  std::string s = GetEnv("COMSPEC");
  if (s.empty()) s = GetEnv("SHELL");
  if (s.empty()) s = "/bin/sh";
  return s;
}

}  // namespace moxi

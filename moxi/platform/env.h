// The DOS environment: names looked up case-insensitively, exact case first.
#pragma once

#include <string>

namespace moxi {

// "" when the variable is not set.
std::string GetEnv(const std::string& name);
bool EnvSet(const std::string& name);
// COMSPEC, else SHELL, else /bin/sh.
std::string GetComspec();

}  // namespace moxi

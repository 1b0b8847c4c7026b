#include "moxi/platform/host.h"

#include "moxi/platform/posix_host.h"

namespace moxi {

void (*LineWaitHook)() = nullptr;

namespace {
Host* g_host = nullptr;
}

Host& CurrentHost() {
  // Without an installed host the real one serves, so nothing dereferences null.
  if (!g_host) g_host = &PosixHost();
  return *g_host;
}

void SetHost(Host* host) { g_host = host; }

}  // namespace moxi

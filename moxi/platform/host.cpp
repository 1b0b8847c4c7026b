#include "moxi/platform/host.h"

#include "moxi/platform/posix_host.h"

namespace moxi {

void (*seam::LineWaitHook)() = nullptr;

Host* InstalledHost = nullptr;

Host& InstallRealHost() {
  InstalledHost = &PosixHost();
  return *InstalledHost;
}

// After null, the next CurrentHost() installs the real host.
void SetHost(Host* host) { InstalledHost = host; }

}  // namespace moxi

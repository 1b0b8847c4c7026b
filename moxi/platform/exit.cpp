// On the output path: a write call runs this; built for speed, never for size.
#include "moxi/platform/exit.h"

#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/auxv.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "moxi/platform/host.h"

namespace moxi {

int ExitCode = 0;
bool ErrorAddrSet = false;
uint32_t ErrorAddr = 0;

namespace {

constexpr int kMaxRoutines = 64;
ExitRoutine g_routines[kMaxRoutines];
int g_count = 0;
bool g_exiting = false;

volatile sig_atomic_t g_stopSignal = 0;  // pending stop: 1 + exit code
volatile sig_atomic_t g_stopSigNo = 0;   // the signal that asked for it
volatile sig_atomic_t g_inFault = 0;
volatile sig_atomic_t g_faultCode = 0;
int g_wake[2] = {-1, -1};
// Tick count that ends the grace of a hurried end, on the host's clock (the
// clock every wait of the kit counts on); valid while g_hurried is set. Set
// from signal handlers too: lock-free atomics are safe there.
std::atomic<bool> g_hurried{false};
std::atomic<uint32_t> g_hurryUntil{0};
static_assert(std::atomic<uint32_t>::is_always_lock_free);
uintptr_t g_loadBase = 0;
bool g_breakIgnored = false;
// A window size change: the handler sets the flag and makes the pipe
// readable; the waits that poll the pipe take the new size outside it.
volatile sig_atomic_t g_winch = 0;
int g_winchPipe[2] = {-1, -1};
void (*g_onWindowChange)() = nullptr;

int FindBase(struct dl_phdr_info* info, size_t, void* data) {
  *static_cast<uintptr_t*>(data) = info->dlpi_addr;
  return 1;  // the first object is the program itself
}

// How far the program was moved from the addresses it was linked at: where
// its program headers are, less where it was linked to have them. Without
// that header (a program linked at a fixed place) the loader is asked.
uintptr_t LoadBase() {
  if (g_loadBase != 0) return g_loadBase;
  const uintptr_t at = getauxval(AT_PHDR);
  const auto* ph = reinterpret_cast<const ElfW(Phdr)*>(at);
  const unsigned long count = getauxval(AT_PHNUM);
  for (unsigned long i = 0; at != 0 && i < count; ++i)
    if (ph[i].p_type == PT_PHDR) return g_loadBase = at - ph[i].p_vaddr;
  dl_iterate_phdr(FindBase, &g_loadBase);
  return g_loadBase;
}

uint32_t Location(uintptr_t pc) { return static_cast<uint32_t>(pc - LoadBase()); }

void Wake() {
  if (g_wake[1] >= 0) {
    int saved = errno;
    ssize_t r = write(g_wake[1], "s", 1);
    (void)r;
    errno = saved;
  }
}

// Made at the first wait, not at the start: the caller's first byte does not
// wait for it. A stop signal that came before it is written into it then, so
// that the first wait wakes as every later one does.
void MakeWakePipe() {
  if (g_wake[0] >= 0) return;
  if (pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_wake[0] = g_wake[1] = -1;
    return;
  }
  if (g_stopSignal) Wake();
}

void OnWindowChange(int) {
  g_winch = 1;
  if (g_winchPipe[1] >= 0) {
    int saved = errno;
    ssize_t r = write(g_winchPipe[1], "w", 1);
    (void)r;
    errno = saved;
  }
}

void OnStop(int sig) {
  if (sig == SIGINT || sig == SIGQUIT) {
    if (g_breakIgnored) return;
    g_stopSignal = 1 + 255;  // Ctrl-Break before the door started
  } else {
    g_stopSignal = 1;
  }
  g_stopSigNo = sig;
  // From the signal on, no wait for the caller's line may hold the end up.
  HurryExit(kStopGraceMs);
  Wake();
}

uintptr_t FaultPc(void* uctx) {
  auto* uc = static_cast<ucontext_t*>(uctx);
#if defined(__x86_64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
  return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.pc);
#else
  (void)uc;
  return 0;
#endif
}

void OnAlarm(int) { _exit(g_faultCode); }

void OnFault(int sig, siginfo_t* info, void* uctx) {
  int code = sig == SIGFPE ? kFaultDivision : kFaultProtection;
  if (g_inFault) _exit(g_faultCode ? g_faultCode : code);  // a fault while handling one
  g_inFault = 1;
  g_faultCode = code;
  HurryExit(kStopGraceMs);
  // The exit routines get a few seconds; a lock held by the faulting code must not hang us.
  signal(SIGALRM, OnAlarm);
  alarm(5);
  uintptr_t pc = FaultPc(uctx);
  if (pc == 0 && info) pc = reinterpret_cast<uintptr_t>(info->si_addr);
  ErrorAddr = Location(pc);
  ErrorAddrSet = true;
  DoorExit(code);
}

// The fault handler's stack, untouched unless a fault comes. In the middle of
// .bss it would part the small variables on either side onto pages of their
// own; on x86-64 it goes to .lbss, which the linker places after .bss, so
// those variables share pages. (clang takes the attribute only after alignas,
// and would give the section file contents: 256 KiB of zeros in the program,
// and .bss before it turned into zeros in the file as well.)
alignas(16)
#if defined(__x86_64__) && !defined(__clang__)
__attribute__((section(".lbss")))
#endif
char g_altStack[256 * 1024];

void MaskStopSignals(int how) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaddset(&set, sig);
  sigprocmask(how, &set, nullptr);
}

}  // namespace

void AddExitRoutine(ExitRoutine r) {
  if (r && g_count < kMaxRoutines) g_routines[g_count++] = r;
}

void DoorExit(int code) {
  ExitCode = code;
  g_exiting = true;
  // Each routine is taken off before it runs: a DoorExit from inside one goes on
  // with the rest and never runs a routine twice.
  while (g_count > 0) {
    ExitRoutine r = g_routines[--g_count];
    r();
  }
  CurrentHost().Terminate(ExitCode);
  _exit(ExitCode);  // a host's Terminate never returns; this keeps the promise if one does
}

[[gnu::noinline]] void NoteFaultLocation() {
  ErrorAddr = Location(reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
  ErrorAddrSet = true;
}

[[gnu::noinline]] void RunError(int code) {
  ErrorAddr = Location(reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
  ErrorAddrSet = true;
  DoorExit(code);
}

std::string ErrorAddrText() {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04X:%04X", static_cast<unsigned>(ErrorAddr >> 16),
                static_cast<unsigned>(ErrorAddr & 0xFFFF));
  return buf;
}

bool ExitInProgress() { return g_exiting; }
bool FaultInProgress() { return g_inFault != 0; }

void InstallFaultHandlers() {
  LoadBase();

  stack_t ss{};
  ss.ss_sp = g_altStack;
  ss.ss_size = sizeof g_altStack;
  sigaltstack(&ss, nullptr);

  struct sigaction sa{};
  sigemptyset(&sa.sa_mask);
  sa.sa_sigaction = OnFault;
  // NODEFER: a second fault re-enters the handler, which then ends at once.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(sig, &sa, nullptr);

  struct sigaction st{};
  sigemptyset(&st.sa_mask);
  st.sa_handler = OnStop;
  st.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaction(sig, &st, nullptr);

  signal(SIGPIPE, SIG_IGN);
  // A file size limit makes a write fail (a disk write fault), never kills.
  signal(SIGXFSZ, SIG_IGN);
  // A stop signal held back until now, by the start or by whoever started
  // the program, is taken by the handler here.
  MaskStopSignals(SIG_UNBLOCK);
}

void HoldStopSignals() { MaskStopSignals(SIG_BLOCK); }

void IgnoreBreak() {
  g_breakIgnored = true;
  signal(SIGINT, SIG_IGN);
  signal(SIGQUIT, SIG_IGN);
}

void ServiceSignals() {
  if (!g_stopSignal) return;
  if (g_wake[0] >= 0) {
    char buf[64];
    while (read(g_wake[0], buf, sizeof buf) > 0) {
    }
  }
  if (g_exiting) return;  // already on the way out
  int code = g_stopSignal - 1;
  g_stopSignal = 0;
  DoorExit(code);
}

bool StopRequested() { return g_stopSignal != 0; }

int StopSignal() { return g_stopSignal ? g_stopSigNo : 0; }

// Ticks are 55 ms; the grace is rounded up to whole ticks, plus the one in progress.
void HurryExit(int graceMs) {
  const uint32_t until = CurrentHost().Ticks() + static_cast<uint32_t>((graceMs + 54) / 55) + 1;
  if (!g_hurried.load()) {
    g_hurryUntil = until;
    g_hurried = true;
    return;
  }
  // The earliest end stands: a later, longer grace never extends it.
  uint32_t cur = g_hurryUntil.load();
  while (static_cast<int32_t>(until - cur) < 0 && !g_hurryUntil.compare_exchange_weak(cur, until)) {
  }
}

int HurryLeftMs() {
  if (!g_hurried.load()) return -1;
  const int32_t left = static_cast<int32_t>(g_hurryUntil.load() - CurrentHost().Ticks());
  return left <= 0 ? 0 : left * 55;
}

int SignalWakeFd() {
  MakeWakePipe();
  return g_wake[0];
}

void FollowWindowSize(void (*onChange)()) {
  if (onChange && g_winchPipe[0] < 0 && pipe2(g_winchPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_winchPipe[0] = g_winchPipe[1] = -1;
    return;
  }
  g_onWindowChange = onChange;
  struct sigaction sa{};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = onChange ? OnWindowChange : SIG_DFL;
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, nullptr);
}

int WindowChangeFd() { return g_onWindowChange ? g_winchPipe[0] : -1; }

// The flag goes first: a signal from here on leaves the pipe readable or the
// size it brought read below, never a readable pipe with the flag down.
void ServiceWindowChange() {
  if (!g_winch) return;
  g_winch = 0;
  char buf[64];
  while (g_winchPipe[0] >= 0 && read(g_winchPipe[0], buf, sizeof buf) > 0) {
  }
  if (g_onWindowChange) g_onWindowChange();
}

void ResetExitState() {
  FollowWindowSize(nullptr);
  for (int& fd : g_winchPipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  g_winch = 0;
  g_count = 0;
  g_exiting = false;
  g_stopSignal = 0;
  for (int& fd : g_wake) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  g_hurried = false;
  ExitCode = 0;
  ErrorAddrSet = false;
  ErrorAddr = 0;
}

}  // namespace moxi

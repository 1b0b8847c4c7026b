// On the output path: a write call runs this; built for speed, never for size.
#include "moxi/platform/posix_host.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "moxi/platform/clock.h"
#include "moxi/platform/comm_posix.h"
#include "moxi/sysop/console_link.h"
#include "moxi/sysop/console_server.h"
#include "moxi/codec/cp437.h"
#include "moxi/platform/env.h"
#include "moxi/platform/exit.h"
#include "moxi/platform/files.h"
#include "moxi/codec/keydecode.h"
#include "moxi/sysop/presenter.h"
#include "moxi/model/screen.h"
#include "moxi/platform/spawn.h"

namespace moxi {

namespace {

constexpr uint64_t kTickNum = 1193180;                // PIT input clock
constexpr uint64_t kTickDen = 65536ull * 1000000000;  // ... divided by 65536, in ns
constexpr uint32_t kDefaultTickStart = 0x00100000;    // well above 0 from the first read
constexpr int kImmediateWakesPerTick = 16;            // then input that nobody reads waits a tick
constexpr uint32_t kLongestWaitTicks = 65536;         // an hour: the wait in ms stays an int

using clock::CoarseNs;
uint64_t MonoNs() { return clock::PreciseNs(); }

// How far CoarseNs (the clock as of the kernel's last timer tick, never
// ahead of MonoNs) is taken to lag behind MonoNs: four of its steps (on a
// loaded virtual machine it was seen nearly two behind). A coarse clock with
// a step of 10 ms or more is not trusted: the lag then makes every test on
// it fail.
uint64_t CoarseLagNs() {
  timespec res;
  if (clock_getres(CLOCK_MONOTONIC_COARSE, &res) == 0 && res.tv_sec == 0 && res.tv_nsec < 10000000)
    return 4 * static_cast<uint64_t>(res.tv_nsec);
  return uint64_t{1} << 62;
}

class RealHost : public Host {
 public:
  RealHost() : decoder_(true, GetEnv("MOXI_META8BIT") == "1") {
    startNs_ = MonoNs();
    coarseLagNs_ = CoarseLagNs();
    std::string s = GetEnv("MOXI_TICK_START");
    tickStart_ = s.empty() ? kDefaultTickStart : static_cast<uint32_t>(std::strtoul(s.c_str(), nullptr, 0));
    headless_ = !isatty(0) || !isatty(1) || CallerOnStdio();
    // A caller on standard I/O leaves no terminal for the console.
    for (int index = 0; index < 8 && !headless_; ++index) {
      LineDescription line;
      headless_ = DescribeComLine(index, line, true) && line.kind == LineDescription::Kind::Stdio;
    }
  }

  uint32_t Ticks() override { return TicksAt(CoarseNs()); }

  // The coarse reading goes on to the keyboard's and the line's looks.
  PollTime PollClock() override {
    const uint64_t coarse = CoarseNs();
    return {TicksAt(coarse), coarse};
  }

  DateTime Now() override {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    localtime_r(&ts.tv_sec, &t);
    DateTime d;
    d.year = t.tm_year + 1900;
    d.month = t.tm_mon + 1;
    d.day = t.tm_mday;
    d.weekday = t.tm_wday;
    d.hour = t.tm_hour;
    d.minute = t.tm_min;
    d.second = t.tm_sec;
    d.hundredths = static_cast<int>(ts.tv_nsec / 10000000);
    return d;
  }

  // The kit asks once per write call while output streams: the terminal is
  // looked at once per millisecond at most, by the coarse clock (so once per
  // kernel tick, 1 to 4 ms: a precise reading per write call would cost
  // more than the look). Every wait polls it as well, and
  // keys already read need no look.
  // Without a terminal the keys come from console viewers: while the door
  // streams they (and new viewers) are looked for once a tick; waits see them at once.
  bool KeyPressed() override { return KeyPressedAt(0); }

  // coarse: a reading of the coarse clock, or 0 for none (one is then taken).
  bool KeyPressedAt(uint64_t coarse) override {
    if (!keys_.empty()) return true;
    if (coarse == 0) coarse = CoarseNs();
    if (offered_ && coarse >= offerNs_ && coarse - offerNs_ >= kTickNs) {
      StartOfferedConsole();
      coarse = CoarseNs();  // the start took some of the time
    }
    if (headless_ && !server_.Listening()) return false;
    uint64_t gap = headless_ ? kTickNs : kKbdLookNs;
    // A reading older than the last look (one made since it was taken) waits as a fresh one would.
    if (coarse < kbdLookNs_ || coarse - kbdLookNs_ < gap) return false;
    Wait(0, false);
    return !keys_.empty();
  }

  uint8_t ReadKey() override {
    bool viewed = false;
    for (;;) {
      if (!keys_.empty()) return PopKey();
      // The viewer that was typing left: a prompt reading keys directly is
      // answered with Escape rather than holding the door for the next one.
      viewed = viewed || server_.HasViewers();
      if (headless_ && viewed && !server_.HasViewers()) return 27;
      BeforeWait();
      Wait(-1, false);
      ServiceSignals();
    }
  }

  void ReleaseSlice() override { ReleaseSliceFor(1); }

  void ReleaseSliceFor(uint32_t ticks) override {
    BeforeWait();
    uint64_t now = MonoNs();
    uint64_t tick = ElapsedTicks(now);
    if (tick != wakeTick_) {
      wakeTick_ = tick;
      immediateWakes_ = 0;
    }
    // Input that is ready but never read must not turn the wait into a spin.
    bool withLines = immediateWakes_ < kImmediateWakesPerTick;
    // Keys already read from the terminal are input waiting: several typed at
    // once must not sit here while the kit sleeps after taking the first.
    if (!keys_.empty() && withLines) {
      ++immediateWakes_;
      return;
    }
    // A long wait needs every way of ending it early: the lines (a carrier
    // loss shows there) and the stop signal's pipe.
    if (!withLines || SignalWakeFd() < 0) ticks = 1;
    if (ticks < 1) ticks = 1;
    if (ticks > kLongestWaitTicks) ticks = kLongestWaitTicks;
    uint64_t due = ticks == 1 ? tickToNs_ : TickStartNs(tick + ticks);
    int ms = static_cast<int>(due > now ? (due - now + 999999) / 1000000 : 0);
    // A line that woke us is not waited on again until the kit has looked at
    // it, so only other early wakes count towards the limit.
    if (Wait(ms < 1 ? 1 : ms, withLines) && !lineSignalled_ && MonoNs() < due) ++immediateWakes_;
  }

  void Delay(unsigned ms) override { DelayNs(static_cast<uint64_t>(ms) * 1000000); }
  void DelayUs(unsigned us) override { DelayNs(static_cast<uint64_t>(us) * 1000); }

  void Present(bool force) override {
    // Once per write call: a door without a screen and viewers has nothing to do.
    if (headless_ && !server_.HasViewers()) return;
    PresentNow(force, 0);
  }

  // Once per write call, with the flush's reading of the coarse clock.
  void PresentAt(uint64_t coarse) override {
    if (headless_ && !server_.HasViewers()) return;
    PresentNow(false, coarse);
  }

  // coarse: a reading of the coarse clock, or 0 for none.
  [[gnu::noinline]] void PresentNow(bool force, uint64_t coarse) {
    if (server_.HasViewers()) {
      // Once per write call: the coarse clock (a tick is 55 ms) costs less.
      PresentToViewers(force ? MonoNs() : coarse != 0 ? coarse : CoarseNs(), force);
    }
    if (!Console()) return;
    uint64_t tick = ElapsedTicks(force ? MonoNs() : coarse != 0 ? coarse : CoarseNs());
    if (!force && presented_ && tick == presentTick_) {
      dirty_ = true;
      return;
    }
    presentTick_ = tick;
    presented_ = true;
    dirty_ = false;
    PresenterDraw(false);
  }

  void Bell() override {
    server_.Bell();
    if (Console()) PresenterBell();
  }

  void SetCursorVisible(bool visible) override {
    CursorVisible = visible;
    Present(true);
  }

  // A terminal is only known to work once curses has taken it.
  bool Headless() override {
    if (!headless_ && !console_) Console();
    return headless_;
  }

  bool HeadlessQuietly(std::string* term) override {
    term->clear();
    if (!headless_ && !console_) {
      console_ = true;
      if (!StartPresenter()) {
        headless_ = true;
        const char* t = std::getenv("TERM");
        *term = std::string("TERM=") + (t ? t : "");
      }
    }
    return headless_;
  }

  // The socket is made when the door first waits, its output sent, or a
  // tick after the offer for a door that streams: the caller's first screen
  // goes out before it, and a viewer gets the whole screen whenever it attaches.
  void OfferConsole(int node, const std::string& nodeDir) override {
    std::string mode = GetEnv("MOXI_CONSOLE");
    if (server_.Listening() || offered_ || mode == "off" || mode == "OFF") return;
    if (!Headless() && mode != "on" && mode != "ON") return;  // a terminal curses cannot drive counts as none
    offered_ = true;
    offerNode_ = node;
    offerDir_ = nodeDir;
    offerNs_ = CoarseNs();
  }

  void StartOfferedConsole() {
    if (!offered_) return;
    offered_ = false;
    std::string why;
    // The node directory is looked up only now, after the caller's first screen.
    std::string fallback = offerDir_.empty() ? std::string() : HostPath(offerDir_);
    if (!fallback.empty()) fallback += "/moxi-console";
    if (server_.Start(offerNode_, ConsoleSocketDir(fallback), &why)) return;
    // On the sysop's terminal this would land in the middle of the screen.
    if (headless_ || !isatty(2)) {
      std::string line = "moxi: no sysop console for node " + std::to_string(offerNode_) + ": " + why + "\n";
      ssize_t ignored = write(2, line.data(), line.size());
      (void)ignored;
    }
  }

  void DescribeCall(const std::string& caller, const std::string& activity,
                    const std::string& activityFile) override {
    server_.Describe(caller, activity, activityFile);
  }

  int RunSysopShell(const std::string& program, const std::vector<std::string>& args, std::string& why) override {
    if (!headless_ || !server_.ShellViewer()) return RunProgram(program, args, why);
    SendQueued();
    int status = server_.RunShell(program, args, CurrentDir(), SignalWakeFd());
    if (status < 0) why = "the console viewer did not run it";
    return status;
  }

  void ConsoleEcho(const std::string& text) override {
    // On the sysop's terminal the presenter shows it already.
    if (!headless_ && isatty(2)) return;
    std::string out;
    for (unsigned char c : text) {
      if (c == '\r' || c == 7) continue;
      if (c < 0x80) out += static_cast<char>(c);
      else AppendCp437Utf8(out, c);
    }
    size_t done = 0;
    while (done < out.size()) {
      ssize_t n = write(2, out.data() + done, out.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }

  CommDevice* OpenComm(const LineDescription& line) override {
    CommDevice* dev = OpenPosixComm(line);
    if (dev) {
      comms_.push_back(dev);
      lent_.clear();  // the line is the door's again
    }
    return dev;
  }

  void CloseComm(CommDevice* dev) override {
    auto it = std::find(comms_.begin(), comms_.end(), dev);
    if (it == comms_.end()) return;
    comms_.erase(it);
    if (dev->KeptFd() >= 0) lent_.push_back(dev->KeptFd());
    delete dev;
  }

  int RunProgram(const std::string& program, const std::vector<std::string>& args, std::string& why) override {
    // What the caller is owed goes out before the child talks to the line.
    SendQueued();
    const bool drawn = console_ && PresenterActive();
    if (drawn) PresenterSuspend();
    const int status = SpawnAndWait(program, args, CallerLines(), why);
    if (drawn) {
      PresenterResume();
      Present(true);
    }
    return status;
  }

  int RunHelper(const std::string& program, const std::vector<std::string>& args, std::string& why) override {
    SendQueued();
    return SpawnAndWait(program, args, CallerLines(), why, true);
  }

  // The caller's lines a child's wait watches: its hang-up ends the child,
  // as it would end the door.
  std::vector<int> CallerLines() const {
    std::vector<int> lines = lent_;
    for (const CommDevice* d : comms_)
      if (d->KeptFd() >= 0) lines.push_back(d->KeptFd());
    return lines;
  }

  [[noreturn]] void Terminate(int code) override {
    if (!FaultInProgress()) SendQueued();
    server_.Stop(code);
    RestoreConsole();
    if (FaultInProgress()) {
      std::fflush(nullptr);
      _exit(code);  // after a crash only the essentials: no destructors
    }
    std::exit(code);
  }

  void Suspend() {
    if (console_) PresenterSuspend();
  }
  void Resume() {
    if (console_) PresenterResume();
  }

 private:
  // The tick past the one last computed, by the precise clock; out of the
  // way of Ticks' common answer, which then needs no frame of its own.
  [[gnu::noinline]] uint32_t NewTicks() { return tickStart_ + static_cast<uint32_t>(ElapsedTicks(MonoNs())); }

  // The coarse clock costs a fifth of the precise one:
  // where it lies well inside the tick last computed, that tick is still
  // the answer. Should it ever lag more than assumed, the tick is seen a
  // little late, never going back.
  uint32_t TicksAt(uint64_t coarse) {
    if (coarse >= tickFromNs_ && coarse + coarseLagNs_ < tickToNs_) return tickStart_ + static_cast<uint32_t>(tick_);
    return NewTicks();
  }

  // The kit reads the clock several times per write call: within the tick
  // last computed the answer is known without the 128-bit division.
  uint64_t ElapsedTicks(uint64_t ns) const {
    // A reading from before the tick last computed is answered with
    // that tick: the tick never goes back.
    if (ns < tickToNs_) return tick_;
    tick_ = static_cast<uint64_t>(static_cast<unsigned __int128>(ns - startNs_) * kTickNum / kTickDen);
    tickFromNs_ = TickStartNs(tick_);
    tickToNs_ = TickStartNs(tick_ + 1);
    return tick_;
  }
  uint64_t TickStartNs(uint64_t tick) const {
    auto ns = (static_cast<unsigned __int128>(tick) * kTickDen + kTickNum - 1) / kTickNum;
    return startNs_ + static_cast<uint64_t>(ns);
  }

  // Keys then come in the character set the screen is drawn in.
  bool StartPresenter() {
    if (!PresenterStart()) return false;
    decoder_ = KeyDecoder(PresenterUtf8(), GetEnv("MOXI_META8BIT") == "1");
    return true;
  }

  // Starts the presenter on first use; a terminal curses cannot drive is headless.
  bool Console() {
    if (headless_) return false;
    if (!console_) {
      console_ = true;
      if (!StartPresenter()) {
        headless_ = true;
        SayNoTerminal();
        return false;
      }
    }
    return PresenterActive();
  }

  // One line, so that a sysop whose screen stays empty knows why.
  static void SayNoTerminal() {
    std::string prog = ProgramPath();
    prog = prog.substr(prog.rfind('/') + 1);
    const char* term = std::getenv("TERM");
    std::string why = term && *term ? std::string("TERM=") + term + " is not a terminal type this system knows"
                                    : std::string("TERM is not set");
    std::fprintf(stderr, "%s: cannot draw on this terminal (%s); running without a local screen\n",
                 prog.empty() ? "moxi" : prog.c_str(), why.c_str());
  }

  // Output the kit queued in batches goes out before the program waits.
  void SendQueued() {
    for (CommDevice* d : comms_) d->Flush();
  }

  // What every wait does first: the queued output sent, the offered console
  // made (the caller's first screen is out by now), the screen brought up to date.
  void BeforeWait() {
    SendQueued();
    StartOfferedConsole();
    ShowIfChanged();
  }

  void ShowIfChanged() {
    // Present sends to the viewers first: they are served once either way.
    if (!headless_ && (dirty_ || !presented_ || PresenterResized())) Present(true);
    else if (server_.HasViewers()) PresentToViewers(MonoNs(), true);
  }

  // Sleeps ns; a stop signal ends it early.
  void DelayNs(uint64_t ns) {
    BeforeWait();
    uint64_t end = MonoNs() + ns;
    int fd = SignalWakeFd();
    for (;;) {
      uint64_t now = MonoNs();
      if (now >= end || StopRequested()) return;
      pollfd p{fd, POLLIN, 0};
      const uint64_t left = end - now;
      const timespec ts{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
      ppoll(&p, fd >= 0 ? 1 : 0, &ts, nullptr);
    }
  }

  // The viewers count ticks on their own, without the tick clock's cache:
  // the coarse and the fine clock would take turns refilling it.
  void PresentToViewers(uint64_t ns, bool waiting) {
    uint64_t tick = ns > startNs_ ? (ns - startNs_) / kTickNs : 0;
    server_.Present(tick, startNs_ + (tick + 1) * kTickNs, ns, waiting);
  }

  uint8_t PopKey() {
    uint8_t k = keys_.front();
    keys_.erase(keys_.begin());
    return k;
  }

  // Waits up to ms (-1: no limit) for keyboard or, with withLines, line input or
  // a stop signal. Reads and decodes keyboard bytes. True when something woke it.
  bool Wait(int ms, bool withLines) {
    pollfd fds[kMaxPoll];
    int n = 0;
    // While the door ends a stop signal is never serviced and its pipe stays
    // readable: it has woken us once and is no reason to wake again.
    int sig = ExitInProgress() && StopRequested() ? -1 : SignalWakeFd();
    if (sig >= 0) fds[n++] = {sig, POLLIN, 0};
    const int winch = WindowChangeFd() >= 0 ? n : -1;
    if (winch >= 0) fds[n++] = {WindowChangeFd(), POLLIN, 0};
    int kbd = -1;
    if (!headless_ && keys_.size() < kMaxKeys) {
      kbd = n;
      fds[n++] = {0, POLLIN, 0};
    }
    CommDevice* lineOf[kMaxPoll] = {};
    if (withLines)
      for (CommDevice* d : comms_)
        if (d->WaitFd() >= 0 && n < kMaxLinePoll) {
          lineOf[n] = d;
          fds[n++] = {d->WaitFd(), POLLIN, 0};
        }
    int viewersAt = n;
    int viewers = server_.PollFds(fds + n, kMaxPoll - n);
    n += viewers;
    if (decoder_.Pending()) {
      // One reading of the clock: a deadline passing between two readings
      // must not turn the difference negative (a wait without end).
      const uint64_t now = MonoNs();
      int left = static_cast<int>(escDeadline_ > now ? (escDeadline_ - now + 999999) / 1000000 : 0);
      if (ms < 0 || left < ms) ms = left;
    }
    if (uint64_t due = server_.DueNs()) {
      uint64_t now = MonoNs();
      int left = static_cast<int>((due > now ? due - now + 999999 : 0) / 1000000);
      if (ms < 0 || left < ms) ms = left;
    }
    int r = poll(fds, static_cast<nfds_t>(n), ms);
    if (r >= 0) kbdLookNs_ = CoarseNs();
    if (viewers > 0) server_.Serviced(fds + viewersAt, viewers, keys_, kMaxKeys, MonoNs());
    if (r > 0 && kbd >= 0 && (fds[kbd].revents & (POLLIN | POLLHUP | POLLERR))) ReadKeyboard();
    // Also after an interrupted wait: the signal that cut it short is taken now.
    if (winch >= 0) ServiceWindowChange();
    lineSignalled_ = false;
    if (r > 0)
      for (int i = 0; i < n; ++i)
        if (lineOf[i] && fds[i].revents) {
          lineOf[i]->InputSignalled();
          lineSignalled_ = true;
        }
    for (int i = 0; i < n; ++i)
      if (lineOf[i] && !fds[i].revents) lineOf[i]->InputQuiet();
    if (decoder_.Pending() && MonoNs() >= escDeadline_) {
      uint8_t out[KeyDecoder::kMaxOut];
      int k = decoder_.Expire(out);
      keys_.insert(keys_.end(), out, out + k);
    }
    return r > 0;
  }

  void ReadKeyboard() {
    uint8_t buf[256];
    ssize_t got = read(0, buf, sizeof buf);
    if (got <= 0) {
      if (got == 0 || (errno != EINTR && errno != EAGAIN)) headless_ = true;  // terminal gone
      return;
    }
    uint8_t out[KeyDecoder::kMaxOut];
    for (ssize_t i = 0; i < got; ++i) {
      int k = decoder_.Feed(buf[i], out);
      keys_.insert(keys_.end(), out, out + k);
    }
    if (decoder_.Pending()) escDeadline_ = MonoNs() + KeyDecoder::kEscTimeoutMs * 1000000ull;
  }

  static constexpr size_t kMaxKeys = 1024;
  static constexpr int kMaxPoll = 32;
  static constexpr int kMaxLinePoll = 12;
  static constexpr uint64_t kTickNs = 54925494;  // 65536 / 1193180 s
  static constexpr uint64_t kKbdLookNs = 1000000;  // 1 ms

  uint64_t startNs_ = 0;
  mutable uint64_t tick_ = 0, tickFromNs_ = 0, tickToNs_ = 0;  // [from, to) is tick_
  uint64_t coarseLagNs_ = 0;  // CoarseLagNs
  uint32_t tickStart_ = kDefaultTickStart;
  bool headless_ = true;
  bool console_ = false;
  bool presented_ = false, dirty_ = false;
  uint64_t presentTick_ = 0;
  uint64_t wakeTick_ = 0;
  int immediateWakes_ = 0;
  bool lineSignalled_ = false;
  uint64_t kbdLookNs_ = 0;  // when the keyboard was last polled, by the coarse clock
  KeyDecoder decoder_;
  uint64_t escDeadline_ = 0;
  std::vector<uint8_t> keys_;
  std::vector<CommDevice*> comms_;
  // Handed-over lines closed for a command: still open, watched while it runs.
  std::vector<int> lent_;
  ConsoleServer server_;
  bool offered_ = false;  // the console is offered: its socket comes at the first wait
  int offerNode_ = 0;
  std::string offerDir_;  // the node directory (a kit path), for the socket when no runtime one is known
  uint64_t offerNs_ = 0;  // when it was offered, by the coarse clock
};

RealHost& Real() {
  static RealHost* host = new RealHost;  // never destroyed: exit routines may still use it
  return *host;
}

}  // namespace

Host& PosixHost() { return Real(); }

void SuspendConsole() { Real().Suspend(); }
void ResumeConsole() { Real().Resume(); }
void RestoreConsole() { PresenterStop(); }

}  // namespace moxi

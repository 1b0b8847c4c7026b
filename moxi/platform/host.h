// The host seam: every PC/DOS service the kit needs, behind one interface.
// The real POSIX host is installed by the programs; unit tests install a fake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace moxi {

struct DateTime {
  int year = 0, month = 0, day = 0;
  int weekday = 0;  // 0 = Sunday
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};

// One caller's line, standing in for a FOSSIL port.
class CommDevice {
 public:
  static constexpr uint16_t kCarrier = 0x0080;      // data carrier detect
  static constexpr uint16_t kDataReady = 0x0100;    // input byte available
  static constexpr uint16_t kOutputEmpty = 0x4000;  // nothing left to send

  virtual ~CommDevice() = default;
  // FOSSIL status word; cheap enough to be asked once per byte sent.
  virtual uint16_t Status() = 0;
  // Status() as the key poll asks it, once per poll: whatever was written
  // before, the line may be looked at now (a line that skips its look within
  // a run of writes ends the run here). clockNs: the poll's reading of the
  // host's clock (Host::PollClock), which a line that times its looks takes
  // for its own; 0 when the poll has none.
  virtual uint16_t PollStatus(uint64_t clockNs) {
    (void)clockNs;
    return Status();
  }
  // Next received byte, or -1 when none is waiting. Never blocks.
  virtual int Read() = 0;
  // Queues one byte; the queue is handed to the system by Flush (or when full).
  virtual void Write(uint8_t b) = 0;
  // Queues bytes with the carrier tested before each one, as a Status() and
  // a Write() per byte would; a line may do it faster.
  virtual void WriteBlock(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (!(Status() & kCarrier)) return;
      Write(p[i]);
    }
  }
  // Hands the queued bytes to the system, waiting while the carrier lasts.
  virtual void Flush() = 0;
  // Throws away queued, unsent output.
  virtual void Purge() = 0;
  virtual void SetDtr(bool raise) = 0;
  virtual void SetBreak(bool on) = 0;
  // Descriptor to wait on for input, or -1.
  virtual int WaitFd() const = 0;
  // True when a carrier loss makes WaitFd() ready (a hang-up, end of file);
  // false when only a look at the line finds it, as with DCD on modem lines.
  virtual bool CarrierLossWakes() const { return false; }
  // A descriptor of the line that outlives the device (one handed over to
  // the door), or -1: the host watches it for a hang-up while a command has
  // the line.
  virtual int KeptFd() const { return -1; }
  // The host's wait saw WaitFd() ready: the next Status() looks at once.
  virtual void InputSignalled() {}
  // The host's wait found WaitFd() quiet: as good as a look at the line.
  virtual void InputQuiet() {}
};

// How the caller's line is reached: what MOXI_COMn says today; a drop file
// can say the same.
struct LineDescription {
  enum class Kind : uint8_t {
    Local,       // no line: the caller sits at the console
    Tty,         // a terminal device (serial line or pty), by path
    Descriptor,  // a descriptor the BBS handed over (socket or tty)
    Stdio,       // standard input and output
  };
  Kind kind = Kind::Local;
  std::string device;  // Tty: the device's path; the others: how it was named, for messages
  int fd = -1;         // Descriptor: its number
  bool telnet = false;  // telnet protocol on the line
  bool utf8 = false;    // the caller's terminal speaks UTF-8
  // Where the description came from ("MOXI_COM1"), for the complaints.
  std::string origin;
  // Nothing named the line: a default was taken, and the open says which.
  bool assumed = false;

  bool operator==(const LineDescription&) const = default;
};

// The clock as a key poll reads it, once: the tick count, and the host's
// reading behind it (0 for a host without one), which the poll hands on to
// the keyboard and the line.
struct PollTime {
  uint32_t ticks;
  uint64_t clockNs;
};

class Host {
 public:
  virtual ~Host() = default;

  // BIOS tick counter: 18.2065 Hz, 32 bits, starts well above 0.
  virtual uint32_t Ticks() = 0;
  // Ticks() with the reading it was taken from.
  virtual PollTime PollClock() { return {Ticks(), 0}; }
  // DOS date and time.
  virtual DateTime Now() = 0;

  // BIOS keyboard: a key-waiting test and a read that delivers a byte,
  // or 0 and then the scan code on the next read.
  virtual bool KeyPressed() = 0;
  // KeyPressed() at a key poll, with the poll's PollClock reading.
  virtual bool KeyPressedAt(uint64_t clockNs) {
    (void)clockNs;
    return KeyPressed();
  }
  virtual uint8_t ReadKey() = 0;  // waits (without spinning) for a key

  // Gives up the time slice: blocks until local or line input arrives or
  // the next tick is due. Never spins.
  virtual void ReleaseSlice() = 0;
  // The same, but the wait lasts until the start of the tick `ticks` ahead
  // unless input or a stop signal comes first; 1 (or 0) is ReleaseSlice().
  // For a caller that knows nothing is due before then.
  virtual void ReleaseSliceFor(uint32_t ticks) {
    (void)ticks;
    ReleaseSlice();
  }
  // Plain delay; nothing is polled meanwhile.
  virtual void Delay(unsigned ms) = 0;
  // The same in microseconds, for short pauses between looks at something
  // that usually comes soon; a host without a finer clock rounds up to ms.
  virtual void DelayUs(unsigned us) { Delay((us + 999) / 1000); }

  // Mirrors the cell array on the sysop's monitor; without force at most
  // once a tick.
  virtual void Present(bool force) = 0;
  // Present(false) at the end of a write, with the flush's PollClock reading.
  virtual void PresentAt(uint64_t clockNs) {
    (void)clockNs;
    Present(false);
  }
  virtual void Bell() = 0;
  virtual void SetCursorVisible(bool visible) = 0;
  // True when there is no sysop console (nothing is drawn, no key arrives).
  virtual bool Headless() = 0;
  // Headless() for a program that tells the sysop itself: the host prints no
  // notice of its own; *term says "TERM=value" for a terminal curses could
  // not drive and stays empty when there is simply no terminal.
  virtual bool HeadlessQuietly(std::string* term) {
    term->clear();
    return Headless();
  }
  // Text written to the console before the door device exists: also shown
  // on standard error so that a BBS keeping the door's errors sees it.
  virtual void ConsoleEcho(const std::string& text) = 0;

  // The sysop's console over a socket, for a door without a terminal (or
  // with one, when MOXI_CONSOLE=on): viewers of this user attach to node's
  // socket, made at the door's first wait (its output sent) or a tick after
  // the offer. Without a runtime directory it goes to moxi-console in
  // nodeDir, a kit path (HostPath maps it when the socket is made).
  virtual void OfferConsole(int node, const std::string& nodeDir) {
    (void)node;
    (void)nodeDir;
  }
  // Who is on line and what they do, for viewers that list the nodes.
  virtual void DescribeCall(const std::string& caller, const std::string& activity,
                            const std::string& activityFile) {
    (void)caller;
    (void)activity;
    (void)activityFile;
  }

  // The line described; nullptr when it cannot be opened (or is Local).
  // The host owns the device until CloseComm.
  virtual CommDevice* OpenComm(const LineDescription& line) = 0;
  virtual void CloseComm(CommDevice* dev) = 0;

  // DOS EXEC: starts the program at host path `program` with `args` (argv[0]
  // is the program) in the current directory, hands it the console and the
  // standard streams, waits for its end and takes the console back, repainted.
  // A bare name without a directory is looked up on PATH. Open lines stay
  // open across the start unless the kit closed them. Answers the exit status,
  // or -1 when the program could not be started (`why` then says why).
  virtual int RunProgram(const std::string& program, const std::vector<std::string>& args, std::string& why) = 0;
  // A program the door runs for itself, never for the caller (the BBS's
  // level taker): as RunProgram, but its input is /dev/null and its output
  // goes to standard error, so nothing of it reaches the caller's line.
  virtual int RunHelper(const std::string& program, const std::vector<std::string>& args, std::string& why) {
    return RunProgram(program, args, why);
  }
  // The sysop's own shell: as RunProgram, except that a door without a
  // terminal runs it in the terminal of the console viewer that sent the key.
  virtual int RunSysopShell(const std::string& program, const std::vector<std::string>& args, std::string& why) {
    return RunProgram(program, args, why);
  }

  // Ends the process. Only DoorExit calls it, after the exit handlers ran.
  [[noreturn]] virtual void Terminate(int code) = 0;
};

// Run about twice a second while a write to the caller's line waits for the
// caller to take bytes, never during the exit: the door's start installs the
// time watch here, so that a slow reader cannot hold the door past its limit.
// It may write (its bytes queue behind the rest) and may end the door.
namespace seam {
extern void (*LineWaitHook)();
}

// The installed host; without one the real one serves, so nothing
// dereferences null. Asked many times per write call: the test is inline.
extern Host* InstalledHost;
Host& InstallRealHost();
inline Host& CurrentHost() { return InstalledHost != nullptr ? *InstalledHost : InstallRealHost(); }
void SetHost(Host* host);

}  // namespace moxi

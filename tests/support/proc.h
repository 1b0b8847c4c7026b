// Runs a real program for an end-to-end test: environment, working directory,
// an optional socket caller on MOXI_COMn, an optional pty as its console,
// standard output and error captured, a timeout that kills.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace moxi::test {

struct ProcOptions {
  std::string path;                          // program to run
  std::vector<std::string> args;             // arguments after argv[0]
  std::map<std::string, std::string> env;    // set or override
  std::vector<std::string> unsetEnv;         // removed from the inherited environment
  // Drops inherited RA, moxiopt (any case) and MOXI_* so a test starts clean.
  bool cleanEnv = true;
  std::string cwd;                           // empty: the test's own
  // Caller on a socketpair; the program gets MOXI_COM<comPort>=fd:N[,telnet|...].
  bool socketCaller = false;
  bool tcpCaller = false;                    // the socket caller on loopback TCP instead
  int comPort = 1;
  std::string comSuffix;                     // e.g. ",telnet" or ",telnet,utf8"
  int callerFdNumber = -1;                   // >= 0: the program gets the socket as this descriptor (as a BBS names it)
  // Console on a pty (stdin/stdout the slave, stderr still captured).
  bool ptyConsole = false;
  int ptyCols = 80, ptyRows = 25;
  std::string stdinData;                     // without a pty: fed to stdin, then EOF
  bool stdinStaysOpen = false;               // without a pty: stdin a pipe that ends only with the Proc (SendStdin)
  double timeoutSec = 60;                    // Wait() kills with SIGKILL after this
  int runAsUid = -1;                         // >= 0: run as this user and group (a test under root)
  long fileSizeLimit = -1;                   // >= 0: no file grows past this many bytes (a full disk)
  std::vector<int> blockedSignals;           // blocked when the program starts, as a spawner may hand them
  std::vector<int> pendingSignals;           // blocked, and already sent when the program's first instruction runs
};

struct ProcResult {
  int exitCode = -1;     // -1 when killed by a signal
  int signal = 0;        // terminating signal, 0 for a normal exit
  bool timedOut = false;
  std::string out, err;  // standard output (empty with a pty console), standard error
  std::string caller;    // every byte the program sent to the socket caller
  std::string pty;       // every byte the program wrote to the pty
};

class Proc {
 public:
  explicit Proc(const ProcOptions& opt);  // starts the program at once
  ~Proc();                                // kills and reaps it if still running
  Proc(const Proc&) = delete;
  Proc& operator=(const Proc&) = delete;

  pid_t pid() const { return pid_; }
  int callerFd() const { return caller_; }  // the test's end of the socketpair, or -1
  int ptyFd() const { return master_; }     // pty master, or -1

  // Bytes collected so far (Pump/WaitFor/Wait fill them).
  const std::string& caller() const { return res_.caller; }
  const std::string& ptyOutput() const { return res_.pty; }
  const std::string& err() const { return res_.err; }
  const std::string& out() const { return res_.out; }

  // Reads whatever is available for up to `seconds`; false once the program has ended.
  bool Pump(double seconds);
  // Pumps until the caller bytes (or pty bytes, or stderr) contain `text`.
  bool WaitCaller(const std::string& text, double seconds = 30);
  bool WaitPty(const std::string& text, double seconds = 30);
  bool WaitErr(const std::string& text, double seconds = 30);
  bool WaitOut(const std::string& text, double seconds = 30) { return WaitFor(&Proc::out, text, seconds); }
  void SendCaller(const std::string& bytes);
  void SendPty(const std::string& bytes);
  // The pty's window resized from the master side: the kernel signals the program (SIGWINCH).
  void ResizePty(int rows, int cols);
  void SendStdin(const std::string& bytes) { stdinData_ += bytes; }
  void CloseStdin();  // once what was sent is written
  void CloseCaller();  // the caller hangs up
  // A caller who stops reading: the bytes stay unread in the socket (true),
  // or are taken again (false).
  void StopReadingCaller(bool stop = true) { callerHeld_ = stop; }
  // Waits until the caller's unread bytes contain `text`, leaving them unread.
  bool PeekCaller(const std::string& text, double seconds = 30);
  void Signal(int sig);
  bool Running() const { return !exited_; }

  // Waits for the end (killing at the timeout) and returns everything collected.
  ProcResult Wait();

 private:
  bool WaitFor(const std::string& (Proc::*get)() const, const std::string& text, double seconds);
  void Reap(bool block);
  pid_t pid_ = -1;
  int pidfd_ = -1;
  int caller_ = -1, master_ = -1, outFd_ = -1, errFd_ = -1, inFd_ = -1;
  bool exited_ = false;
  bool callerEof_ = false, ptyEof_ = false;
  bool callerHeld_ = false;
  double deadline_ = 0;
  std::string stdinData_;
  size_t stdinSent_ = 0;
  bool stdinKept_ = false;
  ProcResult res_;
};

// Runs to the end and returns the result.
ProcResult RunProgram(const ProcOptions& opt);

// A connected pair of loopback TCP sockets (close-on-exec), as a socketpair
// gives; false with errno set.
bool TcpLoopbackPair(int sv[2]);

// Absolute path of a built program (MOXI_BIN_DIR/name).
std::string BinPath(const std::string& name);

}  // namespace moxi::test

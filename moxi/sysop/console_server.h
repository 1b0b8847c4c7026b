// The door's end of the sysop console: a Unix socket for one node that any
// number of viewers (of this user only) attach to. The host's wait polls its
// descriptors; nothing here ever blocks the door, except the sysop's shell,
// which waits for the viewer that runs it.
#pragma once

#include <poll.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "moxi/codec/console_wire.h"

namespace moxi {

class ConsoleServer {
 public:
  static constexpr int kMaxViewers = 8;

  // Listens in dir for node's viewers; a stale socket there is replaced.
  bool Start(int node, const std::string& dir, std::string* why);
  // Last screen and the end to every viewer, then closes all and removes the socket.
  void Stop(int exitCode);
  bool Listening() const { return listen_ >= 0; }
  bool HasViewers() const { return !viewers_.empty(); }
  const std::string& Path() const { return path_; }

  void Describe(const std::string& caller, const std::string& activity, const std::string& activityFile);

  // Descriptors for the host's poll, appended to fds (room entries at most).
  int PollFds(pollfd* fds, int room);
  // What the poll found for them: new viewers, keys (appended to keys while it
  // stays below keyLimit; a viewer that would pass it is cut off), output.
  void Serviced(const pollfd* fds, int n, std::vector<uint8_t>& keys, size_t keyLimit, uint64_t nowNs);
  // When the server needs a wake-up without input (ns, monotonic); 0: never.
  uint64_t DueNs() const;

  // The screen may have changed: the viewers get the changed cells, at most
  // once per tick while output streams; `waiting` (the door is about to
  // block) sends them at once, as the local console draws before a wait.
  void Present(uint64_t tick, uint64_t nextTickNs, uint64_t nowNs, bool waiting);
  void Bell();

  // A viewer sent the last key and can run the sysop's shell.
  bool ShellViewer() const;
  // Has that viewer run program with args (argv[0] first) in dir; waits for
  // its end (or a stop signal on signalFd). Exit status, or -1.
  int RunShell(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
               int signalFd);

 private:
  struct Viewer {
    int fd = -1;
    bool attached = false;
    bool needFull = true;   // gets a whole frame once its output has gone
    std::string out;        // whole messages, sent from outPos on
    size_t outPos = 0;
    wire::Reader in{wire::kMaxViewerPayload};
    uint64_t deadlineNs = 0;    // to attach, or to finish a half message
    uint64_t staleSinceNs = 0;  // behind since then
    double keyBudget = 512;     // keys it may still send now
    uint64_t budgetNs = 0;      // when the budget was last topped up
    bool dead = false;
  };

  void Accept(uint64_t nowNs);
  void Read(Viewer& v, std::vector<uint8_t>& keys, size_t keyLimit, uint64_t nowNs);
  void Handle(Viewer& v, const wire::Message& m, std::vector<uint8_t>& keys, size_t keyLimit);
  void Queue(Viewer& v, uint8_t type, const std::string& payload);
  void Pump(Viewer& v, uint64_t nowNs);
  void CatchUp(Viewer& v, uint64_t nowNs);
  void Drop(Viewer& v);
  void Sweep();
  std::string InfoPayload() const;
  static wire::ScreenState Current();
  bool Publish(uint64_t nowNs);  // true when something went out

  int listen_ = -1;
  int node_ = 0;
  std::string path_;
  std::string caller_, activity_, activityFile_;
  std::vector<Viewer> viewers_;
  std::vector<int> polled_;  // fds handed to the last poll, -2 for the listener
  int lastKeyFd_ = -1;
  // What every caught-up viewer shows; made with the first viewer, as only
  // viewers read it: a door nobody watches keeps no copy of its screen.
  std::unique_ptr<wire::ScreenState> snapshot_;
  bool snapshotValid_ = false;
  uint64_t lastTick_ = ~0ull;
  uint64_t heldDueNs_ = 0;  // a change waits for the next tick
};

}  // namespace moxi

// ascendo-tryout: a loopback telnet server that lets callers try the door as a BBS would run it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tryout {

struct Options {
  int port = 2323;
  bool utf8 = false;
  std::string bbsDir = "tryout-bbs";
  std::string door;    // empty: the ascendo beside this program
  std::string ratool;  // empty: the ratool beside this program
  int nodes = 8;
  long security = -1;  // the caller's starting level; -1 keeps the demo's
  long uploadKb = -1;  // the caller's upload total; -1 keeps the demo's
};

// Telnet greeting: what a BBS offers before it starts a door, and the client's answers.
class TelnetGreeting {
 public:
  static std::string Offer();  // IAC WILL ECHO, WILL SGA, WILL BINARY, DO BINARY
  // Takes the telnet commands at the front of `bytes` (no byte of caller data):
  // returns how many bytes they fill and appends what must go back to the client.
  size_t Take(const uint8_t* bytes, size_t len, std::string& reply);
  bool Answered() const { return answered_ == kAllAnswers; }
  // Caller data (or a command too long to wait for) follows: stop reading.
  bool DataSeen() const { return dataSeen_; }

 private:
  static constexpr unsigned kAllAnswers = 0xF;
  void Command(uint8_t verb, uint8_t option, std::string& reply);
  unsigned answered_ = 0;
  uint32_t repliedWill_[8] = {}, repliedDo_[8] = {};
  bool dataSeen_ = false;
};

// Runs a program (no shell) and waits; stdout and stderr collected into *output.
int RunTool(const std::vector<std::string>& argv, std::string* output);

// The demo BBS the nodes share, and one node directory per line.
class Bbs {
 public:
  explicit Bbs(const Options& opt) : opt_(opt) {}
  // Makes the BBS when missing, installs the door beside its level table; false with *error.
  bool Prepare(const std::string& selfDir, std::string* error);
  // The node's own drop files for a new caller: EXITINFO.BBS and DORINFO1.DEF.
  // Touches nothing shared, so the door's process does it before the door starts.
  bool LayOutNode(int node, std::string* error);
  // The caller's USERON.BBS record: written when the call comes in, emptied
  // once it is over. One record in place, quick enough for the accept loop.
  bool MarkOnline(int node, std::string* error);
  void ClearNode(int node);
  // The security level the caller on `node` starts with (from the last call, if any), or -1.
  long StartSecurity(int node) const;
  std::string NodeDir(int node) const;
  std::string CallerName(int node) const { return "Caller " + std::to_string(node); }
  // What the call on `node` ended with: the node's EXITINFO.BBS, read once.
  struct CallEnd {
    bool read = false;  // false: EXITINFO.BBS missing or short, the rest unset
    long security = -1, uploadKb = 0;
    std::string resetCode;  // sets the caller's terminal back to its normal colours
  };
  CallEnd NodeEnd(int node) const;
  // Keeps what the call on `node` ended with for the caller's next call; false with *error.
  bool KeepCaller(int node, const CallEnd& call, std::string* error);
  const std::string& Dir() const { return dir_; }
  const std::string& Door() const { return door_; }

 private:
  bool Ratool(const std::vector<std::string>& args, std::string* error) const;
  bool SetUserOn(int node, const std::string& name, int line, const std::string& city, std::string* error);
  // A caller's level and upload total from the last call, by name.
  struct CallerRecord {
    long security = -1, uploadKb = -1;
  };
  CallerRecord Recorded(const std::string& name) const;
  const Options& opt_;
  std::string dir_, door_, ratool_;
};

// Takes the port, makes the BBS, then runs the accept loop; returns the process exit code.
int Serve(const Options& opt, Bbs& bbs, const std::string& programDir);

}  // namespace tryout

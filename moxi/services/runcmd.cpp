#include "moxi/services/runcmd.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "moxi/platform/env.h"
#include "moxi/platform/exit.h"
#include "moxi/platform/files.h"
#include "moxi/platform/host.h"
#include "moxi/platform/spawn.h"
#include "moxi/data/config.h"
#include "moxi/data/dropfile.h"
#include "moxi/data/exitinfo.h"
#include "moxi/data/log.h"
#include "moxi/data/state.h"
#include "moxi/data/useron.h"
#include "moxi/terminal/comm.h"
#include "moxi/terminal/keys.h"
#include "moxi/services/status.h"
#include "moxi/services/timewatch.h"
#include "moxi/util/strings.h"

namespace moxi {

void (*ShellSwapHook)(const std::string& program, const std::string& params) = nullptr;

namespace {
bool SysopShellNext = false;  // the next RunCommand is the sysop's shell
}  // namespace

namespace {

constexpr size_t kMaxLine = 255;
constexpr size_t kMaxValue = 40;

std::string FirstName(const std::string& name) {
  const size_t sp = name.find(' ');
  return sp == std::string::npos ? name : name.substr(0, sp);
}
std::string LastName(const std::string& name) {
  const size_t sp = name.find(' ');
  return sp == std::string::npos ? name : name.substr(sp + 1);
}

// The value of star code `code` (upper case) and its origin mark; false when
// the character is no star code.
bool StarValue(char code, CommandLine& cmd, std::string& value, char& origin) {
  origin = CommandLine::kValue;
  switch (code) {
    case 'B': value = IntToStr(TheSession.LineSpeed); return true;
    case 'C': value = GetComspec(); origin = CommandLine::kShell; return true;
    case 'F': value = FirstName(TheSession.UserName); origin = CommandLine::kCaller; return true;
    // One character, not a literal: GCC 12 at -O3 takes assigning a literal
    // here for an overlapping copy (a false -Wrestrict).
    case 'G': value.assign(1, TheSession.AnsiMode ? '1' : '0'); return true;
    case 'L': value = LastName(TheSession.UserName); origin = CommandLine::kCaller; return true;
    case 'N': value = IntToStr(TheSession.NodeNumber); return true;
    case 'P': value = IntToStr(TheSession.PortNumber); return true;
    case 'R': value = std::to_string(TheSession.UserRecordNo); return true;
    case 'T': value = IntToStr(TheSession.TimeLeft); return true;
    case 'A': case 'D': case '!': case '0': case '1': value.clear(); return true;
    case 'H': value.clear(); cmd.keepPort = true; return true;
    case 'M': value.clear(); cmd.swap = true; return true;
    case '#': value.clear(); cmd.clearChat = true; return true;
    default: return false;
  }
}

bool IsBlankAt(const CommandLine& cmd, size_t i) { return cmd.text[i] == ' ' && cmd.origin[i] == CommandLine::kTyped; }

// Start of the program word and its end (a typed blank or the end).
void ProgramBounds(const CommandLine& cmd, size_t& from, size_t& to) {
  from = 0;
  while (from < cmd.text.size() && cmd.text[from] == ' ') ++from;
  to = from;
  while (to < cmd.text.size() && !IsBlankAt(cmd, to)) ++to;
}

bool Holds(const CommandLine& cmd, size_t from, size_t to, char origin) {
  return cmd.origin.find(origin, from) < to;
}

// The last component of a program name, in lower case and without a DOS
// extension.
std::string BaseName(const std::string& name) {
  const size_t cut = name.find_last_of("\\/:");
  std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
  for (char& c : base) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos && (base.substr(dot) == ".exe" || base.substr(dot) == ".com")) base.resize(dot);
  return base;
}

// A command interpreter named outright ("/bin/sh -c ...") is treated as *C
// is: a caller's value must not become its script.
bool IsShellName(const std::string& name) {
  static const char* const kShells[] = {"sh", "bash", "dash", "ash", "ksh", "mksh", "zsh",
                                        "csh", "tcsh", "fish", "command", "cmd", "4dos"};
  const std::string base = BaseName(name);
  for (const char* s : kShells)
    if (base == s) return true;
  return base == BaseName(GetComspec());
}

struct Word {
  size_t from, to;
};

// The words of the parameter text, split at typed blanks only.
std::vector<Word> Words(const CommandLine& cmd, size_t from) {
  std::vector<Word> words;
  size_t i = from;
  while (i < cmd.text.size()) {
    if (IsBlankAt(cmd, i)) {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < cmd.text.size() && !IsBlankAt(cmd, i)) ++i;
    words.push_back({start, i});
  }
  return words;
}

// Where a caller's value is refused: "" when it may go in. Any value that
// could be taken for an option or a path is refused. A shell gets a value only
// out of band ("$1" ...), so it never parses it; what it may still do with it
// is run it as a command (the first word of a command, or after exec, eval,
// env, xargs, ...): a value for a shell holds no character a shell acts on
// when text is read again (eval, sh -c), and no word of it names a command.
std::string CallerValueFault(const std::string& value, bool shell) {
  if (!value.empty() && value[0] == '-') return "a caller's value cannot be an option";
  if (value == "." || value.find('/') != std::string::npos || value.find("..") != std::string::npos)
    return "a caller's value cannot be a path";
  if (!shell) return "";
  for (unsigned char c : value) {
    const bool inert = c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view(" .,'_+@:-").find(static_cast<char>(c)) != std::string_view::npos;
    if (!inert) return "a caller's value holds a character the shell acts on";
  }
  // Reserved words and built-in commands of the common shells.
  static const char* const kShellWords[] = {
      "if", "then", "else", "elif", "fi", "case", "esac", "for", "while", "until", "do", "done", "in",
      "function", "select", "time", "coproc", ".", ":", "alias", "bg", "bind", "break", "builtin",
      "caller", "cd", "command", "compgen", "complete", "continue", "declare", "dirs", "disown", "echo",
      "enable", "eval", "exec", "exit", "export", "false", "fc", "fg", "getopts", "hash", "help", "history",
      "jobs", "kill", "let", "local", "logout", "mapfile", "newgrp", "popd", "printf", "pushd", "pwd", "read",
      "readarray", "readonly", "return", "set", "setopt", "shift", "shopt", "source", "suspend", "test",
      "times", "trap", "true", "type", "typeset", "ulimit", "umask", "unalias", "unset", "wait", "whence"};
  size_t i = 0;
  while (i < value.size()) {
    if (value[i] == ' ') {
      ++i;
      continue;
    }
    const size_t end = std::min(value.find(' ', i), value.size());
    const std::string word = value.substr(i, end - i);
    for (const char* w : kShellWords)
      if (word == w) return "a caller's value names a command";
    if (OnSearchPath(word)) return "a caller's value names a command";
    i = end;
  }
  return "";
}

// The typed text from `from` on as a shell script, each value of the caller
// replaced by a quoted reference to the positional parameter that carries it
// (appended to `values`). The reference is quoted for the quoting in force
// where it stands, so that a value in typed double or single quotes stays
// one word: only quotes, backslashes, $( ) and backquotes are followed.
std::string ShellScript(const CommandLine& cmd, size_t from, std::vector<std::string>& values) {
  enum Quote : char { kNone, kDouble, kSingle };
  struct Frame {
    Quote quote;
    bool backquote;  // ends at the next backquote, else at its closing parenthesis
    int depth;
  };
  std::vector<Frame> frames{{kNone, false, 0}};
  bool escaped = false;
  std::string script;
  size_t i = from;
  while (i < cmd.text.size()) {
    if (cmd.origin[i] == CommandLine::kCaller) {
      const size_t start = i;
      while (i < cmd.text.size() && cmd.origin[i] == CommandLine::kCaller) ++i;
      values.push_back(cmd.text.substr(start, i - start));
      const std::string ref = "${" + std::to_string(values.size()) + "}";
      const Quote q = frames.back().quote;
      script += q == kDouble ? ref : q == kSingle ? "'\"" + ref + "\"'" : "\"" + ref + "\"";
      escaped = false;
      continue;
    }
    const char c = cmd.text[i++];
    const char next = i < cmd.text.size() && cmd.origin[i] != CommandLine::kCaller ? cmd.text[i] : '\0';
    script += c;
    Frame& f = frames.back();
    if (f.quote == kSingle) {
      if (c == '\'') f.quote = kNone;
    } else if (escaped) {
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (c == '`') {
      if (f.backquote && f.quote == kNone && frames.size() > 1) frames.pop_back();
      else frames.push_back({kNone, true, 0});
    } else if (c == '$' && next == '(') {
      script += next;
      ++i;
      frames.push_back({kNone, false, 0});
    } else if (f.quote == kDouble) {
      if (c == '"') f.quote = kNone;
    } else if (c == '"') {
      f.quote = kDouble;
    } else if (c == '\'') {
      f.quote = kSingle;
    } else if (!f.backquote && frames.size() > 1 && c == '(') {
      ++f.depth;
    } else if (!f.backquote && frames.size() > 1 && c == ')') {
      if (f.depth-- == 0) frames.pop_back();
    }
  }
  return script;
}

}  // namespace

CommandLine ExpandCommand(const std::string& line) {
  CommandLine cmd;
  cmd.text = line.substr(0, kMaxLine);
  cmd.origin.assign(cmd.text.size(), CommandLine::kTyped);
  std::string value;
  char origin;
  size_t i = 0;
  while (i + 1 < cmd.text.size()) {
    if (cmd.text[i] != '*' || cmd.origin[i] != CommandLine::kTyped ||
        !StarValue(UpCaseChar(cmd.text[i + 1]), cmd, value, origin)) {
      ++i;
      continue;
    }
    if (value.size() > kMaxValue) value.resize(kMaxValue);
    cmd.text.replace(i, 2, value);
    cmd.origin.replace(i, 2, value.size(), origin);
    // The line holds at most 255 characters: what is pushed past them is lost.
    if (cmd.text.size() > kMaxLine) {
      cmd.text.resize(kMaxLine);
      cmd.origin.resize(kMaxLine);
    }
    i += value.size();
  }
  return cmd;
}

void SplitCommand(const CommandLine& cmd, std::string& program, std::string& params) {
  size_t from, to;
  ProgramBounds(cmd, from, to);
  program = cmd.text.substr(from, to - from);
  params = to < cmd.text.size() ? cmd.text.substr(to + 1) : "";
}

bool HostCommand(const CommandLine& cmd, std::string& program, std::vector<std::string>& argv, std::string& why) {
  size_t from, to;
  ProgramBounds(cmd, from, to);
  const std::string name = cmd.text.substr(from, to - from);
  if (name.empty()) {
    why = "no program name";
    return false;
  }
  if (Holds(cmd, from, to, CommandLine::kCaller)) {
    why = "a caller's value cannot name the program";
    return false;
  }
  const bool shell = cmd.origin.find_first_not_of(CommandLine::kShell, from) >= to || IsShellName(name);
  if (name.find_first_of("\\/:") != std::string::npos || FileExists(name)) {
    program = HostPath(name);
    if (program.empty()) {
      why = "no such drive";
      return false;
    }
    if (program.find('/') == std::string::npos) program = "./" + program;
  } else {
    program = name;  // looked up on PATH
  }
  argv.assign(1, program);
  // Every value of the caller in the line passes the checks first.
  for (size_t i = to; i < cmd.text.size();) {
    if (cmd.origin[i] != CommandLine::kCaller) {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < cmd.text.size() && cmd.origin[i] == CommandLine::kCaller) ++i;
    why = CallerValueFault(cmd.text.substr(start, i - start), shell);
    if (!why.empty()) return false;
  }
  const std::vector<Word> words = Words(cmd, to);
  if (shell && !words.empty()) {
    const Word& first = words.front();
    // A caller's value is neither the interpreter's switch nor its script.
    if (Holds(cmd, first.from, first.to, CommandLine::kCaller)) {
      why = "a caller's value cannot name a script";
      return false;
    }
    const std::string opt = UpCaseStr(cmd.text.substr(first.from, first.to - first.from));
    if (opt == "/C" || opt == "-C") {
      std::vector<std::string> values;
      const size_t from = first.to < cmd.text.size() ? first.to + 1 : first.to;
      argv.push_back("-c");
      argv.push_back(ShellScript(cmd, from, values));
      argv.push_back("moxi");
      argv.insert(argv.end(), values.begin(), values.end());
      return true;
    }
  }
  for (const Word& w : words) argv.push_back(cmd.text.substr(w.from, w.to - w.from));
  return true;
}

void RunCommand(const std::string& line) {
  const bool sysopShell = std::exchange(SysopShellNext, false);
  const CommandLine cmd = ExpandCommand(line);
  const bool frozen = ClockFrozen;
  ClockFrozen = true;
  CurrentDropFile().WriteBack(false);
  ShowStatusPage(10);
  const std::string here = CurrentDir();
  if (!ChangeDir(StartDirPlain)) RunError(kErrPathNotFound);
  std::string program, params;
  SplitCommand(cmd, program, params);
  CurrentDropFile().WriteOnline();
  if (!cmd.keepPort) ClosePort();
  if (cmd.swap && ShellSwapHook) {
    ShellSwapHook(program, params);
  } else {
    std::string hostProgram, why;
    std::vector<std::string> argv;
    Host& host = CurrentHost();
    if (!HostCommand(cmd, hostProgram, argv, why) ||
        (sysopShell ? host.RunSysopShell(hostProgram, argv, why) : host.RunProgram(hostProgram, argv, why)) < 0)
      WriteLog("Could not run " + (program.empty() ? std::string("(nothing)") : program) + ": " + why);
  }
  // The ticks the command took are nobody's: neither the caller's minutes
  // nor silence.
  LastTick = static_cast<int32_t>(CurrentHost().Ticks());
  if (!TheSession.LocalMode && !TheSession.UserName.empty()) ReopenLine();
  IdleTicks = 0;
  IdleReported = 0;
  if (!ChangeDir(here)) RunError(kErrPathNotFound);
  CurrentDropFile().ReadBack();
  if (cmd.clearChat) TheSession.WantsChat = false;
  ShowStatusPage(static_cast<uint8_t>(TheSession.StatusPage + 10));
  ClockFrozen = frozen;
  CurrentDropFile().WriteOnline();
  // A stop signal that cut the command short ends the door now, the
  // command's changes taken back.
  ServiceSignals();
}

// The sysop's shell: a door without a terminal runs it in the console viewer's.
void DosShell() {
  SysopShellNext = true;
  RunCommand(TheSettings.ShellSwap ? "*C*M" : "*C");
}

}  // namespace moxi

#include "support/ascendo_call.h"

#include <filesystem>

#include "moxi/data/exitinfo.h"
#include "moxi/data/record.h"
#include "support/vterm.h"

namespace moxi::test {

std::string TableBytes(const std::vector<LevelRule>& rules) {
  std::string out(kLevelRuleSize, '\0');
  for (const LevelRule& r : rules) {
    uint8_t buf[kLevelRuleSize];
    EncodeRule(r, buf);
    out.append(reinterpret_cast<const char*>(buf), kLevelRuleSize);
  }
  return out;
}

DoorCall::DoorCall(bool remote) : bbs_(DemoOptions{remote, false, {}}), remote_(remote) {
  door_ = bbs_.InstallProgram("ascendo");
  setup_ = bbs_.InstallProgram("ascsetup");
}

void DoorCall::SetCaller(const CallerSetup& c) {
  std::string img = bbs_.Read("EXITINFO.BBS");
  img.resize(kExitInfoSize, '\0');
  auto* p = reinterpret_cast<uint8_t*>(img.data());
  SetU16(p, ei::SecurityLevel, c.level);
  SetS32(p, ei::UploadKb, c.uploadKb);
  SetStr(p, ei::UserName, c.name);
  uint8_t attr = GetU8(p, ei::Attributes) & ~0x08;
  uint8_t attr2 = GetU8(p, ei::Attributes2) & ~0x02;
  if (c.terminal == Terminal::Ansi) attr |= 0x08;
  if (c.terminal == Terminal::Avatar) attr2 |= 0x02;
  SetU8(p, ei::Attributes, attr);
  SetU8(p, ei::Attributes2, attr2);
  bbs_.Write("EXITINFO.BBS", img);
}

void DoorCall::RemoveTable() { std::filesystem::remove(bbs_.File("ascendo.cfg")); }

ProcOptions DoorCall::DoorOptions() const {
  ProcOptions o;
  o.path = door_;
  o.cwd = bbs_.path();
  o.env["RA"] = bbs_.path();
  o.socketCaller = remote_;
  o.timeoutSec = 90;
  return o;
}

ProcOptions DoorCall::SetupOptions() const {
  ProcOptions o;
  o.path = setup_;
  o.cwd = bbs_.path();
  o.ptyConsole = true;
  o.env["TERM"] = "xterm";
  o.timeoutSec = 90;
  return o;
}

uint16_t DoorCall::SecurityLevel() const {
  std::string img = bbs_.Read("EXITINFO.BBS");
  if (img.size() < kExitInfoSize) return 0xFFFF;
  return GetU16(reinterpret_cast<const uint8_t*>(img.data()), ei::SecurityLevel);
}

bool SpeedUpClock(ProcOptions& o, int factor) {
  static const char* const kPaths[] = {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                                       "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
                                       "/usr/lib/faketime/libfaketime.so.1"};
  for (const char* path : kPaths) {
    if (!std::filesystem::exists(path)) continue;
    o.env["LD_PRELOAD"] = path;
    o.env["FAKETIME"] = "+0 x" + std::to_string(factor);
    // A string, not "1": GCC 12 at -O3 takes assigning a literal to a map
    // element for an overlapping copy (a false -Wrestrict).
    o.env["FAKETIME_NO_CACHE"] = std::string("1");
    return true;
  }
  return false;
}

#ifdef MOXI_HAVE_VTERM
void ScreenWatch::Update() {
  const std::string& all = caller_ ? p_.caller() : p_.ptyOutput();
  if (all.size() <= fed_) return;
  std::string chunk = all.substr(fed_);
  fed_ = all.size();
  if (caller_) {
    term_.FeedCp437(chunk);
  } else {
    term_.FeedUtf8(chunk);
  }
}

bool ScreenWatch::Wait(const std::string& want, int row, double seconds) {
  auto seen = [&] {
    if (row >= 0) return term_.RowCp437(row).find(want) != std::string::npos;
    return term_.DumpCp437().find(want) != std::string::npos;
  };
  const int steps = static_cast<int>(seconds / 0.05) + 1;
  for (int i = 0; i < steps; ++i) {
    Update();
    if (seen()) {
      Settle();
      return true;
    }
    if (!p_.Pump(0.05)) {
      Update();
      return seen();
    }
  }
  return false;
}

void ScreenWatch::Settle(double quiet, double limit) {
  // A screen refresh can arrive in pieces: wait until the output stops.
  const std::string& all = caller_ ? p_.caller() : p_.ptyOutput();
  for (double waited = 0; waited < limit; waited += quiet) {
    size_t before = all.size();
    if (!p_.Pump(quiet)) break;
    if (all.size() == before) break;
  }
  Update();
}
#endif

}  // namespace moxi::test

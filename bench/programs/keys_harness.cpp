// A minimal door for the key benchmarks and the status-line and sysop-key
// tests: it echoes the caller's lines and answers a few commands.
#include <string>

#include "moxi/platform/exit.h"
#include "moxi/session/door.h"
#include "moxi/terminal/output.h"
#include "moxi/terminal/keys.h"

int main() {
  moxi::InitKit();
  moxi::StartDoor();
  moxi::DoorWriteLn("harness ready");
  for (int n = 0;; ++n) {
    std::string line = moxi::DoorReadLn();
    if (line == "quit") moxi::DoorExit(4);
    if (line == "spam") {
      for (int i = 0; i < 40; ++i) moxi::DoorWriteLn("door output line " + std::to_string(i));
      moxi::DoorWriteLn("spam done");
    }
    if (line == "stream") {  // long enough that a key can come while it streams
      for (int i = 0; i < 20000; ++i) moxi::DoorWriteLn("streamed line " + std::to_string(i));
      moxi::DoorWriteLn("stream done");
    }
    if (line == "wait") {
      moxi::DoorWriteLn("waiting");
      moxi::WaitMs(5000);
      moxi::DoorWriteLn("wait done");
    }
  }
}

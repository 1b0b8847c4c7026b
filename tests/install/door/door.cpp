// The smallest door: starts on the BBS's drop files, raises the caller's level
// by one and ends; the exit handler writes EXITINFO.BBS back.
#include "moxi/moxi.h"

static_assert(MOXI_VERSION_NUMBER >= 10000);

int main() {
  moxi::InitKit();
  moxi::StartDoor();
  ++moxi::TheSession.SecurityLevel;
  moxi::DoorWriteLn("moxi " MOXI_VERSION);
  moxi::DoorExit(4);
}

// A door that shows a display file: started as RemoteAccess starts a door
// (the kit's whole start-up), it shows FILE with DisplayFile, paging off and
// no stop keys, and ends with exit code 4.
//
//   bench_display_door FILE
#include "moxi/platform/exit.h"
#include "moxi/session/door.h"
#include "moxi/text/display.h"

int main(int argc, char** argv) {
  moxi::InitKit();
  moxi::StartDoor();
  if (argc < 2 || moxi::DisplayFile(argv[1], "", 0) != moxi::kDisplayDone) moxi::DoorExit(1);
  moxi::DoorExit(4);
}

// ascsetup: the sysop's editor for the level table ascendo.cfg.
#include "moxi/session/door.h"
#include "setup/screens.h"

int main() {
  moxi::InitKit();
  moxi::RunSetup();
}

// ascendo: raises the caller's security level once enough has been uploaded.
#include "door/dialog.h"
#include "moxi/session/door.h"

int main() {
  moxi::InitKit();
  moxi::RunAscendo();
}

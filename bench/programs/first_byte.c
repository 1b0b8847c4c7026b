/* The process-start floor: a trivial C program that writes the door's
   question to the caller on descriptor 3 in one write, waits for one key
   and ends with exit code 4. */
#include <unistd.h>

int main(void) {
  static const char question[] = "Wilt u doorgaan ?   [J]a   [N]ee";
  char key = 0;
  if (write(3, question, sizeof question - 1) != (ssize_t)(sizeof question - 1)) return 1;
  if (read(3, &key, 1) != 1) return 1;
  return 4;
}

/* The process-start floor: a trivial C program that writes one byte to the
   caller on descriptor 3, waits for one key and ends with exit code 4. */
#include <unistd.h>

int main(void) {
  char key = 0;
  if (write(3, "x", 1) != 1) return 1;
  if (read(3, &key, 1) != 1) return 1;
  return 4;
}

/* Counts until a debugger sets the flag word, then marks the end. */
#include "guest.h"

#define FLAG GUEST_RESULT[0]
#define COUNTER GUEST_RESULT[1]
#define DONE GUEST_RESULT[2]

int main(void) {
  COUNTER = 0;
  while (FLAG == 0) COUNTER = COUNTER + 1;
  DONE = 0xD0E;
  return 0;
}

// The calling thread below the loop's priority on Windows.
#include "background.h"

#define NOGDI // its BITMAP would clash with the library's
#include <windows.h>

void run_in_background() {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST);
}

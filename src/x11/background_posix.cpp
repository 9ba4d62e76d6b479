// The calling thread at the lowest nice value on Linux, where nice is a thread's own; other
// POSIX systems leave it as it is.
#include "background.h"

#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

void run_in_background() {
#ifdef __linux__
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
#endif
}

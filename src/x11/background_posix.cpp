// The calling thread in SCHED_IDLE on Linux, or at the lowest nice value where that is refused
// (nice is a thread's own there); other POSIX systems leave it as it is.
#include "background.h"

#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

// SCHED_IDLE rather than nice 19: a thread of any other policy that wakes takes the core at
// once, where nice 19 left it to wait its turn by the weights, and the scheduler places it on a
// core that runs only idle threads as on an empty one.
void run_in_background() {
#ifdef __linux__
  const sched_param none{};
  if (pthread_setschedparam(pthread_self(), SCHED_IDLE, &none) != 0)
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
#endif
}

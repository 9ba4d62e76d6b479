// A handle that another thread makes ready to end the loop's one wait: a pipe on POSIX
// systems (x11/wakeup_posix.cpp), an event on Windows (windows/wakeup_win32.cpp). The map's
// worker wakes the loop through it. Start with Wakeup.
#pragma once

#include <memory>

#include "events.h"

class Wakeup {
public:
  // nullptr when the system has no handle to spare.
  static std::unique_ptr<Wakeup> create();
  virtual ~Wakeup() = default;
  // What the wait watches; ready from `ring` until `clear`.
  virtual WaitHandle handle() const = 0;
  // From any thread; rings that come before a clear count once.
  virtual void ring() = 0;
  // From the waiting thread, after the wait ended on the handle.
  virtual void clear() = 0;
};

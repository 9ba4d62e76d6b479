// The loop's wake-up on POSIX systems: a non-blocking pipe. A ring writes a byte (a full pipe
// already wakes the wait, so a ring that finds it full is not lost); a clear reads them all.
#include "wakeup.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

class PipeWakeup : public Wakeup {
public:
  explicit PipeWakeup(const int ends[2]) : read_end_(ends[0]), write_end_(ends[1]) {}
  ~PipeWakeup() override {
    close(read_end_);
    close(write_end_);
  }
  WaitHandle handle() const override { return read_end_; }
  void ring() override {
    const char byte = 0;
    [[maybe_unused]] const ssize_t wrote = write(write_end_, &byte, 1);
  }
  void clear() override {
    char bytes[64];
    while (read(read_end_, bytes, sizeof bytes) > 0) {
    }
  }

private:
  int read_end_, write_end_;
};

} // namespace

std::unique_ptr<Wakeup> Wakeup::create() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
    return nullptr;
  return std::make_unique<PipeWakeup>(ends);
}

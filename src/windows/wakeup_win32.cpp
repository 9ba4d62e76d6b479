// The loop's wake-up on Windows: a manual-reset event, set by a ring and reset by a clear.
#include "wakeup.h"

#define NOGDI // its BITMAP would clash with the library's
#include <windows.h>

namespace {

class EventWakeup : public Wakeup {
public:
  explicit EventWakeup(HANDLE event) : event_(event) {}
  ~EventWakeup() override { CloseHandle(event_); }
  WaitHandle handle() const override { return event_; }
  void ring() override { SetEvent(event_); }
  void clear() override { ResetEvent(event_); }

private:
  HANDLE event_;
};

} // namespace

std::unique_ptr<Wakeup> Wakeup::create() {
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr)
    return nullptr;
  return std::make_unique<EventWakeup>(event);
}

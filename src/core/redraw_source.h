// Besides the window, what can ask for the page to be drawn again: a stream that sends
// bytes, a watch on the image file. The image and the watch implement it; the loop waits on
// its handles.
#pragma once

#include <span>

#include "events.h"
#include "view_state.h"

class RedrawSource {
public:
  virtual ~RedrawSource() = default;
  // What the wait must also watch; empty when there is nothing (more) to wait for.
  virtual std::span<const WaitHandle> handles() const = 0;
  // Called after a wait that one of the handles ended; takes what is there without blocking.
  // True when the page `view` shows must be drawn again.
  virtual bool wants_redraw(const ViewState &view) = 0;
};

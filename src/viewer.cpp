// The main loop, the palette and the status line: everything between start-up and exit.
#include "viewer.h"

#include <allegro.h>

#include "commands.h"
#include "tiles.h"

void build_palette(RGB *palette) {
  for (int i = 0; i < PAL_SIZE; ++i)
    palette[i] = RGB{50, 0, 0, 0};
  for (int k = 0; k < 4; ++k) {
    const auto grey = static_cast<unsigned char>(16 * k);
    palette[k] = RGB{grey, grey, grey, 0};
  }
}

std::string status_text(const ViewState &view) {
  char text[26]; // two 32-bit numbers with signs and " - ": 25 characters
  std::snprintf(text, sizeof text, "%li - %li", static_cast<long>(view.offset),
                static_cast<long>(page_end(view)));
  return text;
}

void draw_status(BITMAP *screen, const ViewState &view) {
  textout_ex(screen, font, status_text(view).c_str(), 0, status_y, status_text_colour,
             status_back_colour);
}

void run_viewer(std::FILE *image, BITMAP *screen, const std::function<int()> &wait_key) {
  ViewState view;
  qk_clear_all(screen);
  for (;;) {
    draw_status(screen, view);
    if (view.quit)
      return;
    draw_page(screen, image, view);
    const int code = wait_key() & 0xff; // keys without a character give 0, no command
    if (code == escape_code)
      view.quit = true;
    apply_key(view, code, screen);
  }
}

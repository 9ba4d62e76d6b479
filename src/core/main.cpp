// tileview: shows the raw 2-bit tiles of an image file, a page at a time.
// Start-up checks each step in turn, then hands over to run_viewer (viewer.cpp).
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <allegro.h>

#include "arguments.h"
#include "console.h"
#include "help.h"
#include "image.h"
#include "options.h"
#include "platform.h"
#include "png_export.h"
#include "regions.h"
#include "screen.h"
#include "shown_file.h"
#include "viewer.h"

namespace {

// One line on standard error and the exit; a command line that cannot be used (status 2)
// also points to --help.
[[noreturn]] void fail(int status, const char *format, ...) {
  std::va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  std::string said(static_cast<std::size_t>(std::max(0, std::vsnprintf(nullptr, 0, format, args))),
                   '\0');
  std::vsnprintf(said.data(), said.size() + 1, format, again);
  va_end(again);
  va_end(args);
  std::string text = "tileview: " + said + "\n";
  if (status == usage_status)
    text += "Try 'tileview --help'.\n";
  put_error(text);
  std::exit(status);
}

// Standard output's text, with a failure to write it (a full disk, a closed pipe) said.
void write_out(const std::string &text) {
  if (!put_output(text))
    fail(1, "write error: %s", std::strerror(errno));
}

// The window as the loop sees it.
class Window : public Frontend {
public:
  explicit Window(bool map) : map_(map) {}
  void show(BITMAP *screen) override { ::show(screen); }
  void set_title(const std::string &title) override { ::set_title(title); }
  Event wait(std::span<const WaitHandle> handles) override { return wait_event(handles); }
  int factor() const override { return window_factor(); }
  int map_factor() const override { return map_ ? window_factor() : 0; }
  void show_map(const std::vector<std::uint8_t> &pixels) override { ::show_map(pixels.data()); }
  void toggle_fullscreen() override { ::toggle_fullscreen(); }

private:
  bool map_;
};

} // namespace

int main(int argc, char **argv) {
  utf8_command_line(argc, argv);
  settle_console();
  Options options;
  std::string error;
  if (!parse_command_line(argc, argv, options, error))
    fail(usage_status, "%s", error.c_str());
  if (options.action == Options::Action::help)
    write_out(usage_text());
  if (options.action == Options::Action::version)
    write_out(std::string("tileview ") + version() + "\n");
  if (options.action != Options::Action::show)
    return 0;
  if (options.regions || !options.map.empty()) {
    if (!report_classes(options.path, options.regions, options.map, error))
      fail(1, "%s", error.c_str());
    return 0;
  }
  std::unique_ptr<Image> image = Image::open(options.path, error);
  // Started from Explorer with no image beside it: the user picks one.
  if (image == nullptr && options.path == default_image && started_from_desktop()) {
    if (!choose_image(options.path))
      return 0;
    image = Image::open(options.path, error);
  }
  if (image == nullptr)
    fail(1, "%s", error.c_str());

  // The library only for the logical screen and its drawing; the window is the platform's.
  start_drawing_library();
  if (!options.png.empty()) {
    if (!export_png(*image, options.view, options.scale.value_or(1), options.png, error))
      fail(1, "%s", error.c_str());
    return 0;
  }

  BITMAP *logical = create_logical_screen();
  if (logical == nullptr)
    fail(1, "cannot set up the display: no memory for the logical screen");
  const std::string name = base_name(options.path);
  const std::string title = window_title(name, options.view, -1, -1);
  reserve_map_column(options.window_map);
  start_fullscreen(options.fullscreen);
  if (!open_window(title, error))
    fail(1, "cannot set up the display: %s", error.c_str());

  Window window(options.window_map);
  Session session{*image, logical, window, name, options.view, {}, title};
  ShownFile shown(options.watch, options.window_map);
  shown.follow(session, options.path);
  session.files = &shown;
  const ViewState end = run_viewer(session);
  shown.stop();
  destroy_bitmap(logical);
  image.reset();
  if (const int number = ending_signal())
    end_by_signal(number);
  // Quit by the user: where they were, as a command to come back to.
  if (output_is_console())
    write_out(reopen_command(shown.path(), end) + "\n");
  return 0;
}
END_OF_MAIN()

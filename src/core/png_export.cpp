// --png: see png_export.h. The frame comes from draw_first_frame, the same drawing the
// window opens on; png_writer.cpp turns it into the file.
#include "png_export.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <allegro.h>

#include "arguments.h"
#include "image.h"
#include "png_writer.h"
#include "quoting.h"
#include "viewer.h"

namespace {

std::string cannot_write(const std::string &file, const std::string &why) {
  // Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict) on "'" + std::string.
  std::string message = "cannot write ";
  if (file == "-") {
    message += "standard output";
  } else {
    message += '\'';
    message += shown_name(file);
    message += '\'';
  }
  message += ": ";
  message += why;
  return message;
}

// Writes the frame and finishes the stream: closed for a file, flushed for standard output.
bool write_frame(BITMAP *frame, int scale, const std::string &file, std::string &error) {
  const bool to_stdout = file == "-";
  std::FILE *out = to_stdout ? binary_stdout() : open_file(file, "wb");
  if (out == nullptr) {
    error = cannot_write(file, std::strerror(errno));
    return false;
  }
  std::string why;
  bool written = write_png(out, frame, 0, 0, screen_width, screen_height, scale, why);
  const bool finished = (to_stdout ? std::fflush(out) : std::fclose(out)) == 0;
  if (written && !finished) {
    why = std::strerror(errno);
    written = false;
  }
  if (!written)
    error = cannot_write(file, why);
  return written;
}

} // namespace

bool export_png(Image &image, const ViewState &view, int scale, const std::string &file,
                std::string &error) {
  BITMAP *frame = create_logical_screen();
  if (frame == nullptr) {
    error = "no memory for the logical screen";
    return false;
  }
  image.settle(view);
  draw_first_frame(frame, image, view);
  const bool written = write_frame(frame, scale, file, error);
  destroy_bitmap(frame);
  return written;
}

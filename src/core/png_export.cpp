// --png: see png_export.h. The frame comes from draw_first_frame, the same drawing the
// window opens on; png_writer.cpp turns it into the file.
#include "png_export.h"

#include <allegro.h>

#include "image.h"
#include "output_file.h"
#include "png_writer.h"
#include "viewer.h"

namespace {

// Writes the frame whole or not at all: see OutputFile.
bool write_frame(BITMAP *frame, int scale, const std::string &file, std::string &error) {
  OutputFile out;
  if (!out.open(file, error))
    return false;
  std::string why;
  if (!write_png(out.stream(), frame, 0, 0, screen_width, screen_height, scale, why)) {
    error = out.cannot_write(why);
    return false;
  }
  return out.commit(error);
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

// Reading a PNG back in the tests: see png_reader.h.
#include "png_reader.h"

#include <png.h>

// Reading goes in libpng's two steps: the header first, which fills in size and format, then the
// pixels, converted to the format set in between.
DecodedPng decode_png(const std::string &file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  DecodedPng decoded;
  const auto failed = [&] {
    decoded.error = image.message;
    return decoded;
  };
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
    return failed();
  // Tested before the format is overwritten below. A file without a palette keeps this error but
  // still has its pixels decoded.
  if ((image.format & PNG_FORMAT_FLAG_COLORMAP) == 0)
    decoded.error = "not a palette PNG: format " + std::to_string(image.format);
  decoded.palette_colours = static_cast<int>(image.colormap_entries);
  image.format = PNG_FORMAT_RGB;
  decoded.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, decoded.rgb.data(), 0, nullptr))
    return failed();
  decoded.width = static_cast<int>(image.width);
  decoded.height = static_cast<int>(image.height);
  return decoded;
}

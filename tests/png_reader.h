// Reading a PNG back in the tests through libpng's own reader, so that what the program wrote
// can be compared pixel for pixel with the model. Start with decode_png.
#pragma once

#include <string>
#include <vector>

struct DecodedPng {
  int width = 0, height = 0;
  int palette_colours = 0;        // the PLTE's entries
  std::vector<unsigned char> rgb; // row by row, 3 bytes a pixel
  std::string error;              // empty when the file is a palette PNG
};

// The whole PNG file `file`, its bytes in a string, as 8-bit RGB through its palette.
DecodedPng decode_png(const std::string &file);

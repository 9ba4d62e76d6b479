// Reading a PNG back in the tests through libpng's own reader, so that what the program wrote
// can be compared pixel for pixel with the model. Start with decode_png.
#pragma once

#include <string>
#include <vector>

struct DecodedPng {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb; // row by row, 3 bytes a pixel
  std::string error;              // empty when the file is an 8-bit RGB PNG
};

// The whole PNG file `file`, its bytes in a string, as 8-bit RGB.
DecodedPng decode_png(const std::string &file);

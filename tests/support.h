// Test helpers shared by the unit tests: a headless library, a logical screen to draw on,
// image files made from byte lists, and pixel comparisons that say where they differ.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "model.h"
#include "view_state.h"

struct BITMAP;

// Starts Allegro without a display, once per test program; fails the test if it cannot.
void start_headless_library();

// A 320 x 200 8-bit memory bitmap filled with `untouched`, freed with the test; starts the
// library first if need be.
class LogicalScreen {
public:
  LogicalScreen();
  ~LogicalScreen();
  LogicalScreen(const LogicalScreen &) = delete;
  LogicalScreen &operator=(const LogicalScreen &) = delete;
  BITMAP *get() const { return bitmap_; }
  int at(int x, int y) const;

private:
  BITMAP *bitmap_ = nullptr;
};

// An unnamed temporary file holding `bytes`, closed with the test.
class ImageFile {
public:
  explicit ImageFile(const Bytes &bytes);
  ~ImageFile();
  ImageFile(const ImageFile &) = delete;
  ImageFile &operator=(const ImageFile &) = delete;
  std::FILE *get() const { return file_; }

private:
  std::FILE *file_;
};

// Empty when every pixel in the rectangle has the wanted colour; otherwise the first that
// does not, as "x X, y Y: wanted W, found F".
std::string first_difference(const LogicalScreen &screen, int x0, int y0, int width, int height,
                             const std::function<int(int x, int y)> &wanted);

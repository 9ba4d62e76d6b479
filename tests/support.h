// Test helpers shared by the tests: a headless library, a logical screen to draw on, image
// files made from byte lists, the model's frames for a run of keys, and pixel comparisons
// that say where they differ.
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

// A real directory for files that live as long as the test.
class ScratchDirectory {
public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory &) = delete;
  ScratchDirectory &operator=(const ScratchDirectory &) = delete;
  const std::string &path() const { return path_; }
  // Writes `bytes` to the file `name` in it; returns the file's path.
  std::string write(const std::string &name, const Bytes &bytes) const;

private:
  std::string path_;
};

// A build's rewrite in place: `count` bytes of `value` from `at`, written into the file at
// `path` without changing its size, and into `bytes`, its copy.
void rewrite_in_place(const std::string &path, Bytes &bytes, std::int64_t at, int count,
                      std::uint8_t value);

using Frame = std::vector<int>; // 320 x 200 palette indices, row by row

// The frame shown before the first key and after each key of `keys`, from the model.
std::vector<Frame> replay(const Bytes &bytes, const std::vector<int> &keys);

// The character codes of `typed`, as keys.
std::vector<int> codes_of(const std::string &typed);

// Empty when every pixel in the rectangle has the wanted colour; otherwise the first that
// does not, as "x X, y Y: wanted W, found F".
std::string first_difference(const LogicalScreen &screen, int x0, int y0, int width, int height,
                             const std::function<int(int x, int y)> &wanted);

// The name of a case run at magnification `factor`: "x1", "x2".
std::string factor_name(int factor);

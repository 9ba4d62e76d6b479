// Opening the image file: the one place that decides what tileview can show and what it
// refuses, before any window opens. Start with open_image.
#pragma once

#include <cstdio>
#include <string>

// The most a stream (a pipe, a FIFO) may hold: the bytes a 32-bit offset reaches.
constexpr long long max_stream_bytes = 1LL << 31;

// Opens `path` for reading. Every page is read afresh from the file, so a file that another
// program rewrites shows its new bytes at the next page. A stream, which cannot seek, is
// read whole now and then shown like a file of those bytes. Returns nullptr with the
// message for the user in `error` when the path cannot be shown.
std::FILE *open_image(const char *path, std::string &error);

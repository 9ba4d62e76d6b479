// ImageChunks by reading: each chunk copied into a buffer of its own, from any stream. What
// Windows and the browser give for the whole-image passes, and POSIX for a stream. Start with
// read_chunks.
#pragma once

#include <cstdio>

#include "image_chunks.h"

// The chunks of `file`, which they own and close, at `path` (for messages).
std::unique_ptr<ImageChunks> read_chunks(std::FILE *file, const std::string &path,
                                         std::size_t chunk_bytes);

// "cannot open 'NAME': WHY", with `what` "cannot open" or "cannot read", from errno.
std::string chunk_failure(const char *what, const std::string &path);

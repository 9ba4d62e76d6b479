// Opening the image file: the one place that decides what tileview can show and what it
// refuses, before any window opens. Start with open_image.
#pragma once

#include <cstdio>
#include <string>

// Opens `path` for reading. Every page is read afresh from the file, so a file that another
// program rewrites shows its new bytes at the next page. Returns nullptr with the message
// for the user in `error` ("cannot open 'PATH': REASON") when the path cannot be shown.
std::FILE *open_image(const char *path, std::string &error);

// OutputFile in the browser: the page has no files of the user's to write (--png, --map);
// the frame leaves the page through Save PNG (platform_web.cpp). Standard output is
// OutputFile's own (output_file.cpp). Start with open_temporary.
#include "output_file.h"

bool OutputFile::open_temporary(std::string &why) {
  why = "the page writes no files; Save PNG saves the frame";
  return false;
}

bool OutputFile::finish_temporary(std::string &why) {
  why = "the page writes no files";
  return false;
}

void OutputFile::discard() {}

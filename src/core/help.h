// What the viewer says about itself: the usage text of --help and the sections of the
// manual page, both made from one list of sections built around the key table.
#pragma once

#include <string>
#include <vector>

struct HelpItem {
  std::string term; // a key, an option, a file, a status, a command line
  std::string text; // what it does or means; may be empty
};

struct HelpSection {
  std::string title;     // "Keys", "Exit status", ...
  std::string paragraph; // text before the items; may be empty
  std::vector<HelpItem> items;
};

const char *version();                    // "X.Y.Z", from the build
const char *summary();                    // one line on what tileview does
const char *synopsis();                   // "tileview [IMAGE]"
std::vector<HelpSection> help_sections(); // options, keys, files, exit status, examples

// The text of --help: synopsis, summary, then every section.
std::string usage_text();

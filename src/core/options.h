// The command line: one table of options that the parser, --help, the manual page and the
// line printed at exit all read. Start with option_table, then parse_command_line.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "view_state.h"

constexpr const char *default_image = "qk_rom.qk";
constexpr int max_png_scale = 8;
constexpr int usage_status = 2; // the exit status for a command line that cannot be used

// What the command line asks for.
struct Options {
  enum class Action { show, help, version };
  Action action = Action::show;
  ViewState view;                   // the first page
  std::string path = default_image; // the first IMAGE; later ones are ignored
  std::string png;                  // --png: the file to write instead of opening a window;
                                    // "-" is standard output, empty is the window
  std::optional<int> scale;         // --scale: --png's magnification, 1 when not given
  bool regions = false;             // --regions: print the image's runs of one class
  std::string map;                  // --map: the file for the whole image's map, "-" stdout
  bool watch = true;                // redraw when the image changes on disk
  bool window_map = true;           // the map of the image beside the page in the window
  bool fullscreen = false;          // --fullscreen: the window fills the monitor from the start
};

// One option. Its value, when it takes one, is checked by `take`.
struct Option {
  const char *name;     // the long name, without "--"
  char letter;          // the short name, or 0 for none
  const char *argument; // what the value is called in the help ("N"), nullptr for no value
  const char *what;     // what it does, for the help text and the manual page
  const char *wanted;   // what a refused value should have been: "a number from 1 to 21"
  // Takes the option into `options`; `value` is nullptr for an option without one. False
  // when the value is refused.
  bool (*take)(Options &options, const char *value);
  // The option that gives this part of `view` again, as its value ("0x1a40"; "" for an
  // option without one), or nothing when the view has the default; null for options that
  // are not part of the view.
  std::optional<std::string> (*reopening)(const ViewState &view);
};

// Every option, in the order the help text lists them.
std::span<const Option> option_table();

// "-o, --offset=N" or "--png=FILE": the option as the help text and the manual name it.
std::string option_term(const Option &option);

// Reads argv with getopt_long: options before or after IMAGE, "--" ends them. --help and
// --version end the reading where they stand. False with the message for the user (without
// "tileview: ") in `error` when the command line cannot be used.
bool parse_command_line(int argc, char **argv, Options &options, std::string &error);

// The command that opens `view` of `path` again: "tileview --offset=0x1a40 --cols=4 --packed
// rom.bin", with only the options that differ from the defaults and the path one word of the
// system's command line (command_word).
std::string reopen_command(const std::string &path, const ViewState &view);

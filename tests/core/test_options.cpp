// The command line read by parse_command_line, as tables of arguments and what they must
// give, and the line reopen_command prints at exit, read back by real shells.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include "options.h"
#include "refused_options.h"

namespace {

// Runs the parser over `arguments` as if typed after "tileview".
bool parse(const std::vector<std::string> &arguments, Options &options, std::string &error) {
  std::vector<std::string> storage{"tileview"};
  storage.insert(storage.end(), arguments.begin(), arguments.end());
  std::vector<char *> argv;
  for (std::string &argument : storage)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  return parse_command_line(static_cast<int>(storage.size()), argv.data(), options, error);
}

std::string joined(const std::vector<std::string> &arguments) {
  std::string text;
  for (const std::string &argument : arguments)
    text += (text.empty() ? "" : " ") + argument;
  return text;
}

struct Wanted {
  std::int32_t offset = 0;
  int rows = max_rows, cols = max_cols, pitch = gap_pitch;
  std::string path = "qk_rom.qk";
  std::string png = "";
  int scale = 1;
  bool watch = true;
  bool window_map = true;
  Options::Action action = Options::Action::show;
};

struct AcceptedCase {
  std::vector<std::string> arguments;
  Wanted want;
};

TEST(ParseCommandLine, AcceptedArgumentsGiveTheirView) {
  using enum Options::Action;
  const AcceptedCase cases[] = {
      {{}, {}},
      {{"rom.bin"}, {.path = "rom.bin"}},
      {{"--offset=0x1a40", "--cols=4", "--packed", "rom.bin"},
       {.offset = 0x1a40, .cols = 4, .pitch = packed_pitch, .path = "rom.bin"}},
      // After IMAGE, short, with the value in the next argument.
      {{"rom.bin", "-o", "-16", "-r", "5"}, {.offset = -16, .rows = 5, .path = "rom.bin"}},
      {{"-o-0x10", "-c1"}, {.offset = -16, .cols = 1}},
      {{"-pr3", "rom.bin"}, {.rows = 3, .pitch = packed_pitch, .path = "rom.bin"}},
      {{"--offset", "100", "--rows", "21"}, {.offset = 100}},
      {{"--offset=010"}, {.offset = 10}}, // decimal, not octal
      {{"--offset=0XFF", "--rows=0x10"}, {.offset = 255, .rows = 16}},
      {{"--offset=2147483647"}, {.offset = 2147483647}},
      {{"--offset=-0x80000000"}, {.offset = INT32_MIN}},
      {{"--offset=-0"}, {.offset = 0}},
      {{"--rows=1", "--cols=35"}, {.rows = 1, .cols = 35}},
      {{"--off=5", "--pa"}, {.offset = 5, .pitch = packed_pitch}}, // unambiguous abbreviations
      {{"first.bin", "second.bin"}, {.path = "first.bin"}},
      {{"--", "-x"}, {.path = "-x"}},
      {{"-p", "--", "--rows=3", "more"}, {.pitch = packed_pitch, .path = "--rows=3"}},
      {{"-"}, {.path = "-"}},
      {{"./--help"}, {.path = "./--help"}},
      {{"--png=out.png", "--scale=8", "rom.bin"},
       {.path = "rom.bin", .png = "out.png", .scale = 8}},
      {{"--png", "-", "--scale", "1"}, {.png = "-"}},
      {{"--no-watch", "rom.bin"}, {.path = "rom.bin", .watch = false}},
      {{"rom.bin", "--no-map"}, {.path = "rom.bin", .window_map = false}},
      {{"-h"}, {.action = help}},
      {{"--version", "rom.bin"}, {.action = version}},
      // --help ends the reading: what comes after it is not looked at.
      {{"--help", "--rows=0", "--bogus"}, {.action = help}},
  };
  for (const AcceptedCase &c : cases) {
    Options options;
    std::string error;
    ASSERT_TRUE(parse(c.arguments, options, error)) << joined(c.arguments) << ": " << error;
    const std::string label = joined(c.arguments);
    EXPECT_EQ(options.view.offset, c.want.offset) << label;
    EXPECT_EQ(options.view.rows, c.want.rows) << label;
    EXPECT_EQ(options.view.cols, c.want.cols) << label;
    EXPECT_EQ(options.view.pitch, c.want.pitch) << label;
    EXPECT_FALSE(options.view.quit) << label;
    EXPECT_EQ(options.action, c.want.action) << label;
    if (c.want.action == show) {
      EXPECT_EQ(options.path, c.want.path) << label;
      EXPECT_EQ(options.png, c.want.png) << label;
      EXPECT_EQ(options.scale.value_or(1), c.want.scale) << label;
      EXPECT_EQ(options.watch, c.want.watch) << label;
      EXPECT_EQ(options.window_map, c.want.window_map) << label;
    }
    EXPECT_EQ(error, "") << label;
  }
}

TEST(ParseCommandLine, RefusedArgumentsSayWhy) {
  for (const RefusedCase &c : refused_cases) {
    Options options;
    std::string error;
    EXPECT_FALSE(parse(c.arguments, options, error)) << joined(c.arguments);
    EXPECT_EQ(error, c.want_error) << joined(c.arguments);
  }
}

struct ReopenCase {
  std::string path;
  ViewState view;
  std::string want;
};

ViewState view_of(std::int32_t offset, int rows = max_rows, int cols = max_cols,
                  int pitch = gap_pitch) {
  return {offset, rows, cols, pitch};
}

const ReopenCase reopen_cases[] = {
    {"rom.bin", {}, "tileview rom.bin"},
    {"rom.bin", view_of(0x1a40, max_rows, 4, packed_pitch),
     "tileview --offset=0x1a40 --cols=4 --packed rom.bin"},
    {"rom.bin", view_of(-16, 5), "tileview --offset=-0x10 --rows=5 rom.bin"},
    {"rom.bin", view_of(INT32_MIN, 1, 1),
     "tileview --offset=-0x80000000 --rows=1 --cols=1 rom.bin"},
    {"rom.bin", view_of(INT32_MAX), "tileview --offset=0x7fffffff rom.bin"},
    {"/tmp/dir_1/a-b.c+d,e:f@g%h", {}, "tileview /tmp/dir_1/a-b.c+d,e:f@g%h"},
    {"-x", {}, "tileview -- -x"},
    {"--rows=3", view_of(0, 3), "tileview --rows=3 -- --rows=3"},
    {"my rom.bin", {}, "tileview 'my rom.bin'"},
    {"it's.bin", {}, "tileview 'it'\\''s.bin'"},
    {"$HOME/*.bin", {}, "tileview '$HOME/*.bin'"},
    {"~/rom", {}, "tileview '~/rom'"},
    {"=rom", {}, "tileview '=rom'"}, // zsh would run the command rom
    {"a=b", {}, "tileview a=b"},
    {"a\\b\"c`d", {}, "tileview 'a\\b\"c`d'"},
    {"", {}, "tileview ''"},
    {"r\xc3\xb6m.bin", {}, "tileview 'r\xc3\xb6m.bin'"},
    // Control bytes would reach the terminal raw inside single quotes.
    {"two\nlines", {}, "tileview $'two\\nlines'"},
    {"\x1b]0;title\x07\x1b[2J", {}, "tileview $'\\033]0;title\\a\\033[2J'"},
    {"tab\there's\\", {}, "tileview $'tab\\there\\'s\\\\'"},
    {"-\x7f", {}, "tileview -- $'-\\177'"},
};

TEST(ReopenCommand, OnlyWhatDiffersFromTheDefaultsAndAQuotedPath) {
  for (const ReopenCase &c : reopen_cases)
    EXPECT_EQ(reopen_command(c.path, c.view), c.want) << c.path;
}

// The words a shell makes of `line` with "tileview" replaced by printf, read from a script
// file so that no quoting of the test's own is involved.
std::vector<std::string> shell_words(const std::string &shell, const std::string &line) {
  char script[] = "/tmp/tileview-line-XXXXXX";
  const int fd = mkstemp(script);
  const std::string text = "printf '%s\\0' " + line.substr(line.find(' ') + 1) + "\n";
  EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  std::FILE *out = popen((shell + " " + script).c_str(), "r");
  std::vector<std::string> words{""};
  for (int c; (c = std::fgetc(out)) != EOF;)
    if (c == '\0')
      words.emplace_back();
    else
      words.back().push_back(static_cast<char>(c));
  EXPECT_EQ(pclose(out), 0) << shell << " on " << line;
  unlink(script);
  words.pop_back(); // after the last NUL
  return words;
}

// The printed line, run by bash (and by dash when it holds no $'...'), opens the same view.
TEST(ReopenCommand, ShellsReadItBackAsTheSameView) {
  for (const ReopenCase &c : reopen_cases)
    for (const std::string shell : {"bash", "dash"}) {
      if (shell == "dash" && c.want.find("$'") != std::string::npos)
        continue; // dash reads only the older quoting
      Options options;
      std::string error;
      ASSERT_TRUE(parse(shell_words(shell, c.want), options, error)) << c.want << ": " << error;
      EXPECT_EQ(options.path, c.path) << shell << " on " << c.want;
      EXPECT_EQ(options.view.offset, c.view.offset) << c.want;
      EXPECT_EQ(options.view.rows, c.view.rows) << c.want;
      EXPECT_EQ(options.view.cols, c.view.cols) << c.want;
      EXPECT_EQ(options.view.pitch, c.view.pitch) << c.want;
    }
}

} // namespace

// The command line read by parse_command_line, as tables of arguments and what they must
// give, and the line reopen_command prints at exit, read back by real shells.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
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
    {"-x", {}, "tileview ./-x"}, // options may still follow it
    {"--rows=3", view_of(0, 3), "tileview --rows=3 ./--rows=3"},
    {"my rom.bin", {}, "tileview 'my rom.bin'"},
    {"it's.bin", {}, "tileview 'it'\\''s.bin'"},
    {"$HOME/*.bin", {}, "tileview '$HOME/*.bin'"},
    {"~/rom", {}, "tileview '~/rom'"},
    {"=rom", {}, "tileview '=rom'"}, // zsh would run the command rom
    {"a=b", {}, "tileview a=b"},
    {"a\\b\"c`d", {}, "tileview 'a\\b\"c`d'"},
    {"", {}, "tileview ''"},
    {"r\xc3\xb6m.bin", {}, "tileview 'r\xc3\xb6m.bin'"},
    // Control bytes and bytes of no character would reach the terminal raw in single quotes.
    {"two\nlines", {}, "tileview 'two'\"$(printf '\\012\\154')\"'ines'"},
    {"\x1b]0;title\x07\x1b[2J",
     {},
     "tileview \"$(printf '\\033')\"']0;title'\"$(printf '\\007\\033')\"'[2J'"},
    {"tab\there's\\", {}, "tileview 'tab'\"$(printf '\\011')\"'here'\\''s\\'"},
    {"-\x7f", {}, "tileview './-'\"$(printf '\\177')\""},
    {"\xe7", {}, "tileview \"$(printf '\\347')\""},
    {"ends\n", {}, "tileview 'ends\n'"},
};

TEST(ReopenCommand, OnlyWhatDiffersFromTheDefaultsAndAQuotedPath) {
  for (const ReopenCase &c : reopen_cases)
    EXPECT_EQ(reopen_command(c.path, c.view), c.want) << c.path;
}

// The ways a POSIX shell is handed a line: a script file, and the line itself after -c.
// bash -i on a terminal is test_exit_line.cpp's.
const std::vector<std::string> shells = {"sh", "dash", "bash", "sh -c", "dash -c", "bash -c"};

// The words `shell` makes of `lines`, each run with "tileview" replaced by printf, read from a
// script file so that no quoting of the test's own is involved; each line's words end with an
// empty one.
std::vector<std::string> shell_words(const std::string &shell,
                                     const std::vector<std::string> &lines) {
  char script[] = "/tmp/tileview-line-XXXXXX";
  const int fd = mkstemp(script);
  std::string text;
  for (const std::string &line : lines)
    text += "printf '%s\\0' " + line.substr(line.find(' ') + 1) + " ''\n";
  EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  const bool inline_line = shell.ends_with(" -c");
  const std::string command =
      inline_line ? shell + " \"$(cat " + script + ")\"" : shell + " " + script;
  std::FILE *out = popen(command.c_str(), "r");
  std::vector<std::string> words{""};
  for (int c; (c = std::fgetc(out)) != EOF;)
    if (c == '\0')
      words.emplace_back();
    else
      words.back().push_back(static_cast<char>(c));
  EXPECT_EQ(pclose(out), 0) << shell << " on " << text;
  unlink(script);
  words.pop_back(); // after the last NUL
  return words;
}

// The printed line, run by each shell, opens the same view, and an option added after it
// still counts as one.
TEST(ReopenCommand, ShellsReadItBackAsTheSameView) {
  for (const ReopenCase &c : reopen_cases)
    for (const std::string &shell : shells) {
      std::vector<std::string> words = shell_words(shell, {c.want + " --png=out.png"});
      ASSERT_FALSE(words.empty()) << shell << " on " << c.want;
      words.pop_back();
      Options options;
      std::string error;
      ASSERT_TRUE(parse(words, options, error)) << c.want << ": " << error;
      EXPECT_EQ(options.path, c.path.starts_with('-') ? "./" + c.path : c.path)
          << shell << " on " << c.want;
      EXPECT_EQ(options.png, "out.png") << shell << " on " << c.want;
      EXPECT_EQ(options.view.offset, c.view.offset) << c.want;
      EXPECT_EQ(options.view.rows, c.view.rows) << c.want;
      EXPECT_EQ(options.view.cols, c.view.cols) << c.want;
      EXPECT_EQ(options.view.pitch, c.view.pitch) << c.want;
    }
}

// Random names, heavy in control bytes and bytes above 0x7F, come back byte for byte from
// every shell; the line is one line unless the name ends in a newline.
TEST(ReopenCommand, RandomNamesReadBackByEveryShell) {
  std::mt19937 random(17);
  const std::string some = "ab'\\ \"$`!%-=~*\n\t";
  std::vector<std::string> names, lines;
  for (int n = 0; n < 600; ++n) {
    std::string name;
    for (int length = 1 + static_cast<int>(random() % 8); length > 0; --length) {
      const unsigned kind = random() % 4;
      const unsigned byte = kind == 0   ? 1 + random() % 0x1F
                            : kind == 1 ? 0x80 + random() % 0x80
                            : kind == 2 ? some[random() % some.size()]
                                        : 0x20 + random() % 0x60;
      name.push_back(static_cast<char>(byte));
    }
    names.push_back(name);
    lines.push_back(reopen_command(name, {}));
    EXPECT_EQ(lines.back().find('\n') != std::string::npos, name.ends_with('\n')) << lines.back();
  }
  for (const std::string &shell : shells) {
    const std::vector<std::string> words = shell_words(shell, lines);
    ASSERT_EQ(words.size(), 2 * names.size()) << shell;
    for (std::size_t n = 0; n < names.size(); ++n) {
      const std::string &name = names[n];
      EXPECT_EQ(words[2 * n], name.starts_with('-') ? "./" + name : name)
          << shell << " on " << lines[n];
    }
  }
}

} // namespace

// Names in messages: control bytes (C0, DEL and the C1 controls in UTF-8) escaped as C writes
// them, every other byte kept; names as one word of a POSIX shell's or a Windows command line.
#include <gtest/gtest.h>

#include "quoting.h"

namespace {

using namespace std::string_literals;

struct Escaping {
  std::string name, shown;
};

TEST(CEscaped, ControlBytesAndBackslashesOnly) {
  const Escaping cases[] = {
      {"plain.rom", "plain.rom"},
      {"", ""},
      {"new\nline", "new\\nline"},
      {"\a\b\t\n\v\f\r", "\\a\\b\\t\\n\\v\\f\\r"},
      {"\033]0;title\a", "\\033]0;title\\a"},
      {"\033[2J", "\\033[2J"},
      {"nul\0one\001us\037del\177"s, "nul\\000one\\001us\\037del\\177"},
      {"back\\slash", "back\\\\slash"},
      {"'quotes' \"too\" and spaces", "'quotes' \"too\" and spaces"},
      {"caf\xc3\xa9 \xe2\x9c\x93 \xff\x80", "caf\xc3\xa9 \xe2\x9c\x93 \xff\x80"},
      // C1 controls in UTF-8: U+009B is CSI to a UTF-8 terminal, U+0080 and U+009F the ends.
      {"\xc2\x9b"
       "2J \xc2\x80\xc2\x9f \xc2\xa0",
       "\\302\\233"
       "2J \\302\\200\\302\\237 \xc2\xa0"},
  };
  for (const Escaping &c : cases)
    EXPECT_EQ(c_escaped(c.name), c.shown) << c.shown;
}

// Windows names: the same, but their backslashes, the separators, stay single.
TEST(WindowsEscaped, ControlBytesOnly) {
  const Escaping cases[] = {
      {"C:\\roms\\a.bin", "C:\\roms\\a.bin"},
      {"", ""},
      {"C:\\new\nline\\x", "C:\\new\\nline\\x"},
      {"\\\\server\\share\\\033]0;title\a", "\\\\server\\share\\\\033]0;title\\a"},
      {"nul\0del\177"s, "nul\\000del\\177"},
      {"caf\xc3\xa9 'q' \"q\"", "caf\xc3\xa9 'q' \"q\""},
  };
  for (const Escaping &c : cases)
    EXPECT_EQ(windows_escaped(c.name), c.shown) << c.shown;
}

struct Quoting {
  std::string text, word;
};

// Only what a shell would change is quoted; the exit line reads each back (test_options.cpp).
TEST(ShellWord, QuotedOnlyWhenTheShellWouldChangeIt) {
  const Quoting cases[] = {
      {"rom.bin", "rom.bin"},
      {"a=b", "a=b"},
      {"=rom.bin", "'=rom.bin'"}, // zsh would look for a command rom.bin
      {"", "''"},
      {"it's", "'it'\\''s'"},
      {"C:\\roms", "'C:\\roms'"},
      {"two\nlines", "$'two\\nlines'"},
      {"csi\xc2\x9b"
       "2J",
       "$'csi\\302\\233"
       "2J'"},
      {"\033[2J it's\a\\", "$'\\033[2J it\\'s\\a\\\\'"},
  };
  for (const Quoting &c : cases)
    EXPECT_EQ(shell_word(c.text), c.word) << c.text;
}

// The rule CommandLineToArgvW reads: 2n backslashes and a quote are n backslashes and the
// quote's meaning; 2n + 1 and a quote, n backslashes and a quote; other backslashes are
// themselves.
TEST(WindowsWord, ReadBackByTheWindowsCommandLineRule) {
  const Quoting cases[] = {
      {"rom.bin", "rom.bin"},
      {"C:\\roms\\a.bin", "C:\\roms\\a.bin"},
      {"\\\\server\\share\\", "\\\\server\\share\\"}, // no quote: every backslash as it is
      {"it's", "it's"},
      {"", "\"\""},
      {"C:\\my roms\\a.bin", "\"C:\\my roms\\a.bin\""},
      {"C:\\my roms\\", "\"C:\\my roms\\\\\""},
      {"tab\there", "\"tab\there\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"a\\\\\"b\\\\", "\"a\\\\\\\\\\\"b\\\\\\\\\""},
      {"R&D|x<y>z^w", "\"R&D|x<y>z^w\""}, // cmd.exe acts on these outside quotes
      // cmd.exe expands %NAME% inside quotes too: a name's first character stands outside.
      {"%CD%.bin", "\"%\"C\"D%.bin\""},
      {"50%_off%", "\"50%\"_\"off%\""},
      {"100% sure", "\"100% sure\""}, // no name after the '%'
      {"%%x", "\"%%\"x\"\""},
  };
  for (const Quoting &c : cases)
    EXPECT_EQ(windows_word(c.text), c.word) << c.text;
}

} // namespace

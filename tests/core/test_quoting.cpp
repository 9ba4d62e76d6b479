// Names in messages: control bytes (C0, DEL and the C1 controls in UTF-8) and bytes that start
// no UTF-8 character escaped as C writes them, every other character kept; in titles the
// latter replaced by U+FFFD; names as one word of a POSIX shell's or a Windows command line.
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
      {"caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x8e\xae", "caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x8e\xae"},
      // Bytes that start no character: a terminal would show another name, or obey 0x9B.
      {"\xff\x80", "\\377\\200"},
      {"\x9b", "\\233"},
      {"bad\xff\xfe.bin", "bad\\377\\376.bin"},
      {"\xe7", "\\347"},                                       // cut short at the end
      {"\xe7x", "\\347x"},                                     // cut short by ASCII
      {"\xc0\xaf \xe0\x80\xaf", "\\300\\257 \\340\\200\\257"}, // overlong forms
      {"\xed\xa0\x80", "\\355\\240\\200"},                     // a surrogate
      {"\xf4\x90\x80\x80 \xf4\x8f\xbf\xbf",
       "\\364\\220\\200\\200 \xf4\x8f\xbf\xbf"}, // past U+10FFFF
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

// Titles: what the messages escape, but a byte that starts no character is U+FFFD, so the
// title stays valid UTF-8.
TEST(ShownTitle, ControlsEscapedInvalidBytesReplaced) {
  const Escaping cases[] = {
      {"rom.bin", "rom.bin"},
      {"new\nline.bin", "new\\nline.bin"},
      {"bad\xff\xfe.bin", "bad\xef\xbf\xbd\xef\xbf\xbd.bin"},
      {"\x9b", "\xef\xbf\xbd"},
      {"csi\xc2\x9b", "csi\\302\\233"},
      {"\033[2J\xe7", "\\033[2J\xef\xbf\xbd"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const Escaping &c : cases)
    EXPECT_EQ(shown_title(c.name), c.shown) << c.shown;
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
      {"r\xc3\xb6m \xe2\x9c\x93", "'r\xc3\xb6m \xe2\x9c\x93'"},
      // Bytes that must not reach the terminal raw, as printf's octal escapes; a newline
      // takes the character after it into the substitution, which would drop it at its end.
      {"two\nlines", "'two'\"$(printf '\\012\\154')\"'ines'"},
      {"csi\xc2\x9b"
       "2J",
       "'csi'\"$(printf '\\302\\233')\"'2J'"},
      {"\033[2J it's\a\\", "\"$(printf '\\033')\"'[2J it'\\''s'\"$(printf '\\007')\"'\\'"},
      {"\xe7", "\"$(printf '\\347')\""},
      {"bad\xff\xfe.bin", "'bad'\"$(printf '\\377\\376')\"'.bin'"},
      {"a\n\n\xe2\x9c\x93", "'a'\"$(printf '\\012\\012\\342\\234\\223')\""},
      {"ends\n\n", "'ends\n\n'"}, // nothing after them to keep them in a substitution
      {"\x01\n", "\"$(printf '\\001')\"'\n'"},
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

// The help text lists every command of the key table, in its order, and the fixed sections.
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "commands.h"
#include "help.h"

namespace {

// Each search starts from the previous match, so a command listed out of the table's order fails
// just like a missing one.
TEST(UsageText, EveryCommandFromTheKeyTable) {
  const std::string text = usage_text();
  std::size_t from = text.find("\nKeys:\n");
  ASSERT_NE(from, std::string::npos) << text;
  for (const Command &command : command_table()) {
    const std::string key = command.code == ' ' ? "Space" : std::string(1, command.code);
    // The description starts 14 columns after the key: a one-letter key is followed by 13 spaces,
    // "Space" by 9. The newlines at both ends make the whole line count, not just a part of it.
    const std::string line = "\n  " + key + std::string(14 - key.size(), ' ') + command.what + "\n";
    const std::size_t at = text.find(line, from);
    EXPECT_NE(at, std::string::npos) << "no line \"" << line << "\" after the previous key";
    // One step past the match's first newline keeps its last one, which the next line's search
    // needs as its own beginning. After a miss the starting point stays, so one missing key does
    // not fail those after it.
    from = at == std::string::npos ? from : at + 1;
  }
  // Searched from the last key found, so Escape has to come after the table's commands.
  EXPECT_NE(text.find("\n  Escape        quit", from), std::string::npos);
}

TEST(UsageText, SynopsisSectionsAndDefaultFile) {
  const std::string text = usage_text();
  EXPECT_EQ(text.substr(0, text.find('\n')), "Usage: tileview [IMAGE]");
  for (const char *heading : {"\nOptions:\n", "\nKeys:\n", "\nFiles:\n", "\nExit status:\n",
                              "\nExamples:\n", "\n  qk_rom.qk ", "\n  -h, --help ",
                              "\n  --version ", "\n  tileview <(unzip -p game.zip game.rom)\n"})
    EXPECT_NE(text.find(heading), std::string::npos) << heading;
  // Measures each line without its newline.
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1)
    EXPECT_LE(end - start, 78u) << text.substr(start, end - start);
}

} // namespace

namespace {

// README.md carries the same table for readers on the web; it must not drift from the code.
TEST(Readme, KeyTableMatchesTheCommands) {
  std::ifstream in(README_PATH);
  // The extra parentheses keep this from being read as the declaration of a function.
  const std::string readme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const Command &command : command_table()) {
    const char quoted[] = {'`', static_cast<char>(command.code), '`', '\0'};
    const std::string key = command.code == ' ' ? "Space" : quoted;
    // The newlines make the row match as a whole. Each search starts at the top of the file, so
    // the order of the rows is not checked here.
    const std::string row = "\n| " + key + " | " + command.what + " |\n";
    EXPECT_NE(readme.find(row), std::string::npos) << "README.md lacks the row" << row;
  }
}

} // namespace

// The help text lists every command of the key table and every option of the option table,
// in their order, and the fixed sections; the manual page and README.md list them too.
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "commands.h"
#include "help.h"
#include "options.h"

namespace {

std::string contents(const char *path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(UsageText, EveryCommandFromTheKeyTable) {
  const std::string text = usage_text();
  std::size_t from = text.find("\nKeys:\n");
  ASSERT_NE(from, std::string::npos) << text;
  for (const Command &command : command_table()) {
    const std::string key = command.code == ' ' ? "Space" : std::string(1, command.code);
    const std::string line = "\n  " + key + std::string(16 - key.size(), ' ') + command.what + "\n";
    const std::size_t at = text.find(line, from);
    EXPECT_NE(at, std::string::npos) << "no line \"" << line << "\" after the previous key";
    from = at == std::string::npos ? from : at + 1;
  }
  EXPECT_NE(text.find("\n  Escape          quit", from), std::string::npos);
}

// Each option's term, then the first words of what it does, in the table's order.
TEST(UsageText, EveryOptionFromTheOptionTable) {
  const std::string text = usage_text();
  std::size_t from = text.find("\nOptions:\n");
  ASSERT_NE(from, std::string::npos) << text;
  for (const Option &option : option_table()) {
    const std::string term = "\n  " + option_term(option);
    const std::string what = std::string(option.what).substr(0, 20);
    const std::size_t at = text.find(term + " ", from);
    EXPECT_NE(at, std::string::npos) << "no line for " << term << " after the previous option";
    if (at == std::string::npos)
      continue;
    EXPECT_EQ(text.find(what, at), text.find_first_not_of(' ', at + term.size())) << term;
    from = at + 1;
  }
  EXPECT_LT(from, text.find("\nKeys:\n"));
}

TEST(UsageText, SynopsisSectionsAndDefaultFile) {
  const std::string text = usage_text();
  EXPECT_EQ(text.substr(0, text.find('\n')), "Usage: tileview [OPTION]... [IMAGE]");
  for (const char *heading : {"\nOptions:\n", "\nKeys:\n", "\nFiles:\n", "\nExit status:\n",
                              "\nExamples:\n", "\n  qk_rom.qk ", "\n  -h, --help ",
                              "\n  --version ", "\n  tileview <(unzip -p game.zip game.rom)\n"})
    EXPECT_NE(text.find(heading), std::string::npos) << heading;
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1)
    EXPECT_LE(end - start, 78u) << text.substr(start, end - start);
}

} // namespace

namespace {

// README.md carries the same table for readers on the web; it must not drift from the code.
TEST(Readme, KeyTableMatchesTheCommands) {
  const std::string readme = contents(README_PATH);
  for (const Command &command : command_table()) {
    const char quoted[] = {'`', static_cast<char>(command.code), '`', '\0'};
    const std::string key = command.code == ' ' ? "Space" : quoted;
    const std::string row = "\n| " + key + " | " + command.what + " |\n";
    EXPECT_NE(readme.find(row), std::string::npos) << "README.md lacks the row" << row;
  }
}

// README.md and the manual page name every option of the table.
TEST(Readme, EveryOption) {
  const std::string readme = contents(README_PATH);
  for (const Option &option : option_table()) {
    std::string term = "`"; // appended: GCC 12 at -O3 warns (-Wrestrict) on "`" + std::string
    term += option_term(option);
    term += '`';
    EXPECT_NE(readme.find(term), std::string::npos) << "README.md lacks " << term;
  }
}

// The manual escapes every '-' as "\\-"; each option's term opens an item of its own.
TEST(Manual, EveryOption) {
  const std::string page = contents(MANUAL_PATH);
  ASSERT_FALSE(page.empty()) << MANUAL_PATH;
  EXPECT_NE(page.find("\n.B tileview\n[\\fIOPTION\\fR]... [\\fIIMAGE\\fR]\n"), std::string::npos);
  const auto escaped = [](const std::string &text) {
    std::string out;
    for (const char c : text)
      out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
  };
  for (const Option &option : option_table()) {
    const std::string item =
        "\n.TP\n.B " + escaped(option_term(option)) + "\n" + escaped(option.what) + "\n";
    EXPECT_NE(page.find(item), std::string::npos) << "the manual page lacks" << item;
  }
}

} // namespace

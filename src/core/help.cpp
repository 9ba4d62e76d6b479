// The help sections, built from the key table and the option table so that help, manual,
// apply_key and the command line agree.
#include "help.h"

#include <cctype>

#include "commands.h"
#include "options.h"

namespace {

constexpr std::size_t item_column = 18; // where the text of an item starts in --help

std::string key_name(unsigned char code) {
  return code == ' ' ? "Space" : std::string(1, code);
}

HelpSection keys_section() {
  HelpSection keys{"Keys",
                   "Upper and lower case are different commands. Any other key redraws "
                   "the page unchanged.",
                   {}};
  for (const Command &command : command_table())
    keys.items.push_back({key_name(command.code), command.what});
  keys.items.push_back({"Escape", "quit; so does the window's close button"});
  return keys;
}

HelpSection options_section() {
  HelpSection section{"Options",
                      "Options may come before or after IMAGE; -- ends them, so tileview -- -x "
                      "opens a file named -x. Only the first IMAGE counts.",
                      {}};
  for (const Option &option : option_table())
    section.items.push_back({option_term(option), option.what});
  return section;
}

// Breaks `text` into lines of at most 78 columns, each indented by `indent` spaces.
std::string wrapped(const std::string &text, std::size_t indent) {
  std::string out, line(indent, ' ');
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos)
      end = text.size();
    const std::string word = text.substr(start, end - start);
    if (line.size() > indent && line.size() + 1 + word.size() > 78) {
      out += line + "\n";
      line.assign(indent, ' ');
    }
    line += (line.size() > indent ? " " : "") + word;
    start = end + 1;
  }
  return out + line + "\n";
}

} // namespace

const char *version() {
  return TILEVIEW_VERSION;
}

const char *summary() {
  return "show the raw 2-bit tiles of a ROM image, 8 x 8 pixels each, a page at a time";
}

const char *synopsis() {
  return "tileview [OPTION]... [IMAGE]";
}

std::vector<HelpSection> help_sections() {
  return {
      {"Description",
       "Shows IMAGE from a byte offset as up to 21 rows of 35 tiles in four greys, with the "
       "byte range of the page in the status line. Positions before the start or past the "
       "end of the file show light grey. Each page is read afresh from the file the path "
       "names, and while the window is open the page is drawn again when that file changes "
       "on disk, or when a stream sends bytes that fall inside it. The window's title names "
       "the byte under the pointer. When the viewer quits by Escape or the close button and "
       "standard output is a terminal, it "
       "prints there the command that opens the same view again.",
       {}},
      options_section(),
      keys_section(),
      {"Files", "", {{"qk_rom.qk", "the image shown without IMAGE, from the current directory"}}},
      {"Exit status",
       "",
       {{"0", "after Escape, the close button, --help, --version, or --png once written"},
        {"1", "the image cannot be opened, the display cannot be set up or is lost, or the "
              "PNG or standard output cannot be written"},
        {"2", "an unknown option, or a value missing or out of range, before any window"},
        {"128 + N", "ended by signal N: SIGINT, SIGTERM or SIGHUP"}}},
      {"Examples",
       "",
       {{"tileview game.rom", ""},
        {"tileview <(unzip -p game.zip game.rom)", ""},
        {"tileview --offset=0x1a40 --cols=4 --packed game.rom", ""},
        {"tileview --offset=0x1a40 --png=page.png --scale=3 game.rom", ""}}},
  };
}

std::string usage_text() {
  std::string what = summary();
  what[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(what[0])));
  std::string text = std::string("Usage: ") + synopsis() + "\n" + what + ".\n";
  for (const HelpSection &section : help_sections()) {
    text += "\n" + section.title + ":\n";
    if (!section.paragraph.empty())
      text += wrapped(section.paragraph, 2);
    for (const HelpItem &item : section.items) {
      const std::string term = "  " + item.term;
      if (item.text.empty())
        text += term + "\n";
      else if (term.size() < item_column) // the term stands in the first line's indent
        text += term + wrapped(item.text, item_column).substr(term.size());
      else
        text += term + "\n" + wrapped(item.text, item_column);
    }
  }
  return text;
}

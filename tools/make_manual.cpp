// make_manual: writes the manual page tileview.1 from the same sections as --help.
#include <cctype>
#include <cstdio>
#include <string>

#include "help.h"

namespace {

// Backslashes and hyphens escaped, and a leading dot or quote kept from reading as a request.
std::string roff(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  // Only the start of the escaped text is tested, so ".x" becomes "\&.x"; empty text stays empty.
  if (!out.empty() && (out[0] == '.' || out[0] == '\''))
    out.insert(0, "\\&");
  return out;
}

std::string upper(std::string text) {
  // toupper is undefined for negative values other than EOF, which a signed char could yield,
  // hence the cast to unsigned char.
  for (char &c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string manual() {
  std::string page = ".TH TILEVIEW 1 \"\" \"tileview " + std::string(version()) +
                     "\" \"User Commands\"\n.SH NAME\ntileview \\- " + roff(summary()) +
                     "\n.SH SYNOPSIS\n.B tileview\n[\\fIOPTION\\fR]... [\\fIIMAGE\\fR]\n";
  for (const HelpSection &section : help_sections()) {
    page += ".SH " + upper(section.title) + "\n";
    if (!section.paragraph.empty())
      page += roff(section.paragraph) + "\n";
    // .TP takes the line after it as the tag and what follows as the indented body, so an item
    // without text ends at its tag.
    for (const HelpItem &item : section.items)
      page +=
          ".TP\n.B " + roff(item.term) + "\n" + (item.text.empty() ? "" : roff(item.text) + "\n");
  }
  return page;
}

} // namespace

int main(int argc, char **argv) {
  // Null stands for a wrong argument count as well as a failed open.
  std::FILE *out = argc == 2 ? std::fopen(argv[1], "w") : nullptr;
  if (out == nullptr) {
    std::fprintf(stderr, "usage: make_manual OUTPUT\n");
    return 1;
  }
  const std::string page = manual();
  const bool written = std::fputs(page.c_str(), out) >= 0;
  // fclose comes first so that the file is closed even after a failed fputs; it also reports
  // errors from flushing buffered text.
  return std::fclose(out) == 0 && written ? 0 : 1;
}

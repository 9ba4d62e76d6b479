// Escaping names for messages and quoting them for command lines: see quoting.h.
#include "quoting.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

namespace {

// The bytes that C writes with a letter of their own.
constexpr std::array<std::pair<char, char>, 8> lettered = {{
    {'\a', 'a'},
    {'\b', 'b'},
    {'\t', 't'},
    {'\n', 'n'},
    {'\v', 'v'},
    {'\f', 'f'},
    {'\r', 'r'},
    {'\\', '\\'},
}};

bool is_control(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

// In UTF-8 the C1 controls U+0080..U+009F are 0xC2 then 0x80..0x9F; U+009B is CSI, which a
// UTF-8 terminal obeys as ESC [.
bool starts_c1_control(std::string_view name, std::size_t at) {
  if (at + 1 >= name.size() || static_cast<unsigned char>(name[at]) != 0xC2)
    return false;
  const auto next = static_cast<unsigned char>(name[at + 1]);
  return next >= 0x80 && next <= 0x9F;
}

bool holds_control(std::string_view name) {
  for (std::size_t at = 0; at < name.size(); ++at)
    if (is_control(name[at]) || starts_c1_control(name, at))
      return true;
  return false;
}

void append_octal(std::string &shown, char c) {
  char octal[5];
  std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(c));
  shown += octal;
}

std::string escaped(std::string_view name, bool backslashes) {
  std::string shown;
  shown.reserve(name.size());
  for (std::size_t at = 0; at < name.size(); ++at) {
    const char c = name[at];
    const auto letter = std::find_if(lettered.begin(), lettered.end(),
                                     [c](const auto &entry) { return entry.first == c; });
    if (letter != lettered.end() && (c != '\\' || backslashes)) {
      shown += '\\';
      shown += letter->second;
    } else if (is_control(c)) {
      append_octal(shown, c);
    } else if (starts_c1_control(name, at)) {
      append_octal(shown, c);
      append_octal(shown, name[++at]);
    } else {
      shown += c;
    }
  }
  return shown;
}

// Characters that mean nothing to a POSIX shell anywhere in an argument; '=' only after the
// first, since zsh expands a word that starts with it.
bool is_plain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("_-./+,:=@%").find(c) != std::string_view::npos;
}

} // namespace

std::string c_escaped(std::string_view name) {
  return escaped(name, true);
}

std::string windows_escaped(std::string_view name) {
  return escaped(name, false);
}

std::string shell_word(std::string_view text) {
  if (!text.empty() && !text.starts_with('=') && std::all_of(text.begin(), text.end(), is_plain))
    return std::string(text);
  if (holds_control(text)) {
    // $'...', as bash, zsh, ksh and POSIX.1-2024 shells read it: C's escapes, and \'.
    std::string word = "$'";
    for (const char c : c_escaped(text))
      word += c == '\'' ? std::string("\\'") : std::string(1, c);
    return word + "'";
  }
  std::string word = "'";
  for (const char c : text)
    word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

namespace {

// cmd.exe expands %NAME% even inside double quotes, PowerShell does not. A name character
// after a '%' is written outside the quotes, %CD%.bin as "%"C"D%.bin": no variable's name starts
// with a quote, and both shells, and CommandLineToArgvW after them, join the pieces into one word.
bool starts_variable_name(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

} // namespace

std::string windows_word(std::string_view text) {
  if (!text.empty() && text.find_first_of(" \t\"&|<>^%") == std::string_view::npos)
    return std::string(text); // a backslash is itself when no quote follows it
  std::string word = "\"";
  std::size_t backslashes = 0; // just written, and not yet followed by anything else
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '"')
      word.append(backslashes + 1, '\\');
    backslashes = c == '\\' ? backslashes + 1 : 0;
    word += c;
    if (c == '%' && at + 1 < text.size() && starts_variable_name(text[at + 1]))
      word.append("\"").append(1, text[++at]).append("\"");
  }
  return word.append(backslashes, '\\') + "\"";
}

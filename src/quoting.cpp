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

std::string escaped(std::string_view name, bool backslashes) {
  std::string shown;
  shown.reserve(name.size());
  for (const char c : name) {
    const auto letter = std::find_if(lettered.begin(), lettered.end(),
                                     [c](const auto &entry) { return entry.first == c; });
    if (letter != lettered.end() && (c != '\\' || backslashes)) {
      shown += '\\';
      shown += letter->second;
    } else if (is_control(c)) {
      char octal[5];
      std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(c));
      shown += octal;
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
  if (std::any_of(text.begin(), text.end(), is_control)) {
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

std::string windows_word(std::string_view text) {
  if (!text.empty() && text.find_first_of(" \t\"&|<>^") == std::string_view::npos)
    return std::string(text); // a backslash is itself when no quote follows it
  std::string word = "\"";
  std::size_t backslashes = 0; // just written, and not yet followed by anything else
  for (const char c : text) {
    if (c == '"')
      word.append(backslashes + 1, '\\');
    backslashes = c == '\\' ? backslashes + 1 : 0;
    word += c;
  }
  return word.append(backslashes, '\\') + "\"";
}

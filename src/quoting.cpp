// Escaping names for messages: see quoting.h.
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

bool is_control(unsigned char byte) {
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

void append_octal(std::string &shown, char c) {
  char octal[5];
  std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(c));
  shown += octal;
}

} // namespace

std::string c_escaped(std::string_view name) {
  std::string shown;
  shown.reserve(name.size());
  for (std::size_t at = 0; at < name.size(); ++at) {
    const char c = name[at];
    const auto letter = std::find_if(lettered.begin(), lettered.end(),
                                     [c](const auto &entry) { return entry.first == c; });
    if (letter != lettered.end()) {
      shown += '\\';
      shown += letter->second;
    } else if (is_control(static_cast<unsigned char>(c))) {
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

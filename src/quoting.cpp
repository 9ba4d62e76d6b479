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

} // namespace

std::string c_escaped(std::string_view name) {
  std::string shown;
  shown.reserve(name.size());
  for (const char c : name) {
    const auto letter = std::find_if(lettered.begin(), lettered.end(),
                                     [c](const auto &entry) { return entry.first == c; });
    if (letter != lettered.end()) {
      shown += '\\';
      shown += letter->second;
    } else if (is_control(static_cast<unsigned char>(c))) {
      char octal[5];
      std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(c));
      shown += octal;
    } else {
      shown += c;
    }
  }
  return shown;
}

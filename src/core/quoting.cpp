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

// The length of the whole UTF-8 character at `at`, or 0 when the byte there starts none:
// a stray continuation byte, an overlong form, a surrogate, beyond U+10FFFF, or cut short.
std::size_t utf8_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned lead = byte(0);
  if (lead < 0x80)
    return 1;
  // The lead byte's length and the range its first continuation byte must lie in.
  struct Form {
    unsigned first_lead, last_lead;
    std::size_t length;
    unsigned low, high;
  };
  constexpr std::array<Form, 7> forms = {{
      {0xC2, 0xDF, 2, 0x80, 0xBF},
      {0xE0, 0xE0, 3, 0xA0, 0xBF},
      {0xE1, 0xEC, 3, 0x80, 0xBF},
      {0xED, 0xED, 3, 0x80, 0x9F}, // past it, the surrogates
      {0xEE, 0xEF, 3, 0x80, 0xBF},
      {0xF0, 0xF0, 4, 0x90, 0xBF},
      {0xF1, 0xF4, 4, 0x80, 0xBF},
  }};
  const auto form = std::find_if(forms.begin(), forms.end(), [lead](const Form &f) {
    return lead >= f.first_lead && lead <= f.last_lead;
  });
  if (form == forms.end() || at + form->length > text.size())
    return 0;
  const unsigned high = lead == 0xF4 ? 0x8F : form->high;
  if (byte(1) < form->low || byte(1) > high)
    return 0;
  for (std::size_t i = 2; i < form->length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF)
      return 0;
  return form->length;
}

// In UTF-8 the C1 controls U+0080..U+009F are 0xC2 then 0x80..0x9F; U+009B is CSI, which a
// UTF-8 terminal obeys as ESC [.
bool is_c1_control(std::string_view text, std::size_t at, std::size_t length) {
  return length == 2 && static_cast<unsigned char>(text[at]) == 0xC2 &&
         static_cast<unsigned char>(text[at + 1]) <= 0x9F;
}

// What a terminal must not be sent raw, in bytes from `at`: a control byte, a C1 control, a
// byte that starts no UTF-8 character (which a terminal shows as another character); 0 when
// a character that may be shown as it is starts there.
std::size_t unsafe_length(std::string_view text, std::size_t at) {
  if (is_control(text[at]))
    return 1;
  const std::size_t length = utf8_length(text, at);
  return length == 0 ? 1 : is_c1_control(text, at, length) ? 2 : 0;
}

void append_octal(std::string &shown, char c) {
  char octal[5];
  std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(c));
  shown += octal;
}

// How a byte that must not be shown raw is written: C's escapes, or in a title a byte that
// starts no character as U+FFFD, the replacement character.
enum class Invalid { octal, replaced };

std::string escaped(std::string_view name, bool backslashes, Invalid invalid = Invalid::octal) {
  std::string shown;
  shown.reserve(name.size());
  for (std::size_t at = 0; at < name.size();) {
    const char c = name[at];
    const auto letter = std::find_if(lettered.begin(), lettered.end(),
                                     [c](const auto &entry) { return entry.first == c; });
    const std::size_t unsafe = unsafe_length(name, at);
    if (letter != lettered.end() && (c != '\\' || backslashes)) {
      shown += '\\';
      shown += letter->second;
    } else if (unsafe == 1 && !is_control(c) && invalid == Invalid::replaced) {
      shown += "\xEF\xBF\xBD";
    } else if (unsafe != 0) {
      for (std::size_t i = 0; i < unsafe; ++i)
        append_octal(shown, name[at + i]);
    } else {
      const std::size_t length = utf8_length(name, at);
      shown.append(name.substr(at, length));
      at += length;
      continue;
    }
    at += std::max<std::size_t>(unsafe, 1);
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

std::string shown_title(std::string_view name) {
#ifdef _WIN32
  return escaped(name, false, Invalid::replaced);
#else
  return escaped(name, true, Invalid::replaced);
#endif
}

std::string shell_word(std::string_view text) {
  if (!text.empty() && !text.starts_with('=') && std::all_of(text.begin(), text.end(), is_plain))
    return std::string(text);
  if (text.empty())
    return "''";
  // Shown characters in single quotes; the bytes that must not reach the terminal raw as
  // "$(printf '\ooo')", which every POSIX shell reads back as those bytes. A command
  // substitution drops the newlines it ends with, so one that ends with a newline takes the
  // character after along; the newlines that end the name stay inside the quotes, the one
  // way left to keep them.
  const std::size_t tail = text.find_last_not_of('\n') + 1; // npos + 1 is 0
  std::string word;
  bool quoted = false; // inside '...' now
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t unsafe = at < tail ? unsafe_length(text, at) : 0;
    if (unsafe == 0) {
      word += quoted ? "" : "'";
      quoted = true;
      const std::size_t length = utf8_length(text, at);
      word += text[at] == '\'' ? "'\\''" : text.substr(at, length);
      at += length;
      continue;
    }
    word += quoted ? "'" : "";
    quoted = false;
    std::size_t end = at;
    while (end < tail && unsafe_length(text, end) != 0)
      end += unsafe_length(text, end);
    if (text[end - 1] == '\n' && end < tail)
      end += utf8_length(text, end);
    word += "\"$(printf '";
    for (; at < end; ++at)
      append_octal(word, text[at]);
    word += "')\"";
  }
  return quoted ? word + '\'' : word;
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

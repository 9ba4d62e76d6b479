// Names as messages and command lines show them: every message that names a path, or repeats
// what the user typed, passes it through c_escaped (on Windows windows_escaped), so that it can
// neither break the message's line nor send the terminal a command; shell_word and
// windows_word make a name one word of a command line again. Start with c_escaped.
#pragma once

#include <string>
#include <string_view>

// `name` with each control byte (0x00..0x1F, 0x7F, and the C1 controls U+0080..U+009F in
// UTF-8), each byte that starts no UTF-8 character, and the backslash written as C writes
// them in a string: \a \b \t \n \v \f \r \\, the others as three octal digits a byte (\033
// for ESC, \302\233 for CSI, \377 for a stray 0xFF). Every other character is left as it is.
std::string c_escaped(std::string_view name);

// The same with backslashes left as they are: in a Windows name each one is a separator, and
// doubled they would make every message unlike the path the user typed. No Windows file name
// holds a control byte, so the rare `\033` of such a name cannot be mistaken for a file's.
std::string windows_escaped(std::string_view name);

// What a message shared by every system shows of a name or of what the user typed: c_escaped,
// or windows_escaped on Windows.
inline std::string shown_name(std::string_view name) {
#ifdef _WIN32
  return windows_escaped(name);
#else
  return c_escaped(name);
#endif
}

// A name as a window title shows it: escaped as shown_name escapes it, but each byte that
// starts no UTF-8 character replaced by U+FFFD, so that the title is valid UTF-8.
std::string shown_title(std::string_view name);

// `text` as one word for a POSIX shell: as it is when that is safe, otherwise in single
// quotes, with the bytes c_escaped escapes (but the backslash) as "$(printf '\ooo')" parts,
// so that none reaches the terminal raw and every POSIX shell reads the word back the same.
std::string shell_word(std::string_view text);

// `text` as one word of a Windows command line, read back by CommandLineToArgvW (and the C
// runtime) as it is: in double quotes when it holds a blank, a double quote, a character that
// cmd.exe acts on outside quotes (& | < > ^), a '%', or nothing; inside them a quote is \"
// and the backslashes before a quote or the closing quote are doubled, and a letter, digit or
// '_' after a '%' stands outside them, so that cmd.exe finds no %VARIABLE% to expand.
std::string windows_word(std::string_view text);

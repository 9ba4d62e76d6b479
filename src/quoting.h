// Names as messages show them: every message that names a path, or repeats what the user
// typed, passes it through c_escaped, so that it can neither break the message's line nor
// send the terminal a command.
#pragma once

#include <string>
#include <string_view>

// `name` with each control byte (0x00..0x1F, 0x7F, and the C1 controls U+0080..U+009F in
// UTF-8) and the backslash written as C writes them in a string: \a \b \t \n \v \f \r \\,
// the others as three octal digits a byte (\033 for ESC, \302\233 for CSI). Every other
// byte, the rest of UTF-8 included, is left as it is.
std::string c_escaped(std::string_view name);

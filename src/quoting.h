// Names as messages show them: every message that names a path passes it through c_escaped,
// so that a name can neither break the message's line nor send the terminal a command.
#pragma once

#include <string>
#include <string_view>

// `name` with each control byte (0x00..0x1F, 0x7F) and the backslash written as C writes
// them in a string: \a \b \t \n \v \f \r \\, the others as three octal digits (\033 for
// ESC). Every other byte, UTF-8 included, is left as it is.
std::string c_escaped(std::string_view name);

// Names in messages: control bytes (C0, DEL and the C1 controls in UTF-8) escaped as C writes
// them, every other byte kept.
#include <gtest/gtest.h>

#include "quoting.h"

namespace {

using namespace std::string_literals;

struct Escaping {
  std::string name, shown;
};

TEST(CEscaped, ControlBytesAndBackslashesOnly) {
  const Escaping cases[] = {
      {"plain.rom", "plain.rom"},
      {"", ""},
      {"new\nline", "new\\nline"},
      {"\a\b\t\n\v\f\r", "\\a\\b\\t\\n\\v\\f\\r"},
      {"\033]0;title\a", "\\033]0;title\\a"},
      {"\033[2J", "\\033[2J"},
      {"nul\0one\001us\037del\177"s, "nul\\000one\\001us\\037del\\177"},
      {"back\\slash", "back\\\\slash"},
      {"'quotes' \"too\" and spaces", "'quotes' \"too\" and spaces"},
      {"caf\xc3\xa9 \xe2\x9c\x93 \xff\x80", "caf\xc3\xa9 \xe2\x9c\x93 \xff\x80"},
      // C1 controls in UTF-8: U+009B is CSI to a UTF-8 terminal, U+0080 and U+009F the ends.
      {"\xc2\x9b"
       "2J \xc2\x80\xc2\x9f \xc2\xa0",
       "\\302\\233"
       "2J \\302\\200\\302\\237 \xc2\xa0"},
  };
  for (const Escaping &c : cases)
    EXPECT_EQ(c_escaped(c.name), c.shown) << c.shown;
}

} // namespace

// A key's character without XLookupString: that function's first call sets up Xlib's locale
// machinery (its tables, files and converters, some 200 KiB of resident pages) to turn a
// keysym into text, where the viewer's keys are ASCII. The keysym comes from the same XKB
// lookup; the text follows XLookupString's rules for the C locale. Start with typed_key.
#include "key_character.h"

#include <array>
#include <utility>

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

// Dead keys type their spacing accent, as XLookupString has them for programs that do not
// compose: those that Latin-1 holds.
constexpr std::array<std::pair<KeySym, int>, 8> dead_accents{{
    {XK_dead_grave, '`'},
    {XK_dead_acute, 0xB4},
    {XK_dead_circumflex, '^'},
    {XK_dead_tilde, '~'},
    {XK_dead_macron, 0xAF},
    {XK_dead_diaeresis, 0xA8},
    {XK_dead_abovering, 0xB0},
    {XK_dead_cedilla, 0xB8},
}};

// The function and keypad keys that type ASCII: the low 7 bits of their keysym.
bool types_ascii(KeySym keysym) {
  return (keysym >= XK_BackSpace && keysym <= XK_Clear) || keysym == XK_Return ||
         keysym == XK_Escape || keysym == XK_KP_Tab || keysym == XK_KP_Enter ||
         (keysym >= XK_KP_Multiply && keysym <= XK_KP_9) || keysym == XK_KP_Equal ||
         keysym == XK_Delete;
}

// The Latin-1 code a keysym types, -1 for none.
int latin1_of(KeySym keysym) {
  for (const auto &[dead, accent] : dead_accents)
    if (keysym == dead)
      return accent;
  if (keysym == XK_KP_Space)
    return ' ';
  if ((keysym & ~KeySym{0xFF}) == 0xFF00)
    return types_ascii(keysym) ? static_cast<int>(keysym & 0x7F) : -1;
  if (keysym < 0x80 || (keysym >= 0xA0 && keysym <= 0xFF))
    return static_cast<int>(keysym);
  constexpr KeySym unicode = 0x1000000; // keysyms that name a code point
  if (keysym > unicode && keysym <= unicode + 0xFF)
    return static_cast<int>(keysym - unicode);
  return -1;
}

// Control held: the character's control code, as a terminal has it.
int with_control(int character) {
  if ((character >= '@' && character < 0x7F) || character == ' ')
    return character & 0x1F;
  if (character == '2')
    return 0;
  if (character >= '3' && character <= '7')
    return character - '3' + 0x1B;
  if (character == '8')
    return 0x7F;
  if (character == '/')
    return '_' & 0x1F;
  return character;
}

} // namespace

TypedKey typed_key(XKeyEvent &key) {
  TypedKey typed;
  unsigned consumed = 0;
  if (!XkbLookupKeySym(key.display, static_cast<KeyCode>(key.keycode), key.state, &consumed,
                       &typed.keysym) ||
      typed.keysym == NoSymbol)
    return {};
  const unsigned left = key.state & ~consumed; // the modifiers the key's level did not take
  if (left & LockMask) { // a key that Lock does not shift: its keysym's capital
    KeySym lower = NoSymbol;
    XConvertCase(typed.keysym, &lower, &typed.keysym);
  }
  const int character = latin1_of(typed.keysym);
  if (character >= 0)
    typed.character = (left & ControlMask) ? with_control(character) : character;
  return typed;
}

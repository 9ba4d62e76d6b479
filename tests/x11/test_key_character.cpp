// typed_key against XLookupString, whose place it takes in the viewer: every key of the
// server's keyboard under every mix of modifiers, then keysyms of each kind put on a free key.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "key_character.h"
#include "x_session.h"

namespace {

constexpr unsigned modifiers[] = {ShiftMask, LockMask, ControlMask, Mod1Mask, Mod2Mask, Mod5Mask};
// Each number below this stands for one subset of the six masks, 64 in all, the empty one
// included.
constexpr unsigned mixes = 1u << std::size(modifiers);

// Bit m of `which` puts modifiers[m] into the state: 0x21 has bits 0 and 5, so it gives ShiftMask
// | Mod5Mask, 0x81.
unsigned mix(unsigned which) {
  unsigned state = 0;
  for (std::size_t m = 0; m < std::size(modifiers); ++m)
    if (which & (1u << m))
      state |= modifiers[m];
  return state;
}

// The fields not set here stay zero. The display must be set, because XLookupString finds the
// keyboard mapping through the event.
XKeyEvent key_press(Display *display, unsigned keycode, unsigned state) {
  XKeyEvent key{};
  key.type = KeyPress;
  key.display = display;
  key.root = key.window = DefaultRootWindow(display);
  key.keycode = keycode;
  key.state = state;
  key.same_screen = True;
  return key;
}

// Where typed_key and XLookupString part for `keycode` under any mix, said; empty when never.
std::string differences(Display *display, unsigned keycode) {
  std::string said;
  for (unsigned which = 0; which < mixes; ++which) {
    XKeyEvent key = key_press(display, keycode, mix(which));
    char text[8] = {};
    KeySym wanted_keysym = NoSymbol;
    const int length = XLookupString(&key, text, sizeof text, &wanted_keysym, nullptr);
    // The cast keeps Latin-1 above 0x7F positive: é is 0xE9, not a negative char. 0 stands both
    // for no text and for a NUL typed with Control.
    const int wanted = length > 0 ? static_cast<unsigned char>(text[0]) : 0;
    // A second event built alike, so that nothing the first lookup might do to `key` reaches
    // typed_key.
    XKeyEvent same = key_press(display, keycode, mix(which));
    const TypedKey found = typed_key(same);
    if (found.keysym != wanted_keysym || found.character != wanted) {
      char line[160];
      std::snprintf(line, sizeof line,
                    "keycode %u state 0x%x: wanted keysym 0x%lx character 0x%02x, found keysym "
                    "0x%lx character 0x%02x\n",
                    keycode, key.state, wanted_keysym, wanted, found.keysym, found.character);
      said += line;
    }
  }
  return said;
}

class KeyCharacter : public ::testing::Test {
protected:
  // Must stay above `display`, whose initialiser calls it: members are initialised in order of
  // declaration.
  XServer server{320, 200};
  Display *display = server.connection();
};

TEST_F(KeyCharacter, EveryKeyOfTheKeyboardUnderEveryMixOfModifiers) {
  ASSERT_NE(display, nullptr);
  int first = 0, last = 0;
  XDisplayKeycodes(display, &first, &last);
  // `last` is itself a valid key code and may be 255, so the counter is an int: a KeyCode would
  // wrap to 0 and the loop would not end.
  for (int keycode = first; keycode <= last; ++keycode)
    EXPECT_EQ(differences(display, static_cast<unsigned>(keycode)), "");
}

// Until the library has heard of the new mapping, through its MappingNotify.
void map_keycode(Display *display, unsigned keycode, KeySym lower, KeySym upper) {
  KeySym both[] = {lower, upper};
  // Two keysyms for one key code: the first is typed plain, the second with Shift.
  XChangeKeyboardMapping(display, static_cast<int>(keycode), 2, both, 1);
  XSync(display, False);
  const auto until = Clock::now() + deadline;
  // Only the lower keysym is looked at, so it must differ from the one the key had before, or the
  // wait ends at once on the old mapping. Neighbouring rows of `pairs` keep to this.
  while (XkbKeycodeToKeysym(display, static_cast<KeyCode>(keycode), 0, 0) != lower &&
         Clock::now() < until) {
    XEvent event;
    while (XPending(display) > 0) {
      XNextEvent(display, &event);
      // Xlib keeps its own copy of the mapping and goes on answering from it until this call;
      // other events are dropped.
      if (event.type == MappingNotify)
        XRefreshKeyboardMapping(&event.xmapping);
    }
    // The round trip brings in what the server has sent so far, and False leaves it queued for the
    // next turn.
    XSync(display, False);
  }
}

struct Pair {
  KeySym lower, upper;
};
// Digits and punctuation are here for Control, which XLookupString turns into control bytes by
// special cases: 3 gives 0x1B, 8 gives 0x7F and slash 0x1F.
const Pair pairs[] = {
    {XK_n, XK_N},
    {XK_2, XK_at},
    {XK_eacute, XK_Eacute},
    {XK_ssharp, XK_ydiaeresis},
    {XK_dead_acute, XK_dead_grave},
    {XK_dead_circumflex, XK_dead_tilde},
    {XK_dead_macron, XK_dead_diaeresis},
    {XK_dead_abovering, XK_dead_cedilla},
    {XK_dead_caron, XK_dead_ogonek},
    {XK_dead_iota, XK_dead_breve},
    {XK_KP_Space, XK_KP_Tab},
    {XK_KP_Enter, XK_KP_Equal},
    {XK_KP_Multiply, XK_KP_Divide},
    {XK_KP_0, XK_KP_Insert},
    {XK_KP_9, XK_KP_Prior},
    {XK_BackSpace, XK_Clear},
    {XK_Return, XK_Delete},
    {XK_Linefeed, XK_Tab},
    {XK_F1, XK_Home},
    {XK_Shift_L, XK_Control_R},
    {0x10000E9, 0x10000C9}, // é É, by their code points
    {0x1000152, 0x1000085}, // Œ, and a C1 control
    {0x100007E, 0x1000020}, // ~ and space
    {0x1000001, 0x1000100}, // a C0 control, and the first code point past Latin-1
    {XK_hyphen, XK_nobreakspace},
    {XK_Greek_alpha, XK_Cyrillic_a},
    {XK_EuroSign, 0xad0},
    {XK_slash, XK_question},
    {XK_3, XK_8},
    {XK_bracketleft, XK_asciitilde},
};

TEST_F(KeyCharacter, KeysymsOfEachKindOnAFreeKey) {
  ASSERT_NE(display, nullptr);
  const unsigned keycode = free_keycode(display);
  ASSERT_NE(keycode, 0u) << "no free key code";
  for (const Pair &pair : pairs) {
    // The same key is mapped over for each pair, so the keyboard's other keys keep their keysyms.
    map_keycode(display, keycode, pair.lower, pair.upper);
    EXPECT_EQ(differences(display, keycode), "")
        << "keysyms 0x" << std::hex << pair.lower << " and 0x" << pair.upper;
  }
}

} // namespace

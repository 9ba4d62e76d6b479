// The character a key types, as the loop's key table reads it: its Latin-1 code, from the
// keysym that the keyboard's XKB map gives the key under its modifiers. Start with
// typed_key; platform_x11.cpp's key_event is its one caller.
#pragma once

#include <X11/Xlib.h>

struct TypedKey {
  KeySym keysym = NoSymbol;
  int character = 0; // 0..255, 0 for a key without one
};

// What XLookupString says of a key, without an input method: its keysym and the first byte
// of its text, or 0 when it has none, in the C locale (the viewer sets no other).
TypedKey typed_key(XKeyEvent &key);

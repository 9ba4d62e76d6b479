// The single-key commands: one table that apply_key, the help text and the manual all read.
// Start with `commands` in commands.cpp.
#pragma once

#include <span>

#include "events.h" // escape_code, which the main loop handles, not the table
#include "view_state.h"

struct BITMAP;

struct Command {
  unsigned char code;       // the character the library delivers
  const char *what;         // one line for the help text
  bool (*run)(ViewState &); // changes the view; true when the tile area must be repainted
};

// Every command, in the order the help text lists them.
std::span<const Command> command_table();

// Carries out the command for one character code; codes without a command change nothing.
// Repaints the tile area of `screen` when the grid shrank or the pitch changed.
void apply_key(ViewState &view, int code, BITMAP *screen);

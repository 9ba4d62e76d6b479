// The map in a session: the column drawn beside each frame, and the mouse on it (a click
// or a drag moves the view) and on the page (the wheel stands for keys). run_viewer calls
// these; the map's model is map.h, its worker map_worker.h. Start with map_event.
#pragma once

#include <cstdint>
#include <optional>

#include "events.h"
#include "map.h"

struct Session;

// What the session keeps of the map between events.
struct MapState {
  bool dragging = false; // the left button went down on the map and is still held
  // The cells the column was last drawn from, their version and the thumb drawn: a key's
  // frame draws the column from these (its thumb may move), the worker's wake-up takes new
  // ones.
  bool drawn = false;
  std::uint64_t version = 0;
  MapCells cells;
  std::pair<int, int> thumb{0, 0};
};

// What a mouse event does in `session`: a key code to run (a wheel step), 0 when the view
// was moved to where the map was clicked (a frame with no command), nothing when the event
// changes no frame.
std::optional<int> map_event(Session &session, MapState &map_state, const Event &event);

// A key: the change marks go, and a column that showed some is drawn afresh after the frame.
void map_key(Session &session, MapState &map_state);

// Draws the column and hands it to the frontend, when the session has a map: from the
// worker's cells now when `fresh_cells` (and they changed since `map_state` took them); else,
// just after a frame, from those taken last when the thumb moved. Either is shown at once. So a
// key's frame never waits for the column: its thumb follows the frame, and a column that only
// the classing changed comes with the worker's wake-up, at most every 30 ms.
void show_map_column(Session &session, MapState &map_state, bool fresh_cells);

// The map in a session: the column drawn beside each frame, and the mouse on it (a click
// or a drag moves the view) and on the page (the wheel stands for keys). run_viewer calls
// these; the map's model is map.h, its worker map_worker.h. Start with map_event.
#pragma once

#include <cstdint>
#include <optional>

#include "events.h"

struct Session;

// What the session keeps of the map between events.
struct MapMouse {
  bool dragging = false; // the left button went down on the map and is still held
  // What the column shown was drawn from, so that a frame whose thumb and cells are as they
  // were does not draw it again.
  bool drawn = false;
  std::uint64_t version = 0;
  std::int32_t offset = 0;
  std::int32_t page = 0;
};

// What a mouse event does in `session`: a key code to run (a wheel step), 0 when the view
// was moved to where the map was clicked (a frame with no command), nothing when the event
// changes no frame.
std::optional<int> map_event(Session &session, MapMouse &mouse, const Event &event);

// Draws the column from the worker's cells and hands it to the frontend, when the session
// has a map and the cells or the page changed since `mouse` last saw them.
void show_map_column(Session &session, MapMouse &mouse);

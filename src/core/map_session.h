// The map in a session: the column drawn beside each frame, and the mouse on it (a click
// or a drag moves the view) and on the page (the wheel stands for keys). run_viewer calls
// these; the map's model is map.h, its worker map_worker.h. Start with map_event.
#pragma once

#include <optional>

#include "events.h"

struct Session;

// What the mouse is doing to the map between events.
struct MapMouse {
  bool dragging = false; // the left button went down on the map and is still held
};

// What a mouse event does in `session`: a key code to run (a wheel step), 0 when the view
// was moved to where the map was clicked (a frame with no command), nothing when the event
// changes no frame.
std::optional<int> map_event(Session &session, MapMouse &mouse, const Event &event);

// Draws the column from the worker's cells and hands it to the frontend, when the session
// has a map.
void show_map_column(Session &session);

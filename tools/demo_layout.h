// Where the demo image that make_demo writes keeps its ring, for make_icon to draw it.
// make_demo places the ring at demo_ring_offset and stops if the bands before it overrun it.
#pragma once

#include "view_state.h"

// The ring is 4 x 4 tiles, whole with 4 columns of packed tiles. It starts at tile 212, after
// six bands of 35 tiles and two blank ones: a multiple of 4, so that with 4 columns the grid
// is in phase with it when stepped by rows from offset 0.
constexpr int demo_ring_tiles = 4;
constexpr int demo_ring_offset = 212 * tile_bytes;

// The one stray byte after the ring's band of 35 tiles (seven bands in all): the tiles after
// it start one byte later.
constexpr int demo_stray_byte = 7 * 35 * tile_bytes;

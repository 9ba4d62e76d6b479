// The column the window shows beside the frame: its width, and the colours its pixels take,
// as indices into one small table. A bottom room like screen.h: map.cpp fills the column,
// the platforms only put its pixels beside the frame. It includes nothing of theirs.
#pragma once

#include <array>
#include <cstdint>

// The column is 16 logical pixels wide, two tiles' width, so a window at factor N is
// (320 + 16) N x 200 N and the column 16 N x 200 N window pixels: a bar that reads as one at
// every factor, and one window row of it for each 1/(200 N) of the image.
constexpr int map_column_width = 16;

// What each pixel of the column shows. The first five follow BlockClass's order.
enum MapColour : std::uint8_t {
  map_blank,     // one byte value, repeated
  map_tiles,     // tile art
  map_text,      // printable text
  map_random,    // compressed or encrypted data
  map_data,      // code, tables
  map_unclassed, // not classed yet
  map_thumb,     // the part of the image the page shows
  map_changed,   // bytes a live redraw changed, until the next key
  map_gutter,    // behind the changed marks, and the whole column of an empty image
  map_colour_count,
};

// Each MapColour as 0xRRGGBB: the classes far apart in hue, tile art the brightest green,
// so that graphics stand out of a long file at a glance.
constexpr std::array<std::uint32_t, map_colour_count> map_colours = {
    0x1c2438, // blank: dark slate
    0x3cd25a, // tiles: green
    0xe6be3c, // text: amber
    0xa050c8, // random: purple
    0x3c6ed2, // data: blue
    0x505050, // unclassed: grey
    0xffffff, // thumb: white
    0xff7800, // changed: orange
    0x000000, // gutter: black
};

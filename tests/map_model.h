// A model of the map's column written afresh for the tests, from the classifier's verdicts on
// each block: what the column must show once every block is classed, where a click on a row
// must go, the marks a change leaves, and a fixture of every class. The desktop's window test
// and the browser's read the column back against it. Start with model_column.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support.h"

// The column at `factor`, MapColour values row by row, for the page at `offset` (21 x 35
// tiles), no change marks.
std::vector<int> model_column(const Bytes &bytes, std::int32_t offset, int factor);

// `column` with the change marks of `count` bytes changed from `at`, the cells of one block
// around them.
void mark_changed(std::vector<int> &column, const Bytes &bytes, std::int64_t at, std::int64_t count,
                  int factor);

// Where a click on column row `row` at `factor` must go, worked out from the block under it.
std::int32_t expected_target(const Bytes &bytes, int row, int factor);

// Bytes of art, text, code-like data, noise and zeros, each tens of blocks long: tile art is
// the demo image (at `demo_path`) stored one, five and eleven bytes out of phase.
Bytes map_fixture(const std::string &demo_path);

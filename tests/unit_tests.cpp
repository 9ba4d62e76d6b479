/*
 * Checks that a byte's top two bits decode to the value at index 3, with 0xE4 giving 3.
 */
#include <gtest/gtest.h>
#include <allegro.h>
#include "tiles.h"
TEST(Decode, Byte) { EXPECT_EQ(decode_byte(0xE4).value[3], 3); }

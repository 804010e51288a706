// Code page 437 glyphs as Unicode, for the sysop's terminal and its keyboard.
#pragma once

#include <cstdint>

// The glyph the PC shows for a byte (byte 0 gives U+0000, a blank cell).
std::uint32_t Cp437ToUnicode(std::uint8_t b);
// The byte whose glyph is this character, or -1. Code points below 128 map to
// themselves so typed control keys stay control keys.
int UnicodeToCp437(std::uint32_t cp);

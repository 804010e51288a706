// The door layer's small text functions. All take and give texts of at most
// 255 characters, as the door layer's string type holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

std::string LeftChars(std::string_view text, int n);
std::string PadLeft(std::string_view text, int width);
std::string PadRight(std::string_view text, int width);
std::string CenterPad(std::string_view text, int width, bool fill);
std::string CenterText(std::string_view text, int width);
std::string RepeatChar(int n, char c);
std::string LongToStr(std::int32_t v);
std::string WordToStr(std::uint16_t v);
std::string FirstWords(std::string_view text, int n);

std::string ProperName(std::string_view text);
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);
std::string UpperText(std::string_view text);
std::string HexWord(std::uint16_t v);

// A decimal number with leading blanks allowed; 0 when the text is not
// entirely such a number (trailing blanks included).
std::int32_t TextToNumber(std::string_view text);

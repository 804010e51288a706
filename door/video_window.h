// Direct writes into video memory: strings, rectangles, scrolling, frames
// and windows of the local screen. Nothing here reaches the caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/video.h"

// background * 16 + foreground, 8 bits (a background of 8 sets blink).
std::uint8_t Attribute(int fg, int bg);
// n copies of c; empty for 0 or less, a single c when n is above 80.
std::string RepeatRun(int n, char c);

// Writes go to successive cells from (col, row) in the PC's memory order, so
// a long text runs on into the next row; cells beyond the screen are dropped.
void WriteAttrString(VideoMemory& v, int col, int row, std::uint8_t attr, std::string_view text);
void WriteString(VideoMemory& v, int col, int row, std::string_view text);
void SaveRect(const VideoMemory& v, int left, int top, int right, int bottom, std::vector<Cell>& buffer);
void RestoreRect(VideoMemory& v, int left, int top, int right, int bottom, const std::vector<Cell>& buffer);
void MoveRect(VideoMemory& v, int left, int top, int right, int bottom, int new_left, int new_top);
void ScrollUp(VideoMemory& v, int left, int top, int right, int bottom);
void FillRect(VideoMemory& v, int left, int top, int right, int bottom, int fg, int bg);
void FrameRect(VideoMemory& v, int left, int top, int right, int bottom, int fg, int bg, int style);
void Window(VideoMemory& v, int left, int top, int right, int bottom, int fg, int bg, int style);

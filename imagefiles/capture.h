#pragma once
// Saving rectangles of the window canvas as picture files. A region is given
// by its left, top, right and bottom pixels, both edges included.
#include <cstdint>
#include <string>

// The region as an uncompressed 32-bit BMP, complete whatever its size.
void SaveRegionBmp(const std::string& fileName, int left, int top, int right, int bottom);
// The region as a GIF87a file in palette colours, cut to 1280 x 1024.
void SaveRegionGif(const std::string& fileName, int left, int top, int right, int bottom);
// Palette index of the window pixel (x, y): the first ColourTable entry that
// shows its colour, 255 when none of 0..254 does.
std::uint8_t PixelColourIndex(int x, int y);

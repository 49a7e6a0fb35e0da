/*
 * Compresses a synthetic picture in memory, one scanline at a time, and returns the finished JPEG
 * as a byte vector, with size, channel count, quality and progressive coding chosen by the caller.
 */
#pragma once
// JPEG files made in the tests with libjpeg itself.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// A sun-like disc with a dark spot on a gradient: smooth areas and edges.
inline Bytes MakeJpeg(int w, int h, int components, bool progressive, int quality = 90) {
  jpeg_compress_struct c{};
  jpeg_error_mgr e{};
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  // Starting from null and zero makes libjpeg allocate the buffer itself; both values are final
  // only after jpeg_finish_compress.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = components;
  // Must be set before jpeg_set_defaults, which derives the file's colour space from it.
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(w) * components);
  while (c.next_scanline < c.image_height) {
    const int y = static_cast<int>(c.next_scanline);
    for (int x = 0; x < w; ++x) {
      const double dx = x - w * 0.5, dy = y - h * 0.45;
      const double r = std::sqrt(dx * dx + dy * dy);
      const bool sun = r < std::min(w, h) * 0.4;
      const bool venus = std::hypot(dx - w * 0.1, dy) < std::min(w, h) * 0.04;
      // The max keeps a picture one pixel wide from dividing by zero.
      const int base = (x * 255) / std::max(1, w - 1);
      for (int k = 0; k < components; ++k) {
        // The modulo keeps the background within a byte: base 200, k 2, y 50 gives 370 % 256 =
        // 114.
        int v = sun ? (venus ? 20 : 230 - k * 30) : (base + k * 60 + y) % 256;
        row[static_cast<std::size_t>(x) * components + k] = static_cast<JSAMPLE>(v);
      }
    }
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  // Copied before the free, because the buffer belongs to the caller and not to the compressor.
  Bytes bytes(out, out + size);
  std::free(out);
  jpeg_destroy_compress(&c);
  return bytes;
}


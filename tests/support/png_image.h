// PNG files of test images: RGB32 pixels (0x00RRGGBB) written as an
// uncompressed 8-bit RGB PNG, so that a drawing can be looked at and kept
// as an expected image, and read back from files this writer made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes width x height pixels (row-major) to `path`; 1 on success, else 0.
int write_png_image(const std::string& path, int32_t width, int32_t height, const std::vector<uint32_t>& pixels);

// Reads a PNG written by write_png_image (stored deflate blocks, RGB 8 bit,
// no filter other than 0); 1 on success, else 0.
int read_png_image(const std::string& path, int32_t& width, int32_t& height, std::vector<uint32_t>& pixels);

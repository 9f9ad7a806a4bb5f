// A minimal PNG writer and reader for test images: one IDAT chunk holding a
// zlib stream of stored (uncompressed) deflate blocks.
#include "support/png_image.h"

#include <array>
#include <fstream>
#include <iterator>

namespace {

// Table-driven CRC-32 with the reflected polynomial. It returns the running value without the
// final inversion, which put_chunk applies; a returned value can be passed in again as crc to go
// on over further bytes.
uint32_t crc32_of(const uint8_t* data, std::size_t size, uint32_t crc = 0xFFFFFFFFu) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

// Most significant byte first, as PNG lengths, sizes and checksums and the zlib checksum are
// stored.
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

uint32_t get_u32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// A chunk is length, type, body and CRC. The length counts the body alone, while the CRC covers
// type and body, so start is taken after the length is written. type must have at least four
// characters.
void put_chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& body) {
  put_u32(out, static_cast<uint32_t>(body.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  put_u32(out, crc32_of(out.data() + start, out.size() - start) ^ 0xFFFFFFFFu);
}

}  // namespace

int write_png_image(const std::string& path, int32_t width, int32_t height, const std::vector<uint32_t>& pixels) {
  if (width <= 0 || height <= 0 || pixels.size() < static_cast<std::size_t>(width) * height) return 0;
  std::vector<uint8_t> raw;
  // Each row is one filter byte and three bytes a pixel: 640 x 480 gives 480 * 1921 = 922080
  // bytes.
  raw.reserve(static_cast<std::size_t>(height) * (1 + 3 * width));
  for (int32_t y = 0; y < height; ++y) {
    raw.push_back(0);  // filter: none
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t p = pixels[static_cast<std::size_t>(y) * width + x];
      raw.push_back(static_cast<uint8_t>(p >> 16));
      raw.push_back(static_cast<uint8_t>(p >> 8));
      raw.push_back(static_cast<uint8_t>(p));
    }
  }
  // The two-byte zlib header; the reader steps over it by starting at 2.
  std::vector<uint8_t> z = {0x78, 0x01};
  // The Adler-32 sums of the uncompressed bytes. Both stay below 65521, so they fit the two halves
  // of the word written after the last block.
  uint32_t a = 1, b = 0;
  for (uint8_t v : raw) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  // A stored block's length has 16 bits, so the data is cut at 65535 bytes: 922080 bytes make 14
  // full blocks and one of 4590.
  for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    // The first byte is 1 on the last block only, and its type bits stay 0 for "stored". Length
    // and complement follow low byte first: 7 is written as 07 00 F8 FF.
    z.push_back(at + n >= raw.size() ? 1 : 0);
    z.push_back(static_cast<uint8_t>(n));
    z.push_back(static_cast<uint8_t>(n >> 8));
    z.push_back(static_cast<uint8_t>(~n));
    z.push_back(static_cast<uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
    if (n == 0) break;
  }
  put_u32(z, (b << 16) | a);
  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  put_u32(header, static_cast<uint32_t>(width));
  put_u32(header, static_cast<uint32_t>(height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB
  put_chunk(file, "IHDR", header);
  put_chunk(file, "IDAT", z);
  put_chunk(file, "IEND", {});
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  // Closing flushes the buffered bytes, so the result below also covers a write that fails only
  // then.
  out.close();
  return out ? 1 : 0;
}

// Gathers the IDAT bytes, unwraps the stored blocks into rows and packs these into pixels. On
// failure width and height may already be changed, and pixels too when a later row has another
// filter.
int read_png_image(const std::string& path, int32_t& width, int32_t& height, std::vector<uint32_t>& pixels) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The shortest start there can be: 8 bytes of signature and an IHDR chunk of 12 + 13 bytes.
  if (f.size() < 8 + 25) return 0;
  std::vector<uint8_t> z;
  std::size_t at = 8;
  width = height = 0;
  while (at + 12 <= f.size()) {
    const uint32_t n = get_u32(&f[at]);
    // The whole chunk must lie in the file before its body is touched.
    if (at + 12 + n > f.size()) return 0;
    const std::string type(f.begin() + at + 4, f.begin() + at + 8);
    const uint8_t* body = &f[at + 8];
    if (type == "IHDR") {
      width = static_cast<int32_t>(get_u32(body));
      height = static_cast<int32_t>(get_u32(body + 4));
      if (body[8] != 8 || body[9] != 2) return 0;
    } else if (type == "IDAT") {
      // IDAT bodies are joined before unpacking, since the zlib stream may run on across chunks.
      z.insert(z.end(), body, body + n);
    }
    at += 12 + n;
  }
  if (width <= 0 || height <= 0 || z.size() < 2) return 0;
  std::vector<uint8_t> raw;
  std::size_t p = 2;
  for (;;) {
    // Bits 1 and 2 hold the block type, and anything but 0 means compressed data. A stream that
    // ends without a last block fails here as well.
    if (p + 5 > z.size() || (z[p] & 0x06) != 0) return 0;  // stored blocks only
    const bool last = (z[p] & 1) != 0;
    // Low byte first, unlike the chunk lengths. The two complement bytes are stepped over with the
    // rest of the 5-byte block header.
    const std::size_t n = z[p + 1] | (z[p + 2] << 8);
    p += 5;
    if (p + n > z.size()) return 0;
    raw.insert(raw.end(), z.begin() + p, z.begin() + p + n);
    p += n;
    if (last) break;
  }
  const std::size_t stride = 1 + 3 * static_cast<std::size_t>(width);
  if (raw.size() < stride * height) return 0;
  pixels.assign(static_cast<std::size_t>(width) * height, 0);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = &raw[y * stride];
    if (row[0] != 0) return 0;
    for (int32_t x = 0; x < width; ++x) {
      pixels[static_cast<std::size_t>(y) * width + x] =
          (uint32_t{row[1 + 3 * x]} << 16) | (uint32_t{row[2 + 3 * x]} << 8) | row[3 + 3 * x];
    }
  }
  return 1;
}

// Buffer-mode container of LZMS blocks: our own header and block framing,
// wimlib for the LZMS codec. Every allocation failure becomes
// kCompressFailed; nothing throws out of this file.
#include "platform/compress.h"

#include <array>
#include <cstring>
#include <memory>
#include <new>

#include <wimlib.h>

namespace {

// Entry n is the CRC state after shifting the single byte n through eight bit steps, which lets
// crc32_of take a whole byte per lookup. For n = 128, seven shifts leave 1 and the eighth gives
// 0xEDB88320.
constexpr std::array<uint32_t, 256> make_crc_table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[n] = c;
  }
  return t;
}
constexpr std::array<uint32_t, 256> kCrcTable = make_crc_table();

// Lets a unique_ptr own the codec handle, so that early returns and exceptions release it too.
struct CompressorFree {
  void operator()(wimlib_compressor* c) const { wimlib_free_compressor(c); }
};
struct DecompressorFree {
  void operator()(wimlib_decompressor* d) const { wimlib_free_decompressor(d); }
};

// Shifting out the low byte first gives the same bytes on any host: 24 becomes 18 00 in
// hexadecimal.
void put_u16(std::string& out, uint16_t v) {
  for (int i = 0; i < 2; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put_u32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put_u64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// Reads from the highest byte down. The caller must have checked that `at` + `bytes` lies within
// the view, and the unsigned cast keeps bytes from 0x80 up from being sign-extended.
uint64_t get_le(std::string_view b, std::size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

// The check byte over the header without its own byte (offset 6).
uint8_t header_check_byte(std::string_view header) {
  uint32_t crc = crc32_of(header.substr(0, 6));
  // Continuing from the first CRC gives the value for the 23 bytes as if they were adjacent. Byte
  // 6 has no influence, so the writer can compute this over its placeholder.
  crc = crc32_of(header.substr(7, kCompressHeaderBytes - 7), crc);
  return static_cast<uint8_t>(crc & 0xFF);
}

int fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return kCompressFailed;
}

// Builds the container in a local string and swaps it in at the end, so `output` keeps its old
// content on any failure.
int compress_blocks(std::string_view input, std::string& output, uint64_t block_bytes, std::string* error) {
  std::string out;
  out.reserve(kCompressHeaderBytes + input.size() / 2 + 64);
  put_u32(out, kCompressMagic);
  put_u16(out, kCompressHeaderBytes);
  out.push_back('\0');  // check byte, filled below
  out.push_back(static_cast<char>(kCompressAlgorithmLzms));
  put_u64(out, input.size());
  put_u64(out, block_bytes);
  // Must follow the last header field, since the check covers them all.
  out[6] = static_cast<char>(header_check_byte(out));
  if (input.empty()) {
    output.swap(out);
    return kCompressOk;
  }
  // A short input gets a compressor of its own size, which saves memory: 100 bytes with 8 MiB
  // blocks need one for 100 bytes only. The header still states the full block size.
  const std::size_t block = static_cast<std::size_t>(block_bytes < input.size() ? block_bytes : input.size());
  wimlib_compressor* raw_compressor = nullptr;
  if (wimlib_create_compressor(WIMLIB_COMPRESSION_TYPE_LZMS, block, 0, &raw_compressor) != 0) {
    return fail(error, "cannot make an LZMS compressor for blocks of " + std::to_string(block) + " bytes");
  }
  std::unique_ptr<wimlib_compressor, CompressorFree> compressor(raw_compressor);
  std::string packed(block, '\0');
  // 20 MiB in 8 MiB blocks gives passes of 8, 8 and 4 MiB.
  for (std::size_t at = 0; at < input.size(); at += block) {
    const std::size_t n = input.size() - at < block ? input.size() - at : block;
    // Room for one byte less than the block: what does not shrink is raw.
    const std::size_t got = n > 1 ? wimlib_compress(input.data() + at, n, packed.data(), n - 1, compressor.get()) : 0;
    // wimlib returns 0 when the result does not fit. Compressed data must be strictly shorter than
    // its block, because the reader takes an equal size as the mark of a raw one.
    if (got > 0) {
      put_u32(out, static_cast<uint32_t>(got));
      out.append(packed.data(), got);
    } else {
      put_u32(out, static_cast<uint32_t>(n));
      out.append(input.substr(at, n));
    }
  }
  output.swap(out);
  return kCompressOk;
}

// Checks the header fields before relying on them, then walks the blocks. As in the writer,
// `output` is replaced only on full success.
int decompress_blocks(std::string_view in, std::string& output, uint64_t max_output, std::string* error) {
  // Has to come first: the header reads below do not check their bounds.
  if (in.size() < kCompressHeaderBytes) {
    return fail(error, "compressed data shorter than its " + std::to_string(kCompressHeaderBytes) + "-byte header");
  }
  if (get_le(in, 0, 4) != kCompressMagic) return fail(error, "not compressed data (wrong magic)");
  if (get_le(in, 4, 2) != kCompressHeaderBytes) {
    return fail(error, "compressed header size " + std::to_string(get_le(in, 4, 2)) + ", not 24");
  }
  if (static_cast<uint8_t>(in[6]) != header_check_byte(in)) return fail(error, "compressed header check byte wrong");
  if (static_cast<uint8_t>(in[7]) != kCompressAlgorithmLzms) {
    return fail(error, "compression algorithm " + std::to_string(static_cast<uint8_t>(in[7])) + ", not LZMS (5)");
  }
  const uint64_t total = get_le(in, 8, 8);
  const uint64_t block = get_le(in, 16, 8);
  if (block == 0 || block > kCompressMaxBlockBytes) {
    return fail(error, "compressed block size " + std::to_string(block) + " outside 1 .. 67108864");
  }
  if (total > max_output) {
    return fail(error, "uncompressed size " + std::to_string(total) + " above the limit " + std::to_string(max_output));
  }
  // Every block needs at least its 4-byte size and one byte.
  const uint64_t blocks = total / block + (total % block != 0 ? 1 : 0);
  // Dividing the space left avoids an overflow that multiplying the block count could cause. A
  // total of 20 MiB in 8 MiB blocks is 2 + 1 = 3 blocks, which need at least 15 bytes after the
  // header.
  if (blocks > (in.size() - kCompressHeaderBytes) / 5) {
    return fail(error, "compressed data too short for " + std::to_string(blocks) + " blocks");
  }
  std::string out;
  // Made at the first block that needs it, so a container of raw blocks opens without the codec.
  std::unique_ptr<wimlib_decompressor, DecompressorFree> decompressor;
  std::size_t at = kCompressHeaderBytes;
  for (uint64_t done = 0; done < total;) {
    const uint64_t n = total - done < block ? total - done : block;
    // `at` never passes the end of the input, so this subtraction cannot wrap; comparing the
    // remainder also avoids overflowing a sum.
    if (in.size() - at < 4) return fail(error, "compressed data ends before a block size");
    const uint64_t stored = get_le(in, at, 4);
    at += 4;
    if (stored == 0 || stored > n) {
      return fail(error, "stored block size " + std::to_string(stored) + " for a block of " + std::to_string(n));
    }
    if (in.size() - at < stored) return fail(error, "compressed data ends inside a block");
    const std::string_view data = in.substr(at, static_cast<std::size_t>(stored));
    if (stored == n) {
      out.append(data);
    } else {
      if (!decompressor) {
        wimlib_decompressor* raw = nullptr;
        if (wimlib_create_decompressor(WIMLIB_COMPRESSION_TYPE_LZMS, static_cast<std::size_t>(block), &raw) != 0) {
          if (error) *error = "cannot make an LZMS decompressor";
          return kCompressUnavailable;
        }
        decompressor.reset(raw);
      }
      const std::size_t old = out.size();
      // Makes room for exactly this block's output. If decoding fails, the partly filled string is
      // dropped with the function.
      out.resize(old + static_cast<std::size_t>(n));
      if (wimlib_decompress(data.data(), data.size(), out.data() + old, static_cast<std::size_t>(n),
                            decompressor.get()) != 0) {
        return fail(error, "block at byte " + std::to_string(at) + " does not decompress");
      }
    }
    at += static_cast<std::size_t>(stored);
    done += n;
  }
  // With an uncompressed size of 0 the loop does not run, and the input must then be the header
  // alone.
  if (at != in.size()) return fail(error, std::to_string(in.size() - at) + " bytes after the last block");
  output.swap(out);
  return kCompressOk;
}

}  // namespace

const char* compress_result_name(int code) {
  switch (code) {
    case kCompressOk: return "ok";
    case kCompressUnavailable: return "compression unavailable";
    case kCompressFailed: return "compression failed";
    default: return "unknown compression result";
  }
}

// The inversion at the end is undone by the one at the start of a continuing call, so the CRC of
// two pieces in turn equals that of their concatenation. The text "123456789" gives 0xCBF43926.
uint32_t crc32_of(std::string_view bytes, uint32_t crc) {
  crc = ~crc;
  for (char ch : bytes) crc = kCrcTable[(crc ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// Tries the codec once with a small block; the static initialiser runs a single time even when
// several threads call.
int compression_available() {
  static const int available = [] {
    wimlib_compressor* c = nullptr;
    wimlib_decompressor* d = nullptr;
    const bool ok = wimlib_create_compressor(WIMLIB_COMPRESSION_TYPE_LZMS, 4096, 0, &c) == 0 &&
                    wimlib_create_decompressor(WIMLIB_COMPRESSION_TYPE_LZMS, 4096, &d) == 0;
    // Either pointer may still be null here, which wimlib's free functions accept.
    wimlib_free_compressor(c);
    wimlib_free_decompressor(d);
    return ok ? 1 : 0;
  }();
  return available;
}

// The block size is checked before the codec, so a bad size gives kCompressFailed even where no
// codec is available.
int compress_buffer(std::string_view input, std::string& output, uint64_t block_bytes, std::string* error) {
  if (block_bytes == 0 || block_bytes > kCompressMaxBlockBytes) {
    return fail(error, "block size " + std::to_string(block_bytes) + " outside 1 .. 67108864");
  }
  if (!compression_available()) {
    if (error) *error = "no LZMS compressor";
    return kCompressUnavailable;
  }
  // A string raises length_error rather than bad_alloc when asked for more than its maximum size,
  // so both are turned into the failure code.
  try {
    return compress_blocks(input, output, block_bytes, error);
  } catch (const std::bad_alloc&) {
    return fail(error, "out of memory compressing " + std::to_string(input.size()) + " bytes");
  } catch (const std::length_error&) {
    return fail(error, "out of memory compressing " + std::to_string(input.size()) + " bytes");
  }
}

// Does not ask for the codec up front: malformed headers are still reported as such, and raw
// blocks still unpack, without one.
int decompress_buffer(std::string_view input, std::string& output, uint64_t max_output, std::string* error) {
  try {
    return decompress_blocks(input, output, max_output, error);
  } catch (const std::bad_alloc&) {
    return fail(error, "out of memory decompressing");
  } catch (const std::length_error&) {
    return fail(error, "out of memory decompressing");
  }
}

// 0x0A is the magic's low byte, stored first. It is also the newline character, so text starting
// with an empty line passes too; only decompress_buffer settles the matter.
int looks_compressed(std::string_view bytes) {
  return !bytes.empty() && static_cast<unsigned char>(bytes[0]) == 0x0A ? 1 : 0;
}

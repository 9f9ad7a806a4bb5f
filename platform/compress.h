// The compression service: the Windows Compression API's buffer-mode
// container around LZMS blocks, made with wimlib's LZMS codec and our own
// container code, whole buffers in memory.
//
// Container layout, little-endian, no padding:
//   0  u32 magic 0xC0E5510A (bytes 0A 51 E5 C0)
//   4  u16 header size, 24
//   6  u8  check byte: low byte of the CRC-32 of the 23 other header bytes
//   7  u8  algorithm, 5 = LZMS
//   8  u64 uncompressed size
//   16 u64 block size, 1 .. 64 MiB
//   24 per block (ceil(uncompressed / block size) of them, every one the
//      block size but the last): u32 stored size, then the stored bytes:
//      LZMS data, or the block raw when the stored size equals the block's
//      output size.
// Invariants: a buffer is accepted only when it follows that layout exactly
// (nothing after the last block); the output never grows beyond the
// uncompressed size of the header nor beyond the caller's bound, and is
// built block by block, so a lying header costs at most one block.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Results of the buffer calls.
enum CompressResult : int {
  kCompressOk = 1,
  kCompressUnavailable = -1,  // no LZMS codec (the library cannot make one)
  kCompressFailed = -2,       // bad input, too large, or out of memory
};
const char* compress_result_name(int code);

inline constexpr uint32_t kCompressMagic = 0xC0E5510Au;
inline constexpr uint16_t kCompressHeaderBytes = 24;
inline constexpr uint8_t kCompressAlgorithmLzms = 5;
inline constexpr uint64_t kCompressMaxBlockBytes = uint64_t{64} << 20;
// The block size the writer uses: an LZMS compressor needs about nine times
// its block size in memory, so 8 MiB blocks keep it near 80 MB.
inline constexpr uint64_t kCompressDefaultBlockBytes = uint64_t{8} << 20;

// CRC-32 (the IEEE polynomial, reflected, as zlib computes it) of `bytes`,
// continuing from `crc` (0 to start).
uint32_t crc32_of(std::string_view bytes, uint32_t crc = 0);

// 1 when LZMS compressors and decompressors can be made, else 0; found on
// the first call and kept.
int compression_available();

// Compresses `input` into a container in `output` (replaced), with blocks
// of `block_bytes` (1 .. kCompressMaxBlockBytes). A block that LZMS does not
// shrink is stored raw. kCompressOk, kCompressUnavailable or
// kCompressFailed with `error` saying why.
int compress_buffer(std::string_view input, std::string& output, uint64_t block_bytes = kCompressDefaultBlockBytes,
                    std::string* error = nullptr);

// Decompresses a container into `output` (replaced). Refused with
// kCompressFailed and `error` set: a short buffer, a wrong magic, header
// size, check byte or algorithm, a block size of 0 or above 64 MiB, an
// uncompressed size above `max_output`, a stored size of 0 or above its
// block's size, a block that does not decompress to its size, bytes missing
// or left over. kCompressUnavailable when no decompressor can be made.
int decompress_buffer(std::string_view input, std::string& output, uint64_t max_output,
                      std::string* error = nullptr);

// 1 when `bytes` begins like a container (its first byte is 0x0A), else 0.
int looks_compressed(std::string_view bytes);

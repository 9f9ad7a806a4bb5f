// The compression container: round trips of one and several blocks and of
// raw blocks, hand-made containers, and every kind of broken container.
#include "platform/compress.h"

#include <cstdint>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace {

// Low byte first, as the container stores its numbers: le(25, 2) gives 0x19 0x00. A value too wide
// for the field loses its high bytes silently, and a width above 8 would shift v by 64 bits or
// more, which C++ leaves undefined.
std::string le(uint64_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}

// A header as the layout gives it, with a correct check byte.
std::string make_header(uint64_t total, uint64_t block, uint8_t algorithm = 5) {
  // The check byte at offset 6 stays zero until the rest is in place. The fields add up to 4 + 2 +
  // 1 + 1 + 8 + 8 = 24 bytes, the size the header also states about itself.
  std::string h = le(kCompressMagic, 4) + le(24, 2) + std::string(1, '\0') +
                  std::string(1, static_cast<char>(algorithm)) + le(total, 8) + le(block, 8);
  // The CRC takes bytes 0 to 5 and is then carried on over bytes 7 to 23, so the check byte is
  // left out of its own sum. Only the low 8 bits are kept.
  uint32_t crc = crc32_of(std::string_view(h).substr(0, 6));
  crc = crc32_of(std::string_view(h).substr(7), crc);
  h[6] = static_cast<char>(crc & 0xFF);
  return h;
}

// The seed fixes the sequence, so a failure repeats with the same bytes. Bytes like these leave a
// compressor nothing to gain.
std::string random_bytes(std::size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// Whole phrases are added until n is reached or passed, then the surplus is cut. The repetition is
// what lets the tests demand a much smaller result.
std::string text_bytes(std::size_t n) {
  std::string s;
  while (s.size() < n) s += "KORVAN work heights 12.5 12.5 12.5 and a few more words ";
  s.resize(n);
  return s;
}

TEST(crc32_of, standard_check_value) {
  EXPECT_EQ(crc32_of("123456789"), 0xCBF43926u);
  EXPECT_EQ(crc32_of(""), 0u);
  // The second argument carries an earlier result on, so a CRC taken in two parts equals the CRC
  // of the whole. make_header relies on this to step over the check byte.
  EXPECT_EQ(crc32_of("6789", crc32_of("12345")), 0xCBF43926u);
}

TEST(compress_buffer, header_follows_the_layout) {
  ASSERT_EQ(compression_available(), 1);
  const std::string input = text_bytes(1000);
  std::string out;
  // 1000 bytes fit in one block of 4096, so what follows the header is a single 4-byte size and
  // its data.
  ASSERT_EQ(compress_buffer(input, out, 4096), kCompressOk);
  ASSERT_GE(out.size(), 28u);
  EXPECT_EQ(out.substr(0, 4), std::string("\x0A\x51\xE5\xC0", 4));
  EXPECT_EQ(out.substr(0, 24), make_header(1000, 4096));
  EXPECT_EQ(looks_compressed(out), 1);
  // The casts to unsigned char keep bytes above 0x7F from turning negative, and the wider cast
  // keeps the top byte's shift by 24 out of an int's sign bit.
  const uint64_t stored = static_cast<unsigned char>(out[24]) | static_cast<unsigned char>(out[25]) << 8 |
                          static_cast<unsigned char>(out[26]) << 16 | static_cast<uint64_t>(out[27]) << 24;
  EXPECT_EQ(out.size(), 28 + stored);
  EXPECT_LT(stored, 1000u);
}

TEST(compress_buffer, round_trip_one_block) {
  const std::string input = text_bytes(100000);
  std::string packed, back;
  ASSERT_EQ(compress_buffer(input, packed), kCompressOk);
  EXPECT_LT(packed.size(), input.size() / 10);
  ASSERT_EQ(decompress_buffer(packed, back, input.size()), kCompressOk);
  EXPECT_EQ(back, input);
}

TEST(compress_buffer, round_trip_several_blocks_with_a_short_last_one) {
  // 267842 bytes make four full blocks of 65536 and a last one of 5698. The fourth block starts
  // with the last 1234 text bytes and goes on with random ones.
  const std::string input = text_bytes(3 * 65536 + 1234) + random_bytes(70000, 7);
  std::string packed, back, error;
  ASSERT_EQ(compress_buffer(input, packed, 65536, &error), kCompressOk) << error;
  ASSERT_EQ(decompress_buffer(packed, back, input.size(), &error), kCompressOk) << error;
  EXPECT_EQ(back, input);
}

TEST(compress_buffer, incompressible_block_is_stored_raw) {
  const std::string input = random_bytes(5000, 3);
  std::string packed, back;
  ASSERT_EQ(compress_buffer(input, packed, 8192), kCompressOk);
  // The stored size equals the block's own length, 5000, not the block size of 8192: that equality
  // marks a raw block. The limit of 5000 below is also met exactly, so the limit itself is still
  // allowed.
  ASSERT_EQ(packed.size(), 24u + 4u + 5000u);
  EXPECT_EQ(packed.substr(24, 4), le(5000, 4));
  EXPECT_EQ(packed.substr(28), input);
  ASSERT_EQ(decompress_buffer(packed, back, 5000), kCompressOk);
  EXPECT_EQ(back, input);
}

TEST(compress_buffer, empty_input_is_a_header_alone) {
  std::string packed, back = "x";
  ASSERT_EQ(compress_buffer("", packed), kCompressOk);
  EXPECT_EQ(packed, make_header(0, kCompressDefaultBlockBytes));
  ASSERT_EQ(decompress_buffer(packed, back, 0), kCompressOk);
  EXPECT_EQ(back, "");
}

TEST(compress_buffer, refuses_block_sizes_outside_the_range) {
  std::string out, error;
  EXPECT_EQ(compress_buffer("abc", out, 0, &error), kCompressFailed);
  EXPECT_EQ(compress_buffer("abc", out, kCompressMaxBlockBytes + 1, &error), kCompressFailed);
}

TEST(decompress_buffer, hand_made_raw_blocks) {
  // Seven bytes in blocks of 4 are blocks of 4 and 3. Both stored sizes equal those lengths, so
  // the bytes are taken as they stand.
  const std::string c = make_header(7, 4) + le(4, 4) + "abcd" + le(3, 4) + "efg";
  std::string out;
  ASSERT_EQ(decompress_buffer(c, out, 100), kCompressOk);
  EXPECT_EQ(out, "abcdefg");
}

TEST(decompress_buffer, broken_containers_each_with_their_message) {
  const std::string good = make_header(7, 4) + le(4, 4) + "abcd" + le(3, 4) + "efg";
  std::string bad_magic = good;
  bad_magic[1] = 'X';
  std::string bad_check = good;
  bad_check[6] = static_cast<char>(bad_check[6] ^ 1);
  std::string bad_size_field = good;
  bad_size_field[8] = 8;  // the check byte no longer matches either
  struct Case {
    const char* name;
    std::string data;
    uint64_t limit;
    const char* message;
  };
  // Some cases show which check comes first: the header size is changed without a new check byte,
  // yet the size is what gets reported. The garbage block states 5 stored bytes for a block of 8;
  // with 8 it would count as raw and not be decompressed at all.
  const Case cases[] = {
      {"short", good.substr(0, 23), 100, "shorter than its 24-byte header"},
      {"magic", bad_magic, 100, "wrong magic"},
      {"check byte", bad_check, 100, "check byte wrong"},
      {"header size", make_header(7, 4).replace(4, 2, le(25, 2)) + le(4, 4) + "abcd", 100, "header size 25"},
      {"algorithm", make_header(7, 4, 4) + le(4, 4) + "abcd" + le(3, 4) + "efg", 100, "algorithm 4"},
      {"size changed", bad_size_field, 100, "check byte wrong"},
      {"block size 0", make_header(7, 0) + le(4, 4) + "abcd", 100, "block size 0"},
      {"block size too large", make_header(7, kCompressMaxBlockBytes + 1), 100, "block size 67108865"},
      {"above the limit", good, 6, "above the limit 6"},
      {"too many blocks", make_header(1000, 1) + le(1, 4) + "a", 10000, "too short for 1000 blocks"},
      {"stored size 0", make_header(7, 4) + le(0, 4) + "abcd" + le(3, 4) + "efg", 100, "stored block size 0"},
      {"stored size above the block", make_header(7, 4) + le(5, 4) + "abcde" + le(2, 4) + "fg", 100,
       "stored block size 5 for a block of 4"},
      {"ends inside a block", good.substr(0, good.size() - 1), 100, "ends inside a block"},
      {"ends before a size", make_header(9, 4) + le(4, 4) + "abcd" + le(4, 4) + "efgh" + "x", 100,
       "ends before a block size"},
      {"trailing bytes", good + "z", 100, "1 bytes after the last block"},
      {"garbage block", make_header(8, 8) + le(5, 4) + "\xFF\xFF\xFF\xFF\xFF", 100, "does not decompress"},
  };
  for (const Case& c : cases) {
    // The output starts with a known text to show that a failure at any stage, even after a good
    // first block, leaves the caller's string as it was.
    std::string out = "kept", error;
    EXPECT_EQ(decompress_buffer(c.data, out, c.limit, &error), kCompressFailed) << c.name;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(out, "kept") << c.name;
  }
}

TEST(looks_compressed, first_byte_decides) {
  EXPECT_EQ(looks_compressed(std::string("\x0A", 1)), 1);
  EXPECT_EQ(looks_compressed("KORVAN"), 0);
  EXPECT_EQ(looks_compressed(""), 0);
}

}  // namespace

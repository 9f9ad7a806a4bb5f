// Fuzz harness of the controller table: the input is the table; it is read,
// offsets are changed, the D, H and work offset lines are rewritten, and a
// second read must give the offsets that were written and the same settings.
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "core/controller_table.h"
#include "core/state.h"
#include "fuzz/fuzz_support.h"

namespace {

// Entries and values the harness sets, drawn from the input so that each
// input changes other entries: raw float bits from the input (any finite
// float must survive the rewrite bit for bit), thousandths and zeros.
struct Picker {
  const uint8_t* data;
  size_t size;
  uint32_t state;
  uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  float value() {
    const uint32_t r = next();
    if (r % 3 == 0 && size >= 4) {
      const size_t at = next() % (size - 3);
      float f;
      std::memcpy(&f, data + at, 4);
      // Non-finite values are refused by the writers; that is checked apart.
      if (std::isfinite(f)) return f;
    }
    if (r % 5 == 0) return 0.0f;  // a cleared entry is dropped from the table
    return static_cast<float>(static_cast<int32_t>(r % 2000001) - 1000000) / 1000.0f;
  }
};

uint32_t hash_input(const uint8_t* data, size_t size) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
  return h;
}

void set_offsets(Picker& pick) {
  OffsetMemory& om = offset_memory;
  for (int k = 0; k < 4; ++k) {
    // Entry 0 means no offset and is only rewritten where the table has it.
    const std::size_t d = 1 + pick.next() % (kOffsetEntries - 1);
    om.radius[d] = pick.value();
    om.radius_wear[d] = pick.value();
    const std::size_t h = 1 + pick.next() % (kOffsetEntries - 1);
    om.length[h] = pick.value();
    om.length_wear[h] = pick.value();
    const std::size_t w = 1 + pick.next() % (kWorkOffsetEntries - 1);
    om.work[w] = Vec3{pick.value(), pick.value(), pick.value()};
  }
}

void compare_offsets(const OffsetMemory& want, const OffsetMemory& got) {
  const bool wear = want.type != kOffsetMemoryA;
  for (std::size_t i = 0; i < kOffsetEntries; ++i) {
    if (want.radius[i] != got.radius[i] || (wear && want.radius_wear[i] != got.radius_wear[i]))
      fuzz_fail("D%zu written as %.9g,%.9g read back as %.9g,%.9g", i, want.radius[i], want.radius_wear[i],
                got.radius[i], got.radius_wear[i]);
    if (want.length[i] != got.length[i] || (wear && want.length_wear[i] != got.length_wear[i]))
      fuzz_fail("H%zu written as %.9g,%.9g read back as %.9g,%.9g", i, want.length[i], want.length_wear[i],
                got.length[i], got.length_wear[i]);
  }
  for (std::size_t i = 1; i < kWorkOffsetEntries; ++i) {
    const Vec3& a = want.work[i];
    const Vec3& b = got.work[i];
    if (a != b)
      fuzz_fail("work offset %zu written as (%.17g,%.17g,%.17g) read back as (%.17g,%.17g,%.17g)", i, a.x, a.y, a.z,
                b.x, b.y, b.z);
  }
  if (want.work[0] != got.work[0] && want.work[0] == want.work[0])
    fuzz_fail("the external offset changed on rewriting the work offsets");
}

std::string table_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A non-finite value in memory is never written: each save fails and leaves
// the table as it was.
void check_non_finite_refused(Picker& pick) {
  const std::string& path = table_file_state.controller_table.path;
  const std::string before = table_bytes(path);
  const float bad = pick.next() % 2 ? std::numeric_limits<float>::quiet_NaN() : -std::numeric_limits<float>::infinity();
  std::string error;
  offset_memory.radius[1 + pick.next() % (kOffsetEntries - 1)] = bad;
  if (save_length_radius_offsets(0, &error) == kControllerTableDone) fuzz_fail("a non-finite D offset was written");
  offset_memory.length[1 + pick.next() % (kOffsetEntries - 1)] = bad;
  if (save_length_radius_offsets(1, &error) == kControllerTableDone) fuzz_fail("a non-finite H offset was written");
  offset_memory.work[1 + pick.next() % (kWorkOffsetEntries - 1)].y = bad;
  if (save_work_offsets(&error) == kControllerTableDone) fuzz_fail("a non-finite work offset was written");
  if (table_bytes(path) != before) fuzz_fail("a refused offset save changed the table");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  reset_fuzz_state();
  table_file_state.controller_table.path =
      write_fuzz_file("hanuc.ctl", std::string_view(reinterpret_cast<const char*>(data), size));
  if (read_controller_table() != kControllerTableDone) return 0;
  derive_plane_codes();

  Picker pick{data, size, hash_input(data, size)};
  set_offsets(pick);
  std::string error;
  for (int kind = 0; kind < 2; ++kind)
    if (save_length_radius_offsets(kind, &error) != kControllerTableDone && fuzz_strict())
      fuzz_fail("writing the %c offsets failed: %s", kind == 0 ? 'D' : 'H', error.c_str());
  if (save_work_offsets(&error) != kControllerTableDone && fuzz_strict())
    fuzz_fail("writing the work offsets failed: %s", error.c_str());

  const OffsetMemory written = offset_memory;
  const ControllerSettings before = controller_settings;
  if (read_controller_table() != kControllerTableDone) fuzz_fail("the rewritten table does not read");
  if (!fuzz_strict()) return 0;
  compare_offsets(written, offset_memory);
  // Only offset lines were rewritten: what the rest of the table says stays.
  const ControllerSettings& after = controller_settings;
  if (after.unit != before.unit || after.decimal_point != before.decimal_point ||
      after.dialect.code != before.dialect.code || after.offset_memory_type != before.offset_memory_type ||
      after.replace_pairs.size() != before.replace_pairs.size() ||
      after.stop_strings.size() != before.stop_strings.size() || after.run_type_memory != before.run_type_memory ||
      after.axis_letter != before.axis_letter || offset_memory.type != written.type)
    fuzz_fail("rewriting the offsets changed what the table's other lines say");
  check_non_finite_refused(pick);
  return 0;
}

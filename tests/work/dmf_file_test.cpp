// DMF and DMFZ files: the writer against the reader for every level and
// form, hand-made files of each header form, the integer scale, the header
// comparison, the bottom filter, atomic saves, and broken files of every
// kind, each with its message and the current work left as it was.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/ini_settings.h"
#include "cutting/state.h"
#include "cutting/work_grid.h"
#include "platform/compress.h"
#include "platform/ui.h"
#include "work/dmf_file.h"
#include "work/state.h"
#include "work/work_test_support.h"

namespace {

using DmfFile = WorkTest;

WorkPicture picture() { return take_work_picture(); }
// The name labels the failure, so a loop over many files shows which one disturbed the work.
void expect_same_work(const WorkPicture& before, const char* name) { expect_work_picture(before, name); }

// A cut 7 x 5 work at pitch 0.5 from (-3, 2, -10) to top 20.
void make_cut_work() {
  // Points sit on both edges, so the counts are (0 - -3) / 0.5 + 1 = 7 and (4 - 2) / 0.5 + 1 = 5.
  // The tests below rely on these 35 points for file sizes and offsets.
  make_box_work({-3.0, 2.0, -10.0}, {0.0, 4.0, 20.0}, 0.5);
  scribble_work(11);
}

// Copies the bytes out because header fields need not be aligned: the doubles at 124, 132 and 140
// are not on multiples of eight. There is no bounds check, so the string must reach at least four
// bytes past the offset.
int32_t i32_at(const std::string& s, std::size_t at) {
  int32_t v;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}
double f64_at(const std::string& s, std::size_t at) {
  double v;
  std::memcpy(&v, s.data() + at, 8);
  return v;
}

// Each case saves one work, checks the raw header bytes, then loads the file over a different
// work. The bytes are checked apart from the load, since a writer and a reader that shared the
// same wrong offset would still agree with each other.
TEST_F(DmfFile, writer_against_reader_for_every_level_and_value_type) {
  struct Case {
    int value_type, save_level;
    bool keep_tags;
    int32_t level;
  };
  // The last column is the level code expected in the file: save levels 1, 2 and 3 give 0, 1 and
  // 5. Save level 3 falls back to code 1 when the work keeps no line tags, as there is nothing to
  // write for them.
  const Case cases[] = {{0, 1, true, 0}, {0, 2, true, 1}, {0, 3, true, 5}, {0, 3, false, 1},
                        {1, 1, true, 0}, {1, 2, true, 1}, {1, 3, true, 5}, {1, 3, false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "value type " << c.value_type << " save level " << c.save_level
                                    << (c.keep_tags ? " tags" : " no tags"));
    reset_cutting_state();
    // Retention is set before the box is made, because the work is given its line tag array, or
    // none, when it is built.
    configure_work_retention(c.keep_tags ? "1" : "2");
    make_cut_work();
    ini_settings.value_type = c.value_type;
    ini_settings.save_level = c.save_level;
    const WorkPicture before = picture();
    const std::string path = dir_.file("w.dmf");
    ASSERT_EQ(write_dmf_file(path), kDmfWriteOk) << dmf_stream.error;
    const std::string bytes = read_file(path);
    // After 156 header bytes come 35 heights of 4 bytes, then from level 1 up 35 attribute bytes,
    // at level 5 also 35 tags of 4 bytes, and 12 trailer bytes. That makes 308, 343 and 483 bytes
    // for levels 0, 1 and 5. The assertion also guards the fixed offsets read below.
    ASSERT_EQ(bytes.size(), dmf_file_bytes(7, 5, c.level, 0));
    EXPECT_EQ(bytes.substr(0, 16), "KORVAN          ");
    EXPECT_EQ(i32_at(bytes, 112), 7);
    EXPECT_EQ(i32_at(bytes, 116), 5);
    EXPECT_EQ(i32_at(bytes, 120), 2);
    EXPECT_EQ(f64_at(bytes, 124), 0.5);
    EXPECT_EQ(f64_at(bytes, 132), 0.5);
    // The scale is the float 0.001 widened to double, hence the odd digits. A zero scale marks
    // heights stored as floats.
    EXPECT_EQ(f64_at(bytes, 140), c.value_type ? 0.0010000000474974513 : 0.0);
    EXPECT_EQ(i32_at(bytes, 148), c.level);
    EXPECT_EQ(i32_at(bytes, 152), 0);
    EXPECT_EQ(f64_at(bytes, 88), -3.0);
    EXPECT_EQ(f64_at(bytes, 96), 2.0);
    // The placement Z is written as 0 although the work's bottom is at -10. The bottom travels in
    // the trailer instead, which is why the load below still finds -10.
    EXPECT_EQ(f64_at(bytes, 104), 0.0);

    // Into a different work, so that nothing is left over from the writer.
    reset_cutting_state();
    configure_work_retention(c.keep_tags ? "1" : "2");
    make_box_work({0, 0, 0}, {3, 3, 1}, 1.0);
    ASSERT_EQ(load_dmf_work(path), kDmfReadOk) << dmf_stream.error;
    const WorkGrid& g = work_grid;
    EXPECT_EQ(g.nx, 7);
    EXPECT_EQ(g.ny, 5);
    EXPECT_EQ(g.pitch, 0.5);
    EXPECT_EQ(g.origin_x, -3.0);
    EXPECT_EQ(g.origin_y, 2.0);
    EXPECT_EQ(g.work_state, kWorkCut);
    EXPECT_EQ(work_extent.origin_z, g.bottom_z);
    EXPECT_EQ(g.bottom_z, -10.0);
    EXPECT_EQ(work_extent.max_x, 0.0);
    EXPECT_EQ(work_extent.max_y, 4.0);
    const std::vector<float> heights = current_heights_copy();
    for (std::size_t k = 0; k < heights.size(); ++k) {
      // Float heights must come back bit for bit. Integer heights are rounded to steps of 0.001,
      // so they may be off by half a step.
      if (c.value_type == 0) {
        ASSERT_EQ(heights[k], before.heights[k]) << k;
      } else {
        ASSERT_NEAR(heights[k], before.heights[k], 0.0005) << k;
      }
    }
    // A level 0 file carries no attributes, and the load must then give zeros for all 35 points
    // and not keep values from the work it replaces.
    if (c.level > 0) {
      EXPECT_EQ(current_attributes_copy(), before.attributes);
    } else {
      EXPECT_EQ(current_attributes_copy(), std::vector<uint8_t>(35, 0));
    }
    if (c.keep_tags) {
      // Tags exist in the file at level 5 alone. At the lower levels a work that keeps tags gets
      // zeros.
      EXPECT_EQ(line_tags_copy(), c.level == 5 ? before.tags : std::vector<int32_t>(35, 0));
    }
    // The definition is rebuilt from the file: the maximum corner is origin + (count - 1) * pitch,
    // so X gives -3 + 6 * 0.5 = 0 and Y gives 2 + 4 * 0.5 = 4.
    EXPECT_EQ(work_definition.min_corner.x, -3.0);
    EXPECT_EQ(work_definition.max_corner.x, 0.0);
    EXPECT_EQ(work_definition.max_corner.y, 4.0);
    EXPECT_EQ(work_definition.min_corner.z, -10.0);
    EXPECT_EQ(work_definition.max_corner.z, g.top_z);
  }
}

// An uncut block is saved as one height, one attribute and one tag that stand for all 11 x 11 =
// 121 points, so the file has 177 bytes however large the grid is.
TEST_F(DmfFile, fresh_block_is_written_uniform_and_reads_back_uniform) {
  ini_settings.save_level = 3;
  make_box_work({0, 0, -5}, {10, 10, 15}, 1.0);
  // Only the first point is marked. The writer takes the first entry as the value of the whole
  // block, so after the load 6 and 77 appear at all 121 points.
  work_grid.current_attributes[0] = 6;
  work_grid.line_tags[0] = 77;
  const std::string path = dir_.file("fresh.dmf");
  ASSERT_EQ(write_dmf_file(path), kDmfWriteOk);
  const std::string bytes = read_file(path);
  ASSERT_EQ(bytes.size(), 156u + 4 + 1 + 4 + 12);
  EXPECT_EQ(i32_at(bytes, 152), 1);
  reset_cutting_state();
  make_box_work({0, 0, 0}, {2, 2, 1}, 1.0);
  ASSERT_EQ(load_dmf_work(path), kDmfReadOk);
  const WorkGrid& g = work_grid;
  EXPECT_EQ(g.work_state, kWorkDefined);
  EXPECT_EQ(g.nx, 11);
  EXPECT_EQ(current_heights_copy(), std::vector<float>(121, 15.0f));
  EXPECT_EQ(current_attributes_copy(), std::vector<uint8_t>(121, 6));
  EXPECT_EQ(line_tags_copy(), std::vector<int32_t>(121, 77));
  EXPECT_EQ(g.top_z, 15.0);
  EXPECT_EQ(g.bottom_z, -5.0);
  // With share_mode on, the same uniform file must load as a cut work and not as a freshly defined
  // one.
  ini_settings.share_mode = 1;
  ASSERT_EQ(load_dmf_work(path), kDmfReadOk);
  EXPECT_EQ(work_grid.work_state, kWorkCut);
}

// With a step of 0.001, 12.3456 is 12345.6 steps and becomes 12346, and its negative becomes
// -12346, so rounding is symmetric about zero. -0.4 steps become 0 and 0.6 steps become 1.
TEST_F(DmfFile, integer_heights_round_half_away_from_zero) {
  make_box_work({0, 0, -1}, {1, 1, 20}, 1.0);
  ini_settings.value_type = 1;
  WorkGrid& g = work_grid;
  // Without the cut state the writer would treat the block as uniform and store one height in
  // place of these four.
  g.work_state = kWorkCut;
  g.current_heights[0] = 12.3456f;
  g.current_heights[1] = -0.0004f;
  g.current_heights[2] = -12.3456f;
  g.current_heights[3] = 0.0006f;
  const std::string path = dir_.file("int.dmf");
  ASSERT_EQ(write_dmf_file(path), kDmfWriteOk);
  const std::string bytes = read_file(path);
  EXPECT_EQ(i32_at(bytes, 156), 12346);
  EXPECT_EQ(i32_at(bytes, 160), 0);
  EXPECT_EQ(i32_at(bytes, 164), -12346);
  EXPECT_EQ(i32_at(bytes, 168), 1);
  // The last four bytes are the bottom Z, which uses the same integer scale as the heights: -1
  // becomes -1000.
  EXPECT_EQ(i32_at(bytes, static_cast<std::size_t>(bytes.size() - 4)), -1000);
  ASSERT_EQ(load_dmf_work(path), kDmfReadOk);
  // The expected value repeats the reader's arithmetic, a product in double with the widened float
  // scale and then a narrowing to float, so exact equality can be asked for.
  EXPECT_EQ(g.current_heights[0], static_cast<float>(12346 * static_cast<double>(0.001f)));
  EXPECT_NEAR(g.current_heights[0], 12.346, 1e-5);
  EXPECT_EQ(g.current_heights[1], 0.0f);
}

// The scale in a file applies to that file's heights and bottom alone. If the reader stored it
// where the writer looks, opening a coarse file would silently lower the precision of later saves.
TEST_F(DmfFile, reading_a_file_scale_does_not_change_the_save_scale) {
  // At the file's scale of 0.01 these are the heights 1, -2.5, 3 and 4, and the trailer's -700 is
  // a bottom of -7.
  const std::string body = le_i32(100) + le_i32(-250) + le_i32(300) + le_i32(400);
  const std::string path = dir_.write(
      "s.dmf", dmf_identity_header(0, 0, 0, 2, 2, 1.0, 0.01, 0, 0) + body + le_i32(0) + le_i32(1) + le_i32(-700));
  ASSERT_EQ(load_dmf_work(path), kDmfReadOk) << dmf_stream.error;
  const WorkGrid& g = work_grid;
  EXPECT_EQ(g.current_heights[0], static_cast<float>(100 * static_cast<double>(0.01f)));
  EXPECT_EQ(g.current_heights[1], static_cast<float>(-250 * static_cast<double>(0.01f)));
  EXPECT_EQ(g.bottom_z, static_cast<float>(-700 * static_cast<double>(0.01f)));
  EXPECT_EQ(dmf_writer.scale, kDefaultDmfScale);
  ini_settings.value_type = 1;
  const std::string out = dir_.file("out.dmf");
  ASSERT_EQ(write_dmf_file(out), kDmfWriteOk);
  const std::string bytes = read_file(out);
  EXPECT_EQ(f64_at(bytes, 140), static_cast<double>(0.001f));
  // The first height, 1.0, is 1000 steps of 0.001. Had the file's 0.01 leaked into the writer,
  // this would be 100.
  EXPECT_EQ(i32_at(bytes, 156), 1000);
}

TEST_F(DmfFile, hand_made_files_of_each_placement_form) {
  // Identity form: origin from m9, m10; Z from the trailer.
  const std::string heights = le_f32(1) + le_f32(2) + le_f32(3) + le_f32(4) + le_f32(5) + le_f32(6);
  // The header Z of 99 is a decoy: the expected origin Z is the trailer's -4. The extent ends at
  // 10 + 2 * 0.25 = 10.5 and 20 + 1 * 0.25 = 20.25, and the top is the highest height, 6.
  std::string path =
      dir_.write("id.dmf", dmf_identity_header(10, 20, 99, 3, 2, 0.25, 0, 0, 0) + heights + dmf_trailer_f32(-4));
  ASSERT_EQ(load_dmf_work(path), kDmfReadOk) << dmf_stream.error;
  const WorkGrid& g = work_grid;
  EXPECT_EQ(g.origin_x, 10.0);
  EXPECT_EQ(g.origin_y, 20.0);
  EXPECT_EQ(work_extent.origin_z, -4.0);
  EXPECT_EQ(g.top_z, 6.0);
  EXPECT_EQ(work_extent.max_x, 10.5);
  EXPECT_EQ(work_extent.max_y, 20.25);
  EXPECT_EQ(current_heights_copy(), (std::vector<float>{1, 2, 3, 4, 5, 6}));
  // Translation-column form: anything but the exact identity.
  const double m[12] = {1, 0, 0, 7, 0, 1, 0, 8, 0, 0, 1.0000001, 9};
  // In this form the origin is taken from elements 3, 7 and 11 of the block. The header is read by
  // itself first, since that exposes the Z of 9 before a load combines it with the trailer.
  path = dir_.write("tc.dmf", dmf_header(m, 3, 2, 0.25, 0, 0, 0) + heights + dmf_trailer_f32(-4));
  Vec3 origin;
  int32_t nx = 0, ny = 0;
  ASSERT_NE(open_dmf_for_read(path), nullptr);
  ASSERT_EQ(read_dmf_header(origin, nx, ny), kDmfReadOk);
  EXPECT_EQ(origin.x, 7.0);
  EXPECT_EQ(origin.y, 8.0);
  EXPECT_EQ(origin.z, 9.0);
  EXPECT_EQ(nx, 3);
  EXPECT_EQ(ny, 2);
  EXPECT_EQ(dmf_stream.placement[3], 7.0);
  close_dmf_file();
  EXPECT_EQ(dmf_stream.placement[11], 9.0);  // the block read stays after the close
  ASSERT_EQ(load_dmf_work(path), kDmfReadOk);
  EXPECT_EQ(g.origin_x, 7.0);
  EXPECT_EQ(g.origin_y, 8.0);
}

// The 16 tag bytes lie between the attributes and the trailer, so a reader that does not store
// them must still step over them. Otherwise tag bytes would be taken for the bottom, which the
// expected -2.5 would reveal.
TEST_F(DmfFile, line_tags_are_skipped_by_a_work_that_keeps_none) {
  std::string body;
  for (int k = 0; k < 4; ++k) body += le_f32(static_cast<float>(k));
  // The length is given explicitly so that the string holds exactly four attribute bytes, one per
  // point.
  body += std::string("\x01\x02\x03\x04", 4);
  for (int k = 0; k < 4; ++k) body += le_i32(1000 + k);
  const std::string path = dir_.write("l5.dmf", dmf_identity_header(0, 0, 0, 2, 2, 1, 0, 5, 0) + body +
                                                    dmf_trailer_f32(-2.5f));
  configure_work_retention("2");
  make_box_work({0, 0, 0}, {1, 1, 1}, 1.0);
  ASSERT_TRUE(work_grid.line_tags.empty());
  ASSERT_EQ(load_dmf_work(path), kDmfReadOk) << dmf_stream.error;
  EXPECT_EQ(current_attributes_copy(), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(work_grid.bottom_z, -2.5);
  // The same file is loaded again into a work that does keep tags, to show that they were present
  // and only passed over the first time.
  configure_work_retention("1");
  make_box_work({0, 0, 0}, {1, 1, 1}, 1.0);
  ASSERT_EQ(load_dmf_work(path), kDmfReadOk);
  EXPECT_EQ(line_tags_copy(), (std::vector<int32_t>{1000, 1001, 1002, 1003}));
}

// The heights can be read into a caller's own array without touching the work. The calls go in
// order: open, read the header, read the heights, close.
TEST_F(DmfFile, heights_alone_for_a_basis_model) {
  const std::string path = dir_.write(
      "u.dmf", dmf_identity_header(0, 0, 0, 3, 3, 0.5, 0, 1, 1) + le_f32(8.5f) + "\x07" + dmf_trailer_f32(0));
  ASSERT_NE(open_dmf_for_read(path), nullptr);
  Vec3 origin;
  int32_t nx = 0, ny = 0;
  ASSERT_EQ(read_dmf_header(origin, nx, ny), kDmfReadOk);
  std::vector<float> heights(9, 0);
  double pitch = 0;
  // A call with the wrong counts is refused without using up the file, so the correct call after
  // it succeeds without reopening.
  EXPECT_EQ(read_dmf_heights(3, 2, pitch, heights), kDmfReadCountsDiffer);
  ASSERT_EQ(read_dmf_heights(3, 3, pitch, heights), kDmfReadOk);
  EXPECT_EQ(pitch, 0.5);
  // The file is uniform, so its single height 8.5 is spread over all nine entries.
  EXPECT_EQ(heights, std::vector<float>(9, 8.5f));
  close_dmf_file();
  EXPECT_EQ(read_dmf_heights(3, 3, pitch, heights), kDmfReadNotOpen);
}

// The result tells the first thing that differs: 0 for a match, 1 for a file that cannot be
// opened, 2 for the origin, 3 for the counts, 4 for the pitch. The box gives 9 x 9 points.
TEST_F(DmfFile, header_comparison_with_the_work) {
  make_box_work({1, 2, 0}, {5, 6, 3}, 0.5);
  const std::string trailer = dmf_trailer_f32(0);
  auto file = [&](const char* name, double x, double y, int32_t nx, double pitch) {
    return dir_.write(name, dmf_identity_header(x, y, 0, nx, 9, pitch, 0, 0, 1) + le_f32(1) + trailer);
  };
  EXPECT_EQ(check_dmf_matches_work(file("same.dmf", 1, 2, 9, 0.5)), 0);
  // The origin tolerance lies between the two offsets tried, 0.0009 accepted and 0.0011 refused.
  EXPECT_EQ(check_dmf_matches_work(file("x.dmf", 1.0011, 2, 9, 0.5)), 2);
  EXPECT_EQ(check_dmf_matches_work(file("x9.dmf", 1.0009, 2, 9, 0.5)), 0);
  EXPECT_EQ(check_dmf_matches_work(file("y.dmf", 1, 1.9989, 9, 0.5)), 2);
  EXPECT_EQ(check_dmf_matches_work(file("n.dmf", 1, 2, 8, 0.5)), 3);
  // The pitch has no tolerance: even the next double above 0.5 counts as different.
  EXPECT_EQ(check_dmf_matches_work(file("p.dmf", 1, 2, 9, std::nextafter(0.5, 1.0))), 4);
  EXPECT_EQ(check_dmf_matches_work(dir_.file("missing.dmf")), 1);
}

TEST_F(DmfFile, bottom_filter_raises_what_lies_below_the_origin) {
  make_box_work({0, 0, -2}, {1, 1, 5}, 1.0);
  WorkGrid& g = work_grid;
  g.current_heights[0] = -3.0f;
  g.current_heights[1] = -2.0f;
  g.current_heights[2] = 1.0f;
  g.current_heights[3] = -100000.0f;
  apply_bottom_filter();
  EXPECT_EQ(current_heights_copy(), (std::vector<float>{-2, -2, 1, -2}));
  // After a load with BOTTOM FILTER on.
  const std::string path = dir_.write("b.dmf", dmf_identity_header(0, 0, 0, 2, 2, 1, 0, 0, 0) + le_f32(-9) +
                                                   le_f32(0) + le_f32(3) + le_f32(-1) + dmf_trailer_f32(-1));
  // The filter must use the bottom of the file just loaded, -1. With the header's Z of 0 the last
  // height would rise to 0, and with the previous work's -2 the first height would end at -2.
  ini_settings.bottom_filter = 1;
  ASSERT_EQ(load_dmf_work(path), kDmfReadOk);
  EXPECT_EQ(current_heights_copy(), (std::vector<float>{-1, 0, 3, -1}));
}

TEST_F(DmfFile, failed_save_keeps_the_old_file_and_reports_it) {
  make_cut_work();
  const std::string path = dir_.write("keep.dmf", "old contents");
  // Makes the first array write of a save fail. The setting stays in force, so the next save fails
  // at the same place.
  dmf_writer.fail_array_write_at = 1;
  EXPECT_EQ(write_dmf_file(path), kDmfWriteFailed);
  EXPECT_EQ(read_file(path), "old contents");
  // The error number decides the result: running out of memory is reported as missing resources,
  // while a full disk further down is a plain write failure.
  dmf_writer.fail_array_write_errno = ENOMEM;
  EXPECT_EQ(write_dmf_file(path), kDmfWriteNoResources);
  EXPECT_EQ(read_file(path), "old contents");
  // Integer rows: the third row's write fails.
  ini_settings.value_type = 1;
  dmf_writer.fail_array_write_at = 3;
  dmf_writer.fail_array_write_errno = ENOSPC;
  EXPECT_EQ(write_dmf_file(path), kDmfWriteFailed);
  EXPECT_EQ(read_file(path), "old contents");
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) entries += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(entries, 1);  // no temporary left behind
  // Zero switches the forced failure off, so the next two failures come from the missing folder
  // alone, once for the plain and once for the compressed form.
  dmf_writer.fail_array_write_at = 0;
  EXPECT_EQ(write_dmf_file(dir_.file("no/such/folder/w.dmf")), kDmfWriteFailed);
  EXPECT_EQ(save_dmf_work(dir_.file("no/such/folder/w.DMFZ")), kDmfWriteFailed);
  ASSERT_EQ(write_dmf_file(path), kDmfWriteOk);
  // Integer and float heights both take four bytes, so the value type set above does not change
  // the size: 156 + 140 + 12 = 308.
  EXPECT_EQ(read_file(path).size(), dmf_file_bytes(7, 5, 0, 0));

  report_dmf_save_result(kDmfWriteNoResources);
  report_dmf_save_result(kDmfWriteFailed);
  report_dmf_save_result(kDmfWriteNoCompression);
  const std::vector<ShownMessage>& shown = headless_ui().shown;
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].text, "Please close some applications and try again!");
  EXPECT_EQ(shown[0].caption, "Resource Over!");
  EXPECT_EQ(shown[1].text, "Write Error");
  EXPECT_EQ(shown[1].caption, "Disk Over?");
  EXPECT_EQ(shown[2].text, "Please run on Windows 8 or later.");
  EXPECT_EQ(shown[2].caption, "Compress DMF?");
  EXPECT_NE(shown[0].style & kMbTopmost, 0);
}

TEST_F(DmfFile, no_work_is_not_written) {
  EXPECT_EQ(write_dmf_file(dir_.file("none.dmf")), kDmfWriteFailed);
  EXPECT_FALSE(std::filesystem::exists(dir_.file("none.dmf")));
}

// The mixed-case suffix must still select compression. The unpacked file is compared with the
// image the writer builds in memory, so both save paths are held to the same bytes.
TEST_F(DmfFile, dmfz_round_trip_in_memory_without_a_temporary_file) {
  ASSERT_EQ(check_compression_api(), 1);
  ini_settings.save_level = 3;
  make_cut_work();
  const WorkPicture before = picture();
  const std::string path = dir_.file("w.DmFz");
  ASSERT_EQ(save_dmf_work(path), kDmfWriteOk) << dmf_stream.error;
  EXPECT_EQ(is_compressed_model_file(path), 1);
  EXPECT_FALSE(std::filesystem::exists(dir_.file("tmp.dmf")));
  std::string plain;
  ASSERT_EQ(write_dmf_image(plain), kDmfWriteOk);
  std::string unpacked;
  ASSERT_EQ(decompress_buffer(read_file(path), unpacked, 1 << 20), kCompressOk);
  EXPECT_EQ(unpacked, plain);
  make_box_work({0, 0, 0}, {3, 3, 1}, 1.0);
  ASSERT_EQ(load_dmf_work(path), kDmfReadOk) << dmf_stream.error;
  EXPECT_EQ(current_heights_copy(), before.heights);
  EXPECT_EQ(current_attributes_copy(), before.attributes);
  EXPECT_EQ(line_tags_copy(), before.tags);
  // The whole-file steps give the same bytes.
  const std::string dmf = dir_.write("plain.dmf", plain);
  ASSERT_EQ(compress_model_file(dmf, dir_.file("c.dmfz")), 1);
  ASSERT_EQ(decompress_model_file(dir_.file("c.dmfz"), dir_.file("back.dmf")), 1);
  EXPECT_EQ(read_file(dir_.file("back.dmf")), plain);
  // Input that is not compressed and input that does not exist both give -2, and the failed
  // unpacking must not leave an output file.
  EXPECT_EQ(decompress_model_file(dmf, dir_.file("never.dmf")), -2);
  EXPECT_EQ(compress_model_file(dir_.file("missing"), dir_.file("never.dmfz")), -2);
  EXPECT_FALSE(std::filesystem::exists(dir_.file("never.dmf")));
}

TEST_F(DmfFile, dmfz_of_several_blocks_and_of_raw_blocks_loads) {
  ini_settings.save_level = 3;
  make_cut_work();
  const WorkPicture before = picture();
  std::string image;
  ASSERT_EQ(write_dmf_image(image), kDmfWriteOk);
  // Blocks of 64 bytes: most are LZMS, the random ones stored raw.
  std::string packed;
  ASSERT_EQ(compress_buffer(image, packed, 64), kCompressOk);
  // A container of raw blocks only, as the layout allows: each block's
  // stored size is its output size.
  std::string raw = packed.substr(0, 24);
  for (std::size_t at = 0; at < image.size(); at += 64) {
    const std::string block = image.substr(at, 64);
    raw += le_i32(static_cast<int32_t>(block.size())) + block;
  }
  std::string back;
  ASSERT_EQ(decompress_buffer(raw, back, image.size()), kCompressOk);
  ASSERT_EQ(back, image);
  for (const std::string& contents : {packed, raw}) {
    make_box_work({0, 0, 0}, {3, 3, 1}, 1.0);
    const std::string path = dir_.write("blocks.dmfz", contents);
    ASSERT_EQ(load_dmf_work(path), kDmfReadOk) << dmf_stream.error;
    EXPECT_EQ(current_heights_copy(), before.heights);
    EXPECT_EQ(current_attributes_copy(), before.attributes);
    EXPECT_EQ(line_tags_copy(), before.tags);
  }
  // A container whose uncompressed size is above the readers' limit.
  dmf_reader_limits.max_image_bytes = image.size() - 1;
  EXPECT_EQ(load_dmf_work(dir_.write("big.dmfz", packed)), kDmfReadBrokenCompressed);
  EXPECT_NE(dmf_stream.error.find("above the limit"), std::string::npos) << dmf_stream.error;
}

TEST_F(DmfFile, is_compressed_model_file_reads_eight_bytes) {
  // The first byte is kept in its own literal because a hex escape takes in all hex digits that
  // follow, and "1234567" would become part of it. Eight bytes are enough here; the next file has
  // seven and is refused.
  EXPECT_EQ(is_compressed_model_file(dir_.write("a", std::string("\x0A", 1) + "1234567")), 1);
  EXPECT_EQ(is_compressed_model_file(dir_.write("b", std::string("\x0A", 1) + "123456")), 0);
  EXPECT_EQ(is_compressed_model_file(dir_.write("c", "KORVAN  ")), 0);
  EXPECT_EQ(is_compressed_model_file(dir_.file("none")), 0);
}

TEST_F(DmfFile, broken_files_each_with_their_message_leave_the_work) {
  ini_settings.save_level = 3;
  make_cut_work();
  // A good file to break.
  const std::string good_path = dir_.file("good.dmf");
  ASSERT_EQ(write_dmf_file(good_path), kDmfWriteOk);
  const std::string good = read_file(good_path);
  std::string packed;
  ASSERT_EQ(compress_buffer(good, packed), kCompressOk);
  // The current work is made different from the one in the good file, so a partial load would show
  // up in the comparison.
  make_box_work({5, 5, 0}, {8, 7, 2}, 1.0);
  scribble_work(5);
  const WorkPicture before = picture();
  const std::string t = dmf_trailer_f32(0);
  // Returns a changed copy and leaves the good file's bytes as they are, so each case has one
  // fault. The offsets are those of the header fields.
  auto with = [&](std::size_t at, const std::string& bytes) { return std::string(good).replace(at, bytes.size(), bytes); };
  // Heights start at byte 156, so this is the third one.
  std::string nan_height = with(156 + 8, le_f32(std::nanf("")));
  std::string bad_check = packed;
  bad_check[6] = static_cast<char>(bad_check[6] ^ 0x55);
  struct Case {
    const char* name;
    const char* file;
    std::string data;
    int code;
    const char* detail;
    const char* box;
  };
  // The values sit at the edges of the checks. 65536 x 65536 is 2^32, which wraps to 0 in 32 bits.
  // 1e-60 is positive as a double but 0 as a float. Calling the 483-byte file level 1 asks for 343
  // bytes, and calling it uniform asks for 177. A changed size field in a container is caught by
  // the check byte.
  const Case cases[] = {
      {"empty", "e.dmf", "", kDmfReadShort, "file of 0 bytes", "Broken Data?"},
      {"short", "s.dmf", good.substr(0, 160), kDmfReadShort, "shorter than a header", "Broken Data?"},
      {"nx below 2", "n.dmf", with(112, le_i32(1)), kDmfReadBadCounts, "grid of 1 x 5", "Broken Data?"},
      {"negative ny", "m.dmf", with(116, le_i32(-5)), kDmfReadBadCounts, "grid of 7 x -5", "Broken Data?"},
      {"NX*NY overflows", "o.dmf", with(112, le_i32(65536) + le_i32(65536)), kDmfReadBadCounts, "more than",
       "Broken Data?"},
      {"pitch 0", "p.dmf", with(132, le_f64(0)), kDmfReadBadPitch, "pitch 0", "Broken Data?"},
      {"pitch NaN", "q.dmf", with(132, le_f64(std::nan(""))), kDmfReadBadPitch, "pitch", "Broken Data?"},
      {"pitch 1e-18", "r.dmf", with(132, le_f64(1e-18)), kDmfReadBadPitch, "pitch 1e-18, not within",
       "Broken Data?"},
      {"pitch below the finest", "f.dmf", with(132, le_f64(0.99e-4)), kDmfReadBadPitch, "not within",
       "Broken Data?"},
      {"pitch above the coarsest", "k.dmf", with(132, le_f64(100.5)), kDmfReadBadPitch, "not within",
       "Broken Data?"},
      {"negative scale", "c.dmf", with(140, le_f64(-0.001)), kDmfReadBadScale, "height scale", "Broken Data?"},
      {"scale 0 as float", "d.dmf", with(140, le_f64(1e-60)), kDmfReadBadScale, "height scale", "Broken Data?"},
      {"level 3", "l.dmf", with(148, le_i32(3)), kDmfReadBadLevel, "level code 3", "Broken Data?"},
      {"uniform 2", "u.dmf", with(152, le_i32(2)), kDmfReadBadUniform, "uniform flag 2", "Broken Data?"},
      {"one byte more", "x.dmf", good + "x", kDmfReadBadLength, "needs", "Broken Data?"},
      {"one byte less", "y.dmf", good.substr(0, good.size() - 1), kDmfReadBadLength, "needs", "Broken Data?"},
      {"level says more", "z.dmf", with(148, le_i32(1)), kDmfReadBadLength, "level 1", "Broken Data?"},
      {"uniform, full body", "v.dmf", with(152, le_i32(1)), kDmfReadBadLength, "uniform", "Broken Data?"},
      {"NaN height", "h.dmf", nan_height, kDmfReadBadValue, "not finite", "Broken Data?"},
      {"NaN origin", "g.dmf", with(88, le_f64(std::nan(""))), kDmfReadBadValue, "origin not finite", "Broken Data?"},
      {"DMFZ not compressed", "plain.DMFZ", good, kDmfReadNotCompressed, "not compressed", "Broken Data?"},
      {"DMFZ check byte", "cb.dmfz", bad_check, kDmfReadBrokenCompressed, "check byte wrong", "Broken Data?"},
      {"DMFZ truncated", "tr.dmfz", packed.substr(0, packed.size() - 3), kDmfReadBrokenCompressed,
       "ends inside a block", "Broken Data?"},
      {"DMFZ wrong magic", "wm.dmfz", std::string(packed).replace(1, 1, "\x52"), kDmfReadBrokenCompressed,
       "wrong magic", "Broken Data?"},
      {"DMFZ size lies", "sl.dmfz", std::string(packed).replace(8, 8, le_f64(0)), kDmfReadBrokenCompressed,
       "check byte wrong", "Broken Data?"},
  };
  for (const Case& c : cases) {
    const std::string path = dir_.write(c.file, c.data);
    // Cleared for each case so that the count of one below belongs to this load's report.
    headless_ui().shown.clear();
    const int rc = load_dmf_work(path);
    EXPECT_EQ(rc, c.code) << c.name << ": " << dmf_result_name(rc) << ": " << dmf_stream.error;
    EXPECT_NE(dmf_stream.error.find(c.detail), std::string::npos) << c.name << ": " << dmf_stream.error;
    expect_same_work(before, c.name);
    // A failed load must also close its file, or the stream would still be marked open for the
    // next case.
    EXPECT_EQ(dmf_stream.open, 0) << c.name;
    report_dmf_load_result(rc);
    ASSERT_EQ(headless_ui().shown.size(), 1u) << c.name;
    EXPECT_EQ(headless_ui().shown[0].text, c.box) << c.name;
    EXPECT_EQ(headless_ui().shown[0].caption, "Warning") << c.name;
  }
  headless_ui().shown.clear();
  EXPECT_EQ(load_dmf_work(dir_.file("missing.dmf")), kDmfReadCannotOpen);
  expect_same_work(before, "missing");
}

// Fails each of the first eleven allocations of a load in turn. Wherever it stops, the old
// heights, attributes and tags must be back in place.
TEST_F(DmfFile, failed_allocation_on_load_keeps_the_current_work) {
  make_cut_work();
  const std::string path = dir_.file("big.dmf");
  ASSERT_EQ(write_dmf_file(path), kDmfWriteOk);
  make_box_work({5, 5, 0}, {7, 6, 2}, 1.0);
  scribble_work(9);
  const WorkPicture before = picture();
  int fills = 0;
  // The hook is given a lambda without captures, so it reaches the local counter through a static
  // pointer.
  static int* fill_count = nullptr;
  fill_count = &fills;
  work_view_hooks.fill_view_background = [] { ++*fill_count; };
  for (int at = 1; at <= 11; ++at) {
    work_grid.fail_allocation_at = at;
    const uint64_t generation = work_grid.generation;
    const int rc = load_dmf_work(path);
    EXPECT_EQ(rc, kDmfReadNoMemory) << at;
    // What was taken from the grid before is stale all the same.
    EXPECT_GT(work_grid.generation, generation) << at;
    expect_same_work(before, "allocation");
  }
  work_grid.fail_allocation_at = 0;
  // The 35 heights alone need 140 bytes, so a limit of 100 cannot hold the new grid.
  work_grid.memory_limit_bytes = 100;
  EXPECT_EQ(load_dmf_work(path), kDmfReadNoMemory);
  expect_same_work(before, "memory limit");
  report_dmf_load_result(kDmfReadNoMemory);
  ASSERT_EQ(headless_ui().shown.size(), 1u);
  EXPECT_EQ(headless_ui().shown[0].text, "Memory over! Try again!");
  EXPECT_EQ(headless_ui().shown[0].caption, "Work Size");
  // One background fill in total after twelve failed loads and one report.
  EXPECT_EQ(fills, 1);
  work_grid.memory_limit_bytes = 0;
  ASSERT_EQ(load_dmf_work(path), kDmfReadOk);
  EXPECT_EQ(work_grid.nx, 7);
}

TEST_F(DmfFile, a_load_after_an_undo_lands_in_the_first_pair) {
  make_cut_work();
  const std::string path = dir_.file("w.dmf");
  ASSERT_EQ(write_dmf_file(path), kDmfWriteOk);
  const std::vector<float> heights = current_heights_copy();
  // Makes the second pair of arrays current, and the next assertion proves it, so the load does
  // not start from the usual state. The grid check at the end then confirms that the arrays and
  // the current pair agree.
  ASSERT_EQ(exchange_current_pair(), 1);
  ASSERT_NE(work_grid.current_heights.data(), work_grid.heights.data());
  ASSERT_EQ(load_dmf_work(path), kDmfReadOk);
  EXPECT_EQ(current_heights_copy(), heights);
  std::string problem;
  EXPECT_EQ(check_work_grid(&problem), 1) << problem;
}

TEST_F(DmfFile, retried_array_writes) {
  std::vector<int32_t> items(50, 7);
  std::string room(120, '\0');
  std::FILE* f = ::fmemopen(room.data(), room.size(), "wb");
  ASSERT_NE(f, nullptr);
  // Without a buffer, the shortage of room shows in the write call itself and not later at the
  // close. The 50 integers need 200 bytes and the stream holds 120, so the result is 0.
  std::setvbuf(f, nullptr, _IONBF, 0);
  EXPECT_EQ(write_int32_array_retrying(items.data(), items.size(), f), 0);
  std::fclose(f);
  std::string big(1000, '\0');
  f = ::fmemopen(big.data(), big.size(), "wb");
  std::vector<uint8_t> bytes(500, 3);
  // Here both writes fit, 500 + 400 bytes into 1000, and each returns 1.
  EXPECT_EQ(write_byte_array_retrying(bytes.data(), bytes.size(), f), 1);
  const std::vector<int32_t> more(100, 9);
  EXPECT_EQ(write_int32_array_retrying(more.data(), more.size(), f), 1);
  std::fclose(f);
}

}  // namespace

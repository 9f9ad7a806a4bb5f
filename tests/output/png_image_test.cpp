// The PNG writer read back by libpng's own reader, its refusals and failed
// writes (nothing half-written, an existing file kept, a link replaced and
// not followed), and the saved view decoded by Qt's image reader against
// the off-screen image with the tool and the tripod drawn into a copy.
#include "output/png_image.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>

#include <QImage>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "nc/state.h"
#include "platform/files.h"
#include "ui/run_fixture.h"
#include "view/resources.h"
#include "view/state.h"
#include "view/tool_model.h"
#include "view/view_control.h"
#include "view/view_image.h"

namespace {

using namespace run_fixture;

// The header fields are kept beside the pixels so that a test can check the stored format itself.
// Each entry of rows is one image row of raw bytes, top row first.
struct Decoded {
  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, color_type = 0, interlace = 0;
  std::vector<std::vector<uint8_t>> rows;
};

// The file through libpng's reader with no transformation; false when it
// does not decode.
bool read_with_libpng(const std::string& path, Decoded& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back here, so a file that does not decode ends in this
  // branch instead of ending the program. png, info and f are set before the jump point and not
  // reassigned after it, so they are still valid for the clean-up.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  // The identity transform leaves samples as the file stores them. A wrong depth or colour type
  // therefore reaches the checks instead of being converted away.
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_get_IHDR(png, info, &out.width, &out.height, &out.bit_depth, &out.color_type, &out.interlace, nullptr,
               nullptr);
  png_bytepp rows = png_get_rows(png, info);
  const size_t bytes = png_get_rowbytes(png, info);
  // The row pointers belong to the png structures, so the bytes are copied out before the destroy
  // call below frees them.
  for (png_uint_32 y = 0; y < out.height; ++y) out.rows.emplace_back(rows[y], rows[y] + bytes);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return true;
}

// Rows of a pattern no two rows share, hard to compress.
std::vector<std::vector<uint8_t>> pattern_rows(int32_t width, int32_t height) {
  std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(height));
  uint32_t seed = 12345;
  for (auto& row : rows) {
    row.resize(static_cast<size_t>(width) * 3);
    for (uint8_t& b : row) {
      // Unsigned arithmetic wraps modulo 2^32, and the fixed seed gives the same bytes on each
      // run. The byte is taken from bits 16 to 23 because the low bits of such a generator repeat
      // after short periods.
      seed = seed * 1103515245u + 12345u;
      b = static_cast<uint8_t>(seed >> 16);
    }
  }
  return rows;
}

// The pointers borrow from rows, which must outlive them. Callers pass data() of the returned
// temporary, which lives until the end of the full expression and so through the write call.
std::vector<const uint8_t*> pointers_of(const std::vector<std::vector<uint8_t>>& rows) {
  std::vector<const uint8_t*> p;
  for (const auto& row : rows) p.push_back(row.data());
  return p;
}

// Directory order is unspecified, so the names found are sorted, and the caller must pass its list
// sorted too. As the whole list is compared, a leftover temporary file also fails the check.
bool same_folder_listing(const std::string& folder, const std::vector<std::string>& names) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(folder)) found.push_back(e.path().filename().string());
  std::sort(found.begin(), found.end());
  return found == names;
}

TEST(write_png_rgb, libpngs_reader_gives_back_the_rows_top_first) {
  TempDir dir;
  // The sizes include rows whose byte count is no multiple of four: a width of 3 gives 9 bytes,
  // where row padding would show up.
  const struct {
    int32_t width, height;
  } sizes[] = {{640, 480}, {1, 1}, {3, 700}, {1000, 2}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(testing::Message() << s.width << " x " << s.height);
    const auto rows = pattern_rows(s.width, s.height);
    const std::string path = dir.path() + "/image.png";
    ASSERT_EQ(write_png_rgb(path, pointers_of(rows).data(), s.width, s.height), 1);
    Decoded d;
    ASSERT_TRUE(read_with_libpng(path, d));
    EXPECT_EQ(d.width, static_cast<png_uint_32>(s.width));
    EXPECT_EQ(d.height, static_cast<png_uint_32>(s.height));
    EXPECT_EQ(d.bit_depth, 8);
    EXPECT_EQ(d.color_type, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(d.interlace, PNG_INTERLACE_NONE);
    ASSERT_EQ(d.rows.size(), rows.size());
    if (s.width == 640) {
      EXPECT_EQ(d.rows[0].size(), 1920u);
    }
    EXPECT_TRUE(d.rows == rows);
  }
}

TEST(write_png_rgb, sizes_png_cannot_hold_write_nothing) {
  TempDir dir;
  const auto rows = pattern_rows(2, 2);
  // Only two rows of two pixels exist, so a refusal has to come from the size alone, before any
  // row is read.
  const struct {
    int32_t width, height;
  } sizes[] = {{0, 2}, {2, 0}, {-1, 2}, {kPngMaxSide + 1, 2}, {2, kPngMaxSide + 1}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(testing::Message() << s.width << " x " << s.height);
    std::string error;
    EXPECT_EQ(write_png_rgb(dir.path() + "/x.png", pointers_of(rows).data(), s.width, s.height, &error), 0);
    EXPECT_FALSE(error.empty());
  }
  EXPECT_EQ(write_png_rgb(dir.path() + "/x.png", nullptr, 2, 2), 0);
  EXPECT_TRUE(same_folder_listing(dir.path(), {}));
}

TEST(write_png_rgb, an_unwritable_folder_gives_no_result_and_no_file) {
  TempDir dir;
  const auto rows = pattern_rows(4, 4);
  std::string error;
  // The size and rows are valid here, so the missing folder is what makes the write fail. The
  // empty listing below shows that the folder was not created either.
  EXPECT_EQ(write_png_rgb(dir.path() + "/gone/x.png", pointers_of(rows).data(), 4, 4, &error), 0);
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(same_folder_listing(dir.path(), {}));
}

// A write that fails half way (the file size limit stops it) returns 0
// through libpng's error return instead of ending the program, and the
// image there before is left whole.
TEST(write_png_rgb, a_failed_write_keeps_the_existing_image) {
  TempDir dir;
  const std::string path = dir.path() + "/view.png";
  ASSERT_TRUE(replace_file_atomically(path, "the old image"));
  const auto rows = pattern_rows(640, 480);
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // Writing past the file size limit raises SIGXFSZ, which ends the process by default. With the
  // signal ignored, the write call fails with an error instead.
  void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  // Only the soft limit is lowered, so the process may raise it again. The pattern holds 640 * 480
  // * 3 = 921600 bytes and hardly compresses, so 4096 bytes run out early in the write.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string error;
  const int written = write_png_rgb(path, pointers_of(rows).data(), 640, 480, &error);
  // The limit and the handler apply to the whole process. They are put back before any check on
  // the result, since a failed ASSERT would return and leave them in force for later tests.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(written, 0);
  EXPECT_FALSE(error.empty());
  std::string contents;
  ASSERT_TRUE(read_whole_file(path, contents));
  EXPECT_EQ(contents, "the old image");
  EXPECT_TRUE(same_folder_listing(dir.path(), {"view.png"}));
}

TEST(write_png_rgb, a_link_at_the_name_is_replaced_not_followed) {
  TempDir dir;
  const std::string target = dir.path() + "/elsewhere.txt";
  ASSERT_TRUE(replace_file_atomically(target, "keep me"));
  const std::string link = dir.path() + "/tmp.png";
  std::filesystem::create_symlink(target, link);
  const auto rows = pattern_rows(8, 8);
  ASSERT_EQ(write_png_rgb(link, pointers_of(rows).data(), 8, 8), 1);
  // is_symlink looks at the name itself and not at what it points to, so this shows that a regular
  // file took the link's place.
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  std::string contents;
  ASSERT_TRUE(read_whole_file(target, contents));
  EXPECT_EQ(contents, "keep me");
  Decoded d;
  ASSERT_TRUE(read_with_libpng(link, d));
  EXPECT_TRUE(d.rows == rows);
}

// The saved view after a run: Qt decodes the view rectangle of the
// off-screen image with the tool and the tripod, and the off-screen image
// itself keeps neither.
class SavedView : public RunLoop {};

TEST_F(SavedView, qt_reads_the_view_with_tool_and_tripod_and_the_offscreen_image_is_unchanged) {
  define_work(Work{0, 0, 60, 70, 1.0});
  run(kFlatSlot);
  ASSERT_NE(current_tool.cutter.defined, 0);
  create_gdi_resources();
  alloc_tool_model();
  build_tool_display_profile(ArborRecord{});
  ASSERT_EQ(resize_offscreen_image(320, 240), 1);
  Surface& off = gdi_resources.offscreen;
  // Gives neighbouring pixels unlike colours, so a shifted row or swapped channel would show. The
  // mask clears the top byte: pixel 1 becomes 0x3779B1.
  for (size_t i = 0; i < off.pixels.size(); ++i) off.pixels[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
  const SurfaceRect view{20, 10, 300, 230};
  set_view_clip(view);
  view_state.view_left = view.left;
  view_state.view_top = view.top;
  view_state.view_right = view.right;
  view_state.view_bottom = view.bottom;
  ini_settings.tool_display = 1;
  const Surface before = off;

  // What the window shows: the tool and the tripod over the image.
  Surface expected = off;
  project_tool_model(control_point);
  draw_tool(expected);
  draw_orientation_tripod(expected);
  int drawn = 0;
  // Each differing pixel adds one. Without this count, the comparison below could pass with no
  // tool or tripod drawn at all.
  for (size_t i = 0; i < off.pixels.size(); ++i) drawn += expected.pixels[i] != off.pixels[i];
  ASSERT_GT(drawn, 60) << "the tool and the tripod draw something";

  TempDir dir;
  const std::string path = dir.path() + "/view.png";
  // A rectangle reaching past the image is clipped to it.
  ASSERT_EQ(save_window_png(path, SurfaceRect{view.left, view.top, view.right, view.bottom + 40}), 1);
  QImage image;
  ASSERT_TRUE(image.load(QString::fromStdString(path), "PNG"));
  ASSERT_EQ(image.width(), view.right - view.left);
  // The bottom asked for is 230 + 40 = 270, cut to the image's 240, which leaves rows 10 to 239,
  // 230 in all.
  ASSERT_EQ(image.height(), 240 - view.top);
  int differing = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // The file's pixel (0, 0) is the surface's (20, 10). Qt returns an opaque alpha in the top
      // byte, so it is masked off before comparing.
      const uint32_t want = surface_pixel(expected, view.left + x, view.top + y);
      differing += (image.pixel(x, y) & 0xFFFFFFu) != want;
    }
  }
  EXPECT_EQ(differing, 0);
  EXPECT_TRUE(off.pixels == before.pixels);
  // This rectangle lies wholly outside the 320 x 240 image, so clipping leaves nothing to save.
  EXPECT_EQ(save_window_png(dir.path() + "/none.png", SurfaceRect{400, 300, 500, 400}), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/none.png"));
  free_tool_model();
  // off refers into gdi_resources, so it must not be used after this call.
  delete_gdi_resources();
}

}  // namespace

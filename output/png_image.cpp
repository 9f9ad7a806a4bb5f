// The PNG writer over libpng and the view saved through it. libpng reports
// its errors by a long jump to the setjmp of the write, which turns them
// into a result here: a failed write never ends the program.
#include "output/png_image.h"

#include <png.h>

#include <csetjmp>
#include <vector>

#include "core/services.h"
#include "core/state.h"
#include "platform/files.h"
#include "view/view_image.h"
#include "cutting/state.h"

namespace {

// The warning callback: libpng's warnings do not stop the write.
void ignore_png_warning(png_structp, png_const_charp) {}

// The error callback: remember the message and jump back to the write.
void fail_png_write(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  if (error != nullptr) *error = message != nullptr ? message : "PNG write error";
  png_longjmp(png, 1);
}

// The libpng calls themselves; 1 when all succeeded. No C++ object with a
// destructor lives in this frame, so the long jump skips none.
int write_png_stream(std::FILE* stream, const uint8_t* const* rows, int32_t width, int32_t height,
                     std::string* message) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, message, fail_png_write, ignore_png_warning);
  if (png == nullptr) return 0;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return 0;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return 0;
  }
  png_init_io(png, stream);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // libpng takes the rows as non-const pointers but only reads them.
  png_write_image(png, const_cast<png_bytepp>(rows));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return 1;
}

}  // namespace

int write_png_rgb(const std::string& path, const uint8_t* const* rows, int32_t width, int32_t height,
                  std::string* error) {
  if (rows == nullptr || width <= 0 || height <= 0 || width > kPngMaxSide || height > kPngMaxSide) {
    if (error) *error = "the image has no size PNG can hold: " + path;
    return 0;
  }
  FileReplacement file;
  if (!begin_file_replacement(path, file, error)) return 0;
  std::string message;
  if (write_png_stream(file.stream, rows, width, height, &message) != 1 || std::ferror(file.stream)) {
    if (error) *error = "cannot write " + path + (message.empty() ? std::string() : ": " + message);
    abandon_file_replacement(file);
    return 0;
  }
  return commit_file_replacement(file, error) ? 1 : 0;
}

int save_window_png(const std::string& path, const SurfaceRect& rect) {
  const bool with_tool = ini_settings.tool_display != 0 && work_grid.work_state >= kWorkDefined;
  Surface image;
  if (copy_view_image(rect, with_tool, image) != 1) {
    write_log_entry(path + " - the view holds no image to save\n");
    return 0;
  }
  const std::vector<std::vector<uint8_t>> rows = surface_rgb_rows(image);
  std::vector<const uint8_t*> pointers;
  pointers.reserve(rows.size());
  for (const std::vector<uint8_t>& row : rows) pointers.push_back(row.data());
  std::string error;
  if (write_png_rgb(path, pointers.data(), image.width, image.height, &error) != 1) {
    write_log_entry(error + "\n");
    return 0;
  }
  return 1;
}

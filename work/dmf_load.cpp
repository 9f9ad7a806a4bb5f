// Whole loads and saves of DMF and DMFZ works, the whole-file compression
// steps and the messages of their failures.
//
// Compression and decompression happen in memory: no temporary DMF file is
// ever written or read, and a save reaches the disk only through an atomic
// replacement.
#include <cstdio>
#include <span>
#include <string>

#include "core/ini_settings.h"
#include "core/services.h"
#include "cutting/state.h"
#include "platform/compress.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "work/dmf_file.h"
#include "work/work_define.h"
#include "work/work_undo.h"

namespace {

// Compares only the last five characters, ignoring case. The length test comes first because a
// shorter path would make the substring offset wrap around and substr throw. For "part.dmfz", nine
// characters, the offset is 4 and the suffix matches.
bool has_dmfz_name(const std::string& path) {
  constexpr std::string_view kSuffix = ".DMFZ";
  return path.size() >= kSuffix.size() &&
         equals_ignore_case(std::string_view(path).substr(path.size() - kSuffix.size()), kSuffix);
}

// A message box of a failed load or save: its text and caption by code.
struct DmfMessage {
  int code;
  const char* text;
  const char* caption;
};

// A success code leaves both strings empty, which callers can take as nothing to show. The code
// inside `otherwise` is never compared, so its value does not matter.
void pick_message(int code, int ok, std::span<const DmfMessage> messages, const DmfMessage& otherwise,
                  std::string& text, std::string& caption) {
  text.clear();
  caption.clear();
  if (code == ok) return;
  const DmfMessage* chosen = &otherwise;
  for (const DmfMessage& m : messages) {
    if (m.code == code) chosen = &m;
  }
  text = chosen->text;
  caption = chosen->caption;
}

// Closes the stream before passing the code on, so a load that fails after opening does not keep
// the whole file image in memory.
int load_fail(int code) {
  close_dmf_file();
  return code;
}

}  // namespace

int check_compression_api() { return compression_available(); }

int is_compressed_model_file(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  unsigned char head[8];
  const std::size_t got = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  // A plain DMF starts with the "K" of its magic, 0x4B, so the first byte is enough to tell the
  // two apart.
  return got == sizeof head && head[0] == 0x0A ? 1 : 0;
}

int compress_model_file(const std::string& source, const std::string& destination) {
  if (!check_compression_api()) return -1;
  std::string input, packed;
  // Inputs of 4 GiB or more are refused before any compression is tried.
  if (!read_whole_file(source, input) || input.size() > UINT32_MAX) return -2;
  const int rc = compress_buffer(input, packed);
  // The facility can still be reported missing by the call itself, and that keeps its own result
  // -1 rather than counting as a broken source.
  if (rc == kCompressUnavailable) return -1;
  if (rc != kCompressOk) return -2;
  return replace_file_atomically(destination, packed) ? 1 : -2;
}

int decompress_model_file(const std::string& source, const std::string& destination) {
  if (!check_compression_api()) return -1;
  std::string input, plain;
  if (!read_whole_file(source, input) || input.size() > UINT32_MAX) return -2;
  // The last argument is the size of the largest plain image: kMaxWorkPoints points at level 5,
  // not uniform. By the layout that is 168 bytes plus 9 a point (height 4, attribute 1, tag 4).
  const int rc = decompress_buffer(input, plain, dmf_file_bytes(1, kMaxWorkPoints, kDmfLevelLineTags, 0));
  if (rc == kCompressUnavailable) return -1;
  if (rc != kCompressOk) {
    std::fputs(format_c("Cannot decompress data: %d.\n", rc).c_str(), stdout);
    return -2;
  }
  return replace_file_atomically(destination, plain) ? 1 : -2;
}

// Everything that can fail comes before the first change to the work: open, header check, then
// allocation. From there on the steps run through to the end without a way back.
int load_dmf_work(const std::string& path) {
  const bool compressed = is_compressed_model_file(path) == 1;
  // The test works in one direction only: a compressed file named .DMF is still loaded, because
  // opening goes by content. A .DMFZ file that cannot be opened also counts as not compressed and
  // ends here.
  if (has_dmfz_name(path) && !compressed) {
    dmf_stream.error = path + ": a .DMFZ name, but the file is not compressed";
    return kDmfReadNotCompressed;
  }
  if (!open_dmf_for_read(path)) return dmf_stream.open_result;
  Vec3 origin;
  int32_t nx = 0, ny = 0;
  const int rc = read_dmf_header(origin, nx, ny);
  if (rc != kDmfReadOk) return load_fail(rc);
  if (alloc_work_grid_beside_current(nx, ny, dmf_stream.pitch) != 1) {
    dmf_stream.error = work_grid.alloc_failure_detail;
    return load_fail(kDmfReadNoMemory);
  }
  WorkGrid& g = work_grid;
  g.allocated = true;
  g.origin_x = origin.x;
  g.origin_y = origin.y;
  work_extent.origin_z = origin.z;
  work_definition.min_corner = origin;
  // The result can be ignored: the header was accepted and the grid has just been allocated for
  // its counts, which are the only conditions the body reader has.
  read_dmf_body_into_work();
  close_dmf_file();
  IniSettings& ini = ini_settings;
  // Must follow the body reader, which sets the grid's pitch. With a pitch of 0.5 and a factor of
  // 2, an automatic move pitch becomes 1.0.
  ini.work_pitch = g.pitch;
  if (ini.auto_move_pitch) ini.move_pitch = ini.move_pitch_factor * g.pitch;
  // Runs before the snapshot so that an undo returns to the filtered heights. With origin Z at
  // -20, a height of -25 becomes -20.
  if (ini.bottom_filter != 0) apply_bottom_filter();
  init_fresh_work();
  // The undo pair of the new arrays holds nothing yet: the loaded state is
  // the one an undo returns to.
  save_undo_snapshot();
  return kDmfReadOk;
}

int save_dmf_work(const std::string& path) {
  if (!has_dmfz_name(path)) return write_dmf_file(path);
  if (!check_compression_api()) {
    dmf_stream.error = "no LZMS codec for " + path;
    return kDmfWriteNoCompression;
  }
  std::string image, packed, error;
  int rc = write_dmf_image(image);
  // Image failures keep their own code, so a lack of resources is still told apart from a plain
  // write failure.
  if (rc != kDmfWriteOk) return rc;
  rc = compress_buffer(image, packed, kCompressDefaultBlockBytes, &error);
  if (rc != kCompressOk) {
    dmf_stream.error = error;
    return kDmfWriteFailed;
  }
  // Gives the plain image's memory back before the file is written; clear() could keep the
  // capacity.
  std::string().swap(image);
  if (!replace_file_atomically(path, packed, &error)) {
    dmf_stream.error = error;
    return kDmfWriteFailed;
  }
  return kDmfWriteOk;
}

void dmf_load_message(int code, std::string& text, std::string& caption) {
  static constexpr DmfMessage kMessages[] = {
      {kDmfReadNoCompression, "Please run on Windows 8 or later.", "Compressed DMF?"},
      {kDmfReadNoMemory, "Memory over! Try again!", "Work Size"},
      {kDmfReadTooLarge, "Memory over! Try again!", "Work Size"},
  };
  // Any failure outside the table, from a file that cannot be opened to a wrong length, gets this
  // general text; the log carries the exact reason.
  pick_message(code, kDmfReadOk, kMessages, {0, "Broken Data?", "Warning"}, text, caption);
}

void dmf_save_message(int code, std::string& text, std::string& caption) {
  static constexpr DmfMessage kMessages[] = {
      {kDmfWriteNoResources, "Please close some applications and try again!", "Resource Over!"},
      {kDmfWriteNoCompression, "Please run on Windows 8 or later.", "Compress DMF?"},
  };
  pick_message(code, kDmfWriteOk, kMessages, {0, "Write Error", "Disk Over?"}, text, caption);
}

// Takes load codes only. The two result enums overlap: -9 is a bad length here but a lack of
// resources for a save.
void report_dmf_load_result(int code) {
  if (code == kDmfReadOk) return;
  std::string text, caption;
  dmf_load_message(code, text, caption);
  write_log_line("DMF load: " + std::string(dmf_result_name(code)) + ": " + dmf_stream.error + "\n");
  show_message_box(text, caption, kMbOk | kMbTopmost);
  work_view_hooks.fill_view_background();
}

void report_dmf_save_result(int code) {
  if (code == kDmfWriteOk) return;
  std::string text, caption;
  dmf_save_message(code, text, caption);
  write_log_line("DMF save: " + dmf_stream.error + "\n");
  show_message_box(text, caption, kMbOk | kMbTopmost);
}

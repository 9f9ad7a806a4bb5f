// The checked writes every output of a run goes through: the first failed
// write stops that file, its close is checked too, and the end of the run
// says which file is incomplete instead of opening it.
#include <cerrno>
#include <cstring>

#include "core/messages.h"
#include "core/services.h"
#include "core/state.h"
#include "core/table_paths.h"
#include "output/output_internal.h"
#include "platform/text.h"
#include "platform/ui.h"

#include <sys/stat.h>

namespace {

constexpr MessagePair kIncompleteOutput{"出力ファイルは不完全です", "The output file is incomplete."};

std::string errno_text(int error) { return error != 0 ? std::strerror(error) : "write error"; }

// A failure of the save temporary, said of the file it stands for: the
// cause after the last ": " of `error`.
std::string failure_of(const std::string& path, const std::string& error) {
  const std::size_t colon = error.rfind(": ");
  return "cannot write " + path + ": " + (colon == std::string::npos ? error : error.substr(colon + 2));
}

}  // namespace

void checked_write(std::FILE* stream, const void* data, std::size_t size, const std::string& path,
                   std::string& failure) {
  if (stream == nullptr || !failure.empty() || size == 0) return;
  errno = 0;
  if (std::fwrite(data, 1, size, stream) != size || std::ferror(stream)) {
    failure = "cannot write " + path + ": " + errno_text(errno);
  }
}

void checked_put(std::FILE* stream, const std::string& text, const std::string& path, std::string& failure) {
  checked_write(stream, text.data(), text.size(), path, failure);
}

void checked_close(std::FILE*& stream, const std::string& path, std::string& failure) {
  if (stream == nullptr) return;
  // A file a write already failed is dropped: its old contents stay.
  if (!failure.empty()) {
    abandon_output_file(stream);
    return;
  }
  errno = 0;
  const bool flushed = std::fflush(stream) == 0 && !std::ferror(stream);
  const int flush_error = errno;
  if (!flushed) {
    abandon_output_file(stream);
    failure = "cannot write " + path + ": " + errno_text(flush_error);
    return;
  }
  std::string error;
  if (close_output_file(stream, &error)) note_file_written(path);
  else failure = failure_of(path, error);
}

std::FILE* open_replaced_output(const std::string& path, FileReplacement& replacement, std::string& failure) {
  const std::string folder = get_directory_part(path);
  if (!folder.empty() && !directory_exists(folder)) ::mkdir(folder.c_str(), 0777);
  std::string error;
  if (begin_file_replacement(path, replacement, &error)) return replacement.stream;
  failure = failure_of(path, error);
  show_message_box(std::string(message_text(kWriteProtectMessage)), to_display_utf8(path), kMbOk | kMbTopmost);
  return nullptr;
}

void close_replaced_output(std::FILE*& stream, FileReplacement& replacement, const std::string& path,
                           std::string& failure) {
  if (replacement.stream == nullptr) {
    checked_close(stream, path, failure);
    return;
  }
  stream = nullptr;
  if (!failure.empty()) {
    abandon_file_replacement(replacement);
    return;
  }
  std::string error;
  if (commit_file_replacement(replacement, &error)) note_file_written(path);
  else failure = failure_of(path, error);
}

void report_incomplete_output(const std::string& path, const std::string& failure) {
  const std::string what(message_text(kIncompleteOutput));
  write_log_entry(path + " - " + what + " (" + failure + ")\n");
  if (command_line_options.batch == 0)
    show_message_box(path + "\n" + what + "\n" + failure, std::string(kMessageCaption), kMbOk | kMbIconError);
}

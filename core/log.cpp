// The program log "korvan.log": opened for appending around each entry or
// group of entries, one dated line per entry.
//
// Invariant: at most one log stream is open; write_log_line never opens or
// closes it, so a group of entries lands in one open; write_log_entry leaves
// the log as open or closed as it found it.
#include <time.h>

#include <cstdio>

#include "core/services.h"
#include "core/state.h"
#include "core/table_paths.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

bool system_local_time(std::tm& out) {
  const std::time_t now = std::time(nullptr);
  return ::localtime_r(&now, &out) != nullptr;
}

LocalTimeSource g_time_source = &system_local_time;

// U+FF1A FULLWIDTH COLON in UTF-8, the encoding of every file we write.
constexpr const char* kFullWidthColon = "\xEF\xBC\x9A";

}  // namespace

std::FILE* open_log_file() {
  if (program_log.stream) return program_log.stream;
  const std::string& folder = ini_settings.target_log_dir;
  const std::string path = join_path(folder, kLogFileName);
  std::string error;
  program_log.stream = open_output_file(1, path, folder, 0, &error);
  if (program_log.stream) note_file_written(path, false);
  // A link at the log's name is refused, said once: the log cannot say it.
  else if (is_symbolic_link(path) && !program_log.refusal_said) {
    program_log.refusal_said = 1;
    std::fprintf(stderr, "korvan: warning: %s\n", error.c_str());
  }
  return program_log.stream;
}

std::string format_log_line(const std::tm& local, std::string_view text) {
  std::string line = format_c("%04d/%02d/%02d %02d:%02d:%02d%s", local.tm_year + 1900, local.tm_mon + 1,
                              local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, kFullWidthColon);
  line += text;
  return line;
}

void write_log_line(std::string_view text) {
  if (!program_log.stream) return;
  std::tm local{};
  if (!g_time_source(local)) {
    // An unknown time shows as zeros rather than as a made-up date.
    local = std::tm{};
    local.tm_year = -1900;
    local.tm_mon = -1;
  }
  const std::string line = format_log_line(local, text);
  std::fwrite(line.data(), 1, line.size(), program_log.stream);
}

void write_log_entry(std::string_view text) {
  const bool was_open = program_log.stream != nullptr;
  if (!was_open && !open_log_file()) return;
  write_log_line(text);
  if (!was_open) close_log_file();
}

void reset_program_log() {
  close_log_file();
  program_log = ProgramLog{};
}

void note_file_written(const std::string& path, bool output) {
  if (output) ++written_files.notes;
  const std::string whole = absolute_path(path);
  for (const std::string& p : written_files.paths)
    if (p == whole) return;
  written_files.paths.push_back(whole);
}

void close_log_file() {
  if (!program_log.stream) return;
  close_output_file(program_log.stream);
}

void set_log_time_source(LocalTimeSource source) { g_time_source = source ? source : &system_local_time; }

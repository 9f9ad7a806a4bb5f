// The notices of ignored sub-program calls, in the program log, in the
// interpreter's report file alarm.txt and to the job that started the run.
//
// Invariant: NC text and names are written as data, never as formats.
#include "nc/call_notice.h"

#include <cstdio>

#include "core/messages.h"
#include "core/services.h"
#include "core/table_paths.h"
#include "nc/compensation.h"
#include "nc/state.h"
#include "platform/text.h"

namespace {

bool in_subprogram() { return nc_reader.level > 0 && nc_reader.level <= kMaxNcNesting; }
const NcLevel& current_level() { return nc_reader.levels[static_cast<std::size_t>(nc_reader.level)]; }


// "line read:text", or "name:line:text" inside a sub-program, as the other
// report entries give a line; the text keeps its line end.
std::string report_line_part() {
  if (in_subprogram()) return current_level().name + format_c(":%d:", current_level().line_count) + nc_reader.line;
  return format_c("%d:", motion_block.line_number) + nc_reader.line;
}

}  // namespace

std::string log_place_of_line() {
  if (in_subprogram()) return current_level().name + format_c(":%d", current_level().line_count);
  return nc_reader.path + format_c(":%d", motion_block.line_number);
}

std::string warning_place_of_line() {
  if (!in_subprogram()) return nc_reader.path + format_c(" line %d", motion_block.line_number);
  const NcLevel& level = current_level();
  const std::string file = level.in_memory ? nc_reader.path : join_path(nc_reader.folder, level.name);
  return file + format_c(" line %d", level.line_count);
}

IgnoredCallText ignored_call_text(IgnoredCallReason reason, std::string_view name_view) {
  const std::string name(name_view);
  const char* n = name.c_str();
  switch (reason) {
    case kCallNestedTooDeep:
      return {format_c("Sub-program %s nested deeper than %d - call ignored", n, kMaxNcNesting),
              format_c("サブプログラム%sの呼び出しが%d重を超えています - 呼び出しを無視しました", n, kMaxNcNesting)};
    case kCallNotInMemory:
      return {format_c("Sub-program %s not in memory (RUN TYPE is not MEMORY) - call ignored", n),
              format_c("サブプログラム%sはメモリにありません(RUN TYPEがMEMORYではありません) - 呼び出しを無視しました", n)};
    case kCallNotFound:
      return {format_c("Sub-program %s not found - call ignored", n),
              format_c("サブプログラム%sが見つかりません - 呼び出しを無視しました", n)};
    case kCallFileNotOpened:
      return {format_c("Sub-program file %s cannot be opened - call ignored", n),
              format_c("サブプログラムファイル%sを開けません - 呼び出しを無視しました", n)};
    case kCallWithoutName:
      return {"Sub-program call without a readable name - call ignored",
              "サブプログラム名が読めません - 呼び出しを無視しました"};
  }
  return {};
}

void tell_ignored_call(IgnoredCallReason reason, std::string_view name) {
  // As with the radius alarms, a check run writes no report.
  if (interpreter_run_context.check_run) return;
  const IgnoredCallText both = ignored_call_text(reason, name);
  const std::string text(message_text({both.japanese, both.english}));
  write_log_entry(format_c("(%d) - ", motion_block.line_number) + text + " (" + log_place_of_line() + ")\n");
  if (std::FILE* report = alarm_report_stream()) {
    const std::string entry = "\n" + text + "\n" + report_line_part();
    std::fwrite(entry.data(), 1, entry.size(), report);
  }
  nc_reader_hooks.warn_ignored_call(warning_place_of_line() + ": " + both.english);
}

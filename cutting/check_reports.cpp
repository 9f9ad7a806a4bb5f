// The report files of the checks: interference.txt (one entry per pause),
// interference2.txt (every alarm step, kept only when the user created the
// file), the current tool's line of the check result file, and the closing
// of the reports at the end of a run.
//
// Invariants: report names are fixed texts; NC text and tool names are
// written as data, never as formats; a report that would replace the NC
// program being read is not written.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "core/ini_settings.h"
#include "core/services.h"
#include "core/state.h"
#include "cutting/checks.h"
#include "cutting/state.h"
#include "nc/state.h"
#include "nc/compensation.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/ui.h"

namespace {

constexpr std::string_view kInterferenceHeader = "<<< INTERFERENCE INFORMATION >>>\n--------------";
constexpr std::string_view kInterference2Header = "<<< INTERFERENCE2 INFORMATION >>>\n--------------";

void put(std::FILE* stream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); }

// A user may well keep an NC program under a report's name; recreating the
// report would destroy the program while it is read.
bool names_nc_program(const char* name) {
  if (nc_reader.path.empty()) return false;
  std::error_code ec;
  return std::filesystem::equivalent(nc_reader.path, name, ec);
}

// Creates a report with its header; nullptr when it is skipped.
std::FILE* create_report(const char* name, std::string_view header) {
  if (names_nc_program(name)) return nullptr;
  std::FILE* f = open_output_file(0, name, "", 0);
  if (f) put(f, header);
  return f;
}

ReportedLine current_line() {
  ReportedLine line;
  line.line_read = motion_block.line_number;
  line.level = nc_reader.level;
  if (line.level > 0 && line.level <= kMaxNcNesting) {
    line.level_line = nc_reader.levels[line.level].line_count;
    line.name = nc_reader.levels[line.level].name;
  }
  return line;
}

// "line read:text", or "name:line:text" inside a sub-program; the text
// keeps the line end it was read with.
std::string line_part(const ReportedLine& line) {
  if (line.level > 0) return line.name + format_c(":%d:", line.level_line) + nc_reader.line;
  return format_c("%d:", line.line_read) + nc_reader.line;
}

struct ReasonWord {
  int reason;
  const char* word;
};

// interference.txt: the reason bytes in their order.
constexpr ReasonWord kEntryWords[] = {
    {kReasonRapid, "RAPID(G00)"},  {kReasonArbor, "ARBOR"},       {kReasonOverLength, "OVER LENGTH"},
    {kReasonOverChip, "OVER CHIP"}, {kReasonTaper, "TAPER"},       {kReasonTooFast, "TOO FAST"},
    {kReasonAttachment, "ATTATCHMENT"}, {kReasonSpindle, "SPINDLE"}, {kReasonLowSpindle, "LOW SPINDLE"},
    {kReasonOverSpindle, "OVER SPINDLE"},
};
// interference2.txt: the feed first, then the flute and chip checks, the
// contacts and the spindle.
constexpr ReasonWord kStepWords[] = {
    {kReasonRapid, "RAPID(G00)"}, {kReasonTooFast, "TOO FAST"},       {kReasonOverLength, "LENGTH"},
    {kReasonOverChip, "CHIP"},    {kReasonTaper, "TAPER"},            {kReasonAttachment, "ATTATCHMENT"},
    {kReasonArbor, "ARBOR"},      {kReasonSpindle, "SPINDLE"},        {kReasonLowSpindle, "LOW SPINDLE"},
    {kReasonOverSpindle, "OVER SPINDLE"},
};

template <std::size_t N>
std::string join_reasons(const PauseReasonSet& set, const ReasonWord (&words)[N], std::string_view separator) {
  std::string out;
  for (const ReasonWord& w : words) {
    if (!set[w.reason]) continue;
    if (!out.empty()) out += separator;
    out += w.word;
  }
  return out;
}

bool any_reason(const PauseReasonSet& set) {
  for (uint8_t r : set)
    if (r) return true;
  return false;
}

bool writing_interference2() { return interference_reasons.interference2 && interference_reasons.report; }

}  // namespace

void open_interference2_report() {
  InterferenceReasons& ir = interference_reasons;
  if (ir.report || !any_reason(pause_conditions())) return;
  ir.interference2 = 0;
  if (!file_exists(kInterference2FileName)) return;
  // A file that cannot be recreated leaves interference.txt to take the
  // entries, so that the pause is still reported.
  ir.report = create_report(kInterference2FileName, kInterference2Header);
  if (!ir.report) return;
  ir.interference2 = 1;
  ir.last_line = ReportedLine{};
}

void append_interference2_entry() {
  if (!writing_interference2()) return;
  InterferenceReasons& ir = interference_reasons;
  const ReportedLine line = current_line();
  if (line != ir.last_line) {
    put(ir.report, "\n" + line_part(line));
    ir.last_line = line;
  }
  put(ir.report, join_reasons(pause_conditions(), kStepWords, "+") + ":");
}

void write_interference2_step(int step, int steps, const Vec3& control_point) {
  if (!writing_interference2()) return;
  put(interference_reasons.report,
      format_c("%d/%d:X%fY%fZ%f\n", step, steps, control_point.x, control_point.y, control_point.z));
}

void append_interference_entry() {
  InterferenceReasons& ir = interference_reasons;
  if (!ir.interference2) {
    if (!ir.report) ir.report = create_report(kInterferenceFileName, kInterferenceHeader);
    if (ir.report)
      put(ir.report, "\n" + join_reasons(ir.reasons, kEntryWords, " + ") + "\n" + line_part(current_line()));
  }
  ir.reasons = PauseReasonSet{};
  check_hooks.clear_cutting_state();
  if (!command_line_options.batch) check_hooks.repaint_tool_window(1);
  play_alarm_sound();
  ir.pause_state = kPauseReported;
}

void finish_alarm_report() {
  interference_reasons.radius_alarm_pending = 0;
  if (close_alarm_file() != 1) return;
  note_file_written(alarm_file_path());
  if (command_line_options.batch) return;
  if (controller_settings.check_radius_offset_list == 2) open_with_desktop(alarm_file_path());
}

void finish_interference_report() {
  InterferenceReasons& ir = interference_reasons;
  ir.reasons = PauseReasonSet{};
  if (!ir.report) return;
  const bool closed = close_output_file(ir.report);
  const char* name = ir.interference2 ? kInterference2FileName : kInterferenceFileName;
  if (closed) note_file_written(name);
  // The next run looks for interference2.txt again.
  ir.interference2 = 0;
  ir.last_line = ReportedLine{};
  if (command_line_options.batch || command_line_options.no_open_limit_files) return;
  open_with_desktop(name);
}

// ---------------------------------------------------------------------------
// The check result file

namespace {

std::string text_of(const MessagePair& pair) { return std::string(message_text(pair)); }

// The protrusion the holder must leave, raised to what the neck (and the
// taper or shank below the holder) needs under the LENGTH TYPE.
double required_protrusion() {
  const RequiredToolLengths& q = required_tool_lengths;
  const int level = current_tool.length.level;
  double protrusion = q.protrusion;
  double raised = protrusion;
  if (ini_settings.length_type == 1) {
    if (level == kLength2) raised = q.neck_length + current_tool.length.taper_length;
    if (level == kLength3) raised = q.neck_length + current_tool.shank_start_z;
  } else if (ini_settings.length_type == 4 && (level == kLength2 || level == kLength3)) {
    raised = q.neck_length;
  }
  return raised > protrusion ? raised : protrusion;
}

std::string arbor_part() {
  const RequiredToolLengths& q = required_tool_lengths;
  std::string out;
  if (current_tool.holder.defined || current_tool.attachment_active) {
    const double length = required_protrusion() + 1.0;
    out = english_messages ? format_c(":Length=%8.3f", length) : format_c(":突出=%8.3f以上", length);
  } else {
    out = text_of({":ARBOR未定義（算出不能） ", ":ARBOR not defined "});
  }
  if (current_tool.length.level > kLength1) {
    const double lu = q.neck_length + 1.0;
    if (q.taper_length >= 0) {
      const double lt = q.taper_length + 1.0;
      out += english_messages ? format_c(":Lu=%7.3f or Lt=%7.3f", lu, lt) : format_c(":首下=%7.3f or Lt=%7.3f以上", lu, lt);
    } else {
      out += english_messages ? format_c(":Lu=%7.3f or Lt= NG", lu) : format_c(":首下=%7.3f or Lt= NG", lu);
    }
  }
  return out;
}

std::string chip_part() {
  const RequiredToolLengths& q = required_tool_lengths;
  switch (current_tool.cutter.kind) {
    case kCutterVertical: {
      const double w = q.tip_width;
      return english_messages ? format_c(":TipW=%8.3f", w) : format_c(":チップ幅=%8.3f以上", w);
    }
    case kCutterRadiusMill: {
      const double h = q.centre_height;
      return english_messages ? format_c(":CenterH=%8.3f", h) : format_c(":中心高さ=%8.3f以上", h);
    }
  }
  return text_of({":NOT VERTICAL（算出不能）", ":NOT VERTICAL "});
}

std::string stop_part(int stopped_by_user, int end_code) {
  if (stopped_by_user) return text_of({" *警告*中断(操作)", " *Warning*STOP(Operation)"});
  if (end_code == 7) return text_of({" *警告*中断(過負荷)", " *Warning*STOP(Over Load)"});
  if (end_code >= 1 && end_code <= 100) return text_of({" *警告*中断(干渉など)", " *Warning*STOP(Interference etc)"});
  if (end_code > 100) return text_of({" *警告*中断(NCエラー)", " *Warning*STOP(NC Error)"});
  return "";
}

}  // namespace

void write_tool_length_line(std::FILE* stream, int run_mode, int stopped_by_user, int end_code) {
  if (!stream) return;
  const CheckSettings& checks = ini_settings.checks;
  if (checks.arbor_check != 1 && checks.height_check != 1 && checks.chip_check != 1) return;
  if (run_mode >= kRunToolTipPath || !required_tool_lengths.tool_used) return;
  const int tool = current_tool.number;
  const std::string name = check_hooks.tool_display_name(tool);
  std::string line = current_tool.temporary_tool || tool == 0 ? "TMP:" + name : format_c("T%02d:", tool) + name;
  if (checks.arbor_check == 1) line += arbor_part();
  if (checks.height_check == 1) {
    const double h = required_tool_lengths.flute_height + 1.0;
    line += english_messages ? format_c(":Height=%8.3f", h) : format_c(":刃長=%8.3f以上", h);
  }
  if (checks.chip_check == 1) line += chip_part();
  line += stop_part(stopped_by_user, end_code);
  line += "\n";
  put(stream, line);
  reset_required_tool_lengths();
}

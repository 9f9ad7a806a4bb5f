// The judging of a step under the check levels and the alarm catalogue
// with its reporting. The report files are in check_reports.cpp.
//
// Invariant: the texts of the catalogue are formatted in the C locale with
// literal formats only; the NC path and the texts are passed as arguments.
#include "cutting/checks.h"

#include <string_view>
#include <utility>

#include "core/ini_settings.h"
#include "core/messages.h"
#include "core/services.h"
#include "core/state.h"
#include "cutting/state.h"
#include "nc/state.h"
#include "platform/text.h"
#include "platform/ui.h"

CheckHooks check_hooks;

void reset_check_state() {
  // Each entry is whole when written: what the report holds is kept.
  close_output_file(interference_reasons.report);
  interference_reasons = InterferenceReasons{};
  check_hooks = CheckHooks{};
}

namespace {

// A range is given unless both bounds are 0.
bool spindle_range_given(const CheckSettings& c) { return !(c.spindle_min == 0 && c.spindle_max == 0); }

// The spindle reason of a cutting step: SPINDLE, LOW SPINDLE, OVER SPINDLE
// or -1 when the spindle is as it should be. Only a clockwise spindle is
// held to the range.
int spindle_reason(const CheckSettings& c) {
  if (modal_state.spindle_direction == 0) return kReasonSpindle;
  if (!spindle_range_given(c) || modal_state.spindle_direction != 1) return -1;
  if (modal_state.spindle_speed < c.spindle_min) return kReasonLowSpindle;
  if (modal_state.spindle_speed > c.spindle_max) return kReasonOverSpindle;
  return -1;
}

bool counts_as_rapid(const CheckSettings& c) {
  return motion_block.motion_type == kMotionRapid || motion_block.feed >= c.rapid_feedrate;
}

}  // namespace

int has_abort_level_alarm() {
  const CheckSettings& checks = ini_settings.checks;
  const StampResult& sr = stamp_result;
  if (checks.interference == 1 && counts_as_rapid(checks)) return 1;
  if (checks.arbor_check == 3 && (sr.taper_contact || sr.attachment_contact || sr.holder_contact)) return 1;
  if (checks.height_check == 2 && sr.height_violation) return 1;
  if (checks.chip_check == 2 && sr.chip_violation) return 1;
  if (checks.spindle_check == 1 && sr.cut && spindle_reason(checks) >= 0) return 1;
  return 0;
}

PauseReasonSet pause_conditions() {
  const CheckSettings& checks = ini_settings.checks;
  const StampResult& sr = stamp_result;
  PauseReasonSet set{};
  if (checks.arbor_check == 4) {
    // One contact is reported: the taper before the attachment before the
    // holder.
    if (sr.taper_contact) {
      set[kReasonTaper] = 1;
    } else if (sr.attachment_contact) {
      set[kReasonAttachment] = 1;
    } else if (sr.holder_contact) {
      set[kReasonArbor] = 1;
    }
  }
  if (checks.height_check == 3 && sr.height_violation) set[kReasonOverLength] = 1;
  if (checks.chip_check == 3 && sr.chip_violation) set[kReasonOverChip] = 1;
  if (checks.spindle_check == 2 && sr.cut) {
    const int reason = spindle_reason(checks);
    if (reason >= 0) set[reason] = 1;
  }
  if (checks.interference == 2) {
    if (motion_block.motion_type == kMotionRapid) {
      set[kReasonRapid] = 1;
    } else if (motion_block.feed >= checks.rapid_feedrate) {
      set[kReasonTooFast] = 1;
    }
  }
  return set;
}

int collect_pause_reasons(int limit_recorded) {
  if (!ini_settings.checks.any_pause) return 1;
  const PauseReasonSet set = pause_conditions();
  InterferenceReasons& ir = interference_reasons;
  bool any = false;
  for (int k = 0; k < kReasonCount; ++k) {
    if (!set[k]) continue;
    ir.reasons[k] = 1;
    any = true;
    if (ir.pause_state == kPauseNone) ir.pause_state = kPausePending;
  }
  // A recorded limit position ends the motion's stepping: the limit file
  // has its point and the alarm stands.
  if (limit_recorded) return 1;
  return any && !has_abort_level_alarm() ? 0 : 1;
}

// ---------------------------------------------------------------------------
// The alarm catalogue

namespace {

AlarmText same_texts(std::string english, std::string japanese) {
  AlarmText t;
  t.log_english = english;
  t.log_japanese = japanese;
  t.english = std::move(english);
  t.japanese = std::move(japanese);
  return t;
}

AlarmText limit_texts(int limit_class) {
  switch (limit_class) {
    case kCutVertical:
      return same_texts("Too heavy Cutting. Tool was dameged.(Vertical-Cut)", "工具が過負荷で破損しました(垂直加工部)");
    case kCutUp:
      return same_texts("Too heavy Cutting. Tool was dameged.(Up-Cut)", "工具が過負荷で破損しました(アップカット部)");
    case kCutDown:
      return same_texts("Too heavy Cutting. Tool was dameged.(Down-Cut)", "工具が過負荷で破損しました(ダウンカット部)");
  }
  return same_texts("Too heavy Cutting. Tool was dameged.(General-Cut)", "工具が過負荷で破損しました(全面加工部)");
}

// A text followed by the NC line read: "(%dLine)" / "(%d行目)".
AlarmText with_line(const std::string& english, const std::string& japanese) {
  return same_texts(english + format_c("(%dLine)", motion_block.line_number),
                    japanese + format_c("(%d行目)", motion_block.line_number));
}

}  // namespace

AlarmText alarm_text(int code, const AlarmContext& context) {
  switch (code) {
    case 1:
      // Without a known rapid path only a Z-only rapid is known to have hit.
      if (controller_settings.g00_mode == kG00Unknown && !context.pure_z)
        return same_texts("G00 interference or it's possible", "G00干渉、もしくはその可能性があります");
      return same_texts("The tool was dameged. (G00 interference)", "工具が破損しました(G00干渉)");
    case 2: return same_texts("Arbor interfered.", "工具保持具が干渉しました");
    case 3: return same_texts("Cut in an invalid part of tool length.", "有効刃長を越えて切削しました");
    case 4: return same_texts("Cut in an invalid part of bottom.", "内径の無効部分で切削しました");
    case 5: return same_texts("Tool side (*tapa*) interfered.", "工具側テーパ部が干渉しました");
    case 6: return same_texts("RAPID Interference(Too fast Feedrate).", "早送り干渉(送り速度が速すぎます)");
    case 7: return limit_texts(context.limit_class);
    case 8: return same_texts("Attachment interfered", "アタッチメントが干渉しました");
    case 9: return same_texts("Spindle Stop", "主軸回転停止中に干渉しました");
    case 10:
      if (modal_state.spindle_speed < ini_settings.checks.spindle_min)
        return same_texts("Low Spindle Speed", "主軸回転数が指定範囲より少ないです");
      return same_texts("Over Spindle Speed", "主軸回転数が指定範囲を超えています");
    case 101:
      return same_texts("G02/G03 IJK Error - Invalid IJK Value.", "G02/G03 IJK Error - 始点の半径と終点の半径が大きく異なる");
    case 102: return same_texts("Zero Feedrate!", "送り速度が0です!");
    case 103: {
      const std::string start(1, controller_settings.eor);
      AlarmText t;
      t.english = "Start Code(" + start + ") is not Fonud !";
      t.japanese = "開始コード(" + start + ")が見つかりません!";
      t.log_english = "Start Code(" + start + ") is Not Found !";
      t.log_japanese = t.japanese;
      return t;
    }
    case 104:
      return same_texts(format_c("%d\"%c\" - Invalid Character!", nc_reader.error_column, nc_reader.error_char),
                        format_c("%d文字目\"%c\" - 不正文字検出!", nc_reader.error_column, nc_reader.error_char));
    case 105:
      return same_texts(format_c("%dth - Double decimal points!", nc_reader.error_column),
                        format_c("%d文字目 - 小数点重複!", nc_reader.error_column));
    // The project's own NC errors: each says what the program asks that
    // cannot be followed, with the line.
    case 100 + kNcBadPeckDepth:
      return with_line("Peck Depth Q Must Be Above 0 !", "ペック量Qは0より大きくしてください!");
    case 100 + kNcLineTooLong:
      return with_line("Line Too Long After REPLACE!", "置換後の行が長すぎます!");
    case 100 + kNcLookaheadFull:
      return with_line("Look-Ahead Full - Too Many Lines Without A Move Under Compensation!",
                       "先読み超過 - 補正中に移動のない行が多すぎます!");
    case 100 + kNcNurbsTooLarge:
      return with_line("NURBS Curve Too Large - Over 1000 Points Or 1010 Knots!",
                       "NURBS曲線が大きすぎます - 制御点1000またはノット1010を超えています!");
    case 100 + kNcNurbsBadOrder:
      return with_line("NURBS Order P Must Be 1 To 10 !", "NURBSの階数Pは1から10にしてください!");
    case 100 + kNcNurbsBadKnots:
      return with_line("NURBS Knots Must Not Decrease Or Repeat Over The Order!",
                       "NURBSのノットが減少しているか階数を超えて重複しています!");
    case 100 + kNcNurbsBadWeight:
      return with_line("NURBS Weight R Must Be Above 0 !", "NURBSの重みRは0より大きくしてください!");
    case 100 + kNcBadNumber:
      return same_texts(format_c("%d\"%c\" - Invalid Number!", nc_reader.error_column, nc_reader.error_char),
                        format_c("%d文字目\"%c\" - 不正な数値!", nc_reader.error_column, nc_reader.error_char));
    case 100 + kNcToolNotDefined:
      return same_texts(
          format_c("T%02d - Tool Not Defined In The TTL-file!(%dLine)", context.tool, motion_block.line_number),
          format_c("T%02d - 工具設定ファイルに定義されていない工具です!(%d行目)", context.tool, motion_block.line_number));
    case 106: {
      AlarmText t;
      t.english = format_c("Over Offset - Reverse Arc!(%dLine)", motion_block.line_number);
      t.japanese = format_c("過剰オフセット - 円弧が反転!(%d行目)", motion_block.line_number);
      t.log_english = "Over Offset - Reverse Arc!";
      t.log_japanese = "過剰オフセット - 円弧が反転!";
      return t;
    }
    case 107:
      return same_texts(format_c("Over Offset - Alarm(%dLine)", motion_block.line_number),
                        format_c("過剰オフセット - アラーム(%d行目)", motion_block.line_number));
  }
  return AlarmText{};
}

void report_alarm(int log_only, const std::string& text, int code, const AlarmContext& context) {
  const AlarmText t = alarm_text(code, context);
  if (t.english.empty() && t.japanese.empty()) return;
  if (log_only) {
    report_alarm_text(1, text, t.log_english, t.log_japanese);
  } else {
    report_alarm_text(0, text, t.english, t.japanese);
  }
}

void report_alarm_text(int log_only, const std::string& text, const std::string& english,
                       const std::string& japanese) {
  const std::string& alarm = english_messages ? english : japanese;
  if (log_only) {
    // Nobody holds the log open when a batch run ends.
    write_log_entry(format_c("(%d) - ", motion_block.line_number) + alarm + "\n");
    return;
  }
  show_message_box(text, alarm, kMbOk | kMbIconError | kMbTopmost);
}

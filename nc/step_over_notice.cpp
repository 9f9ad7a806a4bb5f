// The notices of what the block scan steps over: which codes each dialect
// reads, the observers the scan calls as it goes, and the telling itself.
//
// Invariants:
//  - A kind, or an unknown code, is told at most once between two run
//    starts (reset_stepped_over_notices), at the first line it stood on.
//  - NC text is written as data, never as a format.
#include "nc/step_over_notice.h"

#include <algorithm>
#include <array>

#include "core/messages.h"
#include "core/services.h"
#include "nc/call_notice.h"
#include "nc/scan_helpers.h"
#include "platform/text.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_letter(char c) { return is_lower(c) || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
int32_t line_size(const std::string& line) { return static_cast<int32_t>(line.size()); }

bool telling() { return interpreter_run_context.check_run == 0; }

// A code's number as written after its letter: the sign and digits, and
// the digits after a point without their trailing zeros (G01.0 is G01).
struct WrittenCode {
  std::string whole;     // "91.1", "08", "-1"
  std::string integer;   // "91", "08", "-1"
  std::string fraction;  // "1", "", ""
};

WrittenCode written_code(std::string_view text) {
  WrittenCode w;
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) w.integer += text[i++];
  while (i < text.size() && is_digit(text[i])) w.integer += text[i++];
  w.whole = w.integer;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) w.fraction += text[i++];
    while (!w.fraction.empty() && w.fraction.back() == '0') w.fraction.pop_back();
    if (!w.fraction.empty()) w.whole += "." + w.fraction;
  }
  return w;
}

void tell(const SteppedOverText& both) {
  const std::string text(message_text({both.japanese, both.english}));
  write_log_entry(format_c("(%d) - ", motion_block.line_number) + text + " (" + log_place_of_line() + ")\n");
  const std::string place = warning_place_of_line();
  stepped_over_notices.said.push_back(place + ": " + text);
  nc_reader_hooks.warn_stepped_over(place + ": " + both.english);
}

// An unknown code, once by its key; past the bound one notice says that
// more were stepped over.
void tell_unknown_code(char letter, int32_t code, const WrittenCode& w, bool integer_read) {
  const std::string key = letter + std::to_string(code) + (w.fraction.empty() ? "" : "." + w.fraction);
  std::vector<std::string>& told = stepped_over_notices.told_codes;
  if (std::find(told.begin(), told.end(), key) != told.end()) return;
  if (told.size() >= kMaxToldCodes) {
    tell_stepped_over(kSteppedFurtherCodes);
    return;
  }
  told.push_back(key);
  const std::string written = letter + (w.whole.empty() ? std::to_string(code) : w.whole);
  tell(unknown_code_text(written, integer_read ? letter + w.integer : std::string()));
}

// '#' at `index`: a named parameter "#<name>" keeps its letters from being
// told as lower-case words.
void note_parameter(SteppedOverScan& scan, const std::string& line, int32_t index) {
  tell_stepped_over(kSteppedParameters);
  if (char_at(line, index + 1) != '<') return;
  const std::size_t close = line.find('>', static_cast<std::size_t>(index) + 2);
  scan.quiet_until = close == std::string::npos ? line_size(line) : static_cast<int32_t>(close) + 1;
}

constexpr std::array<std::string_view, 15> kControlWords = {
    "sub", "endsub", "call", "return", "if", "elseif", "else", "endif",
    "while", "endwhile", "do", "repeat", "endrepeat", "break", "continue"};

}  // namespace

SteppedOverText stepped_over_text(SteppedOverKind kind) {
  switch (kind) {
    case kSteppedLowerCase:
      return {"lower-case words are stepped over: this controller reads upper case",
              "小文字のワードは読み飛ばします: この制御装置は大文字を読みます"};
    case kSteppedParameters:
      return {"parameters are not read", "パラメータは読みません"};
    case kSteppedControlFlow:
      return {"O-word control flow is not read: the blocks inside it run once, where they stand",
              "Oワードの制御構文は読みません: その中のブロックは書かれた所で一度ずつ実行します"};
    case kSteppedInchUnits:
      return {"G20 is not read; the controller table's UNIT is mm",
              "G20は読みません。制御装置テーブルのUNITはmmです"};
    case kSteppedSemicolon:
      return {"';' starts no comment for this controller: the words after it run",
              "この制御装置では';'はコメントになりません: その後のワードは実行します"};
    case kSteppedFurtherCodes:
      return {format_c("more G and M codes this controller does not know are stepped over; the first %zu are told",
                       kMaxToldCodes),
              format_c("この制御装置にないGコードとMコードが他にもあります。最初の%zu個だけを知らせます", kMaxToldCodes)};
    case kSteppedOverKinds: break;
  }
  return {};
}

SteppedOverText unknown_code_text(std::string_view written_view, std::string_view read_as_view) {
  const std::string written(written_view), read_as(read_as_view);
  if (read_as.empty())
    return {written + " is not read: this controller does not know it",
            written + "は読みません: この制御装置にないコードです"};
  return {written + " is read as " + read_as + ": this controller does not know " + written,
          written + "は" + read_as + "として読みます: この制御装置に" + written + "はありません"};
}

bool dialect_reads_g_code(int32_t code, std::string_view fraction) {
  const bool generic = generic_dialect();
  if (!fraction.empty()) {
    if (code == 6) return fraction == "2";  // G06.2, a NURBS block
    if (generic && (code == 50 || code == 51 || code == 54)) return fraction == "1";
    return false;
  }
  switch (code) {
    case 0: case 1: case 2: case 3: case 4:
    case 17: case 18: case 19:
    case 21:  // millimetres, as the controller table's UNIT
    case 27: case 28: case 29: case 30:
    case 39: case 40: case 41: case 42:
    case 50: case 51: case 53: case 56:
    case 65: case 66: case 67:
    case 90: case 91: case 92: case 98: case 99:
    case 132:
      return true;
    // Exact stop, exact-stop and cutting mode, feed per minute: the path
    // and the feed as read are theirs already.
    case 9: case 61: case 64: case 94:
      return true;
    // In every dialect the run makes no motion for a G68 block.
    case 68:
      return true;
    case 10: case 43: case 44: case 49: case 52:
    case 54: case 55: case 57: case 58: case 59:
    case 69:
      return generic;
    case 15: case 16:
    case 274: case 283: case 284:  // G74, G83, G84
      return osp_dialect();
    default:
      return code >= 70 && code <= 89;  // canned cycles and their cancels, HEIDENHAIN defined cycles
  }
}

bool dialect_reads_m_code(int32_t code) {
  switch (code) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6:
    case 7: case 8: case 9:  // coolant: nothing to cut
    case 29: case 30: case 98: case 99: case 198:
      return true;
    case 52: case 53: case 54:
      return osp_dialect();
    default:
      break;
  }
  const std::vector<WaitMCode>& waits = controller_settings.wait_m_codes;
  return std::any_of(waits.begin(), waits.end(), [code](const WaitMCode& w) { return w.m_code == code; });
}

bool is_o_word_control_flow(const std::string& line, int32_t index) {
  const char c = char_at(line, index);
  if (c != 'O' && c != 'o') return false;
  int32_t i = index + 1;
  if (char_at(line, i) == '<') {
    const std::size_t close = line.find('>', static_cast<std::size_t>(i));
    if (close == std::string::npos) return false;
    i = static_cast<int32_t>(close) + 1;
  } else {
    if (!is_digit(char_at(line, i))) return false;
    while (is_digit(char_at(line, i))) ++i;
  }
  while (char_at(line, i) == ' ' || char_at(line, i) == '\t') ++i;
  std::string word;
  while (is_letter(char_at(line, i)) && word.size() <= 9) word += lower(char_at(line, i++));
  return std::find(kControlWords.begin(), kControlWords.end(), word) != kControlWords.end();
}

void note_stepped_over_char(SteppedOverScan& scan, const std::string& line, int32_t index) {
  if (index < scan.quiet_until || !telling()) return;
  const char c = char_at(line, index);
  if (c == '#') {
    note_parameter(scan, line, index);
  } else if (c == '[') {
    tell_stepped_over(kSteppedParameters);
  } else if (c == ';') {
    tell_stepped_over(kSteppedSemicolon);
  } else if (is_lower(c)) {
    if (c == 'o' && is_o_word_control_flow(line, index)) {
      tell_stepped_over(kSteppedControlFlow);
      // The rest of the line is the statement: its letters and conditions
      // are told by this one notice.
      scan.quiet_until = line_size(line);
      return;
    }
    tell_stepped_over(kSteppedLowerCase);
  }
}

void note_word_read(SteppedOverScan& scan, const std::string& line, int32_t letter, int32_t next) {
  // A word that ended the scan took the rest of the line as its own (a
  // call's name, a NURBS block's further lines).
  if (letter < scan.quiet_until || next >= line_size(line) || !telling()) return;
  const char c = char_at(line, letter);
  if (c == '(') return;
  if (c == 'O' && is_o_word_control_flow(line, letter)) {
    tell_stepped_over(kSteppedControlFlow);
    scan.quiet_until = line_size(line);
    return;
  }
  // A value text runs to the next letter, so it may hold what the scan
  // itself never steps over: "Z#1", "X[#2+1]", "X1. ;G00 Z-1.".
  for (int32_t k = letter + 1; k < next; ++k) {
    const char v = char_at(line, k);
    if (v == '#') note_parameter(scan, line, k);
    else if (v == '[') tell_stepped_over(kSteppedParameters);
    else if (v == ';' && !heidenhain_dialect()) tell_stepped_over(kSteppedSemicolon);
  }
}

void note_g_code(int32_t code, std::string_view value_text) {
  if (!telling()) return;
  if (code == 20) {
    tell_stepped_over(kSteppedInchUnits);
    return;
  }
  const WrittenCode w = written_code(value_text);
  if (dialect_reads_g_code(code, w.fraction)) return;
  tell_unknown_code('G', code, w, !w.fraction.empty() && dialect_reads_g_code(code, {}));
}

void note_m_code(int32_t code, std::string_view value_text) {
  if (!telling() || dialect_reads_m_code(code)) return;
  WrittenCode w = written_code(value_text);
  w.fraction.clear();  // M codes have no fractions: the integer is the code
  w.whole = w.integer;
  tell_unknown_code('M', code, w, false);
}

void tell_stepped_over(SteppedOverKind kind) {
  if (!telling() || kind < 0 || kind >= kSteppedOverKinds) return;
  int32_t& told = stepped_over_notices.told[static_cast<std::size_t>(kind)];
  if (told) return;
  told = 1;
  tell(stepped_over_text(kind));
}

// What the block scan steps over of the text this controller does not read
// is never cut short: it is stepped over as before, and said once per kind
// in a run, naming the first line where it stood: lower-case words, '#'
// parameters and '[' expressions, O-word control flow, a G20 against the
// millimetres of the controller table, ';' outside HEIDENHAIN, and every G
// or M code the dialect does not know (each code once, up to
// kMaxToldCodes). The program log hears it in the language in use, the job
// that started the run the English through nc_reader_hooks.warn_stepped_over,
// and stepped_over_notices.said keeps it for the window's box after the run.
// A check run tells nothing, as with ignored sub-program calls.
//
// Invariant: nothing here moves the scan's index or changes a record the
// run cuts by; the observers only look.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "nc/state.h"  // SteppedOverKind, stepped_over_notices

// The two texts of a notice.
struct SteppedOverText {
  std::string english, japanese;
};
SteppedOverText stepped_over_text(SteppedOverKind kind);
// An unknown code as written ("G95", "M08", "G91.1"): when its integer part
// is read, as that code ("read as G91"); otherwise not read at all.
SteppedOverText unknown_code_text(std::string_view written, std::string_view read_as);

// 1 when the dialect in use reads G code `code` with the digits after its
// point `fraction` (empty: none): the codes interpret_g_word acts on, G21
// (the millimetres the controller table gives) and the codes that leave
// the path as it is (G09, G61, G64 exact stop and cutting mode, G94 feed
// per minute as F is read).
bool dialect_reads_g_code(int32_t code, std::string_view fraction);
// 1 when the dialect in use reads M code `code`: the codes the interpreter
// and the run act on (stops, spindle, tool change, tapping, program end,
// calls and returns, the controller's WAIT M-CODE list) and coolant
// (M07 to M09), which cuts nothing.
bool dialect_reads_m_code(int32_t code);

// 1 when an O word of another controller's control flow stands at `index`
// ('O' or 'o', a number or a <name>, then sub, endsub, if, while, do,
// repeat, call, return and the like, in either case).
bool is_o_word_control_flow(const std::string& line, int32_t index);

// What the scan of one line has seen so far.
struct SteppedOverScan {
  int32_t quiet_until = 0;  // characters before this index belong to what was told already
};

// The scan steps over the character at `index` (no word of this dialect
// starts there).
void note_stepped_over_char(SteppedOverScan& scan, const std::string& line, int32_t index);
// The scan read a word whose letter stands at `letter` and went on at
// `next`: its value text may hold a parameter, an 'O' may open control flow.
void note_word_read(SteppedOverScan& scan, const std::string& line, int32_t letter, int32_t next);
// A G or M word's code (after the OSP renumbering), with the value text
// after its letter.
void note_g_code(int32_t code, std::string_view value_text);
void note_m_code(int32_t code, std::string_view value_text);

// Tells the kind once in this run (see the file comment).
void tell_stepped_over(SteppedOverKind kind);

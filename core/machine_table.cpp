// The machine table reader.
//
// A machine table that omits a key keeps the previous table's value (the
// start values the first time); only the tool changer type, the T-word
// split, the attachment list and the initial attachment start afresh.
#include "core/machine_table.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <string_view>

#include "core/state.h"
#include "core/table_syntax.h"
#include "platform/files.h"
#include "platform/text.h"

// Fills the global machine_settings from a text table, one line at a time. read_machine_table
// resets the values that start afresh, opens the file and passes each line to read_machine_line,
// which picks a reader by the key at the line's start. Lines with no known key are skipped, and
// when a key is repeated the later line overwrites the earlier, except that ATTACHMENT lines add
// to a list. The hooks must be wired before the first read, since each table read calls
// clear_tool_attachment.
MachineTableHooks machine_table_hooks;

namespace {

// The newline is included so that a search for a number stops at the line end.
constexpr std::string_view kNumberStart = "1234567890-.\n";

// Readers skip fixed column counts; a short line would put the position past the end, where substr
// throws. Clamping leaves an empty rest instead.
int32_t clamp_pos(const std::string& line, int32_t pos) {
  return std::min(pos, static_cast<int32_t>(line.size()));
}

// skip is the key's length plus one separator: 9 for the eight characters of RAPID(X).
float first_number(const std::string& line, int32_t skip) {
  int32_t pos = clamp_pos(line, skip);
  float value;
  parse_next_float(pos, line, value);
  return value;
}

void read_name(const std::string& line) {
  int32_t pos = clamp_pos(line, 5);
  skip_blank_equals(pos, line);
  std::string_view rest = std::string_view(line).substr(static_cast<std::size_t>(pos));
  if (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
  machine_settings.name.assign(rest.substr(0, kMaxMachineNameLength));
  machine_table_hooks.announce_machine_name(machine_settings.name.c_str());
}

// WAIT is also the start of WAIT2, so the longer word is tested first. An unknown word leaves
// kAtcDirect from the reset.
void read_atc_type(const std::string& line) {
  int32_t pos = clamp_pos(line, 9);
  skip_blank_equals(pos, line);
  if (key_at(line, pos, "DIRECT")) {
    machine_settings.atc_type = kAtcDirect;
    // "DIRECT T2,2": a T part splits the T word into tool and H number.
    const std::size_t t = static_cast<std::size_t>(pos) + 7;
    // In "ATC TYPE=DIRECT T2,2" pos is 9 and t is 16, the T; the comma at 18 leads to the 2 at 19,
    // which becomes t_split_value. With no comma, t_split is still 4 and t_split_value keeps its
    // earlier value.
    if (t < line.size() && ascii_upper(line[t]) == 'T') {
      machine_settings.t_split = 4;
      const int32_t comma = find_first_of_from(line, static_cast<int32_t>(t), ",");
      if (comma >= 0) {
        const int32_t number = find_first_of_from(line, comma, kNumberStart);
        if (number >= 0)
          machine_settings.t_split_value = text_to_int(std::string_view(line).substr(static_cast<std::size_t>(number)));
      }
    }
  } else if (key_at(line, pos, "WAIT2")) {
    machine_settings.atc_type = kAtcWait2;
  } else if (key_at(line, pos, "WAIT")) {
    machine_settings.atc_type = kAtcWait;
  }
}

void read_initial_attachment(const std::string& line) {
  int32_t pos = clamp_pos(line, 4);
  skip_blank_equals(pos, line);
  // The ten characters are skipped without being checked.
  pos = clamp_pos(line, pos + 10);  // the word ATTACHMENT
  machine_settings.initial_attachment = text_to_int(std::string_view(line).substr(static_cast<std::size_t>(pos)));
}

// One ATTACHMENT line. False when the list is full: the rest of the file
// is not read.
bool read_attachment(const std::string& line) {
  if (machine_settings.attachment_count >= kMaxAttachments) return false;
  const int32_t number = text_to_int(std::string_view(line).substr(static_cast<std::size_t>(clamp_pos(line, 11))));
  // A number out of range is passed over without using a list place, and reading goes on.
  if (number < 0 || number > kMaxAttachments) return true;
  // Counted before storing, so the list runs from index 1 and entry 0 stays 0.
  ++machine_settings.attachment_count;
  machine_settings.attachment_list[static_cast<std::size_t>(machine_settings.attachment_count)] = number;
  int32_t pos = clamp_pos(line, 13);
  skip_blank_equals(pos, line);
  // Without SQUARE the number stays listed, but its record is left unchanged.
  if (!key_at(line, pos, "SQUARE")) return true;
  AttachmentRecord& a = machine_settings.attachments[static_cast<std::size_t>(number)];
  a.defined = 1;
  a.kind = 0;
  a.steps = 0;
  pos += 6;
  for (int k = 0; k < kMaxAttachmentSteps; ++k) {
    float width, height;
    if (k == 0) parse_next_float(pos, line, width);
    else parse_comma_float(pos, line, width);
    // A zero width ends the pairs: "SQUARE 50,30,80,20,0" gives widths 50 and 80, heights 30 and
    // 20, and steps 2. Entries beyond steps may hold older values.
    if (width == 0) break;
    parse_comma_float(pos, line, height);
    a.width[static_cast<std::size_t>(k)] = width;
    a.height[static_cast<std::size_t>(k)] = height;
    ++a.steps;
  }
  return true;
}

struct AxisKey {
  std::string_view key;
  int32_t skip;
  std::array<float, 3> MachineSettings::*field;
  std::size_t axis;
};

// Per-axis keys in the order they are tried.
constexpr AxisKey kAxisKeys[] = {
    {"RAPID(X)", 9, &MachineSettings::rapid, 0},
    {"RAPID(Y)", 9, &MachineSettings::rapid, 1},
    {"RAPID(Z)", 9, &MachineSettings::rapid, 2},
    {"RAPID ACCELERATION(X)", 22, &MachineSettings::rapid_acceleration, 0},
    {"RAPID ACCELERATION(Y)", 22, &MachineSettings::rapid_acceleration, 1},
    {"RAPID ACCELERATION(Z)", 22, &MachineSettings::rapid_acceleration, 2},
    {"MAXIMUM FEEDRATE(X)", 20, &MachineSettings::max_feed, 0},
    {"MAXIMUM FEEDRATE(Y)", 20, &MachineSettings::max_feed, 1},
    {"MAXIMUM FEEDRATE(Z)", 20, &MachineSettings::max_feed, 2},
};

// Kept apart from kAxisKeys only by its place in the chain; both spellings fill the same field.
constexpr AxisKey kAccelerationKeys[] = {
    {"ACCELERATION(X)", 16, &MachineSettings::acceleration, 0},
    {"ACCELERATION(Y)", 16, &MachineSettings::acceleration, 1},
    {"ACCELERATION(Z)", 16, &MachineSettings::acceleration, 2},
    {"MAXIMUM ACCELERATION(X)", 24, &MachineSettings::acceleration, 0},
    {"MAXIMUM ACCELERATION(Y)", 24, &MachineSettings::acceleration, 1},
    {"MAXIMUM ACCELERATION(Z)", 24, &MachineSettings::acceleration, 2},
};

bool read_axis_key(const std::string& line, std::span<const AxisKey> keys) {
  for (const AxisKey& k : keys) {
    if (!key_at(line, 0, k.key)) continue;
    (machine_settings.*k.field)[k.axis] = first_number(line, k.skip);
    return true;
  }
  return false;
}

// One line; false ends the reading.
bool read_machine_line(const std::string& line) {
  // The axis readers do their work inside the condition, hence the empty branches. Only ATTACHMENT
  // can end the reading.
  if (key_at(line, 0, "NAME")) {
    read_name(line);
  } else if (key_at(line, 0, "ATC TYPE")) {
    read_atc_type(line);
  } else if (key_at(line, 0, "TOOL CHANGE TIME")) {
    machine_settings.tool_change_time = first_number(line, 17);
  } else if (read_axis_key(line, kAxisKeys)) {
  } else if (key_at(line, 0, "MAXIMUM FEEDRATE")) {
    // The keys with an axis are tried first; otherwise "MAXIMUM FEEDRATE(X)" would match here and
    // set all three axes.
    const float feed = first_number(line, 17);
    machine_settings.max_feed = {feed, feed, feed};
  } else if (read_axis_key(line, kAccelerationKeys)) {
  } else if (key_at(line, 0, "INI")) {
    read_initial_attachment(line);
  } else if (key_at(line, 0, "ATTACHMENT")) {
    return read_attachment(line);
  }
  return true;
}

int (*machine_table_reader_for_test)() = nullptr;

}  // namespace

void set_machine_table_reader_for_test(int (*reader)()) { machine_table_reader_for_test = reader; }

int read_machine_table() {
  // The test reader returns before the resets, so machine_settings and the hooks stay untouched.
  if (machine_table_reader_for_test != nullptr) return machine_table_reader_for_test();
  // These resets come before the open, so a table that fails to open still leaves a direct changer
  // and no attachments.
  machine_settings.atc_type = kAtcDirect;
  machine_settings.t_split = 0;
  machine_settings.attachment_count = 0;
  machine_settings.attachment_list.fill(0);
  machine_settings.initial_attachment = 0;
  machine_table_hooks.clear_tool_attachment();
  TableFile& table = table_file_state.machine_table;
  std::FILE* stream = open_definition_table(table);
  if (!stream) return 0;
  std::string line;
  // A full attachment list leaves the loop early, yet the file is closed and the result is still
  // 1.
  while (read_table_line(stream, line))
    if (!read_machine_line(line)) break;
  std::fclose(stream);
  return 1;
}

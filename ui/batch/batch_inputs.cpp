// The tables and the NC program a job that ends by itself needs (see
// batch_inputs.h), named with the path they were looked for at.
#include "ui/batch/batch_inputs.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/ini_settings.h"
#include "core/state.h"
#include "nc/nc_text.h"
#include "platform/files.h"
#include "ui/batch/batch_driver.h"
#include "ui/state.h"

namespace {

// Why a file named at `path` gave nothing: it is not there, or it is there
// and does not read (a folder, no permission).
std::string why_not_read(const std::string& path) {
  if (directory_exists(path)) return " is a folder, not a file";
  return file_exists(path) ? " cannot be read" : " is not found";
}

void add_missing(std::vector<std::string>& out, const std::string& what, const std::string& path) {
  const std::string shown = absolute_path(path);
  out.push_back("the " + what + " " + shown + why_not_read(shown));
}

void add_missing_table(std::vector<std::string>& out, const char* what, const TableFile& table, bool needed) {
  if (!needed || table.status == kTableRead || table.path.empty()) return;
  add_missing(out, what, table_path_for_messages(table));
}

}  // namespace

std::string missing_tables_of_job() {
  const CommandLineOptions& cl = command_line_options;
  const TableFileState& tfs = table_file_state;
  // A run or a report of the program cuts with every table; a conversion or
  // a work operation uses only what the user named.
  const bool runs = cl.nc_given != 0;
  const bool tools = runs || cl.tool_table_given != 0;
  std::vector<std::string> missing;
  add_missing_table(missing, "tool table", tfs.tool_table, tools);
  if (tools && tfs.tool_table.status == kTableRead) {
    add_missing_table(missing, "arbor file", tfs.header_arbor, true);
    std::vector<std::string> seen;  // a file several tools name, named once
    for (const std::string& name : tool_table.missing_arbor_files) {
      if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
      seen.push_back(name);
      add_missing(missing, "arbor file", name);
    }
  }
  add_missing_table(missing, "controller table", tfs.controller_table, runs || cl.controller_table_given != 0);
  add_missing_table(missing, "machine table", tfs.machine_table, runs || cl.machine_table_given != 0);
  std::string text;
  for (const std::string& m : missing) text += (text.empty() ? "" : "; ") + m;
  return text;
}

bool batch_tables_ready() {
  if (!batch_job.unattended) return true;
  const std::string missing = missing_tables_of_job();
  if (missing.empty()) return true;
  fail_batch_job(missing + ": nothing is done");
  return false;
}

std::string missing_nc_program_text() {
  const std::string& item = command_line_options.nc_missing;
  if (item.empty()) return "the NC program given does not open";
  const std::string path = absolute_path(item);
  return "the NC program " + path + why_not_read(path);
}

namespace {

// Whether the line holds a character outside comments that is not a blank
// or a start or end mark. A comment left open runs to the line's end, as
// the reader takes it.
bool line_holds_words(const std::string& line) {
  bool in_comment = false;
  for (const char c : line) {
    if (in_comment) {
      in_comment = c != ')';
      continue;
    }
    if (c == '(') {
      in_comment = true;
      continue;
    }
    const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    if (!blank && c != '%' && c != controller_settings.eor) return true;
  }
  return false;
}

}  // namespace

bool nc_program_holds_blocks(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return true;
  std::string line;
  bool found = false;
  // Line by line as the reader takes them: a line longer than the reader's
  // limit goes on as a line of its own, outside the comment it began.
  while (!found && read_nc_line_piece(f, line)) found = line_holds_words(line);
  std::fclose(f);
  return found;
}

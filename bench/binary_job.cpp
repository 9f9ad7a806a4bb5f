// Batch jobs of the real binary in folders of their own (binary_job.h).
#include "binary_job.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/files.h"

// Sets up a temporary folder for a batch job, spawns the binary in it and measures the process,
// and also builds the job's command line and its repeated program. A caller makes the folder, may
// write a program into it, runs the job there and then removes it. The job's output files lie in
// that folder, so run_binary_job takes the first error line before it returns. Nothing is kept
// between calls, and the child inherits this process's environment through environ.
extern char** environ;

namespace {

std::string table_source(const char* name) { return std::string(KORVAN_BENCH_TABLE_DIR) + "/" + name; }

bool copy_table(const char* name, const std::string& folder) {
  std::string text;
  if (!read_whole_file(table_source(name), text)) return false;
  return replace_file_atomically(folder + "/" + name, text);
}

// Only the tables and the pool: every check keeps its built-in default, as
// a user's korvan.ini without check keys has it.
std::string job_settings(const JobFolderContents& contents) {
  std::string ini = "; korvan settings of a benchmark job: the bench tables, checks at their defaults.\n";
  ini += "[Table]\n";
  // Tables are named without a folder because their copies lie beside korvan.ini, in the job's
  // working directory.
  ini += std::string("TOOL_TABLE=") + contents.program->tool_table + "\n";
  ini += "CONTROLLER_TABLE=bench.ctl\n";
  ini += "MACHINE_TABLE=bench.mtl\n";
  ini += "[Define]\n";
  ini += contents.all_threads ? "threadnc=YES\n" : "threadnc=NO\n";
  return ini;
}

// A number as the command line reads it, whatever the locale.
std::string number_text(double value) {
  char buffer[64];
  // to_chars gives the shortest text that reads back as the same double, with a point as
  // separator: 0.1 becomes "0.1". That takes far fewer than 64 characters.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc{} ? std::string(buffer, end) : std::string("0");
}

// This process's peak resident memory so far, kB (VmHWM of
// /proc/self/status); 0 when it cannot be read.
long own_peak_kb() {
  std::string status;
  if (!read_whole_file("/proc/self/status", status)) return 0;
  const std::size_t at = status.find("VmHWM:");
  if (at == std::string::npos) return 0;
  // Skips the six characters of "VmHWM:" and then the blanks, since from_chars does not skip them
  // itself. It stops at the unit, and kb stays 0 when no digits follow.
  std::size_t p = at + 6;
  while (p < status.size() && (status[p] == ' ' || status[p] == '\t')) ++p;
  long kb = 0;
  std::from_chars(status.data() + p, status.data() + status.size(), kb);
  return kb;
}

std::string first_line_of(const std::string& path) {
  std::string text;
  if (!read_whole_file(path, text)) return {};
  // A text without a newline is returned whole; a missing file and an empty one both give "".
  const std::size_t end = text.find('\n');
  return end == std::string::npos ? text : text.substr(0, end);
}

double seconds_of(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

bool has_axis_word(const std::string& line) {
  // Depth counts open parentheses within this line alone, and a stray ')' cannot take it below 0.
  // "G01 X5" is a motion, "(X5)" is not.
  int depth = 0;
  for (const char c : line) {
    if (c == '(') ++depth;
    else if (c == ')' && depth > 0) --depth;
    else if (depth == 0 && (c == 'X' || c == 'Y' || c == 'Z' || c == 'x' || c == 'y' || c == 'z')) return true;
  }
  return false;
}

// An M30 block of the benchmark programs: "M30" alone or after its N word.
bool is_program_end(const std::string& line) {
  std::size_t p = 0;
  while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
  if (p < line.size() && (line[p] == 'N' || line[p] == 'n')) {
    ++p;
    while (p < line.size() && line[p] >= '0' && line[p] <= '9') ++p;
    while (p < line.size() && line[p] == ' ') ++p;
  }
  // In "N120 M30" p has reached 5 here. p is at most the line's length, so compare cannot throw,
  // and a line that is too short is simply unequal.
  return line.compare(p, 3, "M30") == 0;
}

}  // namespace

std::string make_job_folder(const JobFolderContents& contents) {
  // mkdtemp writes the unique name over the six X, so this must be a writable array.
  char name[] = "/tmp/korvan-binary-bench-XXXXXX";
  if (mkdtemp(name) == nullptr) return {};
  const std::string folder = name;
  // The chain stops at the first failure, and the half-filled folder is then removed.
  const bool made = copy_table("bench.ctl", folder) && copy_table("bench.mtl", folder) &&
                    copy_table(contents.program->tool_table, folder) &&
                    replace_file_atomically(folder + "/korvan.ini", job_settings(contents));
  if (made) return folder;
  remove_job_folder(folder);
  return {};
}

void remove_job_folder(const std::string& folder) {
  // make_job_folder returns "" on failure, so an empty name means there is nothing to remove. The
  // error_code overload below keeps a failed removal from throwing.
  if (folder.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

BinaryJobEnd run_binary_job(const std::string& binary, const std::string& folder,
                            const std::vector<std::string>& args) {
  BinaryJobEnd end;
  const std::string out_path = folder + "/.stdout", err_path = folder + "/.stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child carries out these actions in the order they were added: both files are opened before
  // it changes into the folder.
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  std::vector<std::string> argv_text{binary};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of argv_text, so that vector must stay alive and unchanged until
  // the spawn. The list has to end with a null pointer.
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Read before the clock starts, so that reading /proc is not part of the job's time.
  end.parent_kb = own_peak_kb();
  pid_t pid = -1;
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself. Without a child there is nothing to wait for, and
  // code stays -1.
  if (rc != 0) {
    end.first_error = "cannot start " + binary;
    return end;
  }
  int status = 0;
  rusage usage{};
  pid_t waited = -1;
  do {
    // wait4 gives the usage of this child alone. A signal to the parent can interrupt the wait,
    // which is then repeated so that the child is still reaped.
    waited = wait4(pid, &status, 0, &usage);
  } while (waited < 0 && errno == EINTR);
  const auto t1 = std::chrono::steady_clock::now();
  end.wall_seconds = std::chrono::duration<double>(t1 - t0).count();
  if (waited != pid) {
    end.first_error = "lost the job's process";
    return end;
  }
  end.peak_kb = usage.ru_maxrss;  // kB on Linux
  end.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
  // Only a normal exit sets code. A job killed by signal 9 keeps -1, and the signal text below
  // replaces its line from standard error.
  if (WIFEXITED(status)) end.code = WEXITSTATUS(status);
  end.first_error = first_line_of(err_path);
  if (WIFSIGNALED(status)) end.first_error = "killed by signal " + std::to_string(WTERMSIG(status));
  return end;
}

std::vector<std::string> batch_cut_arguments(const BenchProgram& program, const std::string& path, double pitch,
                                             const char* run_switch) {
  const Vec3& lo = program.stock_min;
  const Vec3& hi = program.stock_max;
  // The maximum corner comes first: bear.nc gives -D(80,80,0,0,0,-20), and with its top at 0 the
  // last argument is -S(0,0,50).
  const std::string box = "-D(" + number_text(hi.x) + "," + number_text(hi.y) + "," + number_text(hi.z) + "," +
                          number_text(lo.x) + "," + number_text(lo.y) + "," + number_text(lo.z) + ")";
  // Not every program changes to tool 1 (tiger.nc has no T word): it starts
  // in the spindle, as in the run handler's cases.
  return {path,
          run_switch,
          std::string("-T") + program.tool_table + ",1",
          "-P(" + number_text(pitch) + "," + number_text(pitch) + ")",
          box,
          "-S(0,0," + number_text(hi.z + 50) + ")"};
}

int64_t count_motion_lines(const std::string& text) {
  int64_t motions = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // The last line may lack a newline; start then passes the text's size and the loop ends. A
    // final newline adds no empty line.
    if (end == std::string::npos) end = text.size();
    motions += has_axis_word(text.substr(start, end - start)) ? 1 : 0;
    start = end + 1;
  }
  return motions;
}

int64_t write_repeated_program(const std::string& source, const std::string& target, int copies) {
  std::string text;
  if (!read_whole_file(source, text)) return -1;
  std::string body;
  body.reserve(text.size());
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Without its '\r' a line can equal "%" exactly. Such lines are left out wherever they stand,
    // the opening one included, and the written text ends its lines with '\n' alone.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A closing '%' or M30 would end the program before the next copy.
    if (!is_program_end(line) && line != "%") body += line + "\n";
    start = end + 1;
  }
  std::string repeated;
  // The 8 spare bytes hold the closing M30 line, so appending the copies needs no reallocation.
  repeated.reserve(body.size() * static_cast<std::size_t>(copies) + 8);
  for (int k = 0; k < copies; ++k) repeated += body;
  repeated += "M30\n";
  if (!replace_file_atomically(target, repeated)) return -1;
  // Counts the text as written; the M30 line has no axis word and adds nothing. 15 copies of
  // 67,424 motions give 1,011,360, and 0 copies give 0.
  return count_motion_lines(repeated);
}

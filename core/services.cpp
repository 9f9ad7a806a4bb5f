// Output files, the other-window list, the throttled message pump and the
// text and path helpers.
//
// Invariants: an output file is never retried more than once, and the one
// folder created for it is the folder its caller named; the pump takes a
// message from the queue only when it will dispatch it or it is a timer.
#include "core/services.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>
#include <filesystem>
#include <utility>

#include "core/state.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "platform/text.h"
#include "platform/ui.h"

namespace fs = std::filesystem;

namespace {

ShellOpenHook g_shell_open = nullptr;

}  // namespace

// ---------------------------------------------------------------------------
// Output files

namespace {

// The whole-file outputs open now, found by their stream at the close.
std::vector<FileReplacement> g_open_replacements;

std::FILE* open_once(int append, const std::string& path, std::string& error) {
  if (append) return open_appended_file(path, &error);
  // A folder at the name could never be replaced: refused now, not at the close.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    error = "cannot write " + path + ": " + std::strerror(EISDIR);
    return nullptr;
  }
  FileReplacement r;
  if (!begin_file_replacement(path, r, &error)) return nullptr;
  g_open_replacements.push_back(r);
  return r.stream;
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// Takes the replacement of `stream` out of the open ones; false when the
// stream is not a whole-file output.
bool take_replacement(std::FILE* stream, FileReplacement& out) {
  for (std::size_t i = 0; i < g_open_replacements.size(); ++i) {
    if (g_open_replacements[i].stream != stream) continue;
    out = g_open_replacements[i];
    g_open_replacements.erase(g_open_replacements.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
  }
  return false;
}

}  // namespace

std::FILE* open_output_file(int append, const std::string& path, const std::string& folder, int message,
                            std::string* error) {
  std::string why;
  std::FILE* stream = open_once(append, path, why);
  // A missing folder on the way: mkdir makes one level only, so a missing
  // parent fails here as it should.
  if (!stream && !folder.empty() && !directory_exists(folder_of(path))) {
    ::mkdir(folder.c_str(), 0777);
    why.clear();
    stream = open_once(append, path, why);
  }
  if (!stream && error) *error = why;
  if (!stream && message) {
    show_message_box(std::string(message_text(kWriteProtectMessage)), to_display_utf8(path), kMbOk | kMbTopmost);
  }
  return stream;
}

bool close_output_file(std::FILE*& stream, std::string* error) {
  if (!stream) return true;
  std::FILE* f = stream;
  stream = nullptr;
  FileReplacement r;
  if (take_replacement(f, r)) return commit_file_replacement(r, error);
  const bool flushed = std::fflush(f) == 0 && !std::ferror(f);
  const bool closed = std::fclose(f) == 0;
  if (!(flushed && closed) && error) *error = std::string("cannot write: ") + std::strerror(errno);
  return flushed && closed;
}

void abandon_output_file(std::FILE*& stream) {
  if (!stream) return;
  std::FILE* f = stream;
  stream = nullptr;
  FileReplacement r;
  if (take_replacement(f, r)) abandon_file_replacement(r);
  else std::fclose(f);
}

std::FILE* open_file(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

// ---------------------------------------------------------------------------
// Other top-level windows

namespace {

constexpr MessagePair kNoDesktopOpener{
    "このデスクトップにはファイルを開くプログラムがありません（xdg-open が見つかりません。"
    "パッケージ xdg-utils をインストールしてください）",
    "No program opens files on this desktop: xdg-open was not found (install the package xdg-utils)."};
constexpr MessagePair kDesktopOpenerRefused{
    "xdg-open で開けませんでした（この種類のファイルを開くプログラムがないか、xdg-open を起動できません）",
    "The desktop's opener xdg-open could not open it: no program is set for this kind of file, or the opener "
    "could not start."};

bool is_address(const std::string& s) { return s.find("://") != std::string::npos; }

}  // namespace

int open_for_user(const std::string& path_or_address, const std::string& lead) {
  // The opener runs in our folder, but a path the box names must make
  // sense to the user wherever they look.
  const std::string shown =
      is_address(path_or_address) || path_or_address.empty() ? path_or_address : absolute_path(path_or_address);
  if (open_with_desktop(shown) == 1) return 1;
  const std::string why(message_text(find_program("xdg-open").empty() ? kNoDesktopOpener : kDesktopOpenerRefused));
  write_log_entry(shown + " - " + why + "\n");
  if (command_line_options.batch == 0) {
    const std::string text = (lead.empty() ? std::string() : lead + "\n") + to_display_utf8(shown) + "\n\n" + why;
    show_message_box(text, std::string(kMessageCaption), kMbOk | kMbIconWarning);
  }
  return 0;
}

void set_shell_open_hook(ShellOpenHook hook) { g_shell_open = hook; }

void reset_services_hooks() {
  set_shell_open_hook(nullptr);
  set_log_time_source(nullptr);
}

int list_other_windows(const void* own_window, int list_flag) {
  (void)own_window;  // the ui service leaves the main window out itself
  const std::vector<UiOtherWindow> windows = list_top_level_windows();
  if (list_flag) {
    // Rewritten even when empty, so that an old list is never shown as the
    // current one; opened only when every line and the close went through.
    std::FILE* f = open_output_file(0, "otherwin.txt", "", 0);
    if (f) {
      bool written = true;
      for (const UiOtherWindow& w : windows) {
        const std::string line = "\"" + w.title + "\" " + w.class_name + "\n";
        written = written && std::fwrite(line.data(), 1, line.size(), f) == line.size();
      }
      if (!written) abandon_output_file(f);
      else if (close_output_file(f) && g_shell_open) g_shell_open("otherwin.txt");
    }
  }
  return static_cast<int>(std::min<std::size_t>(windows.size(), INT32_MAX));
}

// ---------------------------------------------------------------------------
// Message pump

void pump_messages_throttled() {
  const int64_t now = ui_now_ms();
  const int64_t since = now - message_pump_state.last_call_ms;
  if (since >= 0 && since <= kPumpIntervalMs) return;
  // Set before dispatching: the handler may run a long loop of its own that
  // pumps again, and it must find this call's time, not the previous one.
  message_pump_state.last_call_ms = now;
  UiMessage message;
  if (ini_settings.ime_version_old) {
    // Dispatching re-enters the window with an old IME active, so nothing is
    // dispatched; a look without taking lets the backend do what it does on
    // every look, and paint, input, close and quit stay queued.
    peek_message(message, false);
    return;
  }
  if (!peek_message(message, true)) return;
  // Timers come again; handling one here would run the timer's work in the
  // middle of the long operation.
  if (message.id == kWmTimer) return;
  dispatch_message(message);
}

// ---------------------------------------------------------------------------
// Text and path helpers

std::size_t find_last_char_dbcs(std::string_view text, char c) {
  std::size_t found = std::string_view::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_cp932_lead_byte(static_cast<unsigned char>(text[i]))) {
      ++i;  // the trail byte may have any value, '\\' included
      continue;
    }
    if (text[i] == c) found = i;
  }
  return found;
}

namespace {

// The name of entry `name` in `folder` ("" for the current folder) as it is
// on disk: the name itself when it exists, else the first entry in name
// order equal to it ignoring ASCII case; empty when there is none.
std::string name_on_disk(const std::string& folder, std::string_view name) {
  const std::string exact = folder.empty() ? std::string(name) : folder + std::string(name);
  struct stat st;
  if (::lstat(exact.c_str(), &st) == 0) return std::string(name);
  std::error_code ec;
  std::string best;
  for (fs::directory_iterator it(folder.empty() ? std::string(".") : folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string candidate = it->path().filename().string();
    if (equals_ignore_case(candidate, name) && (best.empty() || candidate < best)) best = candidate;
  }
  return best;
}

}  // namespace

int expand_long_path(const std::string& path, std::string& out, std::size_t out_size) {
  if (path.empty()) return 0;
  // '/' is never a trail byte in CP932 nor part of a UTF-8 sequence, so a
  // plain split is right for names in either encoding.
  std::string result = path[0] == '/' ? "/" : "";
  std::size_t pos = 0;
  while (pos < path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    const std::string_view component = std::string_view(path).substr(pos, end - pos);
    pos = end + 1;
    if (component.empty()) continue;
    std::string name;
    if (component == "." || component == "..") {
      name = std::string(component);
    } else {
      name = name_on_disk(result, component);
      if (name.empty()) return 0;
    }
    result += name;
    result += '/';
  }
  // Every component added a '/'; the last one is not part of the path.
  if (result.size() > 1) result.pop_back();
  if (result.size() >= out_size) return 0;
  out = result;
  return 1;
}

std::string format_text(std::size_t size, const char* format, ...) {
  if (size == 0) return {};
  va_list args;
  va_start(args, format);
  std::string text = vformat_c(format, args);
  va_end(args);
  // A buffer of `size` bytes holds size - 1 of them and the terminator.
  if (text.size() > size - 1) text.resize(size - 1);
  return text;
}

int evaluate_simple_expression(std::string_view text, double& out) {
  std::size_t used = 0;
  out = text_to_double(text, &used);
  const std::size_t start = text.find_first_of("1234567890-.\n");
  if (start == std::string_view::npos) return 0;
  // The operator is looked for after the end of the first number, so that
  // the sign of an exponent ("1e-3") or of the number is not taken for one.
  // Without a number the search starts after the first number character.
  const std::size_t from = used > 0 ? used : start + 1;
  const std::size_t op = text.find_first_of("-+*/", from);
  if (op == std::string_view::npos) return 0;
  const double second = text_to_double(text.substr(op + 1));
  switch (text[op]) {
    case '+': out += second; break;
    case '-': out -= second; break;
    case '*': out *= second; break;
    default:
      if (second != 0.0) out /= second;
      break;
  }
  return 1;
}

void insert_thousands_separators(std::string& digits) {
  std::string result;
  result.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) result += ',';
    result += digits[i];
  }
  digits = std::move(result);
}

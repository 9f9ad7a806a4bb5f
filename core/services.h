// Small services between the system and the operating system, used from
// many places: output files and the program log, the sound bank, what is
// known of the OS and the machine, the throttled message pump, and a few
// text and path helpers.
//
// The records they keep (the log stream `program_log`, the sound images
// `sound_bank`, the pump's last time `message_pump_state`, the OS record
// `os_version_info`) are in core/state.h. Results are 1 for success and 0
// otherwise unless a function says more.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "core/messages.h"
#include "core/state.h"
#include "platform/sound.h"

// ---------------------------------------------------------------------------
// Output files

// The text shown when an output file cannot be created.
inline constexpr MessagePair kWriteProtectMessage{"書き込み保護されています", "Write protect"};

// Opens an output: a whole file (`append` 0) is written to a save
// temporary beside `path` (platform/files.h begin_file_replacement) that
// close_output_file renames over it once complete; an appended file is
// opened through open_appended_file, which refuses a symbolic link at the
// name. Either way no output writes through a link at its own name. When
// the open fails because the folder is missing and `folder` is not empty,
// that one folder is created (a single level: a missing parent makes this
// fail too) and the open is tried once more. When the file still cannot be
// opened and `message` is set, a top-most box with the path as caption
// says "Write protect". Returns the stream or nullptr; `error`, when given,
// says why it failed.
std::FILE* open_output_file(int append, const std::string& path, const std::string& folder, int message,
                            std::string* error = nullptr);
// Ends a stream from open_output_file: a whole-file output is flushed,
// synced and renamed over its target (each step checked), an appended one
// flushed and closed. False, with `error` set, when that failed; a
// whole-file output's target is then unchanged and its temporary gone.
// The stream is null after. Any other stream is simply closed.
bool close_output_file(std::FILE*& stream, std::string* error = nullptr);
// Drops a stream from open_output_file: a whole-file output's temporary is
// removed and its target left as it was. The stream is null after.
void abandon_output_file(std::FILE*& stream);

// The standard stream open; nullptr on failure.
std::FILE* open_file(const std::string& path, const char* mode);

// ---------------------------------------------------------------------------
// Program log

inline constexpr std::string_view kLogFileName = "korvan.log";

// Opens "korvan.log" in ini_settings.target_log_dir (empty: the current
// folder) for appending through open_output_file with that folder and no
// message. An already open stream is kept and returned. Returns the stream
// or nullptr.
std::FILE* open_log_file();
// Writes one entry: the local date and time, the full-width colon (UTF-8
// bytes EF BC 9A) and the text, which brings its own line end. Nothing is
// written while the log is closed.
void write_log_line(std::string_view text);
void close_log_file();
// One entry said on its own: the log is opened for it when nobody holds it
// open, and closed again after it; an open log stays open.
void write_log_entry(std::string_view text);

// A file completed at `path` joins written_files (made absolute; a file
// already there keeps its first place); an output (not the program log)
// also counts in written_files.notes.
void note_file_written(const std::string& path, bool output = true);

// The entry as write_log_line writes it, for the given local time:
// "YYYY/MM/DD hh:mm:ss：text".
std::string format_log_line(const std::tm& local, std::string_view text);

// Where write_log_line takes the local time from; false when the time is
// not known (the entry then shows zeros). nullptr restores the system clock.
using LocalTimeSource = bool (*)(std::tm& out);
void set_log_time_source(LocalTimeSource source);

// ---------------------------------------------------------------------------
// Sound bank

// File names by SoundId ("aircut1.wav", ...).
extern const std::array<std::string_view, kSoundCount> kSoundFileNames;

// With SOUND off: nothing is loaded, result 0. A loaded bank: result 1.
// Otherwise marks the bank loaded and reads each of the 20 files from the
// current folder, else from the program folder (a name differing in letter
// case only is found too); a file in neither place stays empty. Returns the
// SOUND switch.
int load_sound_files();
// Stops what plays (an asynchronous sound still reads its image) and frees
// the images when they were loaded.
void free_sound_files();

// The SoundId of a file name (letter case ignored); -1 when it is none.
int sound_index(std::string_view name);
// Plays a bank sound in one of the four modes when SOUND is on; an empty
// image plays silence. 1 when the call reached the sound service, 0 with
// SOUND off or for an unknown sound.
int play_sound(int index, SoundMode mode);
int play_sound(std::string_view name, SoundMode mode);
// Ends whatever plays, when SOUND is on.
int stop_sound();
// The system's alert sound "SystemHand", synchronously, when SOUND is on.
int play_alarm_sound();

// ---------------------------------------------------------------------------
// The operating system and the machine

// Fills os_version_info and the four outs. On Linux: the kernel's name and
// release as the name, version code 0, build 0, WOW64 0, service pack text
// of five blanks, no update suffix.
void make_os_version_text(int32_t& code, int32_t& build, std::string& name, std::string& service_pack);
// The Windows version code; 0 on Linux (none of the Windows families), with
// `build` 0. The WOW64 flag would raise a code by 100.
int32_t get_os_version_code(int32_t wow64, int32_t& build);
// " Ver " and the release name of a Windows 10 or 11 build, " Build%d" for
// a build missing from the table, empty for build 0.
std::string format_win10_release_name(int32_t build);
std::string format_win11_release_name(int32_t build);

// 64: the program is built for 64 bits.
int get_program_bits();
// The machine's processors, at least 1.
int get_processor_count();
// Memory in kB: physical total and available (MemTotal, MemAvailable), the
// page file as swap total and free (SwapTotal, SwapFree), and the virtual
// address space of the process, total (RLIMIT_AS, else the architecture's
// user address space) and available (that minus VmSize). All 0 when the
// kernel does not answer.
void get_memory_status_kb(double& total_physical, double& available_physical, double& total_page_file,
                          double& available_page_file, double& total_virtual, double& available_virtual);

// The two frame corrections of the main window from the version code and
// the border value b: Windows 10 or later 2 and 7; not Windows 8 4 - b and
// 12 - 3b; Windows 8 with b > 4 3 - b and 9 - 3b; Windows 8 otherwise 0, 0.
void get_frame_metrics(int32_t version_code, int32_t border, int32_t& a, int32_t& b);
// Desktop composition: there is none, both 0.
void query_dwm_composition(int32_t& exists, int32_t& enabled);
// Dialog themes: inactive, nothing is done; result 0.
int enable_dialog_theme(const void* dialog);
void free_uxtheme();

// Binds the main (calling) thread to processor n, when n >= 0, the machine
// has more than one processor and n is below the count. Linux has no
// ideal-processor hint; the affinity to that one processor stands in for
// it. The previous affinity is remembered the first time. 1 when bound.
int set_main_thread_ideal_processor(int processor);

// ---------------------------------------------------------------------------
// Other top-level windows

// Opens a file (made absolute) or an address with the desktop's handler,
// for the user to see. When no handler can be started, the program log
// and, outside batch mode, a box say so: `lead` first (what the file is,
// where it was written; may be empty), then the path and whether the
// desktop's opener (xdg-open) is missing or refused to start. 1 when
// started.
int open_for_user(const std::string& path_or_address, const std::string& lead = {});

// How a file is opened with the desktop's default action; nullptr (the
// default) does nothing.
using ShellOpenHook = void (*)(const std::string& path);
void set_shell_open_hook(ShellOpenHook hook);
// The hooks of this header back to their defaults: no shell-open hook, the
// log's time from the system clock.
void reset_services_hooks();

// The number of the desktop's top-level windows besides the own window
// (list_top_level_windows). With `list_flag` "otherwin.txt" in the current
// folder is rewritten with one line per window (its title in double quotes,
// a blank, its class name) and opened through the shell-open hook; a file
// that cannot be written is not opened.
int list_other_windows(const void* own_window, int list_flag);

// ---------------------------------------------------------------------------
// Message pump for long operations

inline constexpr int64_t kPumpIntervalMs = 3000;

// Keeps the window alive inside long loops: returns at once when the last
// look at the queue was 0 to 3000 ms ago. Otherwise takes at most one
// message and dispatches it, except a WM_TIMER, which is dropped. With
// IME VERSION OLD the queue is looked at without taking anything (no
// message is dispatched there, so none may be taken). Messages are
// dispatched re-entrantly into the window procedure.
void pump_messages_throttled();

// ---------------------------------------------------------------------------
// Text and path helpers

// The last position of the single-byte character `c` in CP932 text,
// stepping over the trail byte of every double-byte character (a trail
// byte may equal '\\'); npos when absent.
std::size_t find_last_char_dbcs(std::string_view text, char c);

// The path with each component as it is named on disk (a component that
// differs in letter case only takes the name on disk). 0 when the path does
// not exist or the result would not fit `out_size` (its length is at least
// the size); else the result is in `out` and 1.
int expand_long_path(const std::string& path, std::string& out, std::size_t out_size);

// printf-style formatting in the C locale, cut to at most size - 1 bytes as
// a buffer of `size` bytes would hold it (size 0: empty).
std::string format_text(std::size_t size, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A number, optionally followed by one of "+-*/" and a second number. `out`
// is the first number, combined with the second when an operator follows
// the first number's end (a division by 0 leaves the first number). 1 when
// an operator was applied, 0 otherwise.
int evaluate_simple_expression(std::string_view text, double& out);

// Inserts ',' between groups of three characters counted from the right
// ("1234567" becomes "1,234,567"; "123" stays).
void insert_thousands_separators(std::string& digits);

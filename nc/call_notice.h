// A sub-program call that cannot be taken is ignored and the run goes on,
// but never silently: the program log and alarm.txt say which NC line asked
// for it and why. A check run tells nothing, as it raises no radius alarms.
// The places of the line being interpreted, as these notices name them,
// serve the other notices of the scan too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum IgnoredCallReason : int32_t {
  kCallNestedTooDeep = 1,  // kMaxNcNesting calls are open already
  kCallNotInMemory = 2,    // an O-number call without RUN TYPE MEMORY
  kCallNotFound = 3,       // no such O number in the in-memory program
  kCallFileNotOpened = 4,  // a sub-program file that cannot be opened
  kCallWithoutName = 5,    // a name call whose name is empty or not closed
};

// The file and line of the line being interpreted, as the program log
// names it: the NC file and its line read, or the sub-program and its line
// ("O0100:3", "SUB.NC:2").
std::string log_place_of_line();
// The same for a warning, "<file> line <n>": an in-memory sub-program's
// lines are those of the NC file, a sub-program file's its own.
std::string warning_place_of_line();

// The reason with the sub-program asked for, in English and in Japanese.
struct IgnoredCallText {
  std::string english, japanese;
};
IgnoredCallText ignored_call_text(IgnoredCallReason reason, std::string_view name);

// Tells the call of the current line (nc_reader.line, as the nesting level
// numbers it) as ignored, in the language in use: a program log entry
// "(line read) - reason (file:line)", and, when the radius-offset list is
// kept, an alarm.txt entry of the reason and "line:text", or inside a
// sub-program "name:line:text"; and the English reason with the file and
// line to nc_reader_hooks.warn_ignored_call. Nothing in a check run.
void tell_ignored_call(IgnoredCallReason reason, std::string_view name);

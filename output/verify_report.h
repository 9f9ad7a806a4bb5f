// The verification report after a check run: the user's template
// "verify_form.def" with every $-variable replaced by a result of the run
// (used codes, file names, distances, times, extents, feeds, offsets, the
// removal volume), or a short fixed report without a template.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "nc/state.h"

// The report's path: "verify." + VERIFY SUFFIX in Target_VERIFYdir
// (FIXED), or the NC path with its extension (what follows the last "."
// after the last "/") replaced by "_verify." + the suffix (AUTO).
std::string make_verify_report_name(const std::string& nc_path);

// The template's text expanded, piece by piece as the template is read (a
// line, or 1023 bytes of a longer one). `results` is the report's own copy
// of the check results: "$GCODEW" clears its G54 to G59 marks.
std::string expand_verify_template(std::string_view form, CheckRunResults& results);

// The fixed report written when no template is found.
std::string fixed_verify_report(const CheckRunResults& results);

// "%02d" numbers from..to marked in `used`, joined by ","; "None" when
// none is.
std::string write_code_list(const std::vector<uint8_t>& used, int32_t from, int32_t to);
// Seconds as " %02d:%02d:%02d", or " %d:%02d:%02d" from 100 hours on.
std::string write_hms(double seconds);

// Writes the report of check_run_results. NEW replaces the file through a
// temporary (a failed write keeps what was there); APPEND appends with
// checked writes. A report that would be the NC program or the template is
// refused. Opened with the desktop unless `no_open`. 1 when written.
int write_verification_report(int owner, int no_open);

// The inputs a job that ends by itself needs before it does anything: the
// definition tables and the NC program. One it cannot read would make a
// result other than the one asked for, so the job fails naming the file,
// where it was looked for, and why.
#pragma once

#include <string>

// The tables this job needs that did not read, as one sentence ("the
// controller table /w/nothere.ctl is not found"); empty when none. A table
// named on the command line (-T, -C, -M or a .ttl, .ctl, .mtl item) is
// needed by every job; the settings' own tables, with the arbor files of
// the tool table, only by a job that runs or reports an NC program. A table
// never located (no path) counts as not asked for.
std::string missing_tables_of_job();

// In a job that ends by itself: fails the job (fail_batch_job) with the
// missing tables it needs and returns false; true when nothing is missing
// or the job is not unattended.
bool batch_tables_ready();

// The NC program of the command line that did not open, named where it was
// looked for with why: "the NC program /w/none.nc is not found".
std::string missing_nc_program_text();

// Whether the NC program at `path` holds a block: a line, as the NC reader
// cuts them, with something other than blanks, comments in parentheses and
// the start and end marks ('%', or the controller's EOR). False for an empty file too; true when
// the file does not open (that is said elsewhere).
bool nc_program_holds_blocks(const std::string& path);

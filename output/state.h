// The records of the outputs an optimising run writes: the optimised NC
// program's writer and the cut-monitoring data.
//
// Lifecycle: open_run_outputs at the start of an optimising run resets both
// and opens their files; every step adds to them; close_run_outputs writes
// what is pending and closes them (also after an abort or an alarm end).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/geometry_types.h"
#include "platform/files.h"

// The modal words the optimised program's motions depend on: as in force
// at a step of the run, and as last written.
struct OptNcSetUp {
  int32_t unit_code = 21;      // 20 G20, 21 G21: the unit the program's words are in
  int32_t work_system = 1;     // 1..6 G54..G59, 7.. G54.1 P(n - 6); 0 none (external offset only)
  int32_t length_sign = 0;     // 1 G43, -1 G44, 0 G49
  int32_t h_number = 0;        // the length offset's H
  int32_t length_offset = 0;   // least increments the machine adds along the tool axis
  int32_t tool_axis = 2;       // internal axis of the length offset
  friend bool operator==(const OptNcSetUp&, const OptNcSetUp&) = default;
};

// The block a step belongs to, as the outputs write it: taken while its
// motion is stepped, so that a step recorded after later blocks were read
// is still written as its own block's.
struct OutputBlock {
  int32_t motion_type = 0;
  int32_t line_number = 0;          // the NC line read
  int32_t segment_line_number = 0;  // the number that tags cut points
  double feed = 0;                  // mm per minute, programmed
  Vec3 centre;                      // the arc centre
  int32_t plane = 17;
  Vec3 program_origin;              // mm, absolute
  OptNcSetUp setup;                 // the set-up words in force
  // The reference return of a G28 or G30 block.
  int32_t ref_state = 0;
  int32_t ref_index = 0;
  std::array<int32_t, 3> ref_intermediate_given{};
};

// The optimised NC program being written.
struct OptNcWriter {
  // The block of the step recorded now, or the block now read while words
  // are written between motions.
  OutputBlock block;
  // Last values written, least increments (X without the lathe factor).
  int32_t written_x = 0, written_y = 0, written_z = 0;
  int32_t written_f = -1;        // -1: none yet
  int32_t written_motion = -1;   // -1 none, 0 G00, 1 G01, 2 G02, 3 G03
  int32_t written_plane = 17;
  int32_t written_line = -1;
  int32_t written_removed = -1;
  int32_t written_keep = -1;
  // Axes (bit 0 X, 1 Y, 2 Z) where the machine may not be where the last
  // written word put it (at the start, after a reference return): their
  // next word is written even when its value did not change.
  int32_t restate_axes = 0;
  int64_t lines_ended = 0;       // line ends written by the motion writers
  int32_t in_reference_return = 0;  // 1 while the steps of a written G28 or G30 go by
  // The set-up words: none are written before the first motion, which
  // states them all; later only what changed, and the length offset again
  // after every tool change.
  int32_t setup_written = 0;     // 1 once the first motion's set-up line is out
  int32_t restate_length = 0;    // 1 after a tool change: the length offset is written again
  OptNcSetUp written_setup;      // what the written program has in force
  OptNcSetUp pending_setup;      // in force at the pending block's last step
  // The block being gathered from steps.
  int32_t pending_keep = -1;     // -1 no pending block, 0 escape, 1 kept
  int32_t pending_removed = -1;  // 0 air, 1 material removed
  int32_t pending_motion = -1;   // motion type; a NURBS step counts as 1
  int32_t pending_line = 0;      // NC line read
  int32_t pending_plane = 17;
  int32_t pending_f = 0;
  Vec3 pending_end;              // program coordinates: the last step's control point
  Vec3 pending_centre;           // the arc centre
  Vec3 block_start;              // where the pending block starts: the last point output
  double escape_width = 0;       // mm: ESCAPE-WIDTH, or 3 pitches when it is 0
  int32_t output_f = 0;          // the F chosen for the current step
  double removal_rate = 0;       // mm3 per mm of step, from the run's stamp
  double moment_rate = 0;        // mm4 per mm of step (V-VALUE TORQUE)
  std::string path;              // of the optimised NC file
  std::FILE* stream = nullptr;   // the replacement's stream while one is open
  FileReplacement replacement;   // the old file stays until the close commits
  std::string failure;           // the first failed write or close; empty while whole
};
extern OptNcWriter optnc_writer;

// One cut-monitoring record; the binary form writes only what changed.
struct CutDataRecord {
  int16_t tool = 0;
  int32_t line = 0;      // segment line number
  uint8_t motion = 0;    // motion type; 92 in the seed, which no motion has
  float x = 0, y = 0, z = 0;
  int32_t f = 0;         // programmed feed, truncated
  uint8_t kind = 255;    // CutDirection; 255 when nothing was cut
  float value = 0;       // removal rate, or the moment rate with V-VALUE TORQUE
  int32_t output_f = 0;
};

struct CutDataWriter {
  int32_t binary = 0;          // CUT-DATA 3 or 4
  int32_t header_pending = 0;  // the binary header is written before the first record
  CutDataRecord previous;
  std::string path;
  std::FILE* stream = nullptr;  // the replacement's stream while one is open
  FileReplacement replacement;  // the old file stays until the close commits
  std::string failure;  // the first failed write or close; empty while whole
};
extern CutDataWriter cut_data_writer;

// The limit-point file of the run (its stream is the run's): which file it
// is and the first write or close that failed.
struct LimitPointOutput {
  std::string path;
  std::string failure;
};
extern LimitPointOutput limit_point_output;

// Closes what is open and returns both records to their program-start state.
void reset_output_state();

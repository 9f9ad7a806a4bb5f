// The next-block engine: one call yields at most one executable block in
// motion_block, serving in a fixed order the rapid pieces, the normal-axis
// points, the expanded points (drilling cycles), the reference return, the
// end of the program, and only then a new line.
#pragma once

#include <cstdint>
#include <string>

#include "core/geometry_types.h"
#include "nc/state.h"  // next_block_hooks

void produce_next_block();

// Pieces of produce_next_block that the compensation engines share.
bool rapid_pending();
bool normal_pending();
bool expanded_pending();
// Lines read at the current nesting level (the main file's at level 0).
int32_t level_line_count();
// The per-call reset of the block's one-block fields.
void reset_per_call();
void emit_rapid_piece();
void emit_normal_point();
void emit_expanded_point();
// The G28, G30 or G29 point after its intermediate point.
void emit_reference_point();
// The queues a call serves before it reads a new line, written once for
// both engines: rapid pieces; with PRE READ the corner's offset segments,
// then the held block; the normal-axis points (with PRE READ only the one
// due on the line shown); expanded points; the reference return; the end of
// the program. True when one of them served the call.
enum QueueOrder : int { kPlainOrder, kLookaheadOrder };
bool serve_queued_block(QueueOrder order);
// True for the controller's EOR line (the start and end of the program).
bool is_eor_line(const std::string& line);
// The line just read before the program's start line, or an EOR line: it is
// taken here (the start is marked, a sub-program's EOR skipped, the main
// program's ends the run, pending when motions are left) and true returned.
bool take_start_or_end_line(bool motions_left);
// After an uncompensated block is interpreted: rapid planning, the
// reference return and the drilling-cycle expansion.
void continue_uncompensated_block();

// Starts the cycle (DrillCycle, nc/state.h): the expanded-point queue gets
// the rapid and feed points of its first repetition, and each later one is
// expanded as the queue empties, so no repeat count is bounded by the
// queue (expanded_pending stays true until the last). Returns 1, or 0 when
// the peck depth cannot reach the bottom (Q of 0 or less in a peck cycle:
// nc_error_code 8, no points).
int expand_drill_cycle(const DrillCycle& cycle);

// Fills the rapid-piece queue for a rapid from start to end by the G00MODE
// (0 LINE, 1 ASYNC1, 2 ASYNC2, 9 UNKNOWN); no pieces when the axes move
// together, when a coordinate is not finite, or when ASYNC2 would need more
// than kMaxRapidPieces: the rapid then moves straight.
void plan_rapid_move(int32_t mode, const Vec3& start, const Vec3& end);

// The ASYNC2 position after piece i of n.
Vec3 compute_rapid_piece_position(int32_t n, int32_t i);

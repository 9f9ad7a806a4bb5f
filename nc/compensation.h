// Cutter radius compensation: the offset geometry of lines and arcs, the
// corner tests and joins, and the two engines that hold blocks back until
// the next one tells how their offset elements meet (plain, and PRE READ
// with its line queue), with the radius-offset report alarm.txt.
//
// Geometry works in the working plane (modal_state.axes: p, q, normal n);
// the normal coordinate is carried along. The signed radius r is
// modal_state.radius_comp_value: positive on the left of the travel (G41).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/geometry_types.h"
#include "nc/state.h"

// ---------------------------------------------------------------------------
// Geometry (comp_geometry.cpp)

// Modes of offset_block_for_compensation.
enum OffsetMode : int {
  kOffsetStartPlain = 0,  // start not offset (the start-up block)
  kOffsetBoth = 1,
  kOffsetEndPlain = 2,    // end not offset (the departure block)
};

// Builds compensation_state.offset_current from motion_block (previous
// target to target). Sets nc_error_code kNcOffsetArcReverses when CHECK
// REVERSE ARC is on and an offset radius turns negative.
void offset_block_for_compensation(int mode);

// Sets compensation_state.outer_corner from the end direction of the older
// and the start direction of the previous programmed block.
void test_outer_comp_corner();

// Appends the join points around an outer corner: the corner arc of the
// given radius about C in direction 2 (clockwise) or 3, from S to E, as one
// tangent intersection (up to a quarter turn) or two tangent points, then
// E. Returns 0.
int append_outer_corner_points(int direction, const Vec3& s, const Vec3& e, const Vec3& c, double radius, int p,
                               int q, std::vector<Vec3>& points);

// One offset element for the intersection tests.
struct PathElement {
  int32_t motion_type = kMotionLine;
  Vec3 start;
  Vec3 end;
  Vec3 centre;
  double radius = 0;  // offset start radius (arcs)
};

enum IntersectionStatus : int {
  kIntersectFound = 0,
  kIntersectOutside = -1,     // no point lies within both elements
  kIntersectDegenerate = -2,  // parallel lines, a zero-length line, concentric or distant arcs
};

struct Intersection {
  int count = 0;
  double t = 0;   // parameter on element 1, 0..1
  double u = 0;   // parameter on element 2
  Vec3 on_first;  // equal in the plane, each with its own normal coordinate
  Vec3 on_second;
  int status = kIntersectFound;
};

Intersection intersect_path_elements(const PathElement& first, const PathElement& second, int p, int q);
Intersection intersect_line_line(const PathElement& first, const PathElement& second, int p, int q);
// Element 1 is the line; the arc runs from its start to its end about its
// centre with the element's radius.
Intersection intersect_line_arc(const PathElement& line, const PathElement& arc, int p, int q);
Intersection intersect_arc_arc(const PathElement& first, const PathElement& second, int p, int q);

// A length in mm as a count of the controller's least increments, rounded
// half away from zero.
int64_t convert_mm_to_units(double mm);
int64_t round_mm_to_units(double mm);

// ---------------------------------------------------------------------------
// Sequencing (comp_engine.cpp, lookahead.cpp)

// The plain engine: compensation states 1 and 2 of produce_next_block.
void produce_next_block_with_compensation();
// The PRE READ engine: serves the whole call.
void produce_next_block_with_lookahead();

// The snapshots move on by one: older <- previous, previous <- the current
// block (its feed the offset element's) and offset_current.
void push_block_snapshot();
// The current block becomes the older pair (a held block kept while its
// corner's joins are given out).
void store_block_in_older_snapshot();
// The current block becomes: the older programmed block on its offset
// element; the previous programmed block as programmed; the previous
// programmed block on its offset element.
void restore_older_block();
void restore_previous_block();
void restore_previous_offset_block();

// The joins of one corner: the moves from the older offset element's end to
// the previous one's start, or the trim of both to their intersection.
struct CornerJoin {
  int trimmed = 0;                  // the older element ends at older_end
  Vec3 older_end;
  double t = 1;                     // the older element's share that remains
  std::vector<OffsetSegment> points;  // join moves, in order
  Vec3 arc_centre;                  // of a G39 corner arc
  int alarm = 0;                    // the radius-offset alarm is due
};

// Resolves the corner between the older and the previous block (both
// engines): sets compensation_state.outer_corner and trims the previous
// offset element's start at an inner intersection; G39 is consumed.
CornerJoin resolve_compensation_corner();
// The older block, trimmed to the join's intersection, becomes the current
// block.
void emit_trimmed_older_block(const CornerJoin& join);

// alarm.txt in the current folder, created with its header at the run's
// first entry when CHECK RADIUS OFFSET asks for the list (LIST, OPEN);
// nullptr otherwise or when it cannot be made. Entries go after the header,
// each beginning with its own line end.
std::FILE* alarm_report_stream();
// Raises the radius-offset alarm of the current block: alarm.txt (LIST,
// OPEN) in the current folder gets its record under the header written
// once; the block's flag modal_state.radius_alarm is set and
// next_block_hooks.report_radius_alarm called in every case. A file that
// cannot be made gets no record.
void raise_radius_offset_alarm(int32_t line_number, const std::string& line_text);
// Closes alarm.txt; 1 when it was open.
int close_alarm_file();
// Where alarm.txt was made ("" before the first alarm).
std::string alarm_file_path();

// Shared by the engines: the block moves in the working plane (an arc of
// zero length does not); a block moving along the normal axis only queues
// its move (0 and nc_error_code kNcLookaheadFull when the queue is full);
// the in-plane unit vector from a centre towards a point, and the distance.
bool in_plane_move();
int queue_normal_item();
double unit_towards(const Vec3& centre, const Vec3& point, Vec3& unit);

// PRE READ queries for the run loop. 1 while the next block to execute is
// still held in the look-ahead (the run must not read a line for its stop
// test); 1 after a call that gave out no block because the look-ahead is
// collecting lines or walking its queue (the run executes nothing).
int is_lookahead_block_pending();
int is_lookahead_incomplete();
// The queued line the stop test reads; false when the queue is empty.
bool lookahead_display_line(std::string& line);
// The queued line the status bar shows (its number and text); nullptr when
// the queue is empty.
const LookaheadLine* lookahead_shown_line();
// The next-block queues of the PRE READ engine: a normal-axis point is due
// when its line is the one shown (or compensation ended before its first
// move); emitting it moves the queue on. The offset segments of a corner
// go out first, then the held block; false when neither is pending.
bool normal_item_due();
void emit_due_normal_item();
bool serve_offset_segment_or_held_block();
// Appends the line read; 0 (and nc_error_code kNcLookaheadFull) when the
// queue already holds the PRE READ count.
int queue_lookahead_line();
// The pending joins become the active ones, read from the first.
void activate_offset_queue();
// The next active join becomes the current block; after the last the read
// position is -1 (the held block comes next).
void take_next_offset_segment();
// The queue position moves to the next line; past the end the last line
// stays as the only one and the queue goes inactive.
void advance_lookahead_line();
// read_next_nc_line's PRE READ source: the current queued line, or
// kNcLineNone to read a new one.
int serve_lookahead_line();
// 1 while expanded points or queued lines are pending.
int compensation_motions_pending();

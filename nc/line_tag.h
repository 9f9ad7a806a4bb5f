// The NC line a cut point is tagged with: what the reader's position says
// about the block that made the motion. Read by the stamps, which store it
// per lowered point when the work keeps line tags.
#pragma once

#include <cstdint>

#include "nc/state.h"

// The line tag of `block` read by `reader`: the block's segment line number
// at sub-program depth 0; inside a sub-program the line count of that level
// (the line inside the in-memory sub-program when the level is read from
// memory); negated for a motion taken from the cutter-compensation queue.
// A level outside the reader's table counts as depth 0.
int32_t line_tag_of_block(const MotionBlock& block, const NcReader& reader);

// The same for the interpreter's current block and reader.
int32_t line_tag_of_current_block();

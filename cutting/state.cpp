// The global records of the cutting simulation and their resets.
#include "cutting/state.h"

#include "cutting/work_grid.h"

WorkGrid work_grid;

void reset_work_grid() {
  // Unmap before the record is replaced, so that the shared names are given
  // back (and unlinked when this was their last user).
  free_work_grid();
  const uint64_t generation = work_grid.generation;
  work_grid = WorkGrid();
  work_grid.generation = generation + 1;
}

char cut_direction_letter(int direction) {
  switch (direction) {
    case kCutMixed: return 'A';
    case kCutVertical: return 'V';
    case kCutUp: return 'U';
    case kCutDown: return 'D';
  }
  return '?';
}

uint8_t cut_direction_bits(int direction) {
  switch (direction) {
    case kCutVertical: return kPointCutVertical;
    case kCutUp: return kPointCutUp;
    case kCutDown: return kPointCutDown;
  }
  return 0;
}

const char* work_alloc_failure_name(int code) {
  switch (code) {
    case kWorkAllocOk: return "ok";
    case kWorkAllocBadSize: return "grid below 2 x 2 points";
    case kWorkAllocTooManyPoints: return "too many grid points";
    case kWorkAllocTooLarge: return "grid too large for memory";
    case kWorkAllocOutOfMemory: return "out of memory";
    case kWorkAllocShareFailed: return "shared work mapping failed";
  }
  return "unknown";
}

// The line tag rule: from the reader's depth and the block's origin.
#include "nc/line_tag.h"

int32_t line_tag_of_block(const MotionBlock& block, const NcReader& reader) {
  int32_t tag = block.segment_line_number;
  const int level = reader.level;
  if (level > 0 && level < static_cast<int>(reader.levels.size())) {
    const NcLevel& l = reader.levels[static_cast<std::size_t>(level)];
    tag = l.in_memory ? reader.memory_line_number : l.line_count;
  }
  return block.from_queue ? -tag : tag;
}

int32_t line_tag_of_current_block() { return line_tag_of_block(motion_block, nc_reader); }

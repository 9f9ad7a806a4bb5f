// Small helpers of the block scan shared by the interpreter's files: the
// dialect in use, whether a canned cycle is active, and safe access to the
// characters of a line.
#pragma once

#include <cstdint>
#include <string>

#include "core/state.h"
#include "nc/state.h"

inline bool generic_dialect() { return controller_settings.dialect.code == kDialectGeneric; }
inline bool osp_dialect() { return controller_settings.dialect.osp != 0; }
inline bool heidenhain_dialect() { return controller_settings.dialect.heidenhain != 0; }
inline bool cycle_active() { return modal_state.cycle_code != kNoCycle; }

// The character at i, or '\0' outside the line.
inline char char_at(const std::string& line, int32_t i) {
  return i >= 0 && i < static_cast<int32_t>(line.size()) ? line[static_cast<std::size_t>(i)] : '\0';
}

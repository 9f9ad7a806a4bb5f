// The name a tool is shown by: its own, or the name of its kind.
#pragma once

#include <string>

#include "core/state.h"

// "No Tool" for a record that is not defined; the tool's own name; else
// the kind's name, in the language in use.
std::string get_tool_display_name(const CutterRecord& cutter);

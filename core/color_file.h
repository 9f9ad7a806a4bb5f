// Colour files: a set of display colours read into the staging colours, and
// the copies between the staging and the active set.
#pragma once

#include <string>
#include <string_view>

#include "core/state.h"

// "BLACK" or "WHITE" (the whole value, any case), otherwise red, green and
// blue as the first number and two comma items, each truncated and limited
// to 0..255. A value without numbers is black.
void parse_color_value(std::string_view text, ColorRef& out);

// Copies the active colours into the staging set, then reads the file into
// the staging set. 0 when the file does not open (nothing changes), else 1.
int read_color_file(const std::string& path);

// Tells that the colour file at `path` does not open, with its path.
void report_unread_color_file(const std::string& path);

// Active -> staging, and staging -> active.
void backup_colour_settings();
void restore_colour_settings();

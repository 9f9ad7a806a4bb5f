// What the pieces of the plug-in host share: the guarded buffers handed to
// plug-ins and the entry lookups.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "run/plugin_guard.h"
#include "ui/plugins/plugin_host.h"

// The selected reader, or nullptr.
const PluginMember* selected_reader_member();
// An entry of member `member` of `family` (nullptr when absent, released or
// out of range) and of a single library.
void* plugin_member_entry(int family, int member, const char* operation);
void* single_plugin_entry(int single, const char* operation);
const std::string& plugin_member_file(int family, int member);
// A work is defined: the modifier items may be enabled.
int work_grid_exists_for_plugins();

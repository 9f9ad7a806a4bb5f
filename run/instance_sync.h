// Instance synchronisation ([Sync] SYNC MODE) as the run sees it: the
// barrier, the run's start and end, MAPFILE records and the control byte.
// The synchronisation of instances is not built yet: each call answers as a
// lone instance does, and this is the one place the part plugs in.
#pragma once

#include "core/geometry_types.h"

// The barrier (0 go on, 3 pause, 4 end), the start and end of this
// instance's run, MAPFILE records and their state, this instance's slot
// paused, the control byte read and written. Alone, the barrier goes on and
// every answer is 0.
int wait_for_instances();
void clear_sync_state();
void finish_sync_state();
void write_map_file_record(int state, int nc_line, const Vec3& point);
int map_file_state();
int sync_slot_paused();
int sync_control();
void set_sync_control(int value);

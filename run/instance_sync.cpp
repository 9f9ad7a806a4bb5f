// The stand-ins of instance synchronisation (see instance_sync.h): a lone
// instance, nothing shared.
#include "run/instance_sync.h"

int wait_for_instances() { return 0; }
void clear_sync_state() {}
void finish_sync_state() {}
void write_map_file_record(int, int, const Vec3&) {}
int map_file_state() { return 0; }
int sync_slot_paused() { return 0; }
int sync_control() { return 0; }
void set_sync_control(int) {}

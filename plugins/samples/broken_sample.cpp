// Broken plug-ins for the tests, one library per BROKEN_* case: each breaks
// the interface in one way that the host must refuse, with a message, and
// go on.
#include <cmath>
#include <cstring>

#include "plugins/korvan_plugin.h"
#include "sample_common.h"

extern "C" {

#if defined(BROKEN_NO_REQUIRED)
// A plain probe and an underscored PATH: looked up plain only, so neither
// KIND nor PATH is found and the library is not kept.
void KVREADSUFFIX(char suffix[KV_SUFFIX_SIZE]) { sample::copy_text(suffix, KV_SUFFIX_SIZE, "kvn"); }
void _KVREADPATH(int32_t*, int32_t*, kv_path_value*, double*, double*, int32_t*, double*, kv_path_value*, int32_t*,
                 int32_t* end) {
  *end = 1;
}

#elif defined(BROKEN_UNDERSCORE)
// Every entry underscored: kept as a reader.
void _KVREADSUFFIX(char suffix[KV_SUFFIX_SIZE]) { sample::copy_text(suffix, KV_SUFFIX_SIZE, "kvu"); }
void _KVREADKIND(int32_t*, char name[KV_NAME_SIZE]) { sample::copy_text(name, KV_NAME_SIZE, "underscored"); }
void _KVREADPATH(int32_t*, int32_t*, kv_path_value*, double*, double*, int32_t*, double*, kv_path_value*, int32_t*,
                 int32_t* end) {
  *end = 1;
}

#elif defined(BROKEN_INIT_REFUSES)
void KVSIMMENUITEM(int32_t*, char name[KV_NAME_SIZE]) { sample::copy_text(name, KV_NAME_SIZE, "refuses"); }
void KVSIMINIT(int32_t* ok) { *ok = 0; }
void KVSIMGETWORK(double*, double*, double*, int32_t*, int32_t*, float*, unsigned char*, int32_t*, int32_t* ok) {
  *ok = 1;
}
void KVSIMCUTWORK(int32_t*, int32_t*, double*, double*, double*, int32_t*, double*, kv_path_value*, int32_t* ok) {
  *ok = 1;
}

#elif defined(BROKEN_OVERRUN)
// A suffix of 20 bytes into a buffer of 10, without its terminator.
void KVREADSUFFIX(char suffix[KV_SUFFIX_SIZE]) { std::memset(suffix, 'x', 20); }
void KVREADKIND(int32_t*, char name[KV_NAME_SIZE]) { sample::copy_text(name, KV_NAME_SIZE, "overrun"); }
void KVREADPATH(int32_t*, int32_t*, kv_path_value*, double*, double*, int32_t*, double*, kv_path_value*, int32_t*,
                int32_t* end) {
  *end = 1;
}

#elif defined(BROKEN_BAD_WORK)
// GETWORK answers other counts; CUTWORK must then never be called.
int32_t cut_calls = 0;
void KVSIMMENUITEM(int32_t*, char name[KV_NAME_SIZE]) { sample::copy_text(name, KV_NAME_SIZE, "bad work"); }
void KVSIMGETWORK(double*, double*, double*, int32_t* nx, int32_t*, float*, unsigned char*, int32_t*, int32_t* ok) {
  *nx += 1;
  *ok = 1;
}
void KVSIMCUTWORK(int32_t*, int32_t*, double*, double*, double*, int32_t*, double*, kv_path_value*, int32_t* ok) {
  ++cut_calls;
  *ok = 1;
}
void kvsample_bad_work_cuts(int32_t* n) { *n = cut_calls; }

#elif defined(BROKEN_BAD_ANSWERS)
// A reader whose holder has 11 steps, with 11 path colours, and whose
// second path element lies in plane 42.
int32_t elements = 0;
void KVREADSUFFIX(char suffix[KV_SUFFIX_SIZE]) { sample::copy_text(suffix, KV_SUFFIX_SIZE, "kvb"); }
void KVREADKIND(int32_t*, char name[KV_NAME_SIZE]) { sample::copy_text(name, KV_NAME_SIZE, "bad answers"); }
void KVREADPATHCOLOR(int32_t* count, kv_color*) { *count = 11; }
void KVREADOPEN(const char*) { elements = 0; }
void KVREADARBOR(int32_t* defined, int32_t*, int32_t* steps, float*, float*, int32_t*) {
  *defined = 1;
  *steps = 11;
}
void KVREADPATH(int32_t* line, int32_t* motion, kv_path_value*, double target[3], double*, int32_t* plane,
                double* feed, kv_path_value*, int32_t*, int32_t* end) {
  ++elements;
  *line = elements;
  *motion = KV_MOTION_LINE;
  target[0] = elements;
  target[1] = 0;
  target[2] = 10;
  *feed = 100;
  *plane = elements == 2 ? 42 : 17;
  *end = elements > 3;
}

#elif defined(BROKEN_BAD_LOADER)
// A loader of a flat 2 x 2 work whose start point or work box is broken in
// the way kvsample_bad_loader_mode chose: 0 a start point past its three
// numbers, 1 a start point that is no number, 2 a box origin past its
// three numbers.
int32_t mode = 0;
void kvsample_bad_loader_mode(int32_t m) { mode = m; }
void KVLOADSUFFIX(char suffix[KV_SUFFIX_SIZE]) { sample::copy_text(suffix, KV_SUFFIX_SIZE, "kvl"); }
void KVLOADKIND(int32_t*, char name[KV_NAME_SIZE]) { sample::copy_text(name, KV_NAME_SIZE, "bad loader"); }
void KVLOADSTARTPOINT(int32_t* rule, double point[3]) {
  *rule = 2;
  point[0] = mode == 1 ? std::nan("") : 1;
  point[1] = 2;
  point[2] = 3;
  if (mode == 0) point[3] = 4;
}
void KVLOADGETWORKSIZE(const char*, double max[3], double origin[3], double* pitch) {
  max[0] = max[1] = 1;
  max[2] = 0;
  origin[0] = origin[1] = 0;
  origin[2] = -10;
  if (mode == 2) origin[3] = 5;
  *pitch = 1;
}
void KVLOADLOADWORK(const char*, double*, int32_t* nx, int32_t* ny, float* heights, unsigned char*, int32_t*) {
  for (int32_t k = 0; k < *nx * *ny; ++k) heights[k] = 0;
}

#elif defined(BROKEN_SIM_OVERRUN)
// A simulation plug-in writing past the three numbers of a point the host
// hands over: with kvsample_sim_overrun_mode 0 GETWORK's origin, with 1
// the end point of every CUTWORK.
int32_t mode = 0;
int32_t cut_calls = 0;
void kvsample_sim_overrun_mode(int32_t m) { mode = m; }
void kvsample_sim_overrun_cuts(int32_t* n) { *n = cut_calls; }
void KVSIMMENUITEM(int32_t*, char name[KV_NAME_SIZE]) { sample::copy_text(name, KV_NAME_SIZE, "overrun"); }
void KVSIMGETWORK(double*, double origin[3], double*, int32_t*, int32_t*, float*, unsigned char*, int32_t*,
                  int32_t* ok) {
  if (mode == 0) origin[3] = 0;
  *ok = 1;
}
void KVSIMCUTWORK(int32_t*, int32_t*, double*, double end[3], double*, int32_t*, double*, kv_path_value*,
                  int32_t* ok) {
  ++cut_calls;
  if (mode == 1) end[3] = 0;
  *ok = 1;
}

#elif defined(BROKEN_UNRESOLVED)
// Needs a function nothing defines: bound at once, the library never opens.
void kvsample_missing_function(void);
void KVREADSUFFIX(char suffix[KV_SUFFIX_SIZE]) {
  kvsample_missing_function();
  sample::copy_text(suffix, KV_SUFFIX_SIZE, "kvx");
}
#endif

}  // extern "C"

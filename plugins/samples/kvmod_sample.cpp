// A sample work modifier for the tests: MODWORK lowers every point by 1 mm
// (a facing pass), marks it and answers ok; a work whose box top is at or
// below its bottom + 1 mm is refused (ok 0) and left as it was.
#include <cstdint>

#include "plugins/korvan_plugin.h"
#include "sample_common.h"

extern "C" {

void KVMODMENUITEM(int32_t* english, char name[KV_NAME_SIZE]) {
  sample::copy_text(name, KV_NAME_SIZE, *english ? "Sample facing (&1)" : "サンプル面削り(&1)");
}
void KVMODINIT(int32_t* ok) { *ok = 1; }
void KVMODPARAMETER(int32_t* ok) { *ok = 1; }
void KVMODMODWORK(double max[3], double origin[3], double* pitch, int32_t* nx, int32_t* ny, float* heights,
                  unsigned char* attributes, int32_t* line_tags, int32_t* ok) {
  (void)pitch, (void)line_tags;
  if (max[2] <= origin[2] + 1) {
    *ok = 0;
    return;
  }
  const long long n = static_cast<long long>(*nx) * *ny;
  for (long long k = 0; k < n; ++k) {
    heights[k] -= 1.0f;
    attributes[k] = 2;
  }
  *ok = 1;
}
void KVMODFREE(void) {}

}  // extern "C"

// A second sample work modifier for the tests: MODWORK keeps every second
// point within the arrays it was given (counts, pitch and box follow).
// Built again with one fault each, to be refused: counts beyond the arrays
// (THIN_OVER), a pitch of 0 (THIN_BAD_PITCH), a height that is no number
// (THIN_NAN); and one that wants the Basis Model (THIN_BASIS) and tells
// the tests the first height it was handed.
#include <cmath>
#include <cstdint>

#include "plugins/korvan_plugin.h"
#include "sample_common.h"

extern "C" {

void KVMODMENUITEM(int32_t* english, char name[KV_NAME_SIZE]) {
  sample::copy_text(name, KV_NAME_SIZE, *english ? "Sample thinning (&2)" : "サンプル間引き(&2)");
}
void KVMODINIT(int32_t* ok) { *ok = 1; }
void KVMODPARAMETER(int32_t* ok) { *ok = 1; }
void KVMODMODWORK(double max[3], double origin[3], double* pitch, int32_t* nx, int32_t* ny, float* heights,
                  unsigned char* attributes, int32_t* line_tags, int32_t* ok) {
  const int32_t old_nx = *nx, old_ny = *ny;
  const int32_t new_nx = (old_nx + 1) / 2, new_ny = (old_ny + 1) / 2;
  for (int32_t j = 0; j < new_ny; ++j)
    for (int32_t i = 0; i < new_nx; ++i) {
      const long long to = static_cast<long long>(j) * new_nx + i;
      const long long from = static_cast<long long>(2 * j) * old_nx + 2 * i;
      heights[to] = heights[from];
      attributes[to] = attributes[from];
      line_tags[to] = line_tags[from];
    }
  *nx = new_nx;
  *ny = new_ny;
  *pitch *= 2;
  max[0] = origin[0] + (new_nx - 1) * *pitch;
  max[1] = origin[1] + (new_ny - 1) * *pitch;
#if defined(THIN_OVER)
  *nx = old_nx + 1;
  *ny = old_ny;
#elif defined(THIN_BAD_PITCH)
  *pitch = 0;
#elif defined(THIN_NAN)
  heights[1] = std::nanf("");
#endif
  *ok = 1;
}
void KVMODFREE(void) {}

#if defined(THIN_BASIS)
static float basis_first = -1.0f;
static int32_t basis_calls = 0;
void KVMODGETBASICMODEL(float* heights) {
  basis_first = heights[0];
  ++basis_calls;
}
void kvsample_basis(float* first, int32_t* calls) {
  *first = basis_first;
  *calls = basis_calls;
}
#endif

}  // extern "C"

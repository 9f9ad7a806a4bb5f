// A sample offset-exchange plug-in for the tests: GETNAME appends " (synced)"
// to the machine name and enables the exchange; GET and PUT exist and
// change nothing, unless KORVAN_SYNC_SAMPLE_CHANGE is set: then GET sets
// D1 to 4.25, H2 to 100.5 and the first work offset to (1.5, 2.5, -3.5)
// and reports the change.
#include <cstdlib>
#include <cstring>

#include "plugins/korvan_plugin.h"
#include "sample_common.h"

extern "C" {

void KVSYNCINIT(int32_t* ok) { *ok = 1; }
void KVSYNCGETNAME(char machine_name[KV_TEXT_SIZE], int32_t* enabled) {
  const std::size_t n = std::strlen(machine_name);
  const char suffix[] = " (synced)";
  if (n + sizeof suffix <= KV_TEXT_SIZE) std::memcpy(machine_name + n, suffix, sizeof suffix);
  *enabled = 1;
}
void KVSYNCGET(float* d, float*, float* h, float*, float (*work)[3], int32_t* changed) {
  *changed = 0;
  if (std::getenv("KORVAN_SYNC_SAMPLE_CHANGE") == nullptr) return;
  d[0] = 4.25f;
  h[1] = 100.5f;
  work[0][0] = 1.5f;
  work[0][1] = 2.5f;
  work[0][2] = -3.5f;
  *changed = 1;
}
void KVSYNCPUT(float*, float*, float*, float*, float (*)[3], int32_t* changed) { *changed = 0; }
void KVSYNCFREE(void) {}

}  // extern "C"

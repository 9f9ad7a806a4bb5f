// A sample offset-exchange plug-in for the tests: GETNAME appends " (synced)"
// to the machine name and enables the exchange; GET and PUT exist and
// change nothing.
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
void KVSYNCGET(float*, float*, float*, float*, float (*)[3], int32_t* changed) { *changed = 0; }
void KVSYNCPUT(float*, float*, float*, float*, float (*)[3], int32_t* changed) { *changed = 0; }
void KVSYNCFREE(void) {}

}  // extern "C"

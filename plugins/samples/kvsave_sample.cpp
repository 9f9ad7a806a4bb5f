// A sample model saver for the tests: writes the work as ".kvw" text: a
// header "KVW nx ny pitch origin_x origin_y bottom_z top_z", then one line
// per point, "height attribute tag". kvload_sample reads it back. Built
// with KVSAVE_WITH_BASIS it asks for the Basis Model and writes its heights
// in place of the work's.
#include <charconv>
#include <cstdio>
#include <string>

#include "plugins/korvan_plugin.h"
#include "sample_common.h"

namespace {

int32_t level_given = 0;
const float* basis_given = nullptr;  // the host's copy, alive until SAVEWORK returns

void put_number(std::string& out, double v) {
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, r.ptr);
  out += ' ';
}

}  // namespace

extern "C" {

void KVSAVESUFFIX(char suffix[KV_SUFFIX_SIZE]) { sample::copy_text(suffix, KV_SUFFIX_SIZE, "kvw"); }
void KVSAVEINIT(int32_t* ok) { *ok = 1; }
void KVSAVEKIND(int32_t* english, char name[KV_NAME_SIZE]) {
  sample::copy_text(name, KV_NAME_SIZE, *english ? "Sample work (*.kvw)" : "サンプルワーク (*.kvw)");
}
void KVSAVEPARAMETER(int32_t* ok) { *ok = 1; }
void KVSAVEGETSAVELEVEL(int32_t* level) { level_given = *level; }
#ifdef KVSAVE_WITH_BASIS
void KVSAVEGETBASICMODEL(float* heights) { basis_given = heights; }
#endif
void KVSAVESAVEWORK(const char* path, double max[3], double origin[3], double* pitch, int32_t* nx, int32_t* ny,
                    float* heights, unsigned char* attributes, int32_t* line_tags) {
  std::FILE* f = std::fopen(path, "w");
  if (f == nullptr) return;
  std::string text = "KVW ";
  for (double v : {static_cast<double>(*nx), static_cast<double>(*ny), *pitch, origin[0], origin[1], origin[2], max[2]})
    put_number(text, v);
  text += '\n';
  const long long n = static_cast<long long>(*nx) * *ny;
  for (long long k = 0; k < n; ++k) {
    put_number(text, basis_given != nullptr ? basis_given[k] : heights[k]);
    put_number(text, attributes[k]);
    put_number(text, line_tags[k]);
    text += '\n';
  }
  std::fputs(text.c_str(), f);
  std::fclose(f);
  basis_given = nullptr;
}
void KVSAVEFREE(void) {}

void kvsample_save_level(int32_t* level) { *level = level_given; }

}  // extern "C"

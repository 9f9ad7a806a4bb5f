// A sample model loader for the tests: reads the ".kvw" text kvsave_sample
// writes (see there); the box from its header, the points from its lines.
#include <cstdio>
#include <string>

#include "plugins/korvan_plugin.h"
#include "sample_common.h"

namespace {

// The whole file, or empty.
std::string read_all(const char* path) {
  std::string text;
  std::FILE* f = std::fopen(path, "r");
  if (f == nullptr) return text;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  return text;
}

// The seven header numbers; false when the file is none of ours.
bool read_header(const std::string& text, double h[7], std::size_t& pos) {
  if (text.compare(0, 4, "KVW ") != 0) return false;
  pos = 4;
  for (int k = 0; k < 7; ++k)
    if (!sample::next_number(text, pos, h[k])) return false;
  return true;
}

}  // namespace

extern "C" {

void KVLOADSUFFIX(char suffix[KV_SUFFIX_SIZE]) { sample::copy_text(suffix, KV_SUFFIX_SIZE, "kvw"); }
void KVLOADINIT(int32_t* ok) { *ok = 1; }
void KVLOADKIND(int32_t* english, char name[KV_NAME_SIZE]) {
  sample::copy_text(name, KV_NAME_SIZE, *english ? "Sample work (*.kvw)" : "サンプルワーク (*.kvw)");
}
void KVLOADPARAMETER(int32_t* ok) { *ok = 1; }
void KVLOADSTARTPOINT(int32_t* rule, double point[3]) {
  *rule = 2;
  point[0] = 1;
  point[1] = 2;
  point[2] = 30;
}
void KVLOADGETWORKSIZE(const char* path, double max[3], double origin[3], double* pitch) {
  const std::string text = read_all(path);
  double h[7];
  std::size_t pos = 0;
  if (!read_header(text, h, pos)) {
    *pitch = -1;  // not ours: cancel
    return;
  }
  *pitch = h[2];
  origin[0] = h[3];
  origin[1] = h[4];
  origin[2] = h[5];
  max[0] = h[3] + (h[0] - 1) * h[2];
  max[1] = h[4] + (h[1] - 1) * h[2];
  max[2] = h[6];
}
void KVLOADLOADWORK(const char* path, double* pitch, int32_t* nx, int32_t* ny, float* heights,
                    unsigned char* attributes, int32_t* line_tags) {
  (void)pitch;
  const std::string text = read_all(path);
  double h[7];
  std::size_t pos = 0;
  if (!read_header(text, h, pos)) return;
  const long long n = static_cast<long long>(*nx) * *ny;
  for (long long k = 0; k < n; ++k) {
    double v[3];
    for (double& x : v)
      if (!sample::next_number(text, pos, x)) return;
    heights[k] = static_cast<float>(v[0]);
    attributes[k] = static_cast<unsigned char>(v[1]);
    line_tags[k] = static_cast<int32_t>(v[2]);
  }
}
void KVLOADFREE(void) {}

}  // extern "C"

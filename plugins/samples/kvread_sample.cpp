// A sample NC reader for the tests: reads ".kvp" path files, one element a
// line ("motion x y z feed", arcs "motion x y z cx cy cz feed", "1000 + T" a
// tool change, "#" a comment), and defines its own flat tool, length,
// holder and start point.
#include <cstdio>
#include <string>

#include "plugins/korvan_plugin.h"
#include "sample_common.h"

namespace {

std::FILE* path_file = nullptr;
int32_t line_number = 0;
int calls_open = 0, calls_close = 0, calls_free = 0;

// The next element line, comments and blank lines skipped.
bool next_line(std::string& out) {
  char buffer[512];
  while (path_file != nullptr && std::fgets(buffer, sizeof buffer, path_file) != nullptr) {
    ++line_number;
    out = buffer;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    if (!out.empty() && out[0] != '#') return true;
  }
  return false;
}

}  // namespace

extern "C" {

void KVREADSUFFIX(char suffix[KV_SUFFIX_SIZE]) { sample::copy_text(suffix, KV_SUFFIX_SIZE, "kvp"); }
void KVREADINIT(int32_t* ok) { *ok = 1; }
void KVREADKIND(int32_t* english, char name[KV_NAME_SIZE]) {
  sample::copy_text(name, KV_NAME_SIZE, *english ? "Sample path (*.kvp)" : "サンプルパス (*.kvp)");
}
void KVREADPATHCOLOR(int32_t* count, kv_color colors[KV_PATH_COLORS]) {
  *count = 2;
  colors[0] = 0x000000FF;
  colors[1] = 0x00FF0000;
}
void KVREADTOTALBLOCK(const char* nc_path, int32_t* blocks) {
  std::FILE* f = std::fopen(nc_path, "r");
  *blocks = 0;
  if (f == nullptr) return;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, f) != nullptr)
    if (buffer[0] != '#' && buffer[0] != '\n') ++*blocks;
  std::fclose(f);
}
void KVREADOPEN(const char* nc_path) {
  if (path_file != nullptr) std::fclose(path_file);
  path_file = std::fopen(nc_path, "r");
  line_number = 0;
  ++calls_open;
}
void KVREADTOOL(int32_t* kind, float* diameter, float corner[2], float* e_width, float* f_height, float bottom[2],
                float side[2], float extra[2], float* effective_length, char name[KV_TEXT_SIZE], float* shift,
                int32_t* pen) {
  // Kind 7, D 6, R 0: a flat cutter by its corner radius.
  *kind = 7;
  *diameter = 6;
  corner[0] = 0;
  corner[1] = 0;
  *e_width = *f_height = 0;
  bottom[0] = bottom[1] = 0;
  side[0] = side[1] = 0;
  extra[0] = extra[1] = 0;
  *effective_length = 20;
  sample::copy_text(name, KV_TEXT_SIZE, "Sample flat D6");
  (void)shift;  // no shift given
  *pen = 3;
}
void KVREADTOOLLEN(int32_t* level, float* overhang, float* neck_length, float* taper_length, float values[3]) {
  *level = 1;
  *overhang = 40;
  *neck_length = 0;
  *taper_length = 0;
  values[0] = 6;
}
void KVREADARBOR(int32_t* defined, int32_t* kind, int32_t* steps, float diameters[KV_ARBOR_DIAMETERS],
                 float heights[KV_ARBOR_STEPS], int32_t step_modes[KV_ARBOR_STEPS]) {
  *defined = 1;
  *kind = 0;
  *steps = 1;
  diameters[0] = 6;
  diameters[1] = 30;
  heights[0] = 40;
  step_modes[0] = 0;
}
void KVREADSTARTPOINT(double point[3]) {
  point[0] = 0;
  point[1] = 0;
  point[2] = 50;
}
void KVREADPATH(int32_t* line, int32_t* motion, kv_path_value* unused, double target[3], double centre[3],
                int32_t* plane, double* feed, kv_path_value* path_value, int32_t* color_index, int32_t* end) {
  (void)unused;
  std::string text;
  if (!next_line(text)) {
    *end = 1;
    return;
  }
  std::size_t pos = 0;
  double v[8] = {};
  int n = 0;
  while (n < 8 && sample::next_number(text, pos, v[n])) ++n;
  *line = line_number;
  *motion = static_cast<int32_t>(v[0]);
  *plane = 17;
  *end = 0;
  if (*motion >= KV_MOTION_TOOL_CHANGE) return;
  for (int a = 0; a < 3; ++a) target[a] = v[1 + a];
  const bool arc = *motion == KV_MOTION_ARC_CW || *motion == KV_MOTION_ARC_CCW;
  if (arc)
    for (int a = 0; a < 3; ++a) centre[a] = v[4 + a];
  *feed = arc ? v[7] : v[4];
  *color_index = *motion == KV_MOTION_RAPID ? 0 : 1;
  path_value->bytes[0] = static_cast<unsigned char>(line_number);
}
void KVREADCLOSE(void) {
  if (path_file != nullptr) std::fclose(path_file);
  path_file = nullptr;
  ++calls_close;
}
void KVREADFREE(void) { ++calls_free; }

// For the tests: how often OPEN, CLOSE and FREE were called.
void kvsample_reader_calls(int32_t* open, int32_t* close, int32_t* free_calls) {
  *open = calls_open;
  *close = calls_close;
  *free_calls = calls_free;
}

}  // extern "C"

// A sample NC-comment tool plug-in for the tests: "(TOOL D6 R1 H20)" defines
// tool 0 (kind 7: flat, ball or bull by R), "(LEN L40 S6)" its length,
// "(HOLDER D30 H40)" a one-step holder; "ONCE" in a TOOL comment answers 2
// (not again in this run). TOOLF reads the first "(TOOL" comment of the
// file. Other comments define nothing.
#include <cstdio>
#include <string>

#include "plugins/korvan_plugin.h"
#include "sample_common.h"

namespace {

// Counts KVNCCOMTOOL calls, whether or not the comment defined a tool; KVNCCOMTOOLF does not add
// to it, and nothing resets it.
int32_t tool_calls = 0;

// Shared by the line entry and the file entry. Without "(TOOL" or a D number it sets only result
// to 0 and leaves the other arguments alone. "(TOOL D6 R1 H20)" gives diameter 6, corner[0] 1,
// effective length 20 and result 1.
void define_tool(std::string_view text, int32_t* kind, float* diameter, float corner[2], float* effective_length,
                 char name[KV_TEXT_SIZE], int32_t* result) {
  double d = 0, r = 0, h = 20;
  if (text.find("(TOOL") == std::string_view::npos || !sample::number_after(text, " D", d)) {
    *result = 0;
    return;
  }
  // R and H are optional: the answers are ignored, so the starting values 0 and 20 serve as
  // defaults.
  sample::number_after(text, " R", r);
  sample::number_after(text, " H", h);
  *kind = 7;
  *diameter = static_cast<float>(d);
  corner[0] = static_cast<float>(r);
  corner[1] = 0;
  *effective_length = static_cast<float>(h);
  sample::copy_text(name, KV_TEXT_SIZE, "Comment tool");
  *result = text.find("ONCE") != std::string_view::npos ? 2 : 1;
}

}  // namespace

extern "C" {

void KVNCCOMINIT(int32_t* ok) { *ok = 1; }
// The arguments cast to void keep their entry values, so shift and pen still say "no value given".
void KVNCCOMTOOL(const char* text, int32_t* kind, float* diameter, float corner[2], float* e_width, float* f_height,
                 float bottom[2], float side[2], float extra[2], float* effective_length, char name[KV_TEXT_SIZE],
                 float* shift, int32_t* pen, int32_t* result) {
  (void)e_width, (void)f_height, (void)bottom, (void)side, (void)extra, (void)shift, (void)pen;
  ++tool_calls;
  define_tool(text, kind, diameter, corner, effective_length, name, result);
}
void KVNCCOMTOOLF(const char* path, int32_t* kind, float* diameter, float corner[2], float* e_width,
                  float* f_height, float bottom[2], float side[2], float extra[2], float* effective_length,
                  char name[KV_TEXT_SIZE], float* shift, int32_t* pen, int32_t* result) {
  (void)e_width, (void)f_height, (void)bottom, (void)side, (void)extra, (void)shift, (void)pen;
  *result = 0;
  std::FILE* f = std::fopen(path, "r");
  // The result is already 0 here, so a file that cannot be opened defines nothing.
  if (f == nullptr) return;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, f) != nullptr) {
    const std::string_view line(buffer);
    if (line.find("(TOOL") == std::string_view::npos) continue;
    define_tool(line, kind, diameter, corner, effective_length, name, result);
    // Only the first matching line is tried, even if it lacks a D and answers 0. Leaving by break
    // still reaches fclose.
    break;
  }
  std::fclose(f);
}
void KVNCCOMTOOLLEN(const char* text, int32_t* level, float* overhang, float* neck_length, float* taper_length,
                    float values[3], int32_t* result) {
  (void)neck_length, (void)taper_length;
  const std::string_view line(text);
  double l = 0, s = 0;
  if (line.find("(LEN") == std::string_view::npos || !sample::number_after(line, " L", l)) {
    *result = 0;
    return;
  }
  sample::number_after(line, " S", s);
  *level = 1;
  *overhang = static_cast<float>(l);
  // Only the shank diameter is set, 0 by default; the angles belong to level 3.
  values[0] = static_cast<float>(s);
  *result = 1;
}
void KVNCCOMARBOR(const char* text, int32_t* defined, int32_t* kind, int32_t* steps,
                  float diameters[KV_ARBOR_DIAMETERS], float heights[KV_ARBOR_STEPS],
                  int32_t step_modes[KV_ARBOR_STEPS], int32_t* result) {
  const std::string_view line(text);
  double d = 0, h = 0;
  // D and H are both required. The space in each tag keeps it from matching letters inside
  // "HOLDER".
  if (line.find("(HOLDER") == std::string_view::npos || !sample::number_after(line, " D", d) ||
      !sample::number_after(line, " H", h)) {
    *result = 0;
    return;
  }
  *defined = 1;
  *kind = 0;
  *steps = 1;
  // A step has one more diameter than heights: "(HOLDER D30 H40)" sets diameters[1] to 30 and
  // heights[0] to 40, while diameters[0] stays as passed in.
  diameters[1] = static_cast<float>(d);
  heights[0] = static_cast<float>(h);
  step_modes[0] = 0;
  *result = 1;
}
void KVNCCOMFREE(void) {}

void kvsample_nccom_calls(int32_t* calls) { *calls = tool_calls; }

}  // extern "C"

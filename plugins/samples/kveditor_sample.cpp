// A sample editor plug-in for the tests: it records each call with its
// arguments ("FINDWINDOW /nc/a.nc", "JUMP2 7", "TOP", "EXIT"), which the
// tests read through kvsample_editor_calls. FINDWINDOW always finds the
// window; EXECPROGRAM and EXECOPTION answer what kvsample_editor_texts set
// (empty: the text stays). Built twice: with every entry, and with
// KVEDITOR_LINES_ONLY without TOP, JUMP2, DOWN2 and EXIT (the line forms).
#include <cstdint>
#include <string>

#include "plugins/korvan_plugin.h"
#include "sample_common.h"

namespace {

std::string g_calls;  // one call per line
std::string g_program, g_option;

void record(const std::string& call) { g_calls += call + "\n"; }

}  // namespace

extern "C" {

void KVEDITORFINDWINDOW(const char* nc_path, int32_t* found) {
  record(std::string("FINDWINDOW ") + nc_path);
  *found = 1;
}
void KVEDITOREXECPROGRAM(char program[KV_TEXT_SIZE]) {
  record(std::string("EXECPROGRAM ") + program);
  if (!g_program.empty()) sample::copy_text(program, KV_TEXT_SIZE, g_program);
}
void KVEDITOREXECOPTION(char option[KV_TEXT_SIZE]) {
  record(std::string("EXECOPTION ") + option);
  if (!g_option.empty()) sample::copy_text(option, KV_TEXT_SIZE, g_option);
}
void KVEDITORDOWN(int32_t* line) { record("DOWN " + std::to_string(*line)); }
void KVEDITORJUMP(int32_t* line) { record("JUMP " + std::to_string(*line)); }
#ifndef KVEDITOR_LINES_ONLY
void KVEDITORTOP(void) { record("TOP"); }
void KVEDITORDOWN2(int32_t* progress) { record("DOWN2 " + std::to_string(*progress)); }
void KVEDITORJUMP2(int32_t* progress) { record("JUMP2 " + std::to_string(*progress)); }
void KVEDITOREXIT(void) { record("EXIT"); }
#endif

// For the tests: the calls so far (and forget them), and the answers of
// EXECPROGRAM and EXECOPTION.
const char* kvsample_editor_calls(void) {
  static std::string taken;
  taken = g_calls;
  g_calls.clear();
  return taken.c_str();
}
void kvsample_editor_texts(const char* program, const char* option) {
  g_program = program;
  g_option = option;
}

}  // extern "C"

// The motion trace of an NC program: every motion the run would move the
// tool along, one line each, for the end-to-end tests and for looking at what a
// program does without cutting.
#pragma once

#include <string>

struct TraceInput {
  std::string controller_table;
  std::string machine_table;
  std::string tool_table;
  std::string program;
};

// Reads the tables, runs the program through the next-block engine and
// block finishing, and returns the trace text: per motion the line, the
// motion type, the end point, for arcs the centre and sweep, and the feed;
// a last line names how the program ended.
std::string trace_program(const TraceInput& input);

// What an optimising run writes beside the simulation: the optimised NC
// program (every step classified as cutting or air, cutting moves fed from
// the tool's OPT-F table by the removal rate, air moves kept or turned into
// rapid escapes over the material, steps merged back into blocks), the
// cut-monitoring data (text or delta-coded binary), and the limit-point
// files of tools whose limit has the point form.
//
// Invariants:
//  - Numbers are written in the C locale with the controller's word format.
//  - No output is ever written over the NC program being read.
//  - An escape lifts the whole tool (cutter, shank, holder, attachment) clear
//    of the material it passes over.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/geometry_types.h"
#include "output/state.h"

// The optimised NC file's name: "OPTNC.NC", or with OPT-NC NAME MODE AUTO
// the NC file's name (at most 63 characters) with everything after its
// first '.' replaced by OPT-NC SUFFIX; in Target_OPT-NCdir or the NC
// program's folder.
std::string make_optnc_file_name(const std::string& nc_path);
// The cut-monitoring file's name likewise: "CUTDATA.TXT" or "CUTDATA.BIN",
// or the NC file's name with CUT-DATA SUFFIX(TXT) or (BIN).
std::string make_cutdata_file_name(const std::string& nc_path);

// A word with its address and value `v` in least increments, in the
// controller's format: integers without a decimal point, else millimetres
// with as few decimals as the value needs ("X1.5", "X1.25", "X0.0").
std::string format_nc_word(const char* address, int64_t v);

// Opens the outputs of an optimising run (OPT-NC and CUT-DATA above 0) and
// resets their writers. 0 when an output would be the NC program itself:
// the run is told so and nothing is written.
int open_run_outputs();
// The removal per mm of step and the moment per mm of the stamp just made.
void store_removal_rates(double removal_rate, double moment_rate);
// Tests only: while set, store_removal_rates calls it with the rates after
// storing them (nullptr, the default: nothing is called).
void set_removal_rates_observer_for_test(void (*observer)(double removal_rate, double moment_rate));
// The block now read (motion_block and modal_state) as the outputs write
// it.
OutputBlock output_block_of_run();
// After every stamp of an optimising run: `removed` 1 when the stamp cut or
// touched the clearance; `step_index` 1 for a motion's first step; `block`
// the step's own (output_block_of_run while its motion was stepped).
void record_output_step(int removed, int step_index, const OutputBlock& block);
// Writes the pending block, so that a T, M or S line follows the motion.
void flush_optnc_block();
// The block's T, M and S words on a line of their own (each when present).
void write_optnc_word_line(int t_value, int m_code, int s_value);
// A G92 block declaring position `p` (program coordinates).
void write_g92_outputs(const Vec3& p);
// "T%02d" to the text cut-monitoring file at a tool change.
void write_cut_monitor_tool(int tool);
// Writes what is pending and closes the outputs; an output whose write or
// close failed is said to be incomplete (program log, and a message
// outside batch mode).
void close_run_outputs();
// 1 when the optimised program and the cut data of the last run were
// written whole: only then are they opened in the editor.
int run_outputs_complete();
// Why the optimised program or the cut data of the last run was not
// written (the first failure, naming its file); empty when both were.
std::string run_outputs_failure();

// Which limit-point file a tool opens.
enum LimitPointKind : int32_t { kLimitPointFileNone = 0, kLimitPointFileP = 1, kLimitPointFileSP = 2 };
// Opens "limitp.txt" (LIMIT in the point form) or "limitsp.txt" (LIMITS)
// in the current folder for the tool; nullptr for other tools, and when
// the name is the NC program's (which is said). `kind`
// receives the LimitPointKind.
std::FILE* open_limit_point_file(int tool, int& kind);
// One violating step: "%d:X%fY%fZ%f:%f" and its class "(V)", "(U)", "(D)"
// or "(A)". The file's writes are checked: after the first failure it
// takes no more.
void write_limit_point_line(std::FILE* stream, int nc_line, const Vec3& point, double value, int stamp_class);
// "T%02d" at a tool change.
void write_limit_point_tool(std::FILE* stream, int tool);
// Closes the file (null after); 1 when it was written whole, else 0 and
// it is said to be incomplete.
int close_limit_point_stream(std::FILE*& stream);

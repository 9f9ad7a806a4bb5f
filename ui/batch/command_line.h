// The command line: the program's arguments read into command_line_options
// (tables, NC program, model or work box, run level, report, batch
// operation, output model) and, for the values the INI reader then skips,
// straight into their records (work box, control point, pitches, offset
// value, difference paint, window placement, status font height).
//
// The Linux form: each argument is one item (the shell has split and
// unquoted them); an item beginning with "-" is an option, any other a
// file. A file or model operand is the rest of the option's item or, when
// that is empty, the next item; parenthesised values stay inside the
// option's own item ("-D(100,100,30,0,0,0)").
//
// Invariants:
//  - An option with missing, extra or bad numbers changes nothing, is named
//    in command_line_options.problems and counted in bad_values; an unknown
//    letter and characters an option leaves are named there too, and the
//    rest of the command line is still read.
//  - Paths are kept whole; output names get only the suffix rules below.
//  - A plug-in with an empty suffix claims no file.
#pragma once

#include <string>
#include <vector>

// Reads `items` (the arguments without the program's name) into
// command_line_options and the records named above, then applies the rules
// after the scan (no NC program no run; a batch operation needs a model and
// an output model and drops the NC program; the output model kept only for
// a run of level 2 or more or a bare conversion; report mode 6 is batch;
// the start-up action is pending with something to do). Loader, saver and
// modifier plug-ins are consulted, so they are loaded first. Returns the
// number of problems.
int parse_command_line(const std::vector<std::string>& items);

// The model name `name` as the command line keeps it: ".DMF" appended when
// it ends in none of ".DMF", ".DMFZ", ".STL" and no loaded loader plug-in's
// extension list matches it.
std::string take_command_line_model(const std::string& name);

// The output model `name` (a quoted suffix ",b", ",b2", ",z" already joined
// to it): the kind (CommandLineOutputKind) and the name without the kind's
// suffix, ".DMF" appended by the same rule as the model's (".WRL" and the
// saver plug-ins' extensions count as endings too).
int take_output_model(const std::string& name, std::string& path_out);

// Whether the parsed command line asks for a job that ends by itself (run
// levels 5 to 7, report mode 5 or 6 without a run, a batch operation, a bare
// conversion): such a job needs no window.
bool command_line_job_ends_by_itself();

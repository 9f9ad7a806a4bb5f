// The work menu's model commands: load (plain, with axis swing, flipped),
// save, choose the Basis Model, merge, difference paint and pen or paint
// emphasis. Each is reached from the menu (its file and parameter
// dialogs), with a path given by a drop or the command line, and from the
// batch command line's parameter without dialogs.
#pragma once

#include <cstdint>
#include <string>

// Command handlers of the menu-command table: the command id and its
// parameter (0 from the menu; the save kind, merge priority or pen of the
// command line). Each answers 1 (the command was taken); how it ended is
// in work_model_commands.last_result.
int load_work_command(int id, int64_t param);             // 32784
int load_work_axis_swing_command(int id, int64_t param);  // 32850
int load_work_flip_command(int id, int64_t param);        // 32785
int save_work_command(int id, int64_t param);             // 32786: save kind or 0
int choose_basis_model_command(int id, int64_t param);    // 32851
int merge_work_command(int id, int64_t param);            // 32895: priority or 0
int difference_paint_command(int id, int64_t param);      // 32893
int pen_emphasis_command(int id, int64_t param);          // 32894: pen (batch) or 0

// The load kind of a model file by the end of its name (any case): 1 for
// ".DMF" and ".DMFZ", 6 to 8 for a loader plug-in's extension list, 101
// for ".DME", else the STL kind its content shows (0: not a model).
int32_t work_model_kind_by_name(const std::string& path);

// The load of `path` as the work, after the dialogs: the swing request of
// axis_swing, with `flip` the flip of work_operation_settings. 1 loaded;
// 0 refused or failed after its message, the previous work as it was.
int load_work_model(const std::string& path, int flip);

// The save of the work as save kind `kind` (1 DMF, compressed for a
// ".DMFZ" name; 2 to 4 STL; 5 VRML facets; 6 VRML ElevationGrid; 7 to 9
// the saver plug-ins) to `path`. 1 saved; 0 after its message (a box, or
// the program log in batch mode), the file there before untouched.
int save_work_model(int32_t kind, const std::string& path);

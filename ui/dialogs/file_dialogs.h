// The file dialogs every chosen file goes through: an open dialog by kind
// (tables, work model, Basis Model), a save dialog by kind (work model, NC
// data, image) and the NC-program dialog, with titles and filters in the
// interface language, one filter entry per loaded reader, loader or saver
// plug-in, the OK button relabelled for a swung, reversed, merged or Basis
// Model load, and the filter chosen last remembered per kind.
#pragma once

#include <string>
#include <vector>

#include "platform/ui.h"
#include "ui/state.h"

// Open kinds and save kinds.
enum OpenFileKind : int {
  kOpenToolTable = 0,
  kOpenControllerTable = 1,
  kOpenWorkModel = 2,
  kOpenOutputNc = 3,
  kOpenMachineTable = 4,
  kOpenBasisModel = 5,
};
enum SaveFileKind : int { kSaveWorkModel = 1, kSaveNcData = 2, kSaveImage = 3 };

// The suffix list of a plug-in as a pattern: every ';'-separated item that
// begins with '.' gets '*' before it, empty items are dropped (".a;.b"
// gives "*.a;*.b", ".abc" gives "*.abc", "" gives "").
std::string append_filter_pattern(const std::string& suffix);
// `base` and one entry per kept member of `family` whose suffix gives a
// pattern. Names are made safe for the chooser's filter syntax and distinct
// within the list. `members` (when given) receives, per entry, the member
// index it came from, -1 for a base entry.
std::vector<FileFilter> build_file_filter(const std::vector<FileFilter>& base, const PluginFamilyTable& family,
                                          std::vector<int>* members = nullptr);
// The filter (1-based) whose format a typed save name asks for, by the
// ending of its file name against each entry's ';'-separated patterns
// (either case): the chosen entry when it matches (it may refine the
// format: text or binary STL, VRML facets or points), else the first entry
// that matches, else the chosen one (an ending no entry knows).
int filter_for_typed_name(const std::vector<std::string>& patterns, int chosen, const std::string& name);
// The folder of a path: up to its last '/', "/" for a file in the root,
// empty for a bare name.
std::string get_directory_of_path(const std::string& path);

// Each: 1 when a file was chosen, `path` then the full path and `folder`
// its folder, and the chosen filter remembered; 0 on Cancel with both
// untouched. `folder` on entry is where the dialog starts. A save dialog's
// `path` on entry is the suggested name.
int open_file_dialog_by_kind(int kind, std::string& folder, std::string& path);
int save_file_dialog_by_kind(int kind, std::string& folder, std::string& path);
// The NC dialog: the user entry's pattern is [NCdata] "Target_NCfile" of
// the INI file (default "*.NC"), read as the dialog opens.
int open_nc_file_dialog(std::string& folder, std::string& path);

// ---------------------------------------------------------------------------
// The model commands' choosers

// Why a model is chosen, which relabels the OK button.
enum ModelChoicePurpose : int {
  kChooseModelPlain = 0,
  kChooseModelSwing = 1,    // "&GO"
  kChooseModelReverse = 2,  // "&Reverse"
  kChooseModelBasis = 3,    // "&OK"
  kChooseModelMerge = 4,    // "&Merge"
};

// What a model chooser answered.
struct ModelFileChoice {
  std::string path;
  std::string folder;
  int file_kind = 0;  // the chosen filter's position (1-based), the loader's or saver's kind
  int plugin = -1;    // the member of the plug-in family its entry names, -1 a built-in entry
};

// Open kind 2 (work model) or 5 (Basis Model) with the OK button relabelled
// for `purpose` (its switch set for this dialog only). 1 when chosen, `out`
// then filled; 0 on Cancel or another kind, `out` untouched. `folder` is
// where the dialog starts.
int choose_model_file_to_open(int kind, int purpose, const std::string& folder, ModelFileChoice& out);
// Save kind 1 with the suggested name `suggested`; as above, `out`'s kind
// (and plug-in) being the entry the typed name's ending names
// (filter_for_typed_name), the dialog keeping the entry chosen in it.
int choose_model_file_to_save(const std::string& folder, const std::string& suggested, ModelFileChoice& out);

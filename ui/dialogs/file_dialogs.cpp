// The open, save and NC file dialogs: the filter lists by kind and
// language with the plug-in entries appended, the OK relabel switches,
// the remembered filter per kind, and the chosen path and folder handed
// back only when a file was chosen.
#include "ui/dialogs/file_dialogs.h"

#include <fnmatch.h>

#include <algorithm>

#include "core/state.h"
#include "platform/profile.h"

namespace {

struct TextPair {
  const char* japanese;
  const char* english;
};

const char* pick(const TextPair& t) { return english_messages ? t.english : t.japanese; }

struct FilterText {
  TextPair name;
  const char* pattern;
  const char* also = nullptr;  // endings a typed name may have that the entry writes too, not listed
};

struct KindTable {
  std::vector<FilterText> filters;
  TextPair title;
  int plugin_family = -1;  // the family whose members add entries, -1 none
};

const std::vector<FilterText> kModelFilters = {
    {{"DMFﾌｧｲﾙ(*.DMF)", "DMF(*.DMF)"}, "*.DMF"},
    {{"STLﾌｫｰﾏｯﾄ(*.STL)", "STL Format(*.STL)"}, "*.STL"},
    {{"形状ﾌｧｲﾙ(*.DMF;*.STL)", "MODEL(*.DMF;*.STL)"}, "*.DMF;*.STL"},
};

const KindTable& open_kind(int kind) {
  static const KindTable kinds[] = {
      {{{{"工具設定ﾌｧｲﾙ(*.TTL)", "TTL(*.TTL)"}, "*.TTL"}}, {"工具設定ファイル", "TTL"}},
      {{{{"ｺﾝﾄﾛ-ﾗ定義ﾌｧｲﾙ(*.CTL)", "CTL(*.CTL)"}, "*.CTL"}}, {"コントローラ定義ファイル", "CTL"}},
      {kModelFilters, {"被切削材定義ファイル", "DMF"}, kPluginLoader},
      {{{{"出力NCﾃﾞ-ﾀﾌｧｲﾙ(*.NC)", "Output NC-data File(*.NC)"}, "*.NC"}}, {"", ""}},
      {{{{"機械定義ﾌｧｲﾙ(*.MTL)", "MTL(*.MTL)"}, "*.MTL"}}, {"機械定義ファイル", "MTL"}},
      {kModelFilters, {"基準形状ファイル", "Basis Model"}, kPluginLoader},
  };
  return kinds[kind];
}

const KindTable& save_kind(int kind) {
  static const KindTable kinds[] = {
      {{{{"被切削材定義ﾌｧｲﾙ(*.DMF)", "DMF(*.DMF)"}, "*.DMF", "*.DMFZ"},
        {{"STLﾌｫｰﾏｯﾄ/ﾃｷｽﾄ(*.STL)", "STL Format/Text(*.STL)"}, "*.STL"},
        {{"STLﾌｫｰﾏｯﾄ/ﾊﾞｲﾅﾘ/ｲﾝﾃﾙ系(*.STL)", "STL Format/Binary/Intel(*.STL)"}, "*.STL"},
        {{"STLﾌｫｰﾏｯﾄ/ﾊﾞｲﾅﾘ/ﾓﾄﾛｰﾗ系(*.STL)", "STL Format/Binary/Motolora系(*.STL)"}, "*.STL"},
        {{"VRML2.0/多面体出力(*.WRL)", "VRML2.0/Facet(*.WRL)"}, "*.WRL"},
        {{"VRML2.0/格子点出力(*.WRL)", "VRML2.0/Points(*.WRL)"}, "*.WRL"}},
       {"形状データを保存", "Save Work"},
       kPluginSaver},
      {{{{"出力NCﾃﾞ-ﾀﾌｧｲﾙ(*.NC)", "NC-data File(*.NC)"}, "*.NC"}}, {"NCデータを保存", "Save NC-data"}},
      {{{{"画像ﾌｧｲﾙ(*.PNG)", "Image File(*.PNG)"}, "*.PNG"}}, {"画像保存", "Save Image"}},
  };
  return kinds[kind - 1];
}

// The chooser kind the NC dialog records, apart from the open kinds.
constexpr int kNcDialogKind = 10;

std::vector<FileFilter> base_filters(const KindTable& table) {
  std::vector<FileFilter> out;
  for (const FilterText& f : table.filters) out.push_back({pick(f.name), f.pattern});
  return out;
}

// A shown name the chooser's "name (patterns);;..." syntax cannot misread:
// no ";;" and no unbalanced parentheses.
std::string safe_filter_name(const std::string& name) {
  std::string out;
  int depth = 0;
  for (char c : name) {
    if (c == ';' && !out.empty() && out.back() == ';') continue;
    if (c == '(') ++depth;
    if (c == ')' && depth == 0) continue;
    if (c == ')') --depth;
    out += c;
  }
  // Unclosed parentheses: drop them all rather than guess where they close.
  if (depth != 0) std::erase_if(out, [](char c) { return c == '(' || c == ')'; });
  return out;
}

void make_names_distinct(std::vector<FileFilter>& filters) {
  for (std::size_t i = 0; i < filters.size(); ++i) {
    int copy = 1;
    for (std::size_t j = 0; j < i; ++j) {
      if (filters[j].name != filters[i].name) continue;
      filters[i].name += " [" + std::to_string(++copy) + "]";
      j = static_cast<std::size_t>(-1);  // the new name must be distinct as well
    }
  }
}

// The relabelled OK button, by the first switch set; empty: none.
std::string ok_label() {
  const FileDialogState& s = file_dialog_state;
  if (s.relabel_swing) return english_messages ? "&GO" : "これを振る";
  if (s.relabel_reverse) return english_messages ? "&Reverse" : "これを反転";
  if (s.relabel_basis) return english_messages ? "&OK" : "これを基準に";
  if (s.relabel_merge) return english_messages ? "&Merge" : "これをマージ";
  return "";
}

// The index shown first: the remembered one, or the first entry when it
// lies past the list (a plug-in gone since).
int shown_index(int remembered, std::size_t count) {
  return remembered >= 1 && static_cast<std::size_t>(remembered) <= count ? remembered : 1;
}

// The extension of a pattern's first item ("*.PNG;*.png" gives ".PNG"); empty when none.
std::string pattern_extension(const std::string& pattern) {
  const std::string first = pattern.substr(0, pattern.find(';'));
  const std::size_t dot = first.rfind('.');
  if (dot == std::string::npos || first.find_first_of("*?", dot) != std::string::npos) return "";
  return first.substr(dot);
}

// Whether `name` matches one of the ';'-separated patterns, in either case.
// Each is an ending: a plug-in's bare suffix ("kvw") matches the names that
// end in it, as the plug-in's own files are told apart.
bool name_matches(const std::string& name, const std::string& patterns) {
  std::size_t start = 0;
  while (start <= patterns.size()) {
    const std::size_t end = std::min(patterns.find(';', start), patterns.size());
    std::string item = patterns.substr(start, end - start);
    if (!item.empty() && item[0] != '*') item.insert(0, 1, '*');
    if (!item.empty() && ::fnmatch(item.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
    start = end + 1;
  }
  return false;
}

// The patterns a typed name is matched against, entry by entry: the shown
// ones and the base entry's unlisted endings.
std::vector<std::string> typed_name_patterns(const KindTable& table, const std::vector<FileFilter>& filters) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < filters.size(); ++i) {
    std::string p = filters[i].pattern;
    if (i < table.filters.size() && table.filters[i].also != nullptr) p += std::string(";") + table.filters[i].also;
    out.push_back(p);
  }
  return out;
}

// Runs the chooser; the chosen index is brought back into the list.
int run_chooser(FileChooserRequest& request, FileChooserAnswer& answer) {
  answer = FileChooserAnswer{};
  if (!choose_file(request, answer) || !answer.chosen || answer.path.empty()) return 0;
  const int count = static_cast<int>(request.filters.size());
  answer.filter_index = std::clamp(answer.filter_index, 1, std::max(count, 1));
  return 1;
}

void hand_back(const FileChooserAnswer& answer, std::string& folder, std::string& path) {
  path = answer.path;
  folder = get_directory_of_path(answer.path);
}

}  // namespace

std::string append_filter_pattern(const std::string& suffix) {
  std::string out;
  std::size_t start = 0;
  while (start <= suffix.size()) {
    const std::size_t end = std::min(suffix.find(';', start), suffix.size());
    const std::string item = suffix.substr(start, end - start);
    if (!item.empty()) {
      if (!out.empty()) out += ';';
      out += item[0] == '.' ? "*" + item : item;
    }
    start = end + 1;
  }
  return out;
}

std::vector<FileFilter> build_file_filter(const std::vector<FileFilter>& base, const PluginFamilyTable& family,
                                          std::vector<int>* members) {
  std::vector<FileFilter> out = base;
  std::vector<int> from(base.size(), -1);
  const int count = std::clamp(family.count, 0, kMaxPluginMembers);
  for (int i = 0; i < count; ++i) {
    const PluginMember& m = family.members[static_cast<std::size_t>(i)];
    const std::string pattern = append_filter_pattern(m.suffix);
    if (pattern.empty()) continue;  // an empty pattern would match every file
    out.push_back({safe_filter_name(m.name), pattern});
    from.push_back(i);
  }
  for (FileFilter& f : out) f.name = safe_filter_name(f.name);
  make_names_distinct(out);
  if (members != nullptr) *members = from;
  return out;
}

int filter_for_typed_name(const std::vector<std::string>& patterns, int chosen, const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
  const auto count = static_cast<int>(patterns.size());
  if (chosen >= 1 && chosen <= count && name_matches(file, patterns[static_cast<std::size_t>(chosen - 1)]))
    return chosen;
  for (int i = 1; i <= count; ++i)
    if (name_matches(file, patterns[static_cast<std::size_t>(i - 1)])) return i;
  return chosen;
}

std::string get_directory_of_path(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

int open_file_dialog_by_kind(int kind, std::string& folder, std::string& path) {
  if (kind < kOpenToolTable || kind > kOpenBasisModel) return 0;
  const KindTable& table = open_kind(kind);
  std::vector<int> members;
  FileChooserRequest request;
  request.kind = kind;
  request.title = pick(table.title);
  request.filters =
      table.plugin_family >= 0
          ? build_file_filter(base_filters(table), plugin_table.families[static_cast<std::size_t>(table.plugin_family)],
                              &members)
          : base_filters(table);
  request.filter_index = shown_index(file_dialog_state.open_filter[static_cast<std::size_t>(kind)], request.filters.size());
  request.folder = folder;
  if (kind == kOpenBasisModel && file_dialog_state.keep_basis_name) request.file_name = file_dialog_state.basis_name;
  request.ok_label = ok_label();
  request.must_exist = true;
  FileChooserAnswer answer;
  if (!run_chooser(request, answer)) return 0;
  hand_back(answer, folder, path);
  file_dialog_state.open_filter[static_cast<std::size_t>(kind)] = answer.filter_index;
  file_dialog_state.chosen_plugin =
      members.empty() ? -1 : members[static_cast<std::size_t>(answer.filter_index - 1)];
  if (kind == kOpenBasisModel) file_dialog_state.basis_name = answer.path;
  return 1;
}

int save_file_dialog_by_kind(int kind, std::string& folder, std::string& path) {
  if (kind < kSaveWorkModel || kind > kSaveImage) return 0;
  const KindTable& table = save_kind(kind);
  std::vector<int> members;
  FileChooserRequest request;
  request.kind = kind;
  request.save = true;
  request.title = pick(table.title);
  request.filters =
      table.plugin_family >= 0
          ? build_file_filter(base_filters(table), plugin_table.families[static_cast<std::size_t>(table.plugin_family)],
                              &members)
          : base_filters(table);
  int& remembered = file_dialog_state.save_filter[static_cast<std::size_t>(kind - 1)];
  request.filter_index = shown_index(remembered, request.filters.size());
  request.folder = folder;
  request.file_name = path;
  request.must_exist = false;
  FileChooserAnswer answer;
  if (!run_chooser(request, answer)) return 0;
  // A name typed without an extension takes the chosen filter's.
  const std::string& pattern = request.filters[static_cast<std::size_t>(answer.filter_index - 1)].pattern;
  const std::size_t slash = answer.path.rfind('/');
  const std::string name = slash == std::string::npos ? answer.path : answer.path.substr(slash + 1);
  if (name.find('.') == std::string::npos) answer.path += pattern_extension(pattern);
  hand_back(answer, folder, path);
  // The dialog shows the filter chosen next time; the file is written in
  // the format its typed ending names.
  remembered = answer.filter_index;
  const int typed = filter_for_typed_name(typed_name_patterns(table, request.filters), answer.filter_index, answer.path);
  file_dialog_state.typed_filter = typed;
  file_dialog_state.chosen_plugin = members.empty() ? -1 : members[static_cast<std::size_t>(typed - 1)];
  return 1;
}

int open_nc_file_dialog(std::string& folder, std::string& path) {
  std::string user = profile_read_string(startup_paths.ini_path, "NCdata", "Target_NCfile", "*.NC", 4096);
  if (user.empty()) user = "*.NC";
  std::vector<FileFilter> base = {
      {std::string(english_messages ? "user specified files" : "ユーザー指定") + "(" + user + ")", user},
      {english_messages ? "NC-File(*.NC)" : "NCファイル(*.NC)", "*.NC"},
      // Every file: on this file system a name need not have a dot.
      {english_messages ? "All(*.*)" : "すべてのﾌｧｲﾙ(*.*)", "*"},
  };
  FileChooserRequest request;
  request.kind = kNcDialogKind;
  request.title = english_messages ? "NC DATA FILE" : "NCデータファイル";
  request.filters = build_file_filter(base, plugin_table.families[kPluginReader]);
  request.filter_index = shown_index(file_dialog_state.nc_filter, request.filters.size());
  request.folder = folder;
  request.must_exist = true;
  FileChooserAnswer answer;
  if (!run_chooser(request, answer)) return 0;
  hand_back(answer, folder, path);
  file_dialog_state.nc_filter = answer.filter_index;
  return 1;
}

namespace {

// The relabel switch of a purpose, 0 members for the plain one.
int32_t FileDialogState::*switch_of(int purpose) {
  switch (purpose) {
    case kChooseModelSwing: return &FileDialogState::relabel_swing;
    case kChooseModelReverse: return &FileDialogState::relabel_reverse;
    case kChooseModelBasis: return &FileDialogState::relabel_basis;
    case kChooseModelMerge: return &FileDialogState::relabel_merge;
    default: return nullptr;
  }
}

ModelFileChoice choice_of(const std::string& folder, const std::string& path, int index) {
  ModelFileChoice c;
  c.path = path;
  c.folder = folder;
  c.file_kind = index;
  c.plugin = file_dialog_state.chosen_plugin;
  return c;
}

}  // namespace

int choose_model_file_to_open(int kind, int purpose, const std::string& folder, ModelFileChoice& out) {
  if (kind != kOpenWorkModel && kind != kOpenBasisModel) return 0;
  FileDialogState& s = file_dialog_state;
  // Only this dialog's switch is set while it stands, and none after it.
  s.relabel_swing = s.relabel_reverse = s.relabel_basis = s.relabel_merge = 0;
  int32_t FileDialogState::*flag = switch_of(purpose);
  if (flag != nullptr) s.*flag = 1;
  std::string chosen_folder = folder, path;
  const int chosen = open_file_dialog_by_kind(kind, chosen_folder, path);
  if (flag != nullptr) s.*flag = 0;
  if (!chosen) return 0;
  out = choice_of(chosen_folder, path, s.open_filter[static_cast<std::size_t>(kind)]);
  return 1;
}

int choose_model_file_to_save(const std::string& folder, const std::string& suggested, ModelFileChoice& out) {
  std::string chosen_folder = folder, path = suggested;
  if (!save_file_dialog_by_kind(kSaveWorkModel, chosen_folder, path)) return 0;
  out = choice_of(chosen_folder, path, file_dialog_state.typed_filter);
  return 1;
}

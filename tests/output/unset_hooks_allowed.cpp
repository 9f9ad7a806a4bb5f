// The hooks this executable's tests may call while unset: the hooks of core,
// the interpreter and cutting, the run and the window not being linked.
#include "support/unset_hooks_fail.h"

const std::vector<std::string_view>& unset_hooks_allowed() {
  static const std::vector<std::string_view> allowed = [] {
    std::vector<std::string_view> names = hook_records_up_to(HookLayer::kCutting);
    // The optimised program's second run defines its work as the window would.
    for (std::string_view name : {"work_menu_hooks.enable_work_menus", "work_view_hooks.refit_and_repaint_view",
                                  "work_view_hooks.set_eye_distance_from_work", "work_view_hooks.set_rotation_centre_work_centre"})
      names.push_back(name);
    return names;
  }();
  return allowed;
}

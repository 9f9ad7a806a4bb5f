// The stand-ins of the hooks: an unset hook tells the installed handler its
// name (or writes "<name> - not available" to the program log once) and
// answers nothing; a hook a test switches off answers as asked and logs nothing.
#include "support/switched_off_hook.h"
#include "core/hook_unset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/services.h"
#include "core/state.h"
#include "support/test_support.h"

namespace {

std::vector<std::string> names_seen;
bool record_name(const char* name) {
  names_seen.push_back(name);
  return false;
}

// A record of hooks of several shapes, as the layers declare them.
struct SampleHooks {
  void (*tell)(int) = unset_hook<"sample_hooks.tell">;
  double (*measure)(const std::string&, int&) = unset_hook<"sample_hooks.measure">;
  int (*confirm)() = unset_hook<"sample_hooks.confirm", 1>;
  std::string (*name_of)(int) = unset_hook<"sample_hooks.name_of">;
  const float* (*heights)() = unset_hook<"sample_hooks.heights">;
};

class HookStandIns : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_core_state();
    set_log_time_source(&fixed_log_time);
    ini_settings.target_log_dir = dir_.path();
    names_seen.clear();
    previous_ = set_unset_hook_handler(&record_name);
  }
  void TearDown() override {
    set_unset_hook_handler(previous_);
    reset_core_state();
  }
  std::string log() const { return read_file(dir_.file("korvan.log")); }

  TempDir dir_;
  UnsetHookHandler previous_ = nullptr;
};

}  // namespace

TEST_F(HookStandIns, an_unset_hook_names_itself_to_the_handler_and_answers_nothing) {
  const SampleHooks hooks;
  int out = 7;
  hooks.tell(3);
  EXPECT_EQ(hooks.measure("x", out), 0.0);
  EXPECT_EQ(hooks.name_of(1), "");
  EXPECT_EQ(hooks.heights(), nullptr);
  EXPECT_EQ(hooks.confirm(), 1);  // the answer its record gives it
  EXPECT_EQ(out, 7);
  EXPECT_EQ(names_seen, (std::vector<std::string>{"sample_hooks.tell", "sample_hooks.measure", "sample_hooks.name_of",
                                                  "sample_hooks.heights", "sample_hooks.confirm"}));
  EXPECT_EQ(log(), "");  // a handler installed: nothing goes to the log
}

TEST_F(HookStandIns, without_a_handler_an_unset_hook_logs_its_name_once) {
  set_unset_hook_handler(nullptr);
  const SampleHooks hooks;
  hooks.tell(1);
  hooks.tell(2);
  int out = 0;
  hooks.measure("y", out);
  EXPECT_EQ(log(), std::string(kFixedLogStamp) + "sample_hooks.tell - not available\n" + kFixedLogStamp +
                       "sample_hooks.measure - not available\n");
  EXPECT_TRUE(names_seen.empty());
}

TEST_F(HookStandIns, a_hook_a_test_switches_off_answers_as_given_and_tells_nobody) {
  int (*dialog)() = switched_off<1>;
  const float* (*model)() = switched_off<>;
  EXPECT_EQ(dialog(), 1);
  EXPECT_EQ(dialog(), 1);
  EXPECT_EQ(model(), nullptr);
  EXPECT_TRUE(names_seen.empty());  // wired on purpose: no test fails for it
  EXPECT_EQ(log(), "");             // a run's log keeps its lines
  // Every hook starts at its own stand-in, and a wired one differs from it.
  const SampleHooks fresh;
  SampleHooks wired;
  EXPECT_EQ(wired.tell, fresh.tell);
  wired.tell = [](int) {};
  EXPECT_NE(wired.tell, fresh.tell);
  EXPECT_NE(reinterpret_cast<void (*)()>(fresh.name_of), reinterpret_cast<void (*)()>(fresh.tell));
}

// A clean interpreter and controller for each NC test.
#pragma once

#include <gtest/gtest.h>

#include "core/controller_table.h"
#include "core/state.h"
#include "nc/state.h"

class NcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_nc_state();
    reset_controller_settings();
    reset_ini_settings();
  }
  void TearDown() override {
    reset_nc_state();
    reset_controller_settings();
  }
};

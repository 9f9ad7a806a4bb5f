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

// An NC test that runs programs: clean offsets and machine, decimal points
// as written.
class NcProgramTest : public NcTest {
 protected:
  void SetUp() override {
    NcTest::SetUp();
    reset_offset_memory();
    reset_machine_settings();
    controller_settings.decimal_point = kDecimalPointYes;
  }
  void TearDown() override {
    reset_offset_memory();
    reset_machine_settings();
    NcTest::TearDown();
  }
};

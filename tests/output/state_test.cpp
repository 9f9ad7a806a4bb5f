// The one reset of the outputs: both writers' files closed and both
// records back to their program-start state.
#include "output/state.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

TEST(reset_output_state, closes_both_files_and_returns_every_record_to_its_start_state) {
  reset_output_state();
  // Open streams the reset must close: a leak otherwise.
  optnc_writer.stream = std::tmpfile();
  cut_data_writer.stream = std::tmpfile();
  ASSERT_NE(optnc_writer.stream, nullptr);
  ASSERT_NE(cut_data_writer.stream, nullptr);
  optnc_writer.written_f = 100;
  optnc_writer.path = "a.onc";
  cut_data_writer.binary = 1;
  cut_data_writer.previous.kind = 2;

  reset_output_state();

  EXPECT_EQ(optnc_writer.stream, nullptr);
  EXPECT_EQ(optnc_writer.written_f, -1);
  EXPECT_TRUE(optnc_writer.path.empty());
  EXPECT_EQ(cut_data_writer.stream, nullptr);
  EXPECT_EQ(cut_data_writer.binary, 0);
  EXPECT_EQ(cut_data_writer.previous.kind, 255);
}

}  // namespace

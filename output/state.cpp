// The output records (output/state.h).
#include "output/state.h"

OptNcWriter optnc_writer;
CutDataWriter cut_data_writer;
LimitPointOutput limit_point_output;

void reset_output_state() {
  if (optnc_writer.stream) std::fclose(optnc_writer.stream);
  if (cut_data_writer.stream) std::fclose(cut_data_writer.stream);
  optnc_writer = OptNcWriter{};
  cut_data_writer = CutDataWriter{};
  limit_point_output = LimitPointOutput{};
}

// The output records (output/state.h).
#include "output/state.h"

OptNcWriter optnc_writer;
CutDataWriter cut_data_writer;
LimitPointOutput limit_point_output;

void reset_output_state() {
  // An output still open is dropped: its old file stays as it was.
  if (optnc_writer.replacement.stream) abandon_file_replacement(optnc_writer.replacement);
  else if (optnc_writer.stream) std::fclose(optnc_writer.stream);
  if (cut_data_writer.replacement.stream) abandon_file_replacement(cut_data_writer.replacement);
  else if (cut_data_writer.stream) std::fclose(cut_data_writer.stream);
  optnc_writer = OptNcWriter{};
  cut_data_writer = CutDataWriter{};
  limit_point_output = LimitPointOutput{};
}

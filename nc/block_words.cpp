// The block words beyond motion and coordinates. So far they are read and
// passed over, except the feed as written, so that a block scan moves past
// every word in the right way.
#include "nc/block_words.h"

#include "nc/nc_words.h"
#include "nc/state.h"

namespace {

void pass_int_word(int32_t& index, const std::string& line) {
  int32_t value;
  read_int_word(index, line, value);
}

void pass_real_word(int32_t& index, const std::string& line) {
  double value;
  read_plain_real_word(index, line, value);
}

}  // namespace

void interpret_g_code_word(int32_t, int32_t&, const std::string&) {}
void interpret_t_word(int32_t& index, const std::string& line) { pass_int_word(index, line); }

void interpret_m_word(int32_t& index, const std::string& line) {
  int32_t code;
  read_int_word(index, line, code);
  modal_state.last_m = code;
}

void interpret_cycle_k_word(int32_t& index, const std::string& line) { pass_real_word(index, line); }
void interpret_call_word(int32_t& index, const std::string& line) { index = static_cast<int32_t>(line.size()); }
void interpret_r_word(int32_t& index, const std::string& line) { pass_real_word(index, line); }
void interpret_p_word(int32_t& index, const std::string& line) { pass_real_word(index, line); }
void interpret_q_word(int32_t& index, const std::string& line) { pass_real_word(index, line); }
void interpret_l_word(int32_t& index, const std::string& line) { pass_int_word(index, line); }
void interpret_d_word(int32_t& index, const std::string& line) { pass_int_word(index, line); }
void interpret_h_word(int32_t& index, const std::string& line) { pass_int_word(index, line); }

void interpret_f_word(int32_t& index, const std::string& line) {
  double value;
  read_plain_real_word(index, line, value);
  modal_state.feed = value;
  modal_state.modal_feed = value;
}

void interpret_o_word(int32_t& index, const std::string& line) { pass_int_word(index, line); }
void interpret_s_word(int32_t& index, const std::string& line) { pass_int_word(index, line); }
void interpret_n_word(int32_t& index, const std::string& line) { pass_int_word(index, line); }
void interpret_comment(int32_t& index, const std::string& line) { skip_comment(index, line); }

void set_cycle_bottom(double value) { modal_state.cycle_bottom = value; }
void set_scaling_centre(int axis, double value) { modal_state.scaling_centre[axis] = value; }
void set_mirror_centre(int axis, double value, bool) { modal_state.mirror_centre[axis] = value; }

void set_rotation_centre(int axis, double value) {
  if (modal_state.rotation_levels < kMaxRotationLevels)
    modal_state.rotation[static_cast<std::size_t>(modal_state.rotation_levels)].centre[axis] = value;
}

void set_rotation_axis_word(int, double) {}
void set_scale_word(int, const std::string& line, int32_t& index) { pass_real_word(index, line); }
void complete_rotation_block() {}

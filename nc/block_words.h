// Every G code's routing, and the words of a block beyond coordinates and
// arcs: radius and length compensation, tool, spindle, feed, canned cycles,
// scaling, mirror image, rotation, data setting, dwell and sub-program
// calls. Each is called from the block scan with `index` at its letter and
// leaves `index` where the scan goes on; a word that ends the scan sets it
// to the line's length.
#pragma once

#include <cstdint>
#include <string>

#include "nc/state.h"  // block_word_hooks

// G: reads the code and routes it, for every dialect, to what it does. The
// one place that says what each G code means.
void interpret_g_word(int32_t& index, const std::string& line);
void interpret_t_word(int32_t& index, const std::string& line);
void interpret_m_word(int32_t& index, const std::string& line);
// K while a canned cycle is active (the repeat count).
void interpret_cycle_k_word(int32_t& index, const std::string& line);
// "CALL" in the OSP dialect.
void interpret_call_word(int32_t& index, const std::string& line);
// R when it is not an arc radius.
void interpret_r_word(int32_t& index, const std::string& line);
void interpret_p_word(int32_t& index, const std::string& line);
void interpret_q_word(int32_t& index, const std::string& line);
void interpret_l_word(int32_t& index, const std::string& line);
void interpret_d_word(int32_t& index, const std::string& line);
// H outside the OSP work-system selection.
void interpret_h_word(int32_t& index, const std::string& line);
void interpret_f_word(int32_t& index, const std::string& line);
void interpret_o_word(int32_t& index, const std::string& line);
void interpret_s_word(int32_t& index, const std::string& line);
void interpret_n_word(int32_t& index, const std::string& line);
// "(": a comment.
void interpret_comment(int32_t& index, const std::string& line);

// Axis words that a G code of the block turns into other data.
void set_cycle_bottom(double value);
void set_scaling_centre(int axis, double value);
// G51.1 (on) or G50.1 (off) axis word.
void set_mirror_centre(int axis, double value, bool on);
void set_rotation_centre(int axis, double value);
// A centre word (I, J, K) of a G68 block: the rotation axis.
void set_rotation_axis_word(int axis, double value);
// A centre word of a G51 block: the axis's scale.
void set_scale_word(int axis, const std::string& line, int32_t& index);

// The rotation of a G68 block, after the scan.
void complete_rotation_block();

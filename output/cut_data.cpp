// The cut-monitoring data, the limit-point files and the output names
// (see run_outputs.h).
#include <sys/stat.h>

#include <cstring>

#include "core/ini_settings.h"
#include "core/services.h"
#include "core/state.h"
#include "core/table_paths.h"
#include "cutting/state.h"
#include "nc/state.h"
#include "output/output_internal.h"
#include "output/run_outputs.h"
#include "output/state.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

constexpr std::size_t kMaxTitleLength = 63;
constexpr uint8_t kSeedMotion = 92;  // no motion has it: the first record flags its motion
constexpr uint8_t kNothingCut = 255;

void put_text(const std::string& text) {
  CutDataWriter& cdw = cut_data_writer;
  checked_put(cdw.stream, text, cdw.path, cdw.failure);
}

template <typename T>
void put_le(T v) {
  // Little-endian on every host: the stream is read by other programs.
  unsigned char bytes[sizeof(T)];
  std::memcpy(bytes, &v, sizeof(T));
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  for (std::size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
#endif
  CutDataWriter& cdw = cut_data_writer;
  checked_write(cdw.stream, bytes, sizeof(T), cdw.path, cdw.failure);
}

int32_t truncate_to_int(double v) {
  if (!(v > -2147483648.0 && v < 2147483647.0)) return 0;
  return static_cast<int32_t>(v);
}

const char* class_letter(int stamp_class) {
  switch (stamp_class) {
    case 1: return "V";
    case 2: return "U";
    case 3: return "D";
    default: return "A";
  }
}

CutDataRecord current_record() {
  CutDataRecord r;
  r.tool = static_cast<int16_t>(current_tool.number);
  const OutputBlock& b = optnc_writer.block;
  r.line = b.segment_line_number;
  r.motion = static_cast<uint8_t>(b.motion_type);
  r.x = static_cast<float>(control_point.x);
  r.y = static_cast<float>(control_point.y);
  r.z = static_cast<float>(control_point.z);
  r.f = truncate_to_int(b.feed);
  const int cls = stamp_result.stamp_class;
  r.kind = cls >= 0 && cls < 4 ? static_cast<uint8_t>(cls) : kNothingCut;
  r.value = static_cast<float>(ini_settings.v_value == 1 ? optnc_writer.moment_rate : optnc_writer.removal_rate);
  r.output_f = optnc_writer.output_f;
  return r;
}

bool differ(float a, float b) { return std::memcmp(&a, &b, sizeof(float)) != 0; }

void write_binary_record(const CutDataRecord& r) {
  CutDataWriter& cdw = cut_data_writer;
  CutDataRecord& p = cdw.previous;
  if (cdw.header_pending) {
    put_le(p.x);
    put_le(p.y);
    put_le(p.z);
    cdw.header_pending = 0;
  }
  uint8_t f0 = 0, f1 = 0;
  if (r.tool != p.tool) f0 |= 0x01;
  if (r.line != p.line) f0 |= 0x02;
  if (r.motion != p.motion) f0 |= 0x04;
  if (differ(r.x, p.x)) f0 |= 0x08;
  if (differ(r.y, p.y)) f0 |= 0x10;
  if (differ(r.z, p.z)) f0 |= 0x20;
  if (r.f != p.f) f0 |= 0x40;
  if (r.kind != p.kind) f0 |= 0x80;
  if (differ(r.value, p.value)) f1 |= 0x01;
  if (r.output_f != p.output_f) f1 |= 0x02;
  put_le(f0);
  put_le(f1);
  if (f0 & 0x01) put_le(r.tool);
  if (f0 & 0x02) put_le(r.line);
  if (f0 & 0x04) put_le(r.motion);
  if (f0 & 0x08) put_le(r.x);
  if (f0 & 0x10) put_le(r.y);
  if (f0 & 0x20) put_le(r.z);
  if (f0 & 0x40) put_le(r.f);
  if (f0 & 0x80) put_le(r.kind);
  if (f1 & 0x01) put_le(r.value);
  if (f1 & 0x02) put_le(r.output_f);
  p = r;
}

// The line of one step, formatted without printf (a run writes one per
// step) into a buffer kept between steps; the text is what "N%d(%04d)G%02d
// X%fY%fZ%f" and "F%d(%s%fF%d)" write.
void write_text_record(int step_index) {
  const OutputBlock& b = optnc_writer.block;
  const Vec3& p = control_point;
  static std::string line;
  line.clear();
  line.push_back('N');
  append_int(line, b.segment_line_number);
  line.push_back('(');
  append_int(line, step_index, 4);
  if (b.motion_type == kMotionNurbs) {
    line.append(")NURBSX");
  } else {
    line.append(")G");
    append_int(line, b.motion_type, 2);
    line.push_back('X');
  }
  append_fixed(line, p.x, 6);
  line.push_back('Y');
  append_fixed(line, p.y, 6);
  line.push_back('Z');
  append_fixed(line, p.z, 6);
  const int cls = stamp_result.stamp_class;
  if (cls < 0) {
    line.append("(N)\n");
  } else {
    line.push_back('F');
    append_int(line, truncate_to_int(b.feed));
    line.push_back('(');
    line.append(class_letter(cls));
    append_fixed(line, optnc_writer.removal_rate, 6);
    line.push_back('F');
    append_int(line, optnc_writer.output_f);
    line.append(")\n");
  }
  put_text(line);
}

}  // namespace

std::string replace_after_first_dot(const std::string& nc_path, const std::string& suffix) {
  std::string title = get_file_name_part(nc_path, 1);
  if (title.size() > kMaxTitleLength) title.resize(kMaxTitleLength);
  const std::size_t dot = title.find('.');
  if (dot == std::string::npos) return title + "." + suffix;
  return title.substr(0, dot + 1) + suffix;
}

std::string join_output_folder(const std::string& folder, const std::string& nc_path, const std::string& name) {
  if (!folder.empty()) return join_path(normalize_separators(folder), name);
  return join_path(get_directory_part(nc_path), name);
}

bool same_file(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return absolute_path(a) == absolute_path(b);
}

std::string make_cutdata_file_name(const std::string& nc_path) {
  const bool binary = ini_settings.cut_data == 3 || ini_settings.cut_data == 4;
  std::string name;
  if (ini_settings.cut_data_name_mode == 1) {
    name = replace_after_first_dot(nc_path, binary ? ini_settings.cut_data_suffix_bin : ini_settings.cut_data_suffix_txt);
  } else {
    name = binary ? "CUTDATA.BIN" : "CUTDATA.TXT";
  }
  return join_output_folder(ini_settings.target_cut_data_dir, nc_path, name);
}

void open_cut_data_file(const std::string& path) {
  CutDataWriter& cdw = cut_data_writer;
  cdw.binary = ini_settings.cut_data == 3 || ini_settings.cut_data == 4;
  cdw.path = path;
  if (cdw.binary) {
    cdw.stream = open_replaced_output(path, cdw.replacement, cdw.failure);
    if (!cdw.failure.empty()) report_incomplete_output(cdw.path, cdw.failure);
    cdw.previous = CutDataRecord{};
    cdw.previous.tool = static_cast<int16_t>(current_tool.number);
    cdw.previous.motion = kSeedMotion;
    cdw.previous.x = static_cast<float>(control_point.x);
    cdw.previous.y = static_cast<float>(control_point.y);
    cdw.previous.z = static_cast<float>(control_point.z);
    cdw.header_pending = 1;
    return;
  }
  cdw.stream = open_replaced_output(path, cdw.replacement, cdw.failure);
  if (!cdw.failure.empty()) report_incomplete_output(cdw.path, cdw.failure);
  if (cdw.stream && controller_settings.eor != ' ') put_text(std::string(1, controller_settings.eor) + "\n");
}

void write_cutdata_record(int, int step_index) {
  if (!cut_data_writer.stream) return;
  if (cut_data_writer.binary) {
    write_binary_record(current_record());
  } else {
    write_text_record(step_index);
  }
}

void write_cut_data_g92(const Vec3& p, int lathe_factor) {
  CutDataWriter& cdw = cut_data_writer;
  if (!cdw.stream) return;
  if (cdw.binary) {
    cdw.previous.x = static_cast<float>(p.x);
    cdw.previous.y = static_cast<float>(p.y);
    cdw.previous.z = static_cast<float>(p.z);
    return;
  }
  put_text(format_c("G92X%fY%fZ%f\n", p.x * lathe_factor, p.y, p.z));
}

void write_cut_monitor_tool(int tool) {
  if (!cut_data_writer.stream || cut_data_writer.binary) return;
  put_text(format_c("T%02d\n", tool));
}

void close_cut_data_file() {
  CutDataWriter& cdw = cut_data_writer;
  if (!cdw.stream) return;
  if (!cdw.binary && controller_settings.eor != ' ') put_text(std::string(1, controller_settings.eor) + "\n");
  close_replaced_output(cdw.stream, cdw.replacement, cdw.path, cdw.failure);
  if (!cdw.failure.empty()) report_incomplete_output(cdw.path, cdw.failure);
}

std::FILE* open_limit_point_file(int tool, int& kind) {
  kind = kLimitPointFileNone;
  if (tool < 0 || static_cast<std::size_t>(tool) >= tool_table.limit.size()) return nullptr;
  const int32_t k = tool_table.limit[static_cast<std::size_t>(tool)].kind;
  if (k != kLimitP && k != kLimitSP) return nullptr;
  const std::string name = k == kLimitP ? "limitp.txt" : "limitsp.txt";
  limit_point_output = LimitPointOutput{name, {}};
  if (same_file(name, nc_reader.path)) {
    report_output_over_program(name);
    return nullptr;
  }
  std::FILE* f = open_output_file(0, name, "", 0);
  if (f) kind = k == kLimitP ? kLimitPointFileP : kLimitPointFileSP;
  return f;
}

void write_limit_point_line(std::FILE* stream, int nc_line, const Vec3& point, double value, int stamp_class) {
  const std::string line = format_c("%d:X%fY%fZ%f:%f(%s)\n", nc_line, point.x, point.y, point.z, value,
                                    class_letter(stamp_class));
  checked_put(stream, line, limit_point_output.path, limit_point_output.failure);
}

void write_limit_point_tool(std::FILE* stream, int tool) {
  checked_put(stream, format_c("T%02d\n", tool), limit_point_output.path, limit_point_output.failure);
}

int close_limit_point_stream(std::FILE*& stream) {
  if (stream == nullptr) return 0;
  checked_close(stream, limit_point_output.path, limit_point_output.failure);
  if (limit_point_output.failure.empty()) return 1;
  report_incomplete_output(limit_point_output.path, limit_point_output.failure);
  return 0;
}

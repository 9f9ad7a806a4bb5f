// Reading and evaluating the NURBS curve of a G06.2 or G132 block. The
// curve's first line carries the order P and the feed F; each line then
// carries a control point (axis words), its weight (R) and a knot; the first
// line without a coordinate and without a weight closes the point list, and
// the lines after it carry only the remaining knots.
#include "nc/nurbs.h"

#include <cmath>

#include "nc/block_words.h"
#include "nc/interp.h"
#include "nc/nc_reader.h"
#include "nc/nc_words.h"
#include "nc/scan_helpers.h"

namespace {

// What one line of the curve gave.
struct CurveLine {
  int coordinate = 0;   // an axis word
  int weight_given = 0;
  int knot_given = 0;
  double weight = 1.0;
  double knot = 0;
};

void scan_curve_line(const std::string& line, int32_t start, bool first_line, CurveLine& out) {
  int32_t i = start;
  while (i < static_cast<int32_t>(line.size())) {
    const char c = line[static_cast<std::size_t>(i)];
    int a;
    if (c == nurbs_point_list.knot_letter) {
      read_coord_word(i, line, out.knot);
      out.knot_given = 1;
    } else if ((a = axis_of_letter(c)) >= 0) {
      double value;
      read_coord_word(i, line, value);
      if (modal_state.g49_pending == 1 && modal_state.last_g != 49) modal_state.g49_pending = 2;
      modal_state.axis_word = 1;
      set_target_axis(a, value);
      out.coordinate = 1;
    } else if (c == 'R') {
      read_coord_word(i, line, out.weight);
      out.weight_given = 1;
    } else if (first_line && c == 'P') {
      read_int_word(i, line, nurbs_point_list.order);
    } else if (first_line && c == 'F') {
      // The curve's feed holds for this block only.
      const double modal = modal_state.modal_feed;
      interpret_f_word(i, line);
      modal_state.modal_feed = modal;
    } else if (c == '(') {
      // A comment's letters are no words of the curve.
      skip_comment(i, line);
    } else {
      ++i;
    }
  }
}

// The knots and weights the evaluation relies on (see the header).
int check_nurbs_curve() {
  const NurbsPointList& npl = nurbs_point_list;
  int32_t repeats = 1;
  for (int32_t j = 1; j < npl.knot_count; ++j) {
    const double a = npl.knots[static_cast<std::size_t>(j - 1)];
    const double b = npl.knots[static_cast<std::size_t>(j)];
    if (!std::isfinite(b) || !(a <= b)) return kNcNurbsBadKnots;
    repeats = a == b ? repeats + 1 : 1;
    if (repeats > npl.order) return kNcNurbsBadKnots;
  }
  if (npl.knot_count > 0 && !std::isfinite(npl.knots[0])) return kNcNurbsBadKnots;
  for (int32_t p = 0; p < npl.point_count; ++p) {
    const std::size_t u = static_cast<std::size_t>(p);
    if (!(npl.weight[u] > 0) || !std::isfinite(npl.weight[u])) return kNcNurbsBadWeight;
    if (!std::isfinite(npl.x[u]) || !std::isfinite(npl.y[u]) || !std::isfinite(npl.z[u])) return kNcNurbsBadKnots;
  }
  return kNcNoError;
}

}  // namespace

void alloc_nurbs_buffers() {
  NurbsPointList& npl = nurbs_point_list;
  npl.x.assign(kMaxNurbsPoints, 0.0);
  npl.y.assign(kMaxNurbsPoints, 0.0);
  npl.z.assign(kMaxNurbsPoints, 0.0);
  npl.weight.assign(kMaxNurbsPoints, 1.0);
  npl.knots.assign(kMaxNurbsKnots, 0.0);
  npl.allocated = 1;
}

void free_nurbs_buffers() {
  NurbsPointList& npl = nurbs_point_list;
  npl.x = {};
  npl.y = {};
  npl.z = {};
  npl.weight = {};
  npl.knots = {};
  npl.allocated = 0;
  npl.point_count = 0;
  npl.knot_count = 0;
  npl.knot_count_needed = 0;
}

void read_nurbs_block(char knot_letter, int32_t index, const std::string& line) {
  if (!nurbs_point_list.allocated) alloc_nurbs_buffers();
  NurbsPointList& npl = nurbs_point_list;
  motion_block.moved = 1;
  npl.order = 4;
  npl.knot_letter = knot_letter;
  npl.point_count = 0;
  npl.knot_count = 0;
  npl.knot_count_needed = 0;
  std::fill(npl.knots.begin(), npl.knots.end(), 0.0);
  bool open = true;
  int32_t entry = 0;
  // The first line is scanned from a copy: reading the next line replaces
  // nc_reader.line, which `line` normally is.
  std::string text = line;
  int32_t start = index;
  while (true) {
    CurveLine got;
    scan_curve_line(text, start, entry == 0, got);
    if (nc_error_code == kNcBadNumber) return;  // a refused word breaks the curve
    if (entry == 0 && (npl.order < 1 || npl.order > kMaxNurbsOrder)) {
      nc_error_code = kNcNurbsBadOrder;
      return;
    }
    if (open && !got.coordinate && !got.weight_given) {
      open = false;
      npl.point_count = entry;
      npl.knot_count_needed = entry + npl.order;
    }
    if (open) {
      if (entry >= kMaxNurbsPoints) {
        nc_error_code = kNcNurbsTooLarge;
        return;
      }
      const std::size_t u = static_cast<std::size_t>(entry);
      npl.x[u] = motion_block.target.x;
      npl.y[u] = motion_block.target.y;
      npl.z[u] = motion_block.target.z;
      npl.weight[u] = got.weight_given ? got.weight : 1.0;
    }
    if (entry >= kMaxNurbsKnots) {
      nc_error_code = kNcNurbsTooLarge;
      return;
    }
    // A line without its knot keeps 0 there, which the knot check refuses
    // unless it fits.
    npl.knots[static_cast<std::size_t>(entry)] = got.knot;
    npl.knot_count = entry + 1;
    if (!open && entry + 1 >= npl.knot_count_needed) break;
    int rc;
    do rc = read_next_nc_line();
    while (rc == kNcLineNone);
    if (rc != kNcLineReady) break;  // the curve keeps the knots read so far
    if (open) motion_block.previous_target = motion_block.target;
    text = nc_reader.line;
    start = 0;
    ++entry;
  }
  if (open) {
    // The data ended inside the point list: every entry read is a point.
    npl.point_count = entry + 1;
    npl.knot_count_needed = npl.point_count + npl.order;
  }
  const int rc = check_nurbs_curve();
  if (rc != kNcNoError) nc_error_code = rc;
}

int compute_bspline_basis(int32_t order, const std::vector<double>& knots, int32_t span, double t, NurbsBasis& basis) {
  basis.fill(0.0);
  if (order < 1 || order > kMaxNurbsOrder) return 0;
  const int64_t first = static_cast<int64_t>(span) - order + 1;
  if (first < 0 || static_cast<int64_t>(span) + order >= static_cast<int64_t>(knots.size())) return 0;
  auto u = [&](int64_t j) { return knots[static_cast<std::size_t>(j)]; };
  // basis[m] holds N(first + m, p) while p grows from 1 to order; at p = 1
  // only N(span, 1) is 1.
  basis[static_cast<std::size_t>(order - 1)] = 1.0;
  for (int32_t p = 2; p <= order; ++p) {
    for (int32_t m = order - p; m < order; ++m) {
      const int64_t j = first + m;
      const std::size_t um = static_cast<std::size_t>(m);
      double value = 0;
      const double left_span = u(j + p - 1) - u(j);
      if (left_span != 0) value += (t - u(j)) / left_span * basis[um];
      const double right_span = u(j + p) - u(j + 1);
      if (right_span != 0 && m + 1 < order) value += (u(j + p) - t) / right_span * basis[um + 1];
      basis[um] = value;
    }
  }
  return 1;
}

int32_t first_nurbs_span() { return nurbs_point_list.order - 1; }
int32_t end_nurbs_span() { return nurbs_point_list.knot_count - nurbs_point_list.order; }

int compute_nurbs_point(int32_t span, double t, Vec3& point) {
  const NurbsPointList& npl = nurbs_point_list;
  if (!npl.allocated || span < first_nurbs_span() || span >= end_nurbs_span() || span >= npl.point_count) return 0;
  NurbsBasis basis;
  if (compute_bspline_basis(npl.order, npl.knots, span, t, basis) != 1) return 0;
  double sx = 0, sy = 0, sz = 0, sw = 0;
  for (int32_t m = 0; m < npl.order; ++m) {
    const std::size_t p = static_cast<std::size_t>(span - npl.order + 1 + m);
    const double wn = npl.weight[p] * basis[static_cast<std::size_t>(m)];
    sx += wn * npl.x[p];
    sy += wn * npl.y[p];
    sz += wn * npl.z[p];
    sw += wn;
  }
  if (sw == 0) return 0;
  point = Vec3{sx / sw, sy / sw, sz / sw};
  return 1;
}

double compute_nurbs_segment_length(int32_t span) {
  const NurbsPointList& npl = nurbs_point_list;
  if (span < first_nurbs_span() || span >= end_nurbs_span()) return 0;
  const double t0 = npl.knots[static_cast<std::size_t>(span)];
  const double t1 = npl.knots[static_cast<std::size_t>(span) + 1];
  if (!(t1 > t0)) return 0;
  Vec3 previous;
  if (compute_nurbs_point(span, t0, previous) != 1) return 0;
  double length = 0;
  for (int j = 1; j <= 10; ++j) {
    const double t = j == 10 ? t1 : t0 + j * (t1 - t0) * 0.1;
    Vec3 p;
    if (compute_nurbs_point(span, t, p) != 1) return length;
    length += std::sqrt((p.x - previous.x) * (p.x - previous.x) + (p.y - previous.y) * (p.y - previous.y) +
                        (p.z - previous.z) * (p.z - previous.z));
    previous = p;
  }
  return length;
}

double compute_nurbs_length() {
  double length = 0;
  for (int32_t span = first_nurbs_span(); span < end_nurbs_span(); ++span) length += compute_nurbs_segment_length(span);
  return length;
}

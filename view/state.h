// The view's records: the view state (angles, scale, rotation centre, screen
// centre, perspective, light and the redraw flags), the display step (how
// densely the grid is drawn and in which painter's order), the dirty
// rectangle that cutting grows while it moves points, the shade ramps, the
// drawing resources with the off-screen image, the work drawing's working
// data, the drawn tool's ring model, and the view's hooks.
//
// Invariants:
//  - The applied angles, their sines and cosines and the eye vector change
//    together (apply_view_angles); the azimuth class follows them whenever
//    a work exists (update_view_rotation).
//  - screen_centre = view midpoint + 0.5 in each axis, set with the view
//    rectangle (set_view_rectangle).
//  - The screen planes of the projected points live in work_grid
//    (screen_x, screen_y); they are valid after project_grid_to_screen.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/geometry_types.h"
#include "core/hook_unset.h"
#include "cutting/state.h"
#include "platform/surface.h"

// Degrees to radians, as the angles are converted everywhere in the view.
inline constexpr double kDegreesToRadians = 0.0174532925199433;

// Azimuth classes: the applied azimuth by its octant, with the four
// principal directions as classes of their own (see azimuth_class_of).
inline constexpr int32_t kAzimuthClassCount = 12;

struct ViewState {
  // Requested angles, degrees: set by keys, drags and the INI keys ANGLE-A
  // and ANGLE-B. A drag keeps the azimuth in 0 <= a < 360 and the elevation
  // in 0..90; keys and the INI may give any value.
  float requested_azimuth = 315.0f;   // degrees
  float requested_elevation = 45.0f;  // degrees; 0 looks down the Z axis, 90 horizontally

  // Applied angles, degrees, copied from the requested ones by
  // update_view_rotation, with their trigonometry.
  double azimuth = 315.0;
  double elevation = 45.0;
  double cos_azimuth = 0.0;
  double sin_azimuth = 0.0;
  double cos_elevation = 0.0;      // cos(-elevation) = cos(elevation)
  double sin_neg_elevation = 0.0;  // sin(-elevation) = -sin(elevation)
  // Unit vector from the model towards the eye:
  // (-sin el * sin az, -sin el * cos az, cos el).
  Vec3 eye{0.0, 0.0, 1.0};
  // 0 (azimuth exactly 0), 1 (below 45), 2 (below 90), 3 (exactly 90),
  // 4 (below 135), 5 (below 180), 6 (exactly 180), 7 (below 225),
  // 8 (below 270), 9 (exactly 270), 10 (below 315), 11 (otherwise).
  int32_t azimuth_class = 11;

  double scale = 1.0;      // pixels per mm
  // The model point that projects to the screen centre, mm: x and y
  // relative to grid point (0, 0), z absolute.
  Vec3 rotation_centre;
  // Pixels: integer midpoint of the view rectangle plus 0.5, so that
  // truncation of a screen position rounds it for positive coordinates.
  double screen_centre_x = 0.5;
  double screen_centre_y = 0.5;

  // The drawing area in client pixels of the main window (y downwards),
  // set on resize; width, height and midpoint follow it.
  int32_t view_left = 0;
  int32_t view_top = 0;
  int32_t view_right = 0;
  int32_t view_bottom = 0;
  int32_t view_width = 0;   // right - left
  int32_t view_height = 0;  // bottom - top
  int32_t view_mid_x = 0;   // left + width / 2
  int32_t view_mid_y = 0;   // top + height / 2

  int32_t perspective = 1;      // 1: perspective on (INI PERSPECTIVE, toggled by a key)
  double eye_distance = 300.0;  // mm, distance D of the perspective eye from the rotation centre

  // The light, owned by the view control; read by the shading.
  double light_azimuth = 0.0;    // degrees
  double light_elevation = 0.0;  // degrees; 0 is light from straight above
  Vec3 light_vector{0.0, 0.0, 1.0};  // unit vector towards the light

  Vec3 saved_model_point;  // mm, the model point last found under the cursor

  // Flags (0 or 1).
  int32_t view_changed = 0;  // the view changed; the next paint skips the command panel and clears it
  int32_t redraw = 0;        // the off-screen image must be redrawn at the next paint
  int32_t zoomed_in = 0;     // the next full projection revisits only the previous visible range
  int32_t zoomed_out = 0;    // set by a zoom out, cleared by the next full paint
  int32_t rotated = 0;       // set by a drag rotation or pan, cleared by the next full paint
  int32_t same_size_resize = 0;  // a resize to the same size is pending; the next paint repaints the panel

  // Difference lines against the Basis Model: 0 off, 1 both sides, 2 work
  // higher only, 3 work lower only (set by the difference commands).
  int32_t difference_display = 0;
};
extern ViewState view_state;


// The painter's order along one axis: cells are painted far to near.
struct AxisDrawOrder {
  int32_t near_index = 0;   // grid index of the edge nearest the eye
  int32_t far_index = 0;    // grid index of the far edge
  int32_t first_cell = 0;   // cell index painted first
  int32_t last_cell = 0;    // cell index painted last
  int32_t direction = 1;    // +1 or -1: from first_cell towards last_cell
  int32_t signed_step = 1;  // direction * display step, in grid intervals
};

// A screen point with 32-bit coordinates, pixels.
struct ScreenPoint32 {
  int32_t x = 0;
  int32_t y = 0;
};

struct DisplayStep {
  // Every step-th grid column and row is displayed, plus always the last
  // column (NX - 1) and row (NY - 1). Displayed column u is grid column
  // u * step, except the last displayed column, which is NX - 1.
  int32_t step = 1;            // k >= 1
  int32_t columns = 0;         // displayed columns Cd
  int32_t rows = 0;            // displayed rows Rd
  int32_t last_column_step = 1;  // grid intervals of the last displayed column: k, or (NX - 1) mod k
  int32_t last_row_step = 1;     // likewise for rows
  int32_t cell_columns = 0;      // Cd - 1
  int32_t cell_rows = 0;         // Rd - 1
  int32_t last_cell_column = 0;  // Cd - 2
  int32_t last_cell_row = 0;     // Rd - 2
  int32_t wall_column_points = 0;  // Cd + 2: points of the near-row wall outline
  int32_t wall_row_points = 0;     // Rd + 2: points of the near-column wall outline

  AxisDrawOrder column_order;  // painter's order along X
  AxisDrawOrder row_order;     // painter's order along Y

  // Grid columns and rows of the displayed points that lie in the view
  // (0..0 when none does).
  int32_t visible_min_column = 0;
  int32_t visible_max_column = 0;
  int32_t visible_min_row = 0;
  int32_t visible_max_row = 0;
  // The visible cells in painting order: first to last cell, in the
  // direction of the painter's order.
  int32_t visible_first_cell_column = 0;
  int32_t visible_last_cell_column = 0;
  int32_t visible_first_cell_row = 0;
  int32_t visible_last_cell_row = 0;

  // Wall outlines, pixels. near_row_wall: wall_column_points entries (the
  // displayed points of the near row, then the bottom corners under its
  // last and its first point); near_column_wall: wall_row_points entries,
  // alike along the near column. Grow-only; the counts above say how many
  // entries are in use.
  std::vector<ScreenPoint32> near_row_wall;
  std::vector<ScreenPoint32> near_column_wall;

  // The four bottom corners of the work at bottom Z, in the order (0, 0),
  // (0, Ymax), (Xmax, 0), (Xmax, Ymax); pixels.
  std::array<int16_t, 4> bottom_x{};
  std::array<int16_t, 4> bottom_y{};

  // What the last full paint used (written by the paint; read by the copy,
  // print and save commands to decide whether to offer a detailed redraw).
  int32_t painted_step = 1;
  int32_t painted_mesh_mode = 0;

  // Counts the full projections (project_grid_to_screen); what the drawing
  // derives from screen positions is valid only for the count it was made at.
  uint64_t projection_serial = 0;
};
extern DisplayStep display_step;

// Display step 1, no counts, the painter's order and visible ranges
// cleared, no wall points.
void reset_display_step();

// Screen pixels that must be redrawn after points moved (the record and
// its functions are cutting's DirtyRectangle, which the stamps grow too).
extern DirtyRectangle dirty_rectangle;
// Resets the global dirty_rectangle to the stamp extents.
void reset_dirty_rectangle();


// ---------------------------------------------------------------------------
// Shading: 11 colour ramps of 50 shades, a solid colour each, addressed by
// base + shade (base a multiple of 50, shade 0 darkest .. 49 brightest).
inline constexpr int32_t kShadeSteps = 50;
inline constexpr int32_t kShadeRampCount = 11;
inline constexpr int32_t kShadeBrushCount = kShadeSteps * kShadeRampCount;
enum ShadeBase : int32_t {
  kBaseWork = 0,          // WORK COLOR
  kBaseDiscolored = 50,   // WORK COLOR2: heights in the discolouration band
  kBaseCode1 = 100,       // colour code 1: PEN1 COLOR, or UP-CUT COLOR by cut direction
  kBaseCode2 = 150,       // PEN2 COLOR, or DOWN-CUT COLOR
  kBaseCode3 = 200,       // PEN3 COLOR, or VERTICAL-CUT COLOR
  kBaseCode4 = 250,       // PEN4 COLOR .. code 7 at 400: PEN7 COLOR
  kBasePainted = 450,     // PENKI COLOR: painted or marked points
  kBaseAlarm = 500,       // pure red, during an alarm
};

struct ShadeRamps {
  // The solid colours, 0x00RRGGBB, brush base + shade at index base + shade.
  std::array<uint32_t, kShadeBrushCount> brushes{};
  // The shade of a level facet (normal (0, 0, 1)), computed when a full
  // drawing or a partial redraw begins; cells of four equal heights use it.
  int32_t flat_shade = 0;
};
extern ShadeRamps shade_ramps;

// ---------------------------------------------------------------------------
// Drawing resources.

// The view's cursors: their platform shapes are kCursorFirstOwn + id.
inline constexpr int32_t kViewCursorCount = 22;
inline constexpr std::array<int32_t, kViewCursorCount> kViewCursorIds = {
    238, 239, 240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255, 257, 258, 265, 266};
enum ViewCursorId : int32_t {
  kCursorViewSpin = 238,   // the view spinning
  kCursorWatch = 240,      // mouse modes 8 and 9
  kCursorZoom = 243,       // mouse mode 12
  kCursorPan = 245,        // mouse mode 13
  kCursorRotate = 247,     // mouse mode 11
  kCursorPick = 248,       // mouse mode 1
  kCursorLightSpin = 258,  // the light spinning
};
inline constexpr int32_t kMouseModeRotate = 11;

// The three pens of a path colour.
struct PathPens {
  SurfacePen solid;
  SurfacePen dotted;
  SurfacePen dash_dot;
};
inline constexpr int32_t kMaxPluginPathColors = 10;

// A drawing target with what a drawing selects into it.
struct DrawContext {
  Surface* surface = nullptr;     // nullptr: nothing to draw into
  SurfacePen pen;                 // the selected pen (the null pen at first)
  uint32_t background = 0xFFFFFF; // 0x00RRGGBB, the BACKGROUND colour
  int32_t opaque_background = 1;  // 1: pattern gaps of styled pens show the background
  SurfaceRect client;             // the window's client rectangle, pixels
};

struct GdiResources {
  int32_t created = 0;  // 1 between create_gdi_resources and delete_gdi_resources

  // Platform cursor shapes: [0] the arrow, [1] the wait cursor, then the 22
  // view cursors in the order of kViewCursorIds.
  std::array<int32_t, 2 + kViewCursorCount> cursors{};

  // Fixed pens (1 px unless said): null; red solid; red dotted; red dotted
  // 2 px; green solid; grey RGB(191, 191, 191) solid.
  SurfacePen null_pen, red_pen, red_dotted_pen, red_dotted_wide_pen, green_pen, grey_pen;
  // Colour pens, solid 1 px: the work colour (mesh), tool top, tool side,
  // arbor, attachment, construction, PLUS and MINUS (difference lines).
  SurfacePen work_pen, tool_top_pen, tool_side_pen, arbor_pen, attachment_pen, construction_pen, plus_pen,
      minus_pen;
  PathPens top_path_pens, control_path_pens, cut_path_pens;
  // Per loaded reader plug-in, the pens of each of its path colours (up to
  // kMaxPluginPathColors).
  std::vector<std::vector<PathPens>> plugin_path_pens;

  uint32_t background_brush = 0xFFFFFF;  // 0x00RRGGBB, the BACKGROUND colour

  // The off-screen image: the last full drawing of the view, sized by the
  // window code (resize_offscreen_image); the view clip is the view
  // rectangle at the last resize.
  Surface offscreen;
  SurfaceRect view_clip;

  // The current drawing target of the code that draws into the window
  // (begin_main_dc .. end_main_dc, and the paint).
  DrawContext current_dc;
};
extern GdiResources gdi_resources;

// The working data of the work drawing.
struct WorkDrawing {
  // Polygon batch and polyline buffer, screen pixels: one batch of up to
  // kBatchPoints + 4 points, or a displayed row or column plus two.
  std::vector<SurfacePoint> points;
  std::vector<int32_t> counts;  // points of each polygon of the batch
  int32_t batch_points = 0;     // points in the pending batch
  int32_t batch_brush = -1;     // its brush index (base + shade); -1: none yet

  // The box of the last partial redraw (right and bottom outside).
  SurfaceRect redraw_box;
  // The screen area the next tool animation copies to the window (shared
  // with the tool drawing); empty: min above max.
  DirtyRectangle tool_image_box;

  // Screen boxes of the cells, pixels, for the partial redraw. The cells
  // are cut into lines along the traversal's outer axis (cell rows, or
  // cell columns when the columns run outside) and each line into blocks of
  // kCellBlock cells: cell_blocks[line * blocks_per_line + block] holds
  // every screen corner of its cells, line_boxes[line] every corner of the
  // line. Made by a full drawing and kept exact by every partial redraw
  // (which remakes the boxes that meet its dirty rectangle); valid only for
  // the projection count, display step and outer axis they were made for.
  // block_groups[line * groups_per_line + group] joins kBlockGroup blocks
  // of a line, so that a redraw passes over a group none of whose blocks
  // meets its box at once.
  std::vector<DirtyRectangle> line_boxes;
  std::vector<DirtyRectangle> cell_blocks;
  std::vector<DirtyRectangle> block_groups;
  int32_t blocks_per_line = 0;
  int32_t groups_per_line = 0;
  int32_t boxes_columns_outer = 0;  // 1: lines are cell columns
  uint64_t boxes_serial = 0;
  int32_t boxes_step = 0;
  int32_t boxes_valid = 0;
  // The blocks (line * blocks_per_line + block) that met the last partial
  // redraw's widened dirty rectangle, in its order: with the whole grid
  // visible, only these can meet the rectangle itself.
  std::vector<int32_t> met_blocks;

  int32_t painted_once = 0;  // 1 after the program's first paint of the view
};

// What a run's steps changed in the view but left for the next repaint
// of the screen (the platform's held drawing): the union of their dirty
// rectangles, to be redrawn at once, and the point of the moving tool.
struct HeldViewDrawing {
  DirtyRectangle dirty;      // the union of the held steps' rectangles; empty: no redraw held
  int32_t with_tool = 0;     // the redraw's tool accumulation (the last asked)
  int32_t tool = 0;          // 1: the moving tool's step is held
  Vec3 tool_point;           // where it is drawn
};
extern HeldViewDrawing held_view_drawing;

inline constexpr int32_t kBatchPoints = 300;
inline constexpr int32_t kCellBlock = 16;  // cells per block of the cell boxes
inline constexpr int32_t kBlockGroup = 8;  // blocks per group of the cell boxes
extern WorkDrawing work_drawing;

// ---------------------------------------------------------------------------
// The drawn tool: a stack of horizontal rings from the tip up through the
// cutting part, the shank and the holder, joined by generator lines, and
// square boxes for the steps of a machine attachment.
inline constexpr int32_t kToolModelLevels = 47;     // ring levels at most
inline constexpr int32_t kToolRingPoints = 36;      // points per ring, 10 degrees apart
inline constexpr int32_t kToolRingCapacity = kToolModelLevels * kToolRingPoints;

struct ToolDisplayModel {
  int32_t allocated = 0;  // 1 between alloc_tool_model and free_tool_model
  // Per level, from the tip upwards: ring radius and height above the tip, mm.
  std::vector<double> radius;
  std::vector<double> height;
  // Ring offsets from the tool axis, mm: radius[i] * cos(10 k degrees) and
  // radius[i] * sin(10 k degrees) at index i * kToolRingPoints + k.
  std::vector<double> ring_x;
  std::vector<double> ring_y;
  // The projected ring points, pixels, at the same indices.
  std::vector<int16_t> screen_x;
  std::vector<int16_t> screen_y;
  int32_t ring_points = kToolRingPoints;
  // Level counts: levels 0 .. cutting_levels - 1 are the cutting part;
  // holder_base is the index of the holder's base level (the last level
  // when none was added for it); level_count is every level.
  int32_t cutting_levels = 0;
  int32_t holder_base = 0;
  int32_t level_count = 0;
  int32_t has_holder = 0;       // the profile was built with a holder record
  int32_t radius_mill = 0;      // built for a radius mill (its pens sit one level lower)
  int32_t vertical_mill = 0;    // built for a vertical mill (no lines from the tip)
  // Tests only: while set, draw_tool_in_window calls this in place of
  // drawing (nullptr, the default: it draws).
  void (*window_draw_for_test)() = nullptr;
  int32_t oval_over_corner = 0; // radius mill: oval A above the corner R
  // The attachment boxes, pixels: per step the bottom square then the top
  // square, corners (-w, -w), (+w, -w), (+w, +w), (-w, +w).
  std::vector<ScreenPoint32> attachment_boxes;
  int32_t attachment_steps = 0;  // steps projected into attachment_boxes
  // What the profile was built from, so that a pitch change rebuilds it.
  ArborRecord holder;
  double built_pitch = -1.0;    // mm; -1: never built
};
extern ToolDisplayModel tool_display_model;

// What the drawing needs from the window, the run, the tool display, the
// command panel and the Basis Model; each is wired at start-up
// (core/hook_unset.h). Drawing "into the window" draws into the
// platform's window image (window_surface, flush_window).
struct DrawingHooks {
  // The run's cutting state (4: alarm) and whether a run is active and not
  // suspended (then every paint draws in full).
  int32_t (*cutting_state)() = unset_hook<"drawing_hooks.cutting_state">;
  int32_t (*run_drawing)() = unset_hook<"drawing_hooks.run_drawing">;
  // The paint's other part: the command panel (the tool, the tripod and
  // the sound of the very first paint it does itself).
  void (*repaint_command_panel)() = unset_hook<"drawing_hooks.repaint_command_panel">;
  // The Basis Model heights, one per grid point (kNoData: none), or nullptr
  // when there is no model.
  const float* (*basis_model_heights)() = unset_hook<"drawing_hooks.basis_model_heights">;
  // The spin timer is running (view or light spin) and the mouse mode.
  int32_t (*spin_timer_running)() = unset_hook<"drawing_hooks.spin_timer_running">;
  int32_t (*mouse_mode)() = unset_hook<"drawing_hooks.mouse_mode">;
  // The path colours of loaded reader plug-in `plugin` (0-based) into
  // `colors`, at most kMaxPluginPathColors; the number of plug-ins, of
  // colours. Unset: no plug-in.
  int32_t (*reader_plugin_count)() = unset_hook<"drawing_hooks.reader_plugin_count">;
  int32_t (*reader_plugin_path_colors)(int32_t plugin, ColorRef* colors) = unset_hook<"drawing_hooks.reader_plugin_path_colors">;
};
extern DrawingHooks drawing_hooks;

// Returns every record of the view to its program-start state: the view
// state (angles 315 and 45 applied, scale 1, perspective on, eye distance
// 300, empty view rectangle, flags clear), the display step, the dirty
// rectangle, the shade ramps (all black), the drawing resources (not
// created, no off-screen image), the work drawing's buffers, the tool model
// (freed), the drag state, the measured data and the traced points, and the
// view's hooks (unwired all together).
void reset_view_state();

// Sets the requested angles, perspective and light from the INI settings
// (ANGLE-A, ANGLE-B, PERSPECTIVE, LIGHT VECTOR) and applies the angles.
void apply_ini_view_settings();

// Sets the view rectangle (client pixels), its width, height and integer
// midpoint, and the screen centre (midpoint + 0.5).
void set_view_rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom);

// Copies the requested angles into the applied ones and computes their
// sines and cosines and the eye vector; the azimuth class is left alone.
// Changes only `view`.
void apply_view_angles(ViewState& view);

// The azimuth class 0..11 of an applied azimuth in degrees; a negative
// azimuth falls in class 1, 360 and above in class 11.
int32_t azimuth_class_of(double azimuth);

// ---------------------------------------------------------------------------
// View control: what a mouse drag of the view or of the light keeps between
// its steps, the light's tilt, and what the guides leave for hit tests.

// What the last drag step turned (and a spin goes on turning).
enum SpinAxis : int32_t {
  kSpinAzimuth = 1,    // the view's azimuth, or the light's
  kSpinElevation = 2,  // the view's elevation, or the light's tilt
};

// A vertical light drag tilts the light about the screen's horizontal axis;
// these are its terms, remade from the light vector at every such step.
struct LightTilt {
  double axis_azimuth = 0.0;      // degrees, azimuth of the screen's horizontal axis
  double relative_azimuth = 0.0;  // degrees, light azimuth - axis azimuth, in [-360, 180)
  double in_plane = 0.0;          // p: horizontal part of L along the axis
  double out_of_plane = 0.0;      // q: horizontal part of L across the axis
  double length = 0.0;            // B = sqrt(Lz^2 + q^2): L's part in the tilt plane
  double tilt = 0.0;              // degrees, -90..90: asin(q / B), then the drag's steps
};

struct ViewControl {
  int32_t last_drag_x = 0;   // client pixels: where the last drag step ended
  int32_t last_drag_y = 0;
  int64_t last_drag_ms = 0;  // ui_now_ms of the last drag step; 0 after a zoom or pan step
  SpinAxis spin_axis = kSpinAzimuth;  // of the last rotating step
  int32_t spin_steps = 0;    // signed 2.5-degree steps of the last rotating step
  LightTilt light_tilt;
  // Screen position of the program origin as the axes were last projected
  // (also when they were not drawn), client pixels; the right-click test of
  // the control-origin popup reads it.
  int32_t program_origin_x = 0;
  int32_t program_origin_y = 0;
  // Tests only: while set, draw_orientation_tripod_in_window calls this in
  // place of drawing (nullptr, the default: it draws).
  void (*tripod_draw_for_test)() = nullptr;
};
extern ViewControl view_control;

// ---------------------------------------------------------------------------
// Picking and measuring.

// The NC line of a pick on no cell.
inline constexpr int32_t kNoPickedLine = -99999999;
// A watched grid index that watches nothing (as the stamp's watched index).
inline constexpr int64_t kNoWatchedPoint = -1;
// Radii of the measurements: along an axis where the surface is straight,
// and through three collinear points.
inline constexpr double kStraightRadius = 10000.0;
inline constexpr double kCollinearRadius = 100000.0;

struct MeasuredData {
  int32_t picked_column = -1;  // grid column of the last pick; -1 after the list was cleared
  int32_t picked_row = -1;
  int32_t nc_line = kNoPickedLine;  // line tag of the picked point (0 without line tags)
  // The picked point relative to the program origin, mm: X = ix * pitch +
  // work origin X - program origin X, Y alike, Z = height - program origin Z.
  Vec3 point;
  double dx = 0.0, dy = 0.0, dz = 0.0;  // mm, to the previous listed point
  double distance = 0.0;                // mm
  double radius_x = 0.0;  // mm, curvature along X in steps of 0.1; kStraightRadius straight
  double radius_y = 0.0;  // mm, along Y
  double radius_3 = 0.0;  // mm, through the last three picks; kCollinearRadius collinear; 0 fewer than three
  int64_t watched_index = kNoWatchedPoint;  // column + NX * row of the watched point
  float watched_height = 0.0f;              // mm, its height when picked
  int32_t watch_mode = 0;                   // 1: a hit needs the height as picked (mode 8); 0: any lowering
  int32_t cursor_column = -1;  // the cell of the last cursor lookup, (-1, 0) for none
  int32_t cursor_row = 0;
  int32_t cursor_x = 0, cursor_y = 0;  // client pixels of the last cursor lookup
  int32_t previous_cursor_x = 0, previous_cursor_y = 0;
  int32_t pending_reset = 0;  // 1: the next cursor lookup finds no cell once, then clears it
  // Tests only: while set, get_cell_under_cursor answers from this lookup
  // in place of its own (nullptr, the default: its own).
  int32_t (*cell_lookup_for_test)(int32_t x, int32_t y, int32_t& column, int32_t& row) = nullptr;
};
extern MeasuredData measured_data;

// The points of measuring picks and hand-tool strokes.
inline constexpr int32_t kMaxTracedPoints = 10000;
struct TracedPoint {
  float x = 0.0f, y = 0.0f, z = 0.0f;  // mm, relative to the program origin
  uint8_t joined = 0;                  // 1: joined to the next point (the stroke goes on)
};
struct TracedPointList {
  int32_t count = 0;                 // points in the list, 0..kMaxTracedPoints
  // kMaxTracedPoints entries once allocated at start-up (empty before and
  // after); never resized while the program runs. Index count may hold a
  // pending entry (a difference pick's, a hand tool's before it counts).
  std::vector<TracedPoint> points;
  // The cell of the last stroke point, (-1, -1) for none, with the grid's
  // generation and counts it was taken on: once any of them differs (a new
  // or exchanged pair, a crop, a thinning, a turn) the cell counts as none.
  int32_t last_column = -1;
  int32_t last_row = -1;
  uint64_t last_generation = 0;
  int32_t last_nx = 0;
  int32_t last_ny = 0;
};
extern TracedPointList traced_points;
// Empties the list, forgets the last cell and releases the points (the
// program-start state, before start-up allocates them).
void reset_traced_points();
// The points' storage for kMaxTracedPoints entries, the first joined byte
// 1; once (storage already there is kept with its entries). Empties the list.
void alloc_traced_points();
// Count 0 and no last cell; the storage stays (the popup, a new work and a
// full list empty the list this way).
void clear_traced_points();
// The last stroke cell becomes (column, row) of the grid as it is now.
void set_traced_last_cell(int32_t column, int32_t row);
// 1 with the last stroke cell when there is one and it still belongs to
// the grid (same generation and counts, inside it); else 0 with (-1, -1).
int32_t traced_last_cell(int32_t& column, int32_t& row);
// The entry at `index` when the storage holds it, else nullptr.
TracedPoint* traced_point_at(int32_t index);

// A difference of the work against the Basis Model at a picked point, as
// the difference measuring gives it.
struct BasisDifference {
  int32_t result = 0;          // 0 measured; 1 and 2 are shown as messages
  double difference[2] = {0.0, 0.0};  // mm, work - model; 0 for none
  Vec3 model_point[2];         // mm, view model coordinates of the model points
};

// What picking asks of the layers above it; each wired at start-up (core/hook_unset.h).
struct PickingHooks {
  // The command panel's fields of the measured point, with the distance
  // fields in the measuring mode (`mouse_mode` 1).
  void (*draw_measured_fields)(int32_t mouse_mode) = unset_hook<"picking_hooks.draw_measured_fields">;
  // The difference measuring against the Basis Model at grid point
  // (column, row); fills `out`.
  void (*measure_basis_difference)(int32_t column, int32_t row, BasisDifference& out) = unset_hook<"picking_hooks.measure_basis_difference">;
  // Shows the measured differences, or the message of result 1 or 2.
  void (*show_basis_difference)(const BasisDifference& difference) = unset_hook<"picking_hooks.show_basis_difference">;
};
extern PickingHooks picking_hooks;

// What the hand-tool and paint strokes ask of the layers above the view;
// each wired at start-up (core/hook_unset.h).
struct HandStrokeHooks {
  // The run's cutting state for the call (4: welded cells drawn in the
  // alarm colour; the cell colouring reads it through drawing_hooks).
  void (*set_cutting_state)(int32_t state) = unset_hook<"hand_stroke_hooks.set_cutting_state">;
  // The command panel's count and measured point, and its work limits.
  void (*draw_measured_point_panel)() = unset_hook<"hand_stroke_hooks.draw_measured_point_panel">;
  void (*draw_work_limits_panel)() = unset_hook<"hand_stroke_hooks.draw_work_limits_panel">;
  // The menu item that paints the whole surface, enabled once a hand tool
  // changed a point.
  void (*enable_paint_all_item)() = unset_hook<"hand_stroke_hooks.enable_paint_all_item">;
};
extern HandStrokeHooks hand_stroke_hooks;

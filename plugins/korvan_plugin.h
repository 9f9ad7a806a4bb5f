/* korvan_plugin.h: the interface between korvan and its plug-in libraries.
 *
 * A plug-in is a shared object in the folder "plugins/" beside the korvan
 * program, named by its family and number: kvread.so, kvread1.so ..
 * kvread3.so (NC readers), kvsim*.so (simulation), kvload*.so (model
 * loaders), kvmod*.so (modifiers), kvsave*.so (savers), and kvnccom.so (tools
 * from NC comments), kveditor.so (editor link), kvsync.so (offset exchange).
 * korvan opens it with dlopen(RTLD_NOW | RTLD_LOCAL) by its full path only.
 *
 * It exports, with C linkage, functions named "KV" + family + operation
 * ("KVREADPATH"), all of the plain form or all with a leading underscore
 * ("_KVREADPATH"). korvan calls only the entries it finds; each family
 * names the entries a library must have to be kept (KV_REQUIRED below).
 *
 * Rules every entry keeps:
 *  - Every argument is a pointer to korvan's variable; every function
 *    returns nothing. An "ok" or "result" answer of 0 refuses.
 *  - Entries are called on korvan's user-interface thread only.
 *  - Text buffers have the fixed sizes below, terminating NUL included;
 *    texts are UTF-8. Arrays have the fixed sizes below; the work arrays
 *    hold exactly (*nx) * (*ny) points, row by row (index j * nx + i).
 *  - korvan refuses (and says so in its log) an answer that leaves a text
 *    unterminated or writes past a buffer, changes *nx or *ny, gives more
 *    than KV_ARBOR_STEPS holder steps or more than KV_PATH_COLORS colours,
 *    or holds a number that is not finite where korvan needs one.
 */
#ifndef KORVAN_PLUGIN_H
#define KORVAN_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Buffer sizes, in elements. */
#define KV_SUFFIX_SIZE 10      /* file suffix without the dot, e.g. "cls" */
#define KV_NAME_SIZE 50        /* kind or menu item text */
#define KV_TEXT_SIZE 256       /* tool name, editor program and option, machine name */
#define KV_PATH_COLORS 10      /* path colours of a reader */
#define KV_ARBOR_DIAMETERS 11  /* holder diameters */
#define KV_ARBOR_STEPS 10      /* holder heights and step modes */
#define KV_OFFSET_COUNT 999    /* D, D wear, H, H wear: offsets 1 to 999 */
#define KV_WORK_OFFSETS 200    /* work offsets WK1 to WK200, x y z each */
#define KV_PATH_VALUE_SIZE 16  /* bytes of the opaque path value */

/* Colours are 0x00BBGGRR. */
typedef uint32_t kv_color;

/* A value the reader hands with each path element and korvan gives to the
 * simulation plug-in's CUTWORK unread. */
typedef struct kv_path_value {
  unsigned char bytes[KV_PATH_VALUE_SIZE];
} kv_path_value;

/* Motion codes of a path element (KVREADPATH) and of a cut (KVSIMCUTWORK). */
#define KV_MOTION_RAPID 0
#define KV_MOTION_LINE 1
#define KV_MOTION_ARC_CW 2
#define KV_MOTION_ARC_CCW 3
#define KV_MOTION_NURBS 132
#define KV_MOTION_TOOL_CHANGE 1000 /* 1000 + T: change to tool T */

/* Tool kinds of the tool entries: korvan's cutter kinds (0 other, 1 ball,
 * 2 flat, 3 bull, 4 taper ball, 9 radius mill, ...), plus 100 when the
 * upper diameter is given in side[1], 1000 for kind 0 with the bottom cone's
 * start diameter in bottom[1], 1100 for both, and 7 for a cutter given by
 * its corner radius (flat, ball or bull by R), with corner[1] its reserved
 * value and extra[0], extra[1] the T-slot values. A negative kind defines
 * nothing. shift -0.0123 and pen -1 on entry mean "no value given". */
#define KV_NO_SHIFT -0.0123f

/* The work box: max[3] = (max X, max Y, top Z), origin[3] = (min X, min Y,
 * bottom Z), pitch in mm. heights are mm, attributes one byte per point,
 * line_tags the NC line of each point's last cut. */

/* --- NC readers: kvread ... kvread3. Required: KIND, PATH. --------------- */
typedef void (*KVREADSUFFIX_fn)(char suffix[KV_SUFFIX_SIZE]);
typedef void (*KVREADINIT_fn)(int32_t* ok);
typedef void (*KVREADKIND_fn)(int32_t* english, char name[KV_NAME_SIZE]);
typedef void (*KVREADPATHCOLOR_fn)(int32_t* count, kv_color colors[KV_PATH_COLORS]);
typedef void (*KVREADTOTALBLOCK_fn)(const char* nc_path, int32_t* blocks);
typedef void (*KVREADOPEN_fn)(const char* nc_path);
/* kind, diameter, corner[2] (R, kind 7 reserved), E, F, bottom[2] (A1,
 * bottom cone start diameter), side[2] (A2, upper diameter), extra[2] (chip
 * width, or kind 7's T-slot values), effective length, name, shift, pen. */
typedef void (*KVREADTOOL_fn)(int32_t* kind, float* diameter, float corner[2], float* e_width, float* f_height,
                              float bottom[2], float side[2], float extra[2], float* effective_length,
                              char name[KV_TEXT_SIZE], float* shift, int32_t* pen);
/* level, overhang, neck length, taper length, values (shank diameter, A
 * angle, B angle; the angles for level 3). */
typedef void (*KVREADTOOLLEN_fn)(int32_t* level, float* overhang, float* neck_length, float* taper_length,
                                 float values[3]);
typedef void (*KVREADARBOR_fn)(int32_t* defined, int32_t* kind, int32_t* steps, float diameters[KV_ARBOR_DIAMETERS],
                               float heights[KV_ARBOR_STEPS], int32_t step_modes[KV_ARBOR_STEPS]);
typedef void (*KVREADSTARTPOINT_fn)(double point[3]);
/* The next element: line (0 = the next one), motion code, a value korvan
 * does not read, target, arc centre, plane (17, 18, 19), feed mm/min, the
 * path value for CUTWORK, colour index 0..9, and *end set at the end of the
 * data (the element is then not used). */
typedef void (*KVREADPATH_fn)(int32_t* line, int32_t* motion, kv_path_value* unused, double target[3],
                              double centre[3], int32_t* plane, double* feed, kv_path_value* path_value,
                              int32_t* color_index, int32_t* end);
typedef void (*KVREADCLOSE_fn)(void);
typedef void (*KVREADFREE_fn)(void);

/* --- Simulation: kvsim ... kvsim3. Required: GETWORK, CUTWORK. ---------- */
typedef void (*KVSIMMENUITEM_fn)(int32_t* english, char name[KV_NAME_SIZE]);
typedef void (*KVSIMINIT_fn)(int32_t* ok);
typedef void (*KVSIMPARAMETER_fn)(int32_t* ok);
typedef void (*KVSIMPATHTYPE_fn)(int32_t* arcs, int32_t* arcs_outside_xy, int32_t* helical_arcs);
/* The work handed over; the arrays stay valid, and may be changed in
 * place, until KVSIMEND returns. */
typedef void (*KVSIMGETWORK_fn)(double max[3], double origin[3], double* pitch, int32_t* nx, int32_t* ny,
                                float* heights, unsigned char* attributes, int32_t* line_tags, int32_t* ok);
typedef void (*KVSIMSTART_fn)(int32_t* ok);
/* As KVREADTOOL without the name and with A1 alone (no bottom cone). */
typedef void (*KVSIMGETTOOL_fn)(int32_t* kind, float* diameter, float corner[2], float* e_width, float* f_height,
                                float* bottom_angle, float side[2], float extra[2], float* effective_length,
                                float* shift, int32_t* pen);
typedef void (*KVSIMGETTOOLLEN_fn)(int32_t* level, float* overhang, float* neck_length, float* taper_length,
                                   float values[3]);
typedef void (*KVSIMGETARBOR_fn)(int32_t* defined, int32_t* kind, int32_t* steps,
                                 float diameters[KV_ARBOR_DIAMETERS], float heights[KV_ARBOR_STEPS],
                                 int32_t step_modes[KV_ARBOR_STEPS]);
/* One segment or step: start, end and arc centre of the control point in
 * the work's coordinates (the program point plus the active program
 * origin, the frame of the work box); the tool tip is the point less the
 * tool's shift on Z. ok > 0 go on, 0 end the run, < 0 end it with alarm -ok. */
typedef void (*KVSIMCUTWORK_fn)(int32_t* line, int32_t* motion, double start[3], double end[3], double centre[3],
                                int32_t* plane, double* feed, kv_path_value* path_value, int32_t* ok);
typedef void (*KVSIMEND_fn)(void);
typedef void (*KVSIMFREE_fn)(void);

/* --- Model loaders: kvload ... kvload3. Required: KIND, GETWORKSIZE,
 * LOADWORK. ------------------------------------------------------------- */
typedef void (*KVLOADSUFFIX_fn)(char suffix[KV_SUFFIX_SIZE]);
typedef void (*KVLOADINIT_fn)(int32_t* ok);
typedef void (*KVLOADKIND_fn)(int32_t* english, char name[KV_NAME_SIZE]);
typedef void (*KVLOADPARAMETER_fn)(int32_t* ok);
/* rule: 0 the control point stays, 1 and 2 as the work commands define
 * them (2: the point given here); a rule other than 0 "uses" the point. */
typedef void (*KVLOADSTARTPOINT_fn)(int32_t* rule, double point[3]);
/* pitch on entry 0; on return < 0 cancels, 0 leaves the pitch to korvan. */
typedef void (*KVLOADGETWORKSIZE_fn)(const char* path, double max[3], double origin[3], double* pitch);
typedef void (*KVLOADLOADWORK_fn)(const char* path, double* pitch, int32_t* nx, int32_t* ny, float* heights,
                                  unsigned char* attributes, int32_t* line_tags);
typedef void (*KVLOADFREE_fn)(void);

/* --- Modifiers: kvmod ... kvmod3. Required: MODWORK. -------------------- */
typedef void (*KVMODMENUITEM_fn)(int32_t* english, char name[KV_NAME_SIZE]);
typedef void (*KVMODINIT_fn)(int32_t* ok);
typedef void (*KVMODPARAMETER_fn)(int32_t* ok);
typedef void (*KVMODGETBASICMODEL_fn)(float* heights);
/* Changes the work in place; the box, pitch, nx and ny must stay. */
typedef void (*KVMODMODWORK_fn)(double max[3], double origin[3], double* pitch, int32_t* nx, int32_t* ny,
                                float* heights, unsigned char* attributes, int32_t* line_tags, int32_t* ok);
typedef void (*KVMODFREE_fn)(void);

/* --- Savers: kvsave ... kvsave3. Required: KIND, SAVEWORK. -------------- */
typedef void (*KVSAVESUFFIX_fn)(char suffix[KV_SUFFIX_SIZE]);
typedef void (*KVSAVEINIT_fn)(int32_t* ok);
typedef void (*KVSAVEKIND_fn)(int32_t* english, char name[KV_NAME_SIZE]);
typedef void (*KVSAVEPARAMETER_fn)(int32_t* ok);
typedef void (*KVSAVEGETBASICMODEL_fn)(float* heights);
/* korvan's SAVE_LEVEL given to the saver. */
typedef void (*KVSAVEGETSAVELEVEL_fn)(int32_t* level);
typedef void (*KVSAVESAVEWORK_fn)(const char* path, double max[3], double origin[3], double* pitch, int32_t* nx,
                                  int32_t* ny, float* heights, unsigned char* attributes, int32_t* line_tags);
typedef void (*KVSAVEFREE_fn)(void);

/* --- Tools from NC comments: kvnccom. Required: TOOL or TOOLF. ----------
 * The line entries get the NC line (TOOL, TOOLLEN, ARBOR), the F entries
 * the NC file's path; the values are those of KVREADTOOL, KVREADTOOLLEN and
 * KVREADARBOR. result > 0 defines; 2 also means "not again in this run". */
typedef void (*KVNCCOMINIT_fn)(int32_t* ok);
typedef void (*KVNCCOMTOOL_fn)(const char* text, int32_t* kind, float* diameter, float corner[2], float* e_width,
                               float* f_height, float bottom[2], float side[2], float extra[2],
                               float* effective_length, char name[KV_TEXT_SIZE], float* shift, int32_t* pen,
                               int32_t* result);
typedef void (*KVNCCOMTOOLLEN_fn)(const char* text, int32_t* level, float* overhang, float* neck_length,
                                  float* taper_length, float values[3], int32_t* result);
typedef void (*KVNCCOMARBOR_fn)(const char* text, int32_t* defined, int32_t* kind, int32_t* steps,
                                float diameters[KV_ARBOR_DIAMETERS], float heights[KV_ARBOR_STEPS],
                                int32_t step_modes[KV_ARBOR_STEPS], int32_t* result);
typedef void (*KVNCCOMFREE_fn)(void);

/* --- Editor link: kveditor. Required: FINDWINDOW. ----------------------- */
typedef void (*KVEDITORFINDWINDOW_fn)(const char* nc_path, int32_t* found);
typedef void (*KVEDITOREXECPROGRAM_fn)(char program[KV_TEXT_SIZE]);
typedef void (*KVEDITOREXECOPTION_fn)(char option[KV_TEXT_SIZE]);
typedef void (*KVEDITORTOP_fn)(void);
typedef void (*KVEDITORDOWN_fn)(int32_t* line);
typedef void (*KVEDITORDOWN2_fn)(int32_t* progress);
typedef void (*KVEDITORJUMP_fn)(int32_t* line);
typedef void (*KVEDITORJUMP2_fn)(int32_t* progress);
typedef void (*KVEDITOREXIT_fn)(void);

/* --- Offset exchange: kvsync. Required: GET or PUT. ---------------------
 * Each offset array holds offsets 1 to 999 (index 0 is offset 1). */
typedef void (*KVSYNCINIT_fn)(int32_t* ok);
typedef void (*KVSYNCGETNAME_fn)(char machine_name[KV_TEXT_SIZE], int32_t* enabled);
typedef void (*KVSYNCGET_fn)(float d[KV_OFFSET_COUNT], float d_wear[KV_OFFSET_COUNT], float h[KV_OFFSET_COUNT],
                             float h_wear[KV_OFFSET_COUNT], float work_offsets[KV_WORK_OFFSETS][3],
                             int32_t* changed);
typedef void (*KVSYNCPUT_fn)(float d[KV_OFFSET_COUNT], float d_wear[KV_OFFSET_COUNT], float h[KV_OFFSET_COUNT],
                             float h_wear[KV_OFFSET_COUNT], float work_offsets[KV_WORK_OFFSETS][3],
                             int32_t* changed);
typedef void (*KVSYNCFREE_fn)(void);

#ifdef __cplusplus
}
#endif

#endif /* KORVAN_PLUGIN_H */

// A test dialog with one control of every kind, a radio group, a tab bar, a
// swatch beside its button and a timer, and the values its OK stores, so
// that the headless answers and the Qt renderer can be held against each
// other on one dialog.
#pragma once

#include <string>
#include <vector>

#include "platform/ui.h"

// What the test dialog stores and saw. Widths are stored when their edit
// loses the focus (as an expression field is evaluated then), the rest on OK.
struct SampleDialogStore {
  double depth = 1.5;
  double width = 2.0;
  int side = 0;        // 0 left, 1 right
  int paint = 0;
  int pen = 1;         // pen the swatch shows, 1 to 7
  int ticks = 0;
  int scroll = 0;
  int page = 0;
  std::vector<std::string> events;  // "opening", "changed 11", "focus lost 13", "clicked 1", ...
  friend bool operator==(const SampleDialogStore&, const SampleDialogStore&) = default;
};

// Control ids of the test dialog.
enum SampleDialogId : int {
  kSampleDepth = 11,
  kSampleWidth = 13,
  kSampleSideBox = 20,
  kSampleLeft = 21,
  kSampleRight = 22,
  kSamplePaint = 30,
  kSampleSwatch = 31,
  kSamplePen = 32,
  kSampleTabs = 40,
  kSampleAxis = 41,
  kSampleIcon = 50,
  kSampleScroll = 51,
  kSampleSteps = 52,
  kSampleTicks = 53,
  kSampleTimer = 5,
};

// The dialog, its procedure writing into `store` (which must outlive it).
Dialog make_sample_dialog(SampleDialogStore& store);
// The pen colours the swatch cycles through.
uint32_t sample_pen_color(int pen);

// The test dialog of every control kind: what each event does to the model
// and to the values it stores.
#include "support/dialog_fixtures.h"

#include <charconv>
#include <cstdio>

namespace {

// Reads the number at the start of text with std::from_chars, so the decimal point is '.' in every
// locale and what follows the number is ignored: "1.5mm" gives 1.5. Empty text, text that starts
// with a space or '+', and a number out of double's range give fallback.
double number_of(const std::string& text, double fallback) {
  double v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  return r.ec == std::errc() ? v : fallback;
}

// Writes three decimals with a '.' in every locale, 1.5 as "1.500", in a form number_of reads
// back.
std::string fixed3(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
  return std::string(buf, r.ptr);
}

// Each case writes its trace and returns; only kDialogClicked leaves the switch for the tests by
// control id below. Pen, width and the counters change in the store at once, while depth, side and
// paint wait for an accepted OK, so Cancel takes back only what waits.
void sample_procedure(SampleDialogStore& s, Dialog& d, const DialogEvent& e) {
  switch (e.kind) {
    case kDialogOpening:
      s.events.push_back("opening");
      set_dialog_control_text(d, kSampleDepth, fixed3(s.depth));
      set_dialog_control_text(d, kSampleWidth, fixed3(s.width));
      set_dialog_control_checked(d, s.side ? kSampleRight : kSampleLeft, 1);
      set_dialog_control_checked(d, kSamplePaint, s.paint);
      // The pen button and its swatch can be used only while paint is on; the click on the check
      // box keeps the same rule.
      set_dialog_control_enabled(d, kSamplePen, s.paint);
      set_dialog_control_enabled(d, kSampleSwatch, s.paint);
      start_dialog_timer(d, kSampleTimer, 200);
      return;
    case kDialogEditChanged: s.events.push_back("changed " + std::to_string(e.id)); return;
    case kDialogFocusLost:
      s.events.push_back("focus lost " + std::to_string(e.id));
      if (e.id == kSampleWidth) {
        // Text that is no number falls back to the stored width, and writing the text again shows
        // the value kept: "abc" over 2.0 becomes "2.000".
        s.width = number_of(dialog_control_text(d, kSampleWidth), s.width);
        set_dialog_control_text(d, kSampleWidth, fixed3(s.width));
      }
      return;
    case kDialogPageChanging: s.events.push_back("page leaving " + std::to_string(e.value)); return;
    case kDialogPageChanged:
      s.events.push_back("page " + std::to_string(e.value));
      s.page = e.value;
      // The subscript is taken before the +, so one letter is appended: page 1 gives "axis Y". The
      // std::string is needed because a literal plus a char would be pointer arithmetic.
      set_dialog_control_text(d, kSampleAxis, std::string("axis ") + "XYZ"[e.value % 3]);
      return;
    case kDialogScrolled:
      // The event's value is a change, not a position, so the steps add up.
      s.scroll += e.value;
      set_dialog_control_text(d, kSampleSteps, "step " + std::to_string(s.scroll));
      return;
    case kDialogTimerTick:
      ++s.ticks;
      set_dialog_control_text(d, kSampleTicks, "ticks " + std::to_string(s.ticks));
      // The count lives in the store and opening does not reset it: a second dialog on a store
      // that already has 3 ticks stops its timer at the first tick.
      if (s.ticks >= 3) stop_dialog_timer(d, kSampleTimer);
      return;
    case kDialogClicked: break;
    default: return;
  }
  // Noted before the id is looked at, so an OK that is refused leaves its "clicked" entry too.
  s.events.push_back("clicked " + std::to_string(e.id));
  if (e.id == kSamplePaint) {
    // The box's state is taken as it stands when the click arrives. s.paint keeps its old value
    // until OK.
    const int on = find_dialog_control(d, kSamplePaint)->checked;
    set_dialog_control_enabled(d, kSamplePen, on);
    set_dialog_control_enabled(d, kSampleSwatch, on);
  } else if (e.id == kSamplePen) {
    // Goes round 1 to 7: 3 becomes 4, and 7 becomes 7 % 7 + 1 = 1.
    s.pen = s.pen % 7 + 1;
    find_dialog_control(d, kSampleSwatch)->color = sample_pen_color(s.pen);
  } else if (e.id == kIdOk) {
    // A depth that is no positive number keeps the dialog open.
    const double depth = number_of(dialog_control_text(d, kSampleDepth), -1);
    // Unreadable text came back as -1 and ends here as zero does. This return stands before the
    // assignments, so a refused OK stores nothing.
    if (depth <= 0) return;
    s.depth = depth;
    // Looking at the right button alone is enough: 1 when it is checked, else 0 for left.
    s.side = find_dialog_control(d, kSampleRight)->checked;
    s.paint = find_dialog_control(d, kSamplePaint)->checked;
    end_dialog(d, kIdOk);
  } else if (e.id == kIdCancel) {
    end_dialog(d, kIdCancel);
  }
}

// Fills the fields that the controls have in common; make_sample_dialog sets group, box, color,
// pages and image afterwards on the controls that need them.
DialogControl control(int id, int kind, const std::string& text, int same_row = 0) {
  DialogControl c;
  c.id = id;
  c.kind = kind;
  c.text = text;
  c.same_row = same_row;
  return c;
}

}  // namespace

// Pens count from 1: pen 1 takes the first colour and pen 8 takes it again. A pen below 1 must not
// be passed, since (0 - 1) % 7 is -1 in C++ and lies outside the array.
uint32_t sample_pen_color(int pen) {
  static const uint32_t colors[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF, 0x808080};
  return colors[(pen - 1) % 7];
}

// Only the pen is read from the store here, for the swatch's first colour. The edits, the radio
// pair and the check box get their values from the store when sample_procedure handles
// kDialogOpening.
Dialog make_sample_dialog(SampleDialogStore& store) {
  Dialog d;
  d.resource = 901;
  d.name = "sample";
  d.caption = "Sample of every control";
  d.topmost = 1;
  d.controls.push_back(control(10, kControlLabel, "Depth :"));
  d.controls.push_back(control(kSampleDepth, kControlEdit, "", 1));
  d.controls.push_back(control(12, kControlLabel, "Width :"));
  d.controls.push_back(control(kSampleWidth, kControlEdit, "", 1));
  d.controls.push_back(control(kSampleSideBox, kControlGroupBox, "Side"));
  DialogControl left = control(kSampleLeft, kControlRadio, "Left");
  left.group = 1;
  left.box = kSampleSideBox;
  DialogControl right = control(kSampleRight, kControlRadio, "Right", 1);
  right.group = 1;
  right.box = kSampleSideBox;
  d.controls.push_back(left);
  d.controls.push_back(right);
  d.controls.push_back(control(kSamplePaint, kControlCheckBox, "Paint"));
  DialogControl swatch = control(kSampleSwatch, kControlSwatch, "", 1);
  swatch.color = sample_pen_color(store.pen);
  // Ties the swatch by id to the pen button, which joins the list only after it.
  swatch.acts_as = kSamplePen;
  d.controls.push_back(swatch);
  d.controls.push_back(control(kSamplePen, kControlButton, "Pen...", 1));
  DialogControl tabs = control(kSampleTabs, kControlTabBar, "");
  tabs.pages = {"X", "Y", "Z"};
  d.controls.push_back(tabs);
  d.controls.push_back(control(kSampleAxis, kControlLabel, "axis X"));
  DialogControl icon = control(kSampleIcon, kControlIcon, "");
  icon.image = 209;
  d.controls.push_back(icon);
  d.controls.push_back(control(kSampleScroll, kControlScrollBar, "", 1));
  d.controls.push_back(control(kSampleSteps, kControlLabel, "step 0", 1));
  d.controls.push_back(control(kSampleTicks, kControlLabel, "ticks 0", 1));
  d.controls.push_back(control(kIdOk, kControlButton, "&OK"));
  d.controls.push_back(control(kIdCancel, kControlButton, "&Cancel", 1));
  // The store is held by reference, but the dialog is not captured: the procedure works on the one
  // it is handed, so returning d by value leaves no reference to this local.
  d.procedure = [&store](Dialog& dialog, const DialogEvent& event) { sample_procedure(store, dialog, event); };
  return d;
}

// Tool display names (see tool_names.h).
#include "ui/window/tool_names.h"

#include "core/messages.h"

namespace {

// Gives a tool the text it is shown by: a fixed text for an undefined record, else its own name,
// else a name for its kind. Each fallback is a Japanese and English pair that message_text turns
// into one.
MessagePair kind_name(const CutterRecord& c) {
  switch (c.kind) {
    case kCutterBall: return {"ボールエンドミル", "Ball End mill"};
    case kCutterFlat: return {"フラットエンドミル", "Flat End mill"};
    case kCutterBull: return {"ブルエンドミル", "Bull End mill"};
    case kCutterTaperBall: return {"テーパーボールエンドミル", "Taper Ball End mill"};
    case kCutterVertical: return {"バーティカルミル", "Vertical Mill"};
    case kCutterOval:
      // The B radius is the E width; beyond half the diameter a corner joins it.
      if (c.diameter / 2 >= c.e_width) return {"オーバルミル", "Oval Mill"};
      // With a diameter of 10, an E width of 3 gives the plain oval name and 6 gives this one.
      return {"複合楕円ミル", "Oval-R Mill"};
    case kCutterTSlot: return {"Tスロー", "T-Throw"};
    case kCutterRadiusMill: return {"ラジアスミル", "Radius Mill"};
    case kCutterKegaki: return {"ケガキ工具", "Kegaki Tool"};
    default: return {"その他の工具", "Other Tool"};
  }
}

}  // namespace

std::string get_tool_display_name(const CutterRecord& cutter) {
  // Tested first, so a name left in an undefined record is not shown.
  if (!cutter.defined) return std::string(message_text({"工具無し", "No Tool"}));
  if (cutter.name && !cutter.name->empty()) return *cutter.name;
  return std::string(message_text(kind_name(cutter)));
}

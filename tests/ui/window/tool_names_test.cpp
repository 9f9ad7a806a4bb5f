// Tool display names by kind and language.
#include "ui/window/tool_names.h"

#include <gtest/gtest.h>

#include "core/messages.h"

namespace {

// Walks a table of records and asks for each name twice, once per language. The rows fix the order
// of choice: an undefined tool reads "No Tool" even when it has a name, then comes its own name,
// then the kind's.
TEST(get_tool_display_name, own_name_then_kind_in_both_languages) {
  struct Case {
    int defined, kind;
    float diameter, b_radius;
    const char* name;
    const char* english;
    const char* japanese;
  };
  // A null name leaves the record's default in place and "" sets an empty one; both fall back to
  // the kind. The two oval rows straddle half the diameter of 10: 5 is still the plain oval, 5.01
  // the other name.
  const Case cases[] = {
      {0, kCutterBall, 10, 0, "Mine", "No Tool", "工具無し"},
      {1, kCutterBall, 10, 0, "Mine", "Mine", "Mine"},
      {1, kCutterBall, 10, 0, nullptr, "Ball End mill", "ボールエンドミル"},
      {1, kCutterFlat, 10, 0, "", "Flat End mill", "フラットエンドミル"},
      {1, kCutterBull, 10, 0, nullptr, "Bull End mill", "ブルエンドミル"},
      {1, kCutterTaperBall, 10, 0, nullptr, "Taper Ball End mill", "テーパーボールエンドミル"},
      {1, kCutterVertical, 10, 0, nullptr, "Vertical Mill", "バーティカルミル"},
      {1, kCutterOval, 10, 5, nullptr, "Oval Mill", "オーバルミル"},
      {1, kCutterOval, 10, 5.01f, nullptr, "Oval-R Mill", "複合楕円ミル"},
      {1, kCutterTSlot, 10, 0, nullptr, "T-Throw", "Tスロー"},
      {1, kCutterRadiusMill, 10, 0, nullptr, "Radius Mill", "ラジアスミル"},
      {1, kCutterKegaki, 10, 0, nullptr, "Kegaki Tool", "ケガキ工具"},
      {1, kCutterOther, 10, 0, nullptr, "Other Tool", "その他の工具"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.english);
    CutterRecord r;
    r.defined = c.defined;
    r.kind = c.kind;
    r.diameter = c.diameter;
    r.e_width = c.b_radius;
    if (c.name) r.name = c.name;
    english_messages = 1;
    EXPECT_EQ(get_tool_display_name(r), c.english);
    english_messages = 0;
    EXPECT_EQ(get_tool_display_name(r), c.japanese);
  }
  // The language flag is global, so it goes back to its default for later tests. The checks above
  // are EXPECTs, so a failing row still reaches this line.
  reset_english_messages();
}

}  // namespace

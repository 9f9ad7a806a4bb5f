// User-visible texts come in pairs, Japanese and English; one global flag,
// set at start-up when the English message file is present, picks the
// English text everywhere.
#pragma once

#include <string>
#include <string_view>

#include "core/state.h"

struct MessagePair {
  std::string_view japanese;
  std::string_view english;
};

// The text of the pair in the language in use.
std::string_view message_text(const MessagePair& pair);

// The caption of the system's own message boxes.
inline constexpr std::string_view kMessageCaption = "KORVAN2000";

// Shows the pair's text in a top-most message box captioned "KORVAN2000";
// returns the answer.
int show_message_pair(const MessagePair& pair, int style = 0);

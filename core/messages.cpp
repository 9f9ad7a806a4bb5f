// Message pairs and the language flag.
#include "core/messages.h"

#include "platform/ui.h"

// Reads english_messages on every call, so a changed flag affects the next text; the view points
// into the pair's text.
std::string_view message_text(const MessagePair& pair) {
  return english_messages ? pair.english : pair.japanese;
}

int show_message_pair(const MessagePair& pair, int style) {
  return show_message_box(std::string(message_text(pair)), std::string(kMessageCaption),
                          style | kMbTopmost);
}

// REPLACE pairs, CODE CHECK and optional block skip.
#include "nc/nc_text.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/state.h"
#include "nc/state.h"
#include "platform/text.h"

// Cuts bounded pieces of NC text from a stream, rewrites them through the replacement table and
// tests the result for syntax errors and block skip. Reading and replacing share one length limit,
// kMaxNcLineBytes. The syntax check and the skip test leave the line untouched; the check reports
// through its column argument, nc_reader.error_char and nc_error_code. Splicing clamps the
// position first, because std::string::replace throws when it lies past the end.
void splice_text(std::string& line, std::size_t position, std::size_t old_length, std::string_view text) {
  if (position > line.size()) position = line.size();
  line.replace(position, old_length, text);
}

namespace {

struct ReplaceMatch {
  std::size_t position;
  const ReplacePair* pair;
};

// Table order decides between competing search texts: with "G1" listed before "G10", the text
// "G10" is taken by "G1". An empty search text is passed over, since it would match everywhere
// without moving the scan on.
const ReplacePair* pair_matching_at(std::string_view line, std::size_t position) {
  for (const ReplacePair& pair : controller_settings.replace_pairs)
    if (!pair.from.empty() && starts_with_ignore_case(line.substr(position), pair.from)) return &pair;
  return nullptr;
}

}  // namespace

bool read_nc_line_piece(std::FILE* stream, std::string& line) {
  line.clear();
  int c;
  while (line.size() < static_cast<std::size_t>(kMaxNcLineBytes) && (c = std::fgetc(stream)) != EOF) {
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return !line.empty();
}

namespace {

// The next block of the stream; false at its end (or on a read error,
// which, as with a byte at a time, ends the file there).
bool refill_block(std::FILE* stream, NcFileBlock& block) {
  block.bytes.resize(kNcFileBlockBytes);
  const std::size_t got = std::fread(block.bytes.data(), 1, block.bytes.size(), stream);
  block.bytes.resize(got);
  block.next = 0;
  return got > 0;
}

}  // namespace

bool read_nc_line_piece(std::FILE* stream, NcFileBlock& block, std::string& line) {
  line.clear();
  // Without this, bytes left over from another stream would be delivered as the start of this one.
  if (block.source != stream) block = NcFileBlock{stream, {}, 0};
  const std::size_t limit = static_cast<std::size_t>(kMaxNcLineBytes);
  while (line.size() < limit) {
    if (block.next >= block.bytes.size() && !refill_block(stream, block)) break;
    const char* begin = block.bytes.data() + block.next;
    // Bounded by the block and by the space left in the line: a line that straddles two blocks is
    // joined by the loop, and an overlong one stops at the limit, its rest coming with the next
    // call.
    const std::size_t room = std::min(block.bytes.size() - block.next, limit - line.size());
    const void* newline = std::memchr(begin, '\n', room);
    const std::size_t take = newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - begin) + 1 : room;
    line.append(begin, take);
    block.next += take;
    if (newline) break;
  }
  return !line.empty();
}

int apply_replacements(std::string& line) {
  if (controller_settings.replace_pairs.empty()) return 1;
  std::vector<ReplaceMatch> matches;
  std::size_t position = 0;
  while (position < line.size() && matches.size() < kMaxReplaceMatches) {
    const ReplacePair* pair = pair_matching_at(line, position);
    if (!pair) {
      ++position;
      continue;
    }
    matches.push_back({position, pair});
    position += pair->from.size();
  }
  // The whole result is measured before anything is spliced, so a refused
  // line is never half replaced and never grows.
  std::size_t length = line.size();
  // The unsigned sum cannot wrap, because the matched texts lie in the line without overlapping.
  // With AB replaced by X, "ABAB" gives 4 - 2 + 1 - 2 + 1 = 2.
  for (const ReplaceMatch& m : matches) length = length - m.pair->from.size() + m.pair->to.size();
  if (length > static_cast<std::size_t>(kMaxNcLineBytes)) return 0;
  // Splice right to left so that the recorded positions stay valid.
  for (auto it = matches.rbegin(); it != matches.rend(); ++it)
    splice_text(line, it->position, it->pair->from.size(), it->pair->to);
  return 1;
}

int check_nc_line_syntax(const std::string& line, int32_t& column) {
  std::size_t length = line.size();
  for (int k = 0; k < 2 && length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r'); ++k) --length;
  const std::string& allowed = controller_settings.check_char;
  bool in_comment = false;
  int points = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const char c = line[i];
    // Text inside a comment escapes both checks, but the parentheses themselves must be in the
    // allowed set. A comment does not reset the count of decimal points.
    if (in_comment && c != ')') continue;
    in_comment = false;
    const bool digit = c >= '0' && c <= '9';
    if (!allowed.empty() && !digit && allowed.find(c) == std::string::npos) {
      column = static_cast<int32_t>(i) + 1;
      nc_reader.error_char = c;
      nc_error_code = kNcCharNotAllowed;
      return 1;
    }
    if (c == '.') {
      // In "X1.5.2" the second point stands at index 4, so column 5 is reported; in "X1.5Y2." the
      // Y starts a new count.
      if (++points >= 2) {
        column = static_cast<int32_t>(i) + 1;
        nc_reader.error_char = c;
        nc_error_code = kNcSecondDecimalPoint;
        return 1;
      }
    } else if ((c >= 'A' && c <= 'Z') || c == '#') {
      points = 0;
    } else if (c == '(') {
      in_comment = true;
    }
  }
  return 0;
}

int is_block_skipped() {
  const std::string& line = nc_reader.line;
  if (line.empty() || line[0] != '/') return 0;
  const auto& skip = controller_settings.block_skip;
  const char selector = line.size() > 1 ? line[1] : '\n';
  if (selector >= '2' && selector <= '9') return skip[static_cast<std::size_t>(selector - '0')] ? 1 : 0;
  // A bare slash, "/1" and any second character outside 2 to 9 share switches 0 and 1, either of
  // which is enough.
  return (skip[0] || skip[1]) ? 1 : 0;
}

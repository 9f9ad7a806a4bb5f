// Fuzz harness of the NC line search of a pick: the input's first part is
// the line tag (as text), the second the NC file. The line found must be
// the file's bytes at its position, up to the kept length, without a line
// end; a failed search must leave the answer untouched.
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/text.h"
#include "view/picking.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  reset_fuzz_state();
  const std::vector<std::string_view> parts = split_fuzz_parts(data, size);
  const int32_t tag = text_to_int(parts[0]);
  const std::string_view file = parts.size() > 1 ? parts[1] : std::string_view();
  const std::string path = write_fuzz_file("search.nc", file);
  NcLineText out;
  out.text = "untouched";
  const int32_t result = read_nc_line_of_tag(path, tag, out);
  if (result != kNcLineRead) {
    if (out.text != "untouched") fuzz_fail("a failed search (%d) changed the answer", result);
    return 0;
  }
  if (out.char_position < 0 || static_cast<std::size_t>(out.char_position) > file.size()) {
    fuzz_fail("position %lld outside the file", static_cast<long long>(out.char_position));
  }
  if (out.text.size() > kMaxPickedLineBytes) fuzz_fail("text of %zu bytes", out.text.size());
  if (file.substr(static_cast<std::size_t>(out.char_position), out.text.size()) != out.text) {
    fuzz_fail("the text is not the file's bytes at its position");
  }
  if (out.text.find('\n') != std::string::npos) fuzz_fail("the text holds a line end");
  return 0;
}

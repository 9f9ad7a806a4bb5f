// Fuzz harness of the editor's argument vector: the input's first part is
// the [ExecEditor] template, the second the NC path, the third the line.
// The program stays one argument; each word of the template is one
// argument whatever it holds, with no quote left and "%1" and "%2"
// replaced; a word without "%1" and "%2" is passed unchanged. The same
// text as [ExecEditor] EXEC_REMOTE is the remote command word for word (one
// without words leaves the editor's own); a
// remote command known from an editor's name in the template starts one
// of the template's words (emacs: the emacsclient beside it).
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/text.h"
#include "ui/plugins/editor_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string_view> parts = split_fuzz_parts(data, size);
  const std::string option(parts[0]);
  const std::string path = parts.size() > 1 ? std::string(parts[1]) : std::string("/nc/a b.nc");
  const int64_t line = parts.size() > 2 ? text_to_int(parts[2]) : 7;
  const std::vector<std::string> words = split_editor_template(option);
  const std::vector<std::string> argv = editor_argument_vector("my editor", option, path, line);
  if (argv.empty() || argv[0] != "my editor") fuzz_fail("the program is not the first argument as it stands");
  if (argv.size() != words.size() + 1) fuzz_fail("%zu words gave %zu arguments", words.size(), argv.size());
  for (const std::string& w : words) {
    if (w.find('"') != std::string::npos) fuzz_fail("a quote is left in a word");
  }
  // The keys are looked for in each word once its quotes are gone ("%"1 is
  // the key too): a word without one stays as it is.
  for (std::size_t k = 0; k < words.size(); ++k) {
    const bool plain = words[k].find("%1") == std::string::npos && words[k].find("%2") == std::string::npos;
    if (plain && argv[k + 1] != words[k]) fuzz_fail("word %zu changed without a key in it", k);
  }
  // A template of "%1" alone hands the path over as one argument.
  const std::vector<std::string> one = editor_argument_vector("e", "%1", path, line);
  if (one.size() != 2 || one[1] != path) fuzz_fail("\"%%1\" did not give the path as one argument");
  // An EXEC_REMOTE without words is no command: the editor's own is taken.
  const std::vector<std::string> remote = editor_remote_template(option, "gedit", "%1");
  if (!words.empty() && remote != words) fuzz_fail("EXEC_REMOTE did not give its own words");
  if (words.empty() && remote != editor_remote_template("", "gedit", "%1"))
    fuzz_fail("an empty EXEC_REMOTE did not leave the editor's own command");
  const std::vector<std::string> known = editor_remote_template("", "xterm", option);
  if (!known.empty()) {
    const std::string& program = known[0];
    bool from_template = false;
    for (const std::string& w : words) from_template = from_template || w == program;
    const bool emacsclient = program.size() >= 11 && program.compare(program.size() - 11, 11, "emacsclient") == 0;
    if (!from_template && !emacsclient) fuzz_fail("the remote program is no word of the template");
    if (editor_remote_argument_vector(known, path, line).size() != known.size())
      fuzz_fail("the remote command's words changed in number");
  }
  return 0;
}

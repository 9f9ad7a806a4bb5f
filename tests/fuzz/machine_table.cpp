// Fuzz harness of the machine table: the input is the table.
#include "core/machine_table.h"
#include "core/state.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  reset_fuzz_state();
  table_file_state.machine_table.path =
      write_fuzz_file("oguma.mtl", std::string_view(reinterpret_cast<const char*>(data), size));
  if (read_machine_table() != 1 || !fuzz_strict()) return 0;
  const MachineSettings& m = machine_settings;
  if (m.atc_type != kAtcDirect && m.atc_type != kAtcWait && m.atc_type != kAtcWait2)
    fuzz_fail("ATC type %d", m.atc_type);
  if (m.attachment_count < 0 || m.attachment_count > kMaxAttachments)
    fuzz_fail("%d attachments listed", m.attachment_count);
  // The initial attachment is kept as written; its users limit it.
  for (const AttachmentRecord& a : m.attachments)
    if (a.steps < 0 || a.steps > kMaxAttachmentSteps) fuzz_fail("an attachment with %d steps", a.steps);
  for (int i = 1; i <= m.attachment_count; ++i) {
    const int32_t n = m.attachment_list[static_cast<std::size_t>(i)];
    if (n < 0 || n > kMaxAttachments) fuzz_fail("attachment list position %d holds %d", i, n);
  }
  return 0;
}

// Fuzz harness of NC programs under tables taken from the input: its parts
// are the controller table, the machine table, the tool table, the program
// and then the arbor files (bt40-standard.atl, slim-holder.atl). A missing
// part is the sample's file.
#include <array>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/files.h"

namespace {

struct PartFile {
  const char* name;  // in the work folder
  std::string sample;
};

std::array<PartFile, 6>& part_files() {
  static std::array<PartFile, 6> files = [] {
    std::array<PartFile, 6> f{PartFile{"hanuc.ctl", {}},      PartFile{"oguma.mtl", {}},
                              PartFile{"atc.ttl", {}},        PartFile{"program.nc", {}},
                              PartFile{"bt40-standard.atl", {}}, PartFile{"slim-holder.atl", {}}};
    const char* sample[6] = {"hanuc.ctl", "oguma.mtl", "atc.ttl", "features.nc", "bt40-standard.atl",
                             "slim-holder.atl"};
    for (std::size_t i = 0; i < f.size(); ++i)
      read_whole_file(std::string(KORVAN_SAMPLES_DIR) + "/" + sample[i], f[i].sample);
    std::string sub;
    read_whole_file(std::string(KORVAN_SAMPLES_DIR) + "/O0012", sub);
    write_fuzz_file("O0012", sub);
    return f;
  }();
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::array<PartFile, 6>& files = part_files();
  reset_fuzz_state();
  const std::vector<std::string_view> parts = split_fuzz_parts(data, size);
  std::array<std::string, 6> paths;
  for (std::size_t i = 0; i < files.size(); ++i)
    paths[i] = write_fuzz_file(files[i].name, i < parts.size() ? parts[i] : std::string_view(files[i].sample));
  const FuzzRun run{paths[0], paths[1], paths[2], paths[3]};
  read_run_tables(run);
  run_fuzz_program(run);
  return 0;
}

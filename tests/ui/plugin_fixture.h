// The plug-in tests' common ground: folders assembled from the sample and
// broken plug-ins built beside the tests (plugins/), loaded by the host,
// and released after each test.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/dynlib.h"
#include "ui/plugins/plugin_host.h"
#include "ui/run_fixture.h"

namespace plugin_fixture {

// Copies the built libraries into `folder` under the names given, e.g.
// {"kvread.so", "broken_underscore.so"} loads the broken one as a reader.
// Copies, not links: a library loaded twice from one file would be one.
inline void assemble(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& files) {
  std::filesystem::create_directories(folder);
  for (const auto& [as, built] : files) {
    std::filesystem::copy_file(plugin_folder() + built, folder + "/" + as,
                               std::filesystem::copy_options::overwrite_existing);
  }
}

// A function the sample exports for the tests (kvsample_*).
template <class Fn>
Fn sample_function(void* handle, const char* name) {
  return reinterpret_cast<Fn>(find_library_symbol(handle, name));
}

inline void* member_handle(int family, int member) {
  return plugin_table.families[static_cast<std::size_t>(family)].members[static_cast<std::size_t>(member)]
      .library.handle;
}

class PluginTest : public run_fixture::RunLoop {
 protected:
  void TearDown() override {
    unload_plugins();
    RunLoop::TearDown();
  }
  // Loads the libraries given from a folder of their own.
  void load(const std::vector<std::pair<std::string, std::string>>& files) {
    const std::string folder = plugins_.path() + "/plugins";
    assemble(folder, files);
    load_plugins_from(folder);
  }
  TempDir cwd_{true};  // the program log of the refusals is written here
  TempDir plugins_;
};

// The sample reader loaded from a folder of its own while it lives: a
// reader plug-in serves an NC program named "*.kvp".
class SampleReader {
 public:
  SampleReader() {
    const std::string folder = dir_.path() + "/plugins";
    assemble(folder, {{"kvread.so", "kvread.so"}});
    load_plugins_from(folder);
  }
  ~SampleReader() { unload_plugins(); }
  SampleReader(const SampleReader&) = delete;
  SampleReader& operator=(const SampleReader&) = delete;

 private:
  TempDir dir_;
};

inline const std::vector<std::pair<std::string, std::string>> kSamples = {
    {"kvread.so", "kvread.so"}, {"kvsim.so", "kvsim.so"},       {"kvload.so", "kvload.so"},
    {"kvsave.so", "kvsave.so"}, {"kvnccom.so", "kvnccom.so"},   {"kvmod.so", "kvmod.so"}};

}  // namespace plugin_fixture

// Helpers shared by the test suites.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/sound.h"

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes. `enter` makes it the current folder for the
// object's life (the previous one comes back afterwards).
class TempDir {
 public:
  explicit TempDir(bool enter = false);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(const std::string& name) const;
  // Writes a file in the folder and returns its path.
  std::string write(const std::string& name, const std::string& contents) const;

 private:
  std::string path_;
  std::string previous_;
};

// Reads a whole file ("" when it does not exist).
std::string read_file(const std::string& path);

// Paths of the fixtures.
std::string test_data_path(const std::string& name);
std::string sample_path(const std::string& name);

// One call the sound recorder should have seen.
struct ExpectedSound {
  const char* name;
  SoundMode mode;
  std::size_t bytes;
  bool system;
};
// Checks the recorder's calls, in order, against the expected ones.
void expect_played(const std::vector<ExpectedSound>& expected);

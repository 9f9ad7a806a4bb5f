// What the pieces of the plug-in host share: the guarded buffers handed to
// plug-ins and the entry lookups.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ui/plugins/plugin_host.h"

// Bytes behind every buffer a plug-in may write: an answer that reaches
// into them wrote past its buffer.
inline constexpr std::size_t kPluginGuardBytes = 64;
inline constexpr unsigned char kPluginGuardByte = 0xA5;

// `count` elements of T, zeroed, with a guard behind them.
template <class T>
class GuardedArray {
 public:
  explicit GuardedArray(std::size_t count) : count_(count), bytes_(count * sizeof(T) + kPluginGuardBytes, 0) {
    std::memset(bytes_.data() + count * sizeof(T), kPluginGuardByte, kPluginGuardBytes);
  }
  T* data() { return reinterpret_cast<T*>(bytes_.data()); }
  // The guard is as it was.
  bool sound() const {
    for (std::size_t k = count_ * sizeof(T); k < bytes_.size(); ++k)
      if (bytes_[k] != kPluginGuardByte) return false;
    return true;
  }

 private:
  std::size_t count_;
  std::vector<unsigned char> bytes_;  // allocated as bytes: aligned for any T by operator new
};

// A text buffer of `size` bytes (terminator included).
class GuardedText {
 public:
  explicit GuardedText(std::size_t size) : size_(size), array_(size) {}
  explicit GuardedText(std::size_t size, const std::string& initial) : GuardedText(size) {
    std::memcpy(data(), initial.data(), std::min(initial.size(), size_ - 1));
  }
  char* data() { return array_.data(); }
  // Terminated inside its size and the guard intact.
  bool sound() { return array_.sound() && std::memchr(data(), '\0', size_) != nullptr; }
  std::string str() { return std::string(data()); }

 private:
  std::size_t size_;
  GuardedArray<char> array_;
};

// The selected reader, or nullptr.
const PluginMember* selected_reader_member();
// An entry of member `member` of `family` (nullptr when absent, released or
// out of range) and of a single library.
void* plugin_member_entry(int family, int member, const char* operation);
void* single_plugin_entry(int single, const char* operation);
const std::string& plugin_member_file(int family, int member);
// A work is defined: the modifier items may be enabled.
int work_grid_exists_for_plugins();

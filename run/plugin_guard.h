// The buffers handed to a plug-in that it may write: each has the size the
// plug-in interface gives and a guard of known bytes behind it, so that an
// answer written past its buffer is caught before it is trusted.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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

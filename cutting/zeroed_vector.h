// Vectors of plain numbers made whole at their size, whose elements start
// at zero without being written: their memory comes from calloc, and the
// fresh pages of a large block are zero already, so an array of a large
// work is not touched (nor its pages taken) until it is used.
//
// Only a vector constructed at its size is zero this way: growing one
// within its capacity would leave old values in the new elements, so the
// work grid only ever makes its arrays whole (ZeroedVector<T>(n)) and drops
// them.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

template <typename T>
struct ZeroedAllocator {
  static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_copyable_v<T>,
                "only plain numbers are zero as calloc leaves them");
  using value_type = T;
  ZeroedAllocator() = default;
  template <typename U>
  ZeroedAllocator(const ZeroedAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    // calloc refuses a count whose size does not fit.
    void* p = std::calloc(n, sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) noexcept { std::free(p); }
  // An element made without a value keeps the zero calloc gave it.
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  friend bool operator==(const ZeroedAllocator&, const ZeroedAllocator&) noexcept { return true; }
};

template <typename T>
using ZeroedVector = std::vector<T, ZeroedAllocator<T>>;

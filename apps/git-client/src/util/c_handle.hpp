#pragma once

// Owners for objects of C libraries: a unique_ptr whose deleter calls the
// library's own free function, so every handle is released on every path.

#include <memory>

namespace util {

template <typename T, auto Free>
struct CFree {
  void operator()(T* handle) const noexcept {
    if (handle != nullptr) Free(handle);
  }
};

template <typename T, auto Free>
using CHandle = std::unique_ptr<T, CFree<T, Free>>;

}  // namespace util

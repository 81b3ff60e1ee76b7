#pragma once

// C libraries (libgit2, curl, libssh) call back into our C++ code. An
// exception unwinding through their C frames is undefined behaviour and would
// leave the library's state half-changed, so every function handed to a C
// library as a callback goes through the one guard here: an exception becomes
// the library's failure value, after the failure has been recorded for the
// library to report.

#include <exception>

namespace util {

// Runs `body`; an exception comes back as `on_failure(what)`.
template <class Body, class OnFailure>
auto call_guarded(Body&& body, OnFailure&& on_failure) noexcept -> decltype(body()) {
  try {
    return body();
  } catch (const std::exception& e) {
    return on_failure(e.what());
  } catch (...) {
    return on_failure("unexpected failure in a callback");
  }
}

// The recorder of a callback whose library keeps no error of its own.
inline void ignore_callback_failure(const char*) noexcept {}

template <auto Fn, auto Failure, void (*Record)(const char*)>
struct CCallback;

template <class R, class... A, R (*Fn)(A...), auto Failure, void (*Record)(const char*)>
struct CCallback<Fn, Failure, Record> {
  static R call(A... args) noexcept {
    return call_guarded([&]() -> R { return Fn(args...); },
                        [](const char* what) -> R {
                          Record(what);
                          return static_cast<R>(Failure);
                        });
  }
};

// `Fn` as a C callback: the same signature, returning `Failure` after
// `Record(what)` instead of letting an exception escape.
template <auto Fn, auto Failure, void (*Record)(const char*) = &ignore_callback_failure>
inline constexpr auto c_callback = &CCallback<Fn, Failure, Record>::call;

}  // namespace util

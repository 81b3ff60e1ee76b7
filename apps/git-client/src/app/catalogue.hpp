#pragma once

#include <vector>

#include "host/i18n.hpp"

namespace app {

// The built-in message bundles: en-US (the default) then de-DE.
[[nodiscard]] std::vector<host::i18n::Bundle> message_bundles();

inline constexpr const char* kDefaultLocale = "en-US";

}  // namespace app

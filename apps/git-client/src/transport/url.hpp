#pragma once

// Absolute URLs parsed the way web browsers and modern URL libraries parse
// them: scheme, optional authority (user, password, host, port), path, query
// and fragment, with the normalisations that make two spellings of one URL
// serialise alike (lower-case scheme and special hosts, dot segments removed,
// default ports dropped, unsafe characters percent-encoded).
//
// Only absolute URLs are parsed; there is no base URL. Remote addresses come
// from the user's configuration, so a parse never guesses: what a browser
// would reject is a failure here.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace transport {

struct Url {
  std::string scheme;  // lower case, without the ':'
  std::string username;  // percent-encoded, possibly empty
  std::string password;  // percent-encoded, possibly empty
  // The serialised host: a lower-case domain, a dotted IPv4 address, an IPv6
  // address in brackets, or an opaque host of a non-special scheme. Absent
  // when the URL has no authority; empty for "scheme:///path".
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;  // absent when not given or the scheme's default
  std::string path;  // "/a/b", or an opaque path when there is no authority and no leading '/'
  std::optional<std::string> query;  // without the '?'
  std::optional<std::string> fragment;  // without the '#'

  // http, https, ws, wss, ftp and file: host and path rules differ for them.
  [[nodiscard]] bool special() const;
  [[nodiscard]] std::string serialize() const;
  friend bool operator==(const Url&, const Url&) = default;
};

// Fails with a short reason ("missing scheme", "invalid port", …) when the
// text is not an absolute URL.
[[nodiscard]] util::Result<Url> parse_url(std::string_view text);

}  // namespace transport

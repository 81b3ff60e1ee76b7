#pragma once

// The message catalogue: bundles of "key = text" lines (the simple message form
// of Fluent), one per locale, built into the program. The system locale is read
// from LC_ALL, LC_MESSAGES or LANG; a locale without its own bundle falls back
// to a bundle of the same language, then to the default locale.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.hpp"

namespace host::i18n {

struct Bundle {
  std::string locale;  // a language tag such as "en-US"
  std::string source;  // the bundle's text
};

// The parsed messages of one locale.
using Messages = std::map<std::string, std::string, std::less<>>;

// Parses one bundle. Fails on a line that is neither blank, a comment nor
// "key = text", on a malformed key and on a key given twice.
[[nodiscard]] util::Result<Messages> parse_bundle(std::string_view source);

// The language tag the environment asks for ("de_DE.UTF-8" reads as "de-DE"),
// or empty when none is set or it is "C" / "POSIX".
[[nodiscard]] std::string system_locale_tag();
[[nodiscard]] std::string locale_tag_from_posix(std::string_view posix_locale);

class Catalogue {
public:
  // Builds the catalogue for `wanted`; fails when a bundle does not parse or no
  // bundle is given for the default locale.
  [[nodiscard]] static util::Result<Catalogue> build(const std::string& default_locale,
                                                     const std::vector<Bundle>& bundles, const std::string& wanted);
  // The chosen locale's text for `key`, else the default locale's, else the key.
  [[nodiscard]] std::string lookup(std::string_view key) const;
  [[nodiscard]] const std::string& locale() const { return locale_; }

private:
  std::string locale_;
  Messages chosen_;
  Messages fallback_;
};

class I18nManager {
public:
  // Builds the catalogue for the system locale and makes it the process's.
  // Meant to run once at start, before other threads exist.
  [[nodiscard]] static util::Result<void> install_system(const std::string& default_locale,
                                                         const std::vector<Bundle>& bundles);
  // Looks a key up in the installed catalogue; the key itself when nothing is
  // installed or the key is unknown.
  [[nodiscard]] static std::string lookup(std::string_view key);
};

}  // namespace host::i18n

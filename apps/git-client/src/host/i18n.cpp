/*
 * Parses message bundles, picks one for a wanted locale, and keeps one catalogue for the whole
 * process. Catalogue::build parses every bundle and keys it by its lower-case tag. It then picks
 * the exact tag, else the first tag of the same language in map order, else the default.
 * Catalogue::lookup falls back from the chosen messages to the default's and then to the key.
 * install_system feeds system_locale_tag into build and stores the result where
 * I18nManager::lookup reads it.
 */
#include "host/i18n.hpp"

#include <cctype>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>

namespace host::i18n {
namespace {

// A key is a letter followed by letters, digits, '-' or '_'; "9x" and "a.b" are refused.
bool valid_key(std::string_view key) {
  if (key.empty() || !std::isalpha(static_cast<unsigned char>(key[0]))) return false;
  for (char c : key)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  return true;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// "de-DE" gives "de"; a tag without a hyphen is returned whole.
std::string_view language_of(std::string_view tag) { return tag.substr(0, tag.find('-')); }

// Written once before other threads start, read afterwards.
std::unique_ptr<Catalogue>& installed() {
  static std::unique_ptr<Catalogue> catalogue;
  return catalogue;
}

}  // namespace

util::Result<Messages> parse_bundle(std::string_view source) {
  Messages out;
  std::size_t line_no = 0;
  while (!source.empty()) {
    const auto nl = source.find('\n');
    std::string_view line = source.substr(0, nl);
    source.remove_prefix(nl == std::string_view::npos ? source.size() : nl + 1);
    // Blank and comment lines are counted too, so error numbers match lines in the source.
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    // The separator is exactly " = " and the first one wins. "a=b" fails, but the text itself may
    // contain " = ", and it is kept verbatim.
    const auto eq = line.find(" = ");
    if (eq == std::string_view::npos)
      return util::fail(fmt::format("line {}: expected \"key = text\"", line_no));
    const std::string_view key = line.substr(0, eq);
    if (!valid_key(key)) return util::fail(fmt::format("line {}: invalid message key \"{}\"", line_no, key));
    if (out.contains(key)) return util::fail(fmt::format("line {}: message \"{}\" defined twice", line_no, key));
    out.emplace(std::string(key), std::string(line.substr(eq + 3)));
  }
  return out;
}

std::string locale_tag_from_posix(std::string_view posix) {
  // language[_territory][.codeset][@modifier]
  posix = posix.substr(0, posix.find_first_of(".@"));
  if (posix.empty() || posix == "C" || posix == "POSIX") return {};
  std::string tag(posix);
  for (auto& c : tag)
    if (c == '_') c = '-';
  return tag;
}

std::string system_locale_tag() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // The first variable that is set and non-empty decides. A set "C" yields an empty tag without
    // consulting the later variables.
    if (value != nullptr && *value != '\0') return locale_tag_from_posix(value);
  }
  return {};
}

util::Result<Catalogue> Catalogue::build(const std::string& default_locale, const std::vector<Bundle>& bundles,
                                         const std::string& wanted) {
  std::map<std::string, Messages> parsed;  // by lower-case tag
  std::map<std::string, std::string> spelled;
  for (const auto& bundle : bundles) {
    auto messages = parse_bundle(bundle.source);
    if (!messages) return util::fail(messages.error().context("bundle " + bundle.locale));
    // Tags that differ only in case collide, and the later bundle replaces the earlier one.
    parsed[lower(bundle.locale)] = std::move(*messages);
    spelled[lower(bundle.locale)] = bundle.locale;
  }
  const auto def = parsed.find(lower(default_locale));
  if (def == parsed.end()) return util::fail("no bundle for the default locale " + default_locale);

  std::string key = lower(wanted);
  // For example, wanted "de-AT" with bundles "en-US" and "de-DE" has no exact match, so the
  // language "de" finds "de-de", which is spelled "de-DE". An empty wanted tag skips the language
  // search.
  if (!parsed.contains(key)) {
    key.clear();
    for (const auto& [tag, _] : parsed)
      if (!wanted.empty() && language_of(tag) == lower(language_of(wanted))) {
        key = tag;
        break;
      }
    if (key.empty()) key = def->first;
  }
  Catalogue out;
  out.locale_ = spelled[key];
  out.chosen_ = parsed[key];
  // When the default locale is the one chosen, both maps hold the same messages.
  out.fallback_ = def->second;
  return out;
}

std::string Catalogue::lookup(std::string_view key) const {
  if (auto it = chosen_.find(key); it != chosen_.end()) return it->second;
  if (auto it = fallback_.find(key); it != fallback_.end()) return it->second;
  return std::string(key);
}

util::Result<void> I18nManager::install_system(const std::string& default_locale, const std::vector<Bundle>& bundles) {
  auto catalogue = GC_TRY(Catalogue::build(default_locale, bundles, system_locale_tag()));
  installed() = std::make_unique<Catalogue>(std::move(catalogue));
  return {};
}

std::string I18nManager::lookup(std::string_view key) {
  if (!installed()) return std::string(key);
  return installed()->lookup(key);
}

}  // namespace host::i18n

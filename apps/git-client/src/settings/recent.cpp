#include "settings/recent.hpp"

#include <algorithm>
#include <system_error>

#include "util/utf8.hpp"

namespace settings {
namespace fs = std::filesystem;

using host::persist::Value;

std::vector<std::string> read_recent(const host::persist::Document& document) {
  std::vector<std::string> out;
  const Value* list = document.get(kRepositoriesMap, kRecentKey);
  if (list == nullptr || !list->is_array()) return out;
  for (const Value& entry : *list) {
    if (out.size() == kRecentLimit) break;
    if (!entry.is_string()) continue;
    const auto& path = entry.get_ref<const std::string&>();
    if (path.empty() || path.front() != '/' || !util::is_valid_utf8(path)) continue;
    if (std::ranges::find(out, path) != out.end()) continue;
    out.push_back(path);
  }
  return out;
}

util::Result<void> remember_recent(host::persist::Document& document, const fs::path& path) {
  std::error_code error;
  fs::path canonical = fs::weakly_canonical(fs::absolute(path, error), error);
  if (error) canonical = fs::absolute(path, error).lexically_normal();
  // A work tree's path as libgit2 reports it ends in a separator; the entry
  // should read the same however the folder was named.
  std::string text = canonical.string();
  // The document stores texts; a path that is not UTF-8 could not be read
  // back as itself.
  if (!util::is_valid_utf8(text)) return {};
  while (text.size() > 1 && text.back() == '/') text.pop_back();

  std::vector<std::string> list = read_recent(document);
  std::erase(list, text);
  list.insert(list.begin(), text);
  if (list.size() > kRecentLimit) list.resize(kRecentLimit);
  Value stored = Value::array();
  for (auto& entry : list) stored.push_back(std::move(entry));
  return document.put(kRepositoriesMap, kRecentKey, std::move(stored));
}

}  // namespace settings

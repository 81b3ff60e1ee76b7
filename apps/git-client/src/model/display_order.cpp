#include "model/display_order.hpp"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>

#include "util/outside_text.hpp"
#include "util/utf8.hpp"

namespace repo {

int compare_versions(std::string_view a, std::string_view b) {
  // The C library's version comparison is the one git's own is modelled on;
  // ref names hold no NUL, so the copies end where the names do.
  return ::strverscmp(std::string(a).c_str(), std::string(b).c_str());
}

std::vector<std::size_t> tag_display_order(const std::vector<TagEntry>& tags) {
  std::vector<std::size_t> order(tags.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::stable_sort(order, [&](std::size_t x, std::size_t y) {
    return compare_versions(tags[x].name, tags[y].name) > 0;
  });
  return order;
}

namespace {

// The remote a remote-tracking branch belongs to: the longest remote name
// that prefixes it with a slash (remote names may hold slashes themselves).
std::size_t remote_rank(std::string_view branch, const std::vector<RemoteEntry>& remotes) {
  std::size_t best = remotes.size();
  std::size_t best_length = 0;
  for (std::size_t i = 0; i < remotes.size(); ++i) {
    const std::string& name = remotes[i].name;
    if (name.size() > best_length && branch.size() > name.size() && branch.starts_with(name) &&
        branch[name.size()] == '/') {
      best = i;
      best_length = name.size();
    }
  }
  return best;
}

}  // namespace

std::vector<std::size_t> branch_display_order(const std::vector<BranchEntry>& branches,
                                              const std::vector<RemoteEntry>& remotes) {
  std::vector<std::size_t> order(branches.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::vector<std::size_t> rank(branches.size(), 0);
  for (std::size_t i = 0; i < branches.size(); ++i)
    if (branches[i].is_remote) rank[i] = 1 + remote_rank(branches[i].name, remotes);
  std::ranges::stable_sort(order, [&](std::size_t x, std::size_t y) {
    if (rank[x] != rank[y]) return rank[x] < rank[y];
    // Local branches keep libgit2's order; a group of one remote reads by name.
    return rank[x] != 0 && branches[x].name < branches[y].name;
  });
  return order;
}

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool holds(std::string_view text, std::string_view needle) {
  if (needle.empty()) return true;
  return !std::ranges::search(text, needle, [](char a, char b) { return lower(a) == lower(b); }).empty();
}

template <typename T, typename Matches>
std::vector<T> kept(const std::vector<T>& all, Matches matches) {
  std::vector<T> out;
  std::ranges::copy_if(all, std::back_inserter(out), matches);
  return out;
}

}  // namespace

RefLists filter_refs(const RepoSnapshot& snapshot, std::string_view filter) {
  const std::string_view f = util::trim(filter);
  RefLists out;
  out.branches = kept(snapshot.branches, [&](const BranchEntry& b) { return holds(b.name, f); });
  out.tags = kept(snapshot.tags, [&](const TagEntry& t) { return holds(t.name, f) || holds(t.message.value_or(""), f); });
  out.stashes = kept(snapshot.stashes, [&](const StashEntry& s) {
    return holds(s.message, f) || holds("stash@{" + std::to_string(s.index) + "}", f);
  });
  out.remotes = kept(snapshot.remotes, [&](const RemoteEntry& r) {
    return holds(r.name, f) || holds(util::without_url_passwords(r.url), f);
  });
  return out;
}

}  // namespace repo

/*
 * Searches a repository's history for commits that match a filter and hands the matches to a
 * callback in batches. parse_history_filter turns the user's text into either a text search
 * (message, author name and email, or id prefix) or a path search written as "path:".
 * filter_history walks commits in walk_history's order, tests each with matches_text or
 * PathChanges, and summarises the matches. PathChanges caches each commit's entry at the path, so
 * a commit compared as the parent of several children is read once. row_matches applies the same
 * filter to an already summarised commit, using its file list instead of trees.
 */
#include "repo/history_filter.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>

#include "repo/git.hpp"
#include "repo/history_walk.hpp"
#include "repo/open.hpp"
#include "repo/snapshot_parts.hpp"

namespace repo {
namespace {

// ASCII-only folding, unaffected by the locale as std::tolower would be.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

// Only the haystack is folded, so the needle must already be lowered, as parse_history_filter
// leaves it; an empty needle matches anything.
bool contains_folded(std::string_view haystack, std::string_view lowered_needle) {
  if (lowered_needle.empty()) return true;
  const auto it = std::search(haystack.begin(), haystack.end(), lowered_needle.begin(), lowered_needle.end(),
                              [](char a, char b) { return lower(a) == b; });
  return it != haystack.end();
}

// Only lowercase digits count, which holds because the text is lowered before this test.
bool all_hex(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// What a commit's tree holds at the path: nothing, or the entry's id and mode.
struct PathEntry {
  bool present = false;
  git_oid id{};
  git_filemode_t mode = GIT_FILEMODE_UNREADABLE;

  // Two absent entries are equal whatever id or mode they carry; present ones differ on mode
  // alone, so a change of only the executable bit counts.
  bool same_as(const PathEntry& other) const {
    if (present != other.present) return false;
    return !present || (mode == other.mode && git_oid_equal(&id, &other.id));
  }
};

class PathChanges {
public:
  PathChanges(git_repository* repository, const HistoryFilter& filter) : repository_(repository), filter_(filter) {}

  // A root commit changes the path only when it holds it; any other commit changes it when its
  // entry differs from at least one parent's. For example, a merge that keeps side A's version
  // still differs from side B's parent and matches.
  bool changed(git_commit* commit) {
    const PathEntry here = entry_of(commit);
    const unsigned int parents = git_commit_parentcount(commit);
    if (parents == 0) return here.present;
    for (unsigned int k = 0; k < parents; ++k) {
      const git_oid* parent = git_commit_parent_id(commit, k);
      // A parent that cannot be read (past a shallow boundary) counts as none.
      const PathEntry there = parent ? entry_of(*parent) : PathEntry{};
      if (!here.same_as(there)) return true;
    }
    return false;
  }

private:
  // A failed lookup is cached as absent, so each unreadable parent is tried once.
  PathEntry entry_of(const git_oid& id) {
    if (auto it = cache_.find(id); it != cache_.end()) return it->second;
    CommitPtr commit;
    if (git_commit_lookup(out(commit), repository_, &id) < 0) {
      git_error_clear();
      return cache_.emplace(id, PathEntry{}).first->second;
    }
    return entry_of(commit.get());
  }

  PathEntry entry_of(git_commit* commit) {
    const git_oid id = *git_commit_id(commit);
    if (auto it = cache_.find(id); it != cache_.end()) return it->second;
    PathEntry entry;
    // out() hands the handle over at the end of its statement: one call each.
    TreePtr tree;
    git::TreeEntryPtr found;
    const bool read = git_commit_tree(out(tree), commit) == 0;
    if (read && git_tree_entry_bypath(out(found), tree.get(), filter_.text.c_str()) == 0) {
      entry.mode = git_tree_entry_filemode(found.get());
      // With a trailing slash only a directory counts: for "docs/" a file named docs is recorded
      // as absent, and same_as then ignores its id and mode.
      entry.present = !filter_.directory_only || entry.mode == GIT_FILEMODE_TREE;
      entry.id = *git_tree_entry_id(found.get());
    } else {
      git_error_clear();
    }
    return cache_.emplace(id, entry).first->second;
  }

  git_repository* repository_;
  const HistoryFilter& filter_;
  std::unordered_map<git_oid, PathEntry, OidHash, OidEqual> cache_;
};

bool matches_fields(const HistoryFilter& filter, std::string_view id, std::initializer_list<std::string_view> texts) {
  // The id is lowercase hex and the filter text is lowered, so a prefix in capitals still matches.
  if (filter.id_prefix && id.starts_with(filter.text)) return true;
  return std::ranges::any_of(texts, [&](std::string_view text) { return contains_folded(text, filter.text); });
}

bool matches_text(git_commit* commit, const git_oid& id, const HistoryFilter& filter) {
  // Room for the full hex id and its terminating NUL.
  char hex[GIT_OID_HEXSZ + 1];
  git_oid_tostr(hex, sizeof hex, &id);
  const char* message = git_commit_message(commit);
  const git_signature* author = git_commit_author(commit);
  const auto text = [](const char* s) { return s ? std::string_view(s) : std::string_view(); };
  return matches_fields(filter, hex,
                        {text(message), author ? text(author->name) : "", author ? text(author->email) : ""});
}

}  // namespace

bool row_matches(const HistoryFilter& filter, const CommitSummary& commit) {
  if (filter.kind == HistoryFilter::Kind::Text)
    return matches_fields(filter, commit.id,
                          {commit.summary, commit.body, commit.author_name, commit.author_email});
  // "path:" with nothing after it matches nothing. Otherwise "src" matches the file "src" itself,
  // unless directory_only, or anything under it such as "src/a.c", but never "srcx/a.c".
  if (filter.text.empty()) return false;
  return std::ranges::any_of(commit.files, [&](const FileEntry& file) {
    const std::string_view path = file.path;
    if (path == filter.text) return !filter.directory_only;
    return path.starts_with(filter.text) && path.size() > filter.text.size() && path[filter.text.size()] == '/';
  });
}

HistoryFilter parse_history_filter(std::string_view text) {
  HistoryFilter filter;
  constexpr std::string_view path_prefix = "path:";
  // "path:./src/" becomes the text "src" with directory_only set.
  if (text.starts_with(path_prefix)) {
    std::string_view path = text.substr(path_prefix.size());
    while (path.starts_with("./")) path.remove_prefix(2);
    filter.kind = HistoryFilter::Kind::Path;
    filter.directory_only = path.ends_with('/');
    while (path.ends_with('/')) path.remove_suffix(1);
    filter.text = std::string(path);
    return filter;
  }
  filter.text = lowered(text);
  // Four to forty hex digits make an id prefix; such text, "cafe" for instance, is still searched
  // in messages and names too.
  filter.id_prefix = filter.text.size() >= 4 && filter.text.size() <= GIT_OID_HEXSZ && all_hex(filter.text);
  return filter;
}

util::Result<std::size_t> filter_history(const std::string& path, const HistoryFilter& filter, bool current_branch,
                                         const std::function<void(std::vector<CommitSummary>)>& found,
                                         const std::atomic<bool>* cancel) {
  auto opened = open_repository(path);
  if (!opened) return util::fail(std::move(opened).error());
  git_repository* repository = opened->get();
  const auto cancelled = [&] { return cancel != nullptr && cancel->load(std::memory_order_relaxed); };

  const DecorationMap decorations = load_decorations(repository);
  const auto order = walk_history(repository, std::numeric_limits<std::size_t>::max(), UseCommitGraph::Yes,
                                  current_branch ? HistoryScope::CurrentBranch : HistoryScope::AllBranches);
  // Built only for path searches; it holds the filter by reference, so it must not outlive it.
  std::optional<PathChanges> paths;
  if (filter.kind == HistoryFilter::Kind::Path) paths.emplace(repository, filter);

  // Batches go out when they are full or a moment has passed, whichever
  // comes first: the first matches show soon, and many matches do not
  // become many hand-overs.
  constexpr std::size_t batch_size = 200;
  constexpr auto batch_time = std::chrono::milliseconds(100);
  std::vector<CommitSummary> batch;
  auto last_sent = std::chrono::steady_clock::now();
  std::size_t count = 0;
  const auto send = [&] {
    count += batch.size();
    if (!batch.empty()) found(std::exchange(batch, {}));
    last_sent = std::chrono::steady_clock::now();
  };
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (cancelled()) break;
    const git_oid& id = order[i].id;
    CommitPtr commit;
    // A commit that cannot be read is skipped, not reported as a failure.
    if (git_commit_lookup(out(commit), repository, &id) < 0) {
      git_error_clear();
      continue;
    }
    const bool match = filter.kind == HistoryFilter::Kind::Path ? (!filter.text.empty() && paths->changed(commit.get()))
                                                                 : matches_text(commit.get(), id, filter);
    if (match) batch.push_back(summarize_commit(commit.get(), id, decorations));
    // The clock is read only on every 64th commit, starting with the first, to keep its cost off
    // most iterations.
    if (batch.size() >= batch_size || (i % 64 == 0 && std::chrono::steady_clock::now() - last_sent >= batch_time))
      send();
  }
  // After a cancel the pending matches are dropped, so the count covers only the matches handed
  // over.
  if (!cancelled()) send();
  // Clears errors left behind by lookups that were deliberately ignored.
  git_error_clear();
  return count;
}

}  // namespace repo

#include "repo/staging.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <optional>
#include <span>
#include <sstream>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "model/snapshot.hpp"
#include "repo/discard_log.hpp"
#include "repo/filters.hpp"
#include "repo/index_write.hpp"
#include "repo/load_snapshot.hpp"
#include "repo/open.hpp"
#include "util/utf8.hpp"

namespace repo {
namespace {

namespace fs = std::filesystem;

// A path filter for libgit2 that matches one path and nothing else. libgit2
// reads every path filter as a pattern, and its switch for literal paths
// still drops backslashes, so the pattern characters are escaped instead.
// Unescaped, [ab].txt would also match a.txt, and back\slash.txt would match
// no file at all.
class OnePath {
public:
  explicit OnePath(const std::string& path) { add(path); }
  OnePath(const OnePath&) = delete;
  OnePath& operator=(const OnePath&) = delete;
  // Matches `path` as well; a rename is reset at both of its paths at once.
  void add(const std::string& path) {
    std::string pattern;
    for (char c : path) {
      if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') pattern += '\\';
      pattern += c;
    }
    patterns_.push_back(std::move(pattern));
  }
  [[nodiscard]] git_strarray array() {
    ptrs_.clear();
    for (std::string& pattern : patterns_) ptrs_.push_back(pattern.data());
    return git_strarray{ptrs_.data(), ptrs_.size()};
  }

private:
  std::vector<std::string> patterns_;
  std::vector<char*> ptrs_;
};

util::Result<IndexPtr> open_index(git_repository* repository) {
  IndexPtr index;
  GC_TRY(check(git_repository_index(out(index), repository)));
  return index;
}

// HEAD peeled to a commit, or nothing when HEAD does not name one (an unborn
// branch above all).
CommitPtr head_commit(git_repository* repository) {
  ReferencePtr head;
  if (git_repository_head(out(head), repository) < 0) {
    git_error_clear();
    return nullptr;
  }
  CommitPtr commit;
  if (git_reference_peel(out<git_object>(commit), head.get(), GIT_OBJECT_COMMIT) < 0) {
    git_error_clear();
    return nullptr;
  }
  return commit;
}

std::optional<std::string> workdir_of(git_repository* repository) {
  const char* workdir = git_repository_workdir(repository);
  if (workdir == nullptr) return std::nullopt;
  return std::string(workdir);
}

// Whether the path names something in the work tree. A symbolic link counts as
// present even when its target is gone: it is the link that Git tracks.
bool exists_in_workdir(const std::string& workdir, const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(fs::path(workdir) / path, ec));
}

// What the work tree holds at `path`: the file's bytes or a link's target;
// nothing when there is nothing there or it cannot be read.
std::optional<std::string> workdir_bytes(const std::string& workdir, const std::string& path) {
  const fs::path full = fs::path(workdir) / path;
  std::error_code ec;
  const auto status = fs::symlink_status(full, ec);
  if (fs::is_symlink(status)) {
    auto target = fs::read_symlink(full, ec);
    if (ec) return std::nullopt;
    return "link:" + target.string();
  }
  std::ifstream in(full, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool is_untracked(git_repository* repository, const std::string& path) {
  unsigned int flags = 0;
  if (git_status_file(&flags, repository, path.c_str()) < 0) {
    git_error_clear();
    return false;
  }
  return (flags & GIT_STATUS_WT_NEW) != 0 && (flags & GIT_STATUS_INDEX_NEW) == 0;
}

util::Result<void> add_whole_file(git_repository* repository, const std::string& path) {
  auto index = GC_TRY(open_index(repository));
  GC_TRY(check(git_index_add_bypath(index.get(), path.c_str()), "git add " + util::lossy_utf8(path)));
  GC_TRY(write_index(repository, index.get()));
  return {};
}

git_diff_options one_path_diff_options(OnePath& pathspec, std::uint32_t flags) {
  git_diff_options options;
  git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
  options.pathspec = pathspec.array();
  options.flags |= flags;
  options.context_lines = 3;
  return options;
}

// The selection of one hunk of one file while libgit2 applies a diff.
//
// libgit2 asks about every delta and then about every hunk of the deltas it
// applies; the hunk with the requested number is kept and all others skipped.
// Two kinds of delta never reach the hunk callback and are settled in the
// delta callback instead: a deletion, which libgit2 applies whole (a deleted
// file is one hunk, so it is taken exactly when its hunk is the requested
// one), and a delta without hunks (binary, mode change only, empty file),
// which has nothing to select and would otherwise be applied behind the
// caller's back or fail for want of binary data.
struct HunkSelection {
  const std::string* path = nullptr;
  std::size_t wanted = 0;
  std::vector<std::size_t> hunks_per_delta;  // in the diff's delta order
  std::size_t next_delta = 0;
  std::size_t counter = 0;
  bool found = false;
};

bool delta_names(const git_diff_delta& delta, const std::string& path) {
  if (delta.new_file.path != nullptr && path == delta.new_file.path) return true;
  return delta.old_file.path != nullptr && path == delta.old_file.path;
}

int select_delta(const git_diff_delta* delta, void* payload) {
  auto& sel = *static_cast<HunkSelection*>(payload);
  const std::size_t hunks = sel.next_delta < sel.hunks_per_delta.size() ? sel.hunks_per_delta[sel.next_delta] : 0;
  ++sel.next_delta;
  if (delta == nullptr || !delta_names(*delta, *sel.path)) return 1;
  if (hunks == 0) return 1;
  if (delta->status == GIT_DELTA_DELETED) {
    const bool take = sel.wanted >= sel.counter && sel.wanted < sel.counter + hunks;
    sel.counter += hunks;
    if (!take) return 1;
    sel.found = true;
  }
  return 0;
}

int select_hunk(const git_diff_hunk*, void* payload) {
  auto& sel = *static_cast<HunkSelection*>(payload);
  const bool take = sel.counter == sel.wanted;
  if (take) sel.found = true;
  ++sel.counter;
  return take ? 0 : 1;
}

util::Result<std::vector<std::size_t>> count_hunks(git_diff* diff) {
  std::vector<std::size_t> counts;
  const std::size_t deltas = git_diff_num_deltas(diff);
  for (std::size_t i = 0; i < deltas; ++i) {
    PatchPtr patch;
    GC_TRY(check(git_patch_from_diff(out(patch), diff, i)));
    counts.push_back(patch ? git_patch_num_hunks(patch.get()) : 0);
  }
  return counts;
}

// Applies hunk `hunk` of `diff` at `location`. A failed apply writes nothing.
util::Result<void> apply_one_hunk(git_repository* repository, git_diff* diff, const std::string& path,
                                  std::size_t hunk, git_apply_location_t location, const std::string& context) {
  HunkSelection selection;
  selection.path = &path;
  selection.wanted = hunk;
  selection.hunks_per_delta = GC_TRY_CTX(count_hunks(diff), context);

  git_apply_options options;
  git_apply_options_init(&options, GIT_APPLY_OPTIONS_VERSION);
  options.delta_cb = git_callback<select_delta>;
  options.hunk_cb = git_callback<select_hunk>;
  options.payload = &selection;

  // A dry run first. Skipping every hunk of a delta still applies the rest of
  // it (its new mode; an empty file for an addition), so the real run may
  // only happen once the wanted hunk is known to exist.
  options.flags = GIT_APPLY_CHECK;
  GC_TRY(check(git_apply(repository, diff, location, &options), context));
  if (!selection.found) return util::fail(fmt::format("hunk {} not found for {}", hunk, util::lossy_utf8(path)));

  selection.next_delta = 0;
  selection.counter = 0;
  selection.found = false;
  options.flags = 0;
  if (location != GIT_APPLY_LOCATION_WORKDIR) GC_TRY(smudge_racily_clean_on_disk(repository));
  GC_TRY(check(git_apply(repository, diff, location, &options), context));
  return {};
}

util::Error changed_on_disk(const std::string& path) {
  return util::Error(util::lossy_utf8(path) + " changed on disk \u2014 reloaded, try again",
                     util::ErrorKind::ChangedOnDisk);
}

// The file's diff as a snapshot loaded now would show it, through the
// snapshot's own printing and parsing, so that it compares line for line with
// what the caller's snapshot showed. `diff` must be made with the snapshot's
// options for that side.
ShownDiff as_shown(git_diff* diff, const std::string& path, bool staged) {
  RepoSnapshot scratch;
  collect_diffs(diff, scratch, staged);
  // The snapshot files a diff under its shown name; `path` holds the bytes.
  auto it = scratch.diffs.find(DiffKey{util::lossy_utf8(path), staged});
  if (it == scratch.diffs.end()) return std::nullopt;
  return std::move(it->second);
}

// The index-to-work-tree diff of one path with the options of the snapshot's
// unstaged diff.
util::Result<DiffPtr> unstaged_diff(git_repository* repository, git_index* index, OnePath& one,
                                    const std::string& context, std::uint32_t extra_flags = 0) {
  git_diff_options options =
      one_path_diff_options(one, GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_RECURSE_UNTRACKED_DIRS | extra_flags);
  DiffPtr diff;
  GC_TRY(check(git_diff_index_to_workdir(out(diff), repository, index, &options), context));
  return diff;
}

// Hunk `hunk` must read the same, header and lines, in what the caller was
// shown and in the diff made now. When neither has it there is nothing stale
// to refuse; applying reports the missing hunk.
util::Result<void> check_hunk_as_shown(const ShownDiff& shown, const ShownDiff& now, std::size_t hunk,
                                       const std::string& path) {
  const auto hunk_lines = [hunk](const ShownDiff& d) -> std::optional<std::span<const diff::DiffLine>> {
    if (!d || hunk >= d->hunks.size()) return std::nullopt;
    const diff::Hunk& h = d->hunks[hunk];
    if (h.first_line > h.end_line || h.end_line > d->lines.size()) return std::nullopt;
    return std::span(d->lines).subspan(h.first_line, h.end_line - h.first_line);
  };
  const auto saw = hunk_lines(shown);
  const auto is = hunk_lines(now);
  if (!saw && !is) return {};
  if (saw && is && std::ranges::equal(*saw, *is)) return {};
  return util::fail(changed_on_disk(path));
}

// The work tree's content of `path` goes to the object database before a
// discard touches it; a discard that cannot keep it does not start. Neither
// discard changes the index, so there is no index entry to keep.
util::Result<PendingDiscard> keep_before_discard(git_repository* repository, const std::string& path,
                                                 DiscardKind kind) {
  const auto workdir = workdir_of(repository);
  if (!workdir) return util::fail("the repository has no work tree");
  LostContent lost{path, kind, GC_TRY(read_work_tree(*workdir, path)), std::nullopt};
  return keep_lost_content(repository, lost);
}

// The discard is done; what it threw away is in the object database whatever
// happens to the log.
util::Result<void> note_discard(git_repository* repository, PendingDiscard kept, const std::string& path) {
  auto logged = log_discard(repository, std::move(kept));
  if (!logged)
    return util::fail(std::move(logged).error().context("discarded " + util::lossy_utf8(path) +
                                                        ", but the discard log could not be written"));
  return {};
}

// Which of the file's diffs an operation acts on, and which way.
enum class Side : std::uint8_t { Stage, Unstage, Discard };

// The file's diff on `side` made now: `forward` as the snapshot shows it
// (HEAD..index for unstaging, index..workdir otherwise) and, for unstaging
// and discarding, `reversed`, which leads back. The reversed diff is made
// first: a change on disk in between shows in the forward one as a
// difference from what the caller saw, never as a change applied unseen.
struct SideDiffs {
  DiffPtr forward;
  DiffPtr reversed;
};

util::Result<SideDiffs> side_diffs(git_repository* repository, git_index* index, OnePath& one, Side side) {
  SideDiffs diffs;
  switch (side) {
    case Side::Stage:
      diffs.forward = GC_TRY(unstaged_diff(repository, index, one, "diff index..workdir for stage"));
      break;
    case Side::Discard:
      diffs.reversed =
          GC_TRY(unstaged_diff(repository, index, one, "diff index..workdir for discard", GIT_DIFF_REVERSE));
      diffs.forward = GC_TRY(unstaged_diff(repository, index, one, "diff index..workdir for discard"));
      break;
    case Side::Unstage: {
      // Reversed, the diff leads from the index back to HEAD; on an unborn
      // branch it leads back to nothing, as the staged diff starts from nothing.
      TreePtr head_tree;
      if (CommitPtr head = head_commit(repository)) {
        if (git_commit_tree(out(head_tree), head.get()) < 0) git_error_clear();
      }
      git_diff_options options = one_path_diff_options(one, GIT_DIFF_REVERSE);
      GC_TRY(check(git_diff_tree_to_index(out(diffs.reversed), repository, head_tree.get(), index, &options),
                   "diff HEAD..index for unstage"));
      // The same tree and the same loaded index, the way round the snapshot shows it.
      git_diff_options forward_options = one_path_diff_options(one, 0);
      GC_TRY(check(git_diff_tree_to_index(out(diffs.forward), repository, head_tree.get(), index, &forward_options),
                   "diff HEAD..index for unstage"));
      break;
    }
  }
  return diffs;
}

// A staged rename is shown as one diff of two paths, which no single hunk
// can be taken out of without also taking back the rename or leaving the
// new path half made. Unstaging the file undoes both.
util::Result<void> refuse_staged_rename(Side side, const ShownDiff& shown, const std::string& path,
                                        const std::string& context) {
  if (side == Side::Unstage && shown && shown->old_path)
    return util::fail(
        util::Error(fmt::format("{} is a rename: unstage the whole file", util::lossy_utf8(path))).context(context));
  return {};
}

// A line of a hunk as libgit2 holds it: its origin (' ', '+', '-', or one of
// the markers of a missing final newline) and its bytes, line break included
// when it has one.
struct PatchLine {
  char origin = ' ';
  std::string content;
};

struct PatchHunk {
  std::uint32_t old_start = 0;
  std::uint32_t new_start = 0;
  std::vector<PatchLine> lines;
};

// Hunk `hunk` of the path's delta in `diff`, or nothing when there is none.
util::Result<std::optional<PatchHunk>> patch_hunk(git_diff* diff, const std::string& path, std::size_t hunk) {
  const std::size_t deltas = git_diff_num_deltas(diff);
  for (std::size_t i = 0; i < deltas; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff, i);
    if (delta == nullptr || !delta_names(*delta, path)) continue;
    PatchPtr patch;
    GC_TRY(check(git_patch_from_diff(out(patch), diff, i)));
    if (!patch || hunk >= git_patch_num_hunks(patch.get())) return std::nullopt;
    const git_diff_hunk* header = nullptr;
    std::size_t count = 0;
    GC_TRY(check(git_patch_get_hunk(&header, &count, patch.get(), hunk)));
    PatchHunk out_hunk;
    out_hunk.old_start = static_cast<std::uint32_t>(header->old_start);
    out_hunk.new_start = static_cast<std::uint32_t>(header->new_start);
    for (std::size_t k = 0; k < count; ++k) {
      const git_diff_line* line = nullptr;
      GC_TRY(check(git_patch_get_line_in_hunk(&line, patch.get(), hunk, k)));
      out_hunk.lines.push_back({line->origin, std::string(line->content, line->content_len)});
    }
    return out_hunk;
  }
  return std::nullopt;
}

// A path as a patch header writes it, always quoted: quoting is never wrong,
// and a name with spaces or quotes then reads back the same to git and libgit2.
std::string quoted_patch_path(std::string_view side, std::string_view path) {
  std::string out = "\"";
  out += side;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      out += fmt::format("\\{:03o}", byte);
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

// The rule of `git add -p`'s hunk editing applied to the lines [first, end)
// of `hunk`, which is turned round first when `reverse`.
std::string partial_patch(const std::string& path, const PatchHunk& hunk, std::size_t first, std::size_t end,
                          bool reverse) {
  std::vector<PatchLine> kept;
  for (std::size_t k = 0; k < hunk.lines.size(); ++k) {
    char origin = hunk.lines[k].origin;
    // The markers of a missing final newline are written again from the
    // content of the lines they follow.
    if (origin != ' ' && origin != '+' && origin != '-') continue;
    if (reverse && origin != ' ') origin = origin == '+' ? '-' : '+';
    const bool chosen = k >= first && k < end;
    if (origin == '+' && !chosen) continue;
    if (origin == '-' && !chosen) origin = ' ';
    kept.push_back({origin, hunk.lines[k].content});
  }
  // Only the last line of the result may lack a line break: a line that did
  // end the file and is now followed by chosen lines gets one, and a context
  // line that changes so is removed and added again.
  std::size_t last_new = kept.size();
  for (std::size_t k = 0; k < kept.size(); ++k)
    if (kept[k].origin != '-') last_new = k;
  std::vector<PatchLine> lines;
  for (std::size_t k = 0; k < kept.size(); ++k) {
    PatchLine& line = kept[k];
    const bool needs_break = line.origin != '-' && k != last_new && !line.content.ends_with('\n');
    if (needs_break && line.origin == ' ') {
      lines.push_back({'-', line.content});
      line.origin = '+';
    }
    if (needs_break) line.content += '\n';
    lines.push_back(std::move(line));
  }

  std::uint32_t old_lines = 0, new_lines = 0;
  for (const PatchLine& line : lines) {
    if (line.origin != '+') ++old_lines;
    if (line.origin != '-') ++new_lines;
  }
  const std::uint32_t old_start = reverse ? hunk.new_start : hunk.old_start;
  // A single hunk starts at the same line on both sides, except that an
  // empty side names the line before it: libgit2 finds the hunk by its new
  // start, git by its old one, and both must find it at the same place.
  std::uint32_t new_start = old_start;
  if (old_lines == 0) new_start = old_start + 1;
  else if (new_lines == 0) new_start = old_start - 1;

  const std::string a = quoted_patch_path("a/", path);
  const std::string b = quoted_patch_path("b/", path);
  std::string text = fmt::format("diff --git {} {}\n--- {}\n+++ {}\n@@ -{},{} +{},{} @@\n", a, b, a, b, old_start,
                                 old_lines, new_start, new_lines);
  for (const PatchLine& line : lines) {
    text += line.origin;
    text += line.content;
    if (!line.content.ends_with('\n')) text += "\n\\ No newline at end of file\n";
  }
  return text;
}

// The patch for `lines` of the file's diff on `side`, made from the diff as
// it is now once that is known to be what the caller was shown.
util::Result<std::string> prepare_lines_patch(git_repository* repository, const std::string& path,
                                              const HunkLines& lines, Side side, const ShownDiff& shown,
                                              const std::string& context) {
  GC_TRY_CTX(check_repo_path(path), context);
  if (side != Side::Unstage && is_untracked(repository, path))
    return util::fail(
        util::Error(fmt::format("{} is untracked: stage the whole file", util::lossy_utf8(path))).context(context));
  GC_TRY(refuse_staged_rename(side, shown, path, context));
  // Lines given back to a deleted file would make a file of those lines
  // alone; git restores a deletion only whole, and so does this.
  if (side == Side::Discard) {
    const auto workdir = workdir_of(repository);
    if (workdir && !exists_in_workdir(*workdir, path))
      return util::fail(util::Error(fmt::format("{} is deleted: discard the whole file to restore it",
                                                util::lossy_utf8(path)))
                            .context(context));
  }
  auto index = GC_TRY(open_index(repository));
  OnePath one(path);
  const SideDiffs diffs = GC_TRY(side_diffs(repository, index.get(), one, side));
  GC_TRY(check_hunk_as_shown(shown, as_shown(diffs.forward.get(), path, side == Side::Unstage), lines.hunk, path));

  const auto hunk = GC_TRY_CTX(patch_hunk(diffs.forward.get(), path, lines.hunk), context);
  const std::string shown_path = util::lossy_utf8(path);
  if (!hunk) return util::fail(fmt::format("hunk {} not found for {}", lines.hunk, shown_path));
  if (lines.first >= lines.end || lines.end > hunk->lines.size())
    return util::fail(fmt::format("lines {}..{} are not in hunk {} of {}", lines.first, lines.end, lines.hunk,
                                  shown_path));
  const bool any_change = std::any_of(hunk->lines.begin() + static_cast<std::ptrdiff_t>(lines.first),
                                      hunk->lines.begin() + static_cast<std::ptrdiff_t>(lines.end),
                                      [](const PatchLine& l) { return l.origin == '+' || l.origin == '-'; });
  if (!any_change)
    return util::fail(fmt::format("no added or removed line chosen in hunk {} of {}", lines.hunk, shown_path));
  return partial_patch(path, *hunk, lines.first, lines.end, side != Side::Stage);
}

// Applies a patch text at `location`; a patch that does not apply writes nothing.
util::Result<void> apply_patch_text(git_repository* repository, const std::string& text,
                                    git_apply_location_t location, const std::string& context) {
  DiffPtr diff;
  GC_TRY(check(git_diff_from_buffer(out(diff), text.data(), text.size()), context));
  git_apply_options options;
  git_apply_options_init(&options, GIT_APPLY_OPTIONS_VERSION);
  if (location != GIT_APPLY_LOCATION_WORKDIR) GC_TRY(smudge_racily_clean_on_disk(repository));
  GC_TRY(check(git_apply(repository, diff.get(), location, &options), context));
  return {};
}

std::string lines_context(Side side, const std::string& path) {
  switch (side) {
    case Side::Stage: return "git apply lines of " + util::lossy_utf8(path);
    case Side::Unstage: return "git apply (reverse) lines of " + util::lossy_utf8(path);
    case Side::Discard: return "git discard lines of " + util::lossy_utf8(path);
  }
  return {};
}

Side side_of(LinesTarget target) {
  switch (target) {
    case LinesTarget::Stage: return Side::Stage;
    case LinesTarget::Unstage: return Side::Unstage;
    case LinesTarget::Discard: return Side::Discard;
  }
  return Side::Stage;
}

// Writes a work-tree file through `write`, which libgit2 does by a checkout
// that takes the path as a pattern and reports success when that pattern
// matched nothing (a backslash in the name). A discard always changes the
// file, so an unchanged file means nothing was written. The result goes
// through the smudge filter after libgit2 has emptied the file: a required
// filter that fails is found first.
template <class Write>
util::Result<void> write_discarded(git_repository* repository, const std::string& path, const std::string& context,
                                   Write&& write) {
  auto index = GC_TRY(open_index(repository));
  const auto workdir = workdir_of(repository);
  const auto before = workdir ? workdir_bytes(*workdir, path) : std::nullopt;
  GC_TRY_CTX(check_smudge(repository, index.get(), path), context);
  GC_TRY(write());
  if (workdir && workdir_bytes(*workdir, path) == before)
    return util::fail(util::Error("libgit2 left the work-tree file unchanged").context(context));
  return {};
}

}  // namespace

util::Result<void> check_repo_path(std::string_view path) {
  if (path.empty()) return util::fail("repo path should not be empty");
  if (path.front() == '/') return util::fail(fmt::format("repo path `{}` should be relative", path));
  bool first = true;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(start, end - start);
    if (first && component == ".") return util::fail(fmt::format("repo path `{}` should not start with `.`", path));
    if (first && component == "..") return util::fail(fmt::format("repo path `{}` should not start with `..`", path));
    if (component == "..") return util::fail(fmt::format("repo path `{}` should not contain `..`", path));
    first = false;
    start = end + 1;
  }
  return {};
}

util::Result<void> stage_file(git_repository* repository, const std::string& path) {
  GC_TRY_CTX(check_repo_path(path), "git add " + util::lossy_utf8(path));
  auto index = GC_TRY(open_index(repository));

  const auto workdir = workdir_of(repository);
  if (workdir && exists_in_workdir(*workdir, path)) {
    GC_TRY(check(git_index_add_bypath(index.get(), path.c_str()), "git add " + util::lossy_utf8(path)));
  } else {
    GC_TRY(check(git_index_remove_bypath(index.get(), path.c_str()), "git add (deletion) " + util::lossy_utf8(path)));
  }
  GC_TRY(write_index(repository, index.get()));
  return {};
}

util::Result<void> unstage_file(git_repository* repository, const std::string& path,
                                const std::optional<std::string>& old_path) {
  const std::string context = "git reset HEAD -- " + util::lossy_utf8(path);
  GC_TRY_CTX(check_repo_path(path), context);
  if (old_path) GC_TRY_CTX(check_repo_path(*old_path), context);

  if (CommitPtr head = head_commit(repository)) {
    // Both paths of a rename go back to HEAD together: the old one returns to
    // the index and the new one leaves it, as git reset does for the two.
    OnePath one(path);
    if (old_path) one.add(*old_path);
    const git_strarray paths = one.array();
    GC_TRY(smudge_racily_clean_on_disk(repository));
    GC_TRY(check(git_reset_default(repository, reinterpret_cast<git_object*>(head.get()), &paths), context));
    return {};
  }

  // Unborn branch: nothing to reset to, so unstaging means leaving the index.
  auto index = GC_TRY(open_index(repository));
  if (git_index_remove_bypath(index.get(), path.c_str()) < 0) git_error_clear();
  if (old_path && git_index_remove_bypath(index.get(), old_path->c_str()) < 0) git_error_clear();
  GC_TRY(write_index(repository, index.get()));
  return {};
}

util::Result<void> stage_hunk(git_repository* repository, const std::string& path, std::size_t hunk,
                              Unstage unstage, const ShownDiff& shown) {
  const std::string context = fmt::format("git apply {} hunk {} of {}", unstage == Unstage::Yes ? "(reverse)" : "",
                                          hunk, util::lossy_utf8(path));
  GC_TRY_CTX(check_repo_path(path), context);

  // An untracked file shows no hunks; the only thing to stage is all of it.
  if (unstage == Unstage::No && is_untracked(repository, path)) return add_whole_file(repository, path);

  const Side side = unstage == Unstage::Yes ? Side::Unstage : Side::Stage;
  GC_TRY(refuse_staged_rename(side, shown, path, context));
  auto index = GC_TRY(open_index(repository));
  OnePath one(path);
  // Made as the snapshot makes the diff: the hunk compared is the hunk applied.
  const SideDiffs diffs = GC_TRY(side_diffs(repository, index.get(), one, side));
  GC_TRY(check_hunk_as_shown(shown, as_shown(diffs.forward.get(), path, side == Side::Unstage), hunk, path));
  git_diff* applied = side == Side::Unstage ? diffs.reversed.get() : diffs.forward.get();
  return apply_one_hunk(repository, applied, path, hunk, GIT_APPLY_LOCATION_INDEX, context);
}

util::Result<void> discard_hunk(git_repository* repository, const std::string& path, std::size_t hunk,
                                const ShownDiff& shown) {
  const std::string context = fmt::format("git discard hunk {} of {}", hunk, util::lossy_utf8(path));
  GC_TRY_CTX(check_repo_path(path), context);

  auto index = GC_TRY(open_index(repository));
  OnePath one(path);
  // Reversed, the diff leads from the work tree back to the index.
  const SideDiffs diffs = GC_TRY(side_diffs(repository, index.get(), one, Side::Discard));
  GC_TRY(check_hunk_as_shown(shown, as_shown(diffs.forward.get(), path, false), hunk, path));
  auto kept = GC_TRY_CTX(keep_before_discard(repository, path, DiscardKind::Hunk), context);
  GC_TRY(write_discarded(repository, path, context, [&] {
    return apply_one_hunk(repository, diffs.reversed.get(), path, hunk, GIT_APPLY_LOCATION_WORKDIR, context);
  }));
  return note_discard(repository, std::move(kept), path);
}

util::Result<std::string> lines_patch(git_repository* repository, const std::string& path, const HunkLines& lines,
                                      LinesTarget target, const ShownDiff& shown) {
  const Side side = side_of(target);
  return prepare_lines_patch(repository, path, lines, side, shown, lines_context(side, path));
}

util::Result<void> stage_lines(git_repository* repository, const std::string& path, const HunkLines& lines,
                               Unstage unstage, const ShownDiff& shown) {
  const Side side = unstage == Unstage::Yes ? Side::Unstage : Side::Stage;
  const std::string context = lines_context(side, path);
  const std::string patch = GC_TRY(prepare_lines_patch(repository, path, lines, side, shown, context));
  return apply_patch_text(repository, patch, GIT_APPLY_LOCATION_INDEX, context);
}

util::Result<void> discard_lines(git_repository* repository, const std::string& path, const HunkLines& lines,
                                 const ShownDiff& shown) {
  const std::string context = lines_context(Side::Discard, path);
  const std::string patch = GC_TRY(prepare_lines_patch(repository, path, lines, Side::Discard, shown, context));
  auto kept = GC_TRY_CTX(keep_before_discard(repository, path, DiscardKind::Lines), context);
  GC_TRY(write_discarded(repository, path, context, [&] {
    return apply_patch_text(repository, patch, GIT_APPLY_LOCATION_WORKDIR, context);
  }));
  return note_discard(repository, std::move(kept), path);
}

util::Result<void> discard_file(git_repository* repository, const std::string& path, const ShownDiff& shown) {
  GC_TRY_CTX(check_repo_path(path), "git restore " + util::lossy_utf8(path));

  // What is thrown away is the file's whole diff, so all of it must still be
  // what the caller saw, down to the blob ids of its header.
  {
    auto index = GC_TRY(open_index(repository));
    OnePath one(path);
    DiffPtr now = GC_TRY(unstaged_diff(repository, index.get(), one, "git restore " + util::lossy_utf8(path)));
    if (as_shown(now.get(), path, false) != shown) return util::fail(changed_on_disk(path));
  }

  if (is_untracked(repository, path)) {
    const auto workdir = workdir_of(repository);
    if (!workdir || !exists_in_workdir(*workdir, path)) return {};
    const std::string context = "remove untracked " + util::lossy_utf8(path);
    auto kept = GC_TRY_CTX(keep_before_discard(repository, path, DiscardKind::File), context);
    std::error_code ec;
    fs::remove(fs::path(*workdir) / path, ec);
    if (ec) return util::fail(util::Error(ec.message()).context(context));
    return note_discard(repository, std::move(kept), path);
  }

  // libgit2 truncates the file before its smudge filter runs; a required
  // filter that fails must find the file as it was, as git leaves it.
  {
    auto index = GC_TRY(open_index(repository));
    GC_TRY_CTX(check_smudge(repository, index.get(), path), "git restore " + util::lossy_utf8(path));
  }

  OnePath one(path);
  git_checkout_options options;
  git_checkout_options_init(&options, GIT_CHECKOUT_OPTIONS_VERSION);
  options.checkout_strategy = GIT_CHECKOUT_FORCE;
  options.paths = one.array();
  auto kept =
      GC_TRY_CTX(keep_before_discard(repository, path, DiscardKind::File), "git restore " + util::lossy_utf8(path));
  GC_TRY(smudge_racily_clean_on_disk(repository));
  GC_TRY(check(git_checkout_index(repository, nullptr, &options), "git restore " + util::lossy_utf8(path)));
  return note_discard(repository, std::move(kept), path);
}

util::Result<void> unstage_all(git_repository* repository) {
  if (CommitPtr head = head_commit(repository)) {
    GC_TRY(smudge_racily_clean_on_disk(repository));
    GC_TRY(check(git_reset(repository, reinterpret_cast<git_object*>(head.get()), GIT_RESET_MIXED, nullptr),
                 "git reset HEAD"));
    return {};
  }
  auto index = GC_TRY(open_index(repository));
  GC_TRY(check(git_index_clear(index.get())));
  GC_TRY(write_index(repository, index.get()));
  return {};
}

// The same, each on a repository opened for it alone.

util::Result<void> stage_file(const std::string& repo_path, const std::string& path) {
  return on_repository(repo_path, [&](git_repository* repository) { return stage_file(repository, path); });
}

util::Result<void> unstage_file(const std::string& repo_path, const std::string& path,
                                const std::optional<std::string>& old_path) {
  return on_repository(repo_path, [&](git_repository* repository) { return unstage_file(repository, path, old_path); });
}

util::Result<void> stage_hunk(const std::string& repo_path, const std::string& path, std::size_t hunk,
                              Unstage unstage, const ShownDiff& shown) {
  return on_repository(repo_path,
                       [&](git_repository* repository) { return stage_hunk(repository, path, hunk, unstage, shown); });
}

util::Result<void> discard_hunk(const std::string& repo_path, const std::string& path, std::size_t hunk,
                                const ShownDiff& shown) {
  return on_repository(repo_path, [&](git_repository* repository) { return discard_hunk(repository, path, hunk, shown); });
}

util::Result<std::string> lines_patch(const std::string& repo_path, const std::string& path, const HunkLines& lines,
                                      LinesTarget target, const ShownDiff& shown) {
  return on_repository(repo_path,
                       [&](git_repository* repository) { return lines_patch(repository, path, lines, target, shown); });
}

util::Result<void> stage_lines(const std::string& repo_path, const std::string& path, const HunkLines& lines,
                               Unstage unstage, const ShownDiff& shown) {
  return on_repository(repo_path,
                       [&](git_repository* repository) { return stage_lines(repository, path, lines, unstage, shown); });
}

util::Result<void> discard_lines(const std::string& repo_path, const std::string& path, const HunkLines& lines,
                                 const ShownDiff& shown) {
  return on_repository(repo_path,
                       [&](git_repository* repository) { return discard_lines(repository, path, lines, shown); });
}

util::Result<void> discard_file(const std::string& repo_path, const std::string& path, const ShownDiff& shown) {
  return on_repository(repo_path, [&](git_repository* repository) { return discard_file(repository, path, shown); });
}

util::Result<void> unstage_all(const std::string& repo_path) {
  return on_repository(repo_path, [&](git_repository* repository) { return unstage_all(repository); });
}

}  // namespace repo

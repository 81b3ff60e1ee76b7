#include "repo/plain_content.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <thread>

#include "repo/open.hpp"
#include "util/unique_fd.hpp"

namespace repo {
namespace {

// Larger files go the way libgit2 goes, which may call them binary by size.
constexpr std::size_t largest_plain_file = std::size_t{64} << 20;

// Fewer files than this are read on one thread: a second repository handle
// and thread cost more than they save.
constexpr std::size_t files_worth_a_second_thread = 64;

// Whether nothing is at `path`; anything there, or an error other than its
// absence, counts as present.
bool absent(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// Whether any folder of a search path (libgit2's, separated by ':') holds
// `name`.
bool found_on_search_path(int level, std::string_view name) {
  GitBuf buf;
  if (git_libgit2_opts(GIT_OPT_GET_SEARCH_PATH, level, buf.get()) < 0) {
    git_error_clear();
    return true;
  }
  const std::string_view paths = buf.view();
  std::size_t start = 0;
  while (start <= paths.size()) {
    std::size_t end = paths.find(':', start);
    if (end == std::string_view::npos) end = paths.size();
    if (end > start && !absent(std::string(paths.substr(start, end - start)) + '/' + std::string(name))) return true;
    start = end + 1;
  }
  return false;
}

// Whether the configuration converts line ends or names an attribute file of
// the user's own. Any value of these other than a plain false counts.
bool configured_away(git_repository* repository) {
  ConfigPtr config;
  if (git_repository_config_snapshot(out(config), repository) < 0) {
    git_error_clear();
    return true;
  }
  int autocrlf = 0;
  const int rc = git_config_get_bool(&autocrlf, config.get(), "core.autocrlf");
  git_error_clear();
  if ((rc == 0 && autocrlf != 0) || (rc < 0 && rc != GIT_ENOTFOUND)) return true;
  for (const char* key : {"core.eol", "core.attributesfile"}) {
    git_config_entry* entry = nullptr;
    const int found = git_config_get_entry(&entry, config.get(), key);
    git_config_entry_free(entry);
    git_error_clear();
    if (found != GIT_ENOTFOUND) return true;
  }
  return false;
}

bool regular(std::uint16_t mode) { return mode == GIT_FILEMODE_BLOB || mode == GIT_FILEMODE_BLOB_EXECUTABLE; }

// The file's bytes, when it is still a regular file of a readable size.
std::optional<std::string> read_regular(const std::string& path) {
  util::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > largest_plain_file)
    return std::nullopt;
  std::string content(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == content.size()) {
      // It may have grown since: read on until the end, within the bound.
      if (content.size() >= largest_plain_file) return std::nullopt;
      content.resize(std::min(largest_plain_file, content.size() * 2 + 4096));
    }
    const ssize_t got = ::read(fd.get(), content.data() + filled, content.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  content.resize(filled);
  return content;
}

// The patch of one modified regular file against its index blob, from the
// bytes on disk; nullopt for libgit2's patch to take over.
std::optional<PlainPatch> plain_patch(git_repository* repository, const char* workdir, const git_diff_delta& delta,
                                      const git_diff_options& options) {
  // A mode change or content libgit2 already judged are left to it, as are
  // links, submodules and additions, whose content is read otherwise.
  if (workdir == nullptr || delta.status != GIT_DELTA_MODIFIED || !regular(delta.old_file.mode) ||
      delta.old_file.mode != delta.new_file.mode || delta.old_file.path == nullptr || delta.new_file.path == nullptr ||
      (delta.flags & (GIT_DIFF_FLAG_BINARY | GIT_DIFF_FLAG_NOT_BINARY)) != 0)
    return std::nullopt;
  BlobPtr blob;
  if (git_blob_lookup(out(blob), repository, &delta.old_file.id) < 0) {
    git_error_clear();
    return std::nullopt;
  }
  if (static_cast<std::size_t>(git_blob_rawsize(blob.get())) > largest_plain_file) return std::nullopt;
  const std::optional<std::string> content = read_regular(std::string(workdir) + delta.new_file.path);
  if (!content) return std::nullopt;

  git_diff_options plain_options = options;
  plain_options.pathspec = {nullptr, 0};
  // The patch points into both buffers: it is read before they go.
  PatchPtr patch;
  const int made_patch = git_patch_from_buffers(out(patch), git_blob_rawcontent(blob.get()),
                                                static_cast<std::size_t>(git_blob_rawsize(blob.get())),
                                                delta.old_file.path, content->data(), content->size(),
                                                delta.new_file.path, &plain_options);
  if (made_patch < 0 || !patch) {
    git_error_clear();
    return std::nullopt;
  }
  const git_diff_delta* seen = git_patch_get_delta(patch.get());
  if (seen == nullptr) return std::nullopt;
  PlainPatch made;
  // Reading the file through the diff would have given its id as a blob.
  if (git_odb_hash(&made.new_id, content->data(), content->size(), GIT_OBJECT_BLOB) < 0) {
    git_error_clear();
    return std::nullopt;
  }
  if (git_patch_line_stats(nullptr, &made.additions, &made.deletions, patch.get()) < 0) {
    git_error_clear();
    return std::nullopt;
  }
  made.binary = (seen->flags & GIT_DIFF_FLAG_BINARY) != 0;
  return made;
}

}  // namespace

PlainContent::PlainContent(git_repository* repository, git_index* index) : index_(index) {
  const char* workdir = git_repository_workdir(repository);
  if (workdir == nullptr || index == nullptr) return;
  workdir_ = workdir;
  if (configured_away(repository)) return;
  if (found_on_search_path(GIT_CONFIG_LEVEL_SYSTEM, "gitattributes") ||
      found_on_search_path(GIT_CONFIG_LEVEL_XDG, "attributes"))
    return;
  GitBuf info;
  if (git_repository_item_path(info.get(), repository, GIT_REPOSITORY_ITEM_INFO) < 0) {
    git_error_clear();
    return;
  }
  const std::string info_attributes = std::string(info.view()) + "attributes";
  possible_ = absent(info_attributes);
}

bool PlainContent::holds(std::string_view raw_path) {
  if (!possible_) return false;
  if (!folder_plain(std::string())) return false;
  for (std::size_t slash = raw_path.find('/'); slash != std::string_view::npos; slash = raw_path.find('/', slash + 1))
    if (!folder_plain(std::string(raw_path.substr(0, slash)))) return false;
  return true;
}

bool PlainContent::folder_plain(const std::string& folder) {
  if (const auto it = folders_.find(folder); it != folders_.end()) return it->second;
  const std::string file = folder.empty() ? std::string(".gitattributes") : folder + "/.gitattributes";
  std::size_t position = 0;
  // The work tree's file and the index's are both read, whichever exists.
  bool plain = absent(workdir_ + file) && git_index_find(&position, index_, file.c_str()) == GIT_ENOTFOUND;
  git_error_clear();
  folders_.emplace(folder, plain);
  return plain;
}

std::vector<std::optional<PlainPatch>> plain_patches(git_repository* repository, git_diff* diff,
                                                    const std::vector<std::size_t>& wanted,
                                                    const git_diff_options& options) {
  std::vector<std::optional<PlainPatch>> made(git_diff_num_deltas(diff));
  const char* workdir = git_repository_workdir(repository);
  if (workdir == nullptr) return made;
  // Each reader takes every `step`th file of the list from `first` on, with
  // its own handle; the deltas are only read, and each slot is written by
  // one reader.
  const auto read_from = [&](git_repository* reader, std::size_t first, std::size_t step) {
    for (std::size_t at = first; at < wanted.size(); at += step) {
      const std::size_t i = wanted[at];
      if (i >= made.size()) continue;
      if (const git_diff_delta* delta = git_diff_get_delta(diff, i))
        made[i] = plain_patch(reader, workdir, *delta, options);
    }
  };
  const auto read_all = [&] { read_from(repository, 0, 1); };
  if (wanted.size() < files_worth_a_second_thread || std::thread::hardware_concurrency() < 2) {
    read_all();
    return made;
  }
  auto second = open_repository(workdir);
  if (!second) {
    git_error_clear();
    read_all();
    return made;
  }
  std::thread helper;
  try {
    helper = std::thread([&] {
      read_from(second->get(), 1, 2);
      git_error_clear();
    });
  } catch (const std::system_error&) {
    read_all();
    return made;
  }
  read_from(repository, 0, 2);
  helper.join();
  return made;
}

}  // namespace repo

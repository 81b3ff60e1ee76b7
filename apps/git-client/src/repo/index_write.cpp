#include "repo/index_write.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "repo/git.hpp"

namespace repo {
namespace {

// The content id the entry would have if the file were added now, or nothing
// when it cannot be read (then git finds the difference by stat anyway, or the
// entry is smudged to be safe).
bool content_differs(git_repository* repository, const git_index_entry& entry, const std::string& full,
                     const struct stat& file) {
  git_oid now;
  if (S_ISLNK(file.st_mode)) {
    std::string target(static_cast<std::size_t>(file.st_size) + 1, '\0');
    const ssize_t n = ::readlink(full.c_str(), target.data(), target.size());
    if (n < 0) return true;
    if (git_odb_hash(&now, target.data(), static_cast<std::size_t>(n), GIT_OBJECT_BLOB) < 0) {
      git_error_clear();
      return true;
    }
  } else if (git_repository_hashfile(&now, repository, entry.path, GIT_OBJECT_BLOB, nullptr) < 0) {
    git_error_clear();
    return true;
  }
  return git_oid_equal(&now, &entry.id) == 0;
}

// Returns how many entries were smudged.
util::Result<std::size_t> smudge(git_repository* repository, git_index* index) {
  const char* workdir = git_repository_workdir(repository);
  const char* index_path = git_index_path(index);
  if (workdir == nullptr || index_path == nullptr) return std::size_t{0};

  // With no index file yet, every entry is as new as the index.
  std::int64_t stamp = 0;
  struct stat index_stat {};
  if (::stat(index_path, &index_stat) == 0) stamp = index_stat.st_mtim.tv_sec;

  struct Smudged {
    git_index_entry entry;
    std::string path;
  };
  std::vector<Smudged> smudged;
  const std::size_t count = git_index_entrycount(index);
  for (std::size_t i = 0; i < count; ++i) {
    const git_index_entry* e = git_index_get_byindex(index, i);
    if (e == nullptr || e->file_size == 0 || GIT_INDEX_ENTRY_STAGE(e) != 0 || e->mode == GIT_FILEMODE_COMMIT) continue;
    if (static_cast<std::int64_t>(e->mtime.seconds) < stamp) continue;
    const std::string full = std::string(workdir) + e->path;
    struct stat file {};
    // A missing file, or one whose size or second differs, git notices by stat.
    if (::lstat(full.c_str(), &file) != 0) continue;
    if (static_cast<std::uint32_t>(file.st_size) != e->file_size ||
        static_cast<std::int64_t>(file.st_mtim.tv_sec) != static_cast<std::int64_t>(e->mtime.seconds))
      continue;
    if (!content_differs(repository, *e, full, file)) continue;
    smudged.push_back({*e, e->path});
  }
  for (auto& s : smudged) {
    s.entry.path = s.path.c_str();
    s.entry.file_size = 0;
    GC_TRY(check(git_index_add(index, &s.entry), std::string("git update-index ") + s.path));
  }
  return smudged.size();
}

}  // namespace

util::Result<void> write_index(git_repository* repository, git_index* index) {
  GC_TRY(smudge(repository, index));
  GC_TRY(check(git_index_write(index)));
  return {};
}

util::Result<void> smudge_racily_clean_on_disk(git_repository* repository) {
  IndexPtr index;
  GC_TRY(check(git_repository_index(out(index), repository)));
  GC_TRY(check(git_index_read(index.get(), 0)));
  if (GC_TRY(smudge(repository, index.get())) > 0) GC_TRY(check(git_index_write(index.get())));
  return {};
}

}  // namespace repo

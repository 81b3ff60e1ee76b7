/*
 * Builds git tree objects bottom-up from the index's stage-0 entries without reading any tree
 * back. write_index_tree sorts the entries by path bytes and drops intent-to-add ones, then
 * TreeWriter recursively walks each run of entries that share a folder prefix and formats that
 * folder's tree body in memory. Each body is hashed first, and it is written only when the object
 * database lacks it, after the objects its file entries name are confirmed present. The writer
 * keeps a reference to the sorted vector, whose paths point into the index, so the index must stay
 * unchanged until the root id is returned.
 */
#include "repo/tree_write.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "repo/git.hpp"
#include "util/utf8.hpp"

namespace repo {
namespace {

class TreeWriter {
 public:
  TreeWriter(git_odb* odb, const std::vector<IndexPath>& entries) : odb_(odb), entries_(entries) {}

  // Writes the folder `prefix` ("" or ending in '/'), whose entries are
  // [begin, end); nothing when no entry is left in it.
  util::Result<std::optional<git_oid>> write(std::size_t begin, std::size_t end, std::size_t prefix_size) {
    std::string body;
    std::vector<std::size_t> files;
    // Each pass consumes either one entry directly in this folder or the whole run of entries
    // below one subfolder.
    for (std::size_t i = begin; i < end;) {
      const std::string_view rest = entries_[i].path.substr(prefix_size);
      const std::size_t slash = rest.find('/');
      if (slash == std::string_view::npos) {
        const git_index_entry* e = entries_[i].entry;
        append(body, e->mode, rest, e->id);
        // Gitlinks stay out of `files`, so check_exists never looks their commit up in this
        // database.
        if (e->mode != GIT_FILEMODE_COMMIT) files.push_back(i);
        ++i;
        continue;
      }
      // The entries below one folder are neighbours in byte order, and the
      // folder sorts among its siblings as its name with a '/' after it,
      // which is where its first entry stands.
      const std::string_view folder = entries_[i].path.substr(0, prefix_size + slash + 1);
      // With paths "a.txt", "a/b", "a/c", "b" at prefix 0, the loop reaches "a/b" after "a.txt"
      // ('.' sorts before '/'), takes folder "a/", stops j at "b", and recurses on [1, 3) with
      // prefix size 2.
      std::size_t j = i + 1;
      while (j < end && entries_[j].path.starts_with(folder)) ++j;
      const auto sub = GC_TRY(write(i, j, folder.size()));
      // A subfolder that yields no id (all its entries were dropped) is left out of its parent, as
      // git does.
      if (sub) append(body, GIT_FILEMODE_TREE, rest.substr(0, slash), *sub);
      i = j;
    }
    // Only subfolders may vanish; an empty root is still hashed and stored as the empty tree.
    if (body.empty() && prefix_size != 0) return std::optional<git_oid>{};

    git_oid id;
    GC_TRY(check(git_odb_hash(&id, body.data(), body.size(), GIT_OBJECT_TREE), "write index tree"));
    // A tree already stored implies its objects are stored, so the per-entry lookups are skipped.
    if (git_odb_exists(odb_, &id) == 1) return std::optional<git_oid>{id};
    git_error_clear();
    // Every lookup runs before the write, so a missing object refuses the tree and nothing of it
    // is stored.
    for (const std::size_t i : files) GC_TRY(check_exists(*entries_[i].entry));
    GC_TRY(check(git_odb_write(&id, odb_, body.data(), body.size(), GIT_OBJECT_TREE), "write index tree"));
    return std::optional<git_oid>{id};
  }

 private:
  // One of the five modes a tree may record, reduced as git reduces a mode
  // it takes into its index.
  static unsigned int tree_mode(unsigned int mode) {
    // For example 0100664 falls to the default with the 0100 bit clear and becomes 100644, while
    // 0100775 becomes 100755.
    switch (mode & 0170000) {
      case 0040000: return GIT_FILEMODE_TREE;
      case 0120000: return GIT_FILEMODE_LINK;
      case 0160000: return GIT_FILEMODE_COMMIT;
      default: return (mode & 0100) != 0 ? GIT_FILEMODE_BLOB_EXECUTABLE : GIT_FILEMODE_BLOB;
    }
  }

  static void append(std::string& body, unsigned int mode, std::string_view name, const git_oid& id) {
    // Octal without leading zeros, so a folder is written "40000 ", as git's tree format records
    // it.
    fmt::format_to(std::back_inserter(body), "{:o} ", tree_mode(mode));
    body.append(name);
    body.push_back('\0');
    body.append(reinterpret_cast<const char*>(id.id), GIT_OID_RAWSZ);
  }

  util::Result<void> check_exists(const git_index_entry& entry) const {
    if (git_odb_exists(odb_, &entry.id) == 1) return {};
    git_error_clear();
    return util::fail(fmt::format("invalid object {:06o} {} for '{}'", entry.mode, full_id(entry.id),
                                  util::lossy_utf8(entry.path != nullptr ? entry.path : "")));
  }

  git_odb* odb_;
  const std::vector<IndexPath>& entries_;
};

}  // namespace

std::vector<IndexPath> sorted_index_paths(git_index* index) {
  std::vector<IndexPath> entries;
  entries.reserve(git_index_entrycount(index));
  for (std::size_t i = 0, n = git_index_entrycount(index); i < n; ++i) {
    const git_index_entry* e = git_index_get_byindex(index, i);
    if (e != nullptr && e->path != nullptr) entries.push_back({e->path, e});
  }
  const auto by_path = [](const IndexPath& a, const IndexPath& b) { return a.path < b.path; };
  // An index already in byte order skips the sort.
  if (!std::is_sorted(entries.begin(), entries.end(), by_path)) std::sort(entries.begin(), entries.end(), by_path);
  return entries;
}

util::Result<git_oid> write_index_tree(git_repository* repository, git_index* index) {
  if (git_index_has_conflicts(index))
    return util::fail("write index tree: cannot create a tree from a not fully merged index");
  std::vector<IndexPath> entries = sorted_index_paths(index);
  std::erase_if(entries, [](const IndexPath& e) {
    return GIT_INDEX_ENTRY_STAGE(e.entry) != 0 || (e.entry->flags_extended & GIT_INDEX_ENTRY_INTENT_TO_ADD) != 0;
  });

  OdbPtr odb;
  GC_TRY(check(git_repository_odb(out(odb), repository), "write index tree"));
  TreeWriter writer(odb.get(), entries);
  // The root is written with prefix size 0, which never returns an empty optional, so
  // dereferencing it is always valid.
  const auto root = GC_TRY(writer.write(0, entries.size(), 0));
  return *root;
}

}  // namespace repo

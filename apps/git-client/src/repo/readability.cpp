/*
 * Works out why a repository that exists on disk cannot be opened or read by libgit2, and phrases
 * the reason for the user. unopenable_reason inspects the configured object format and the owner
 * of the work tree and Git directory. unopenable_repository first finds the Git directory above a
 * path, then adds the work tree. index_file_problem walks the index file's entries itself to reach
 * its extension signatures and maps known ones to a remedy; unreadable_reason calls it when
 * libgit2 refuses the index, or reports a HEAD that cannot be peeled to a commit.
 */
#include "repo/readability.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "repo/git.hpp"
#include "util/utf8.hpp"

namespace repo {
namespace {

constexpr std::size_t sha1_size = 20;

// Big-endian, the byte order of the index header fields and extension sizes; callers make sure
// four bytes are there.
std::uint32_t read_be32(const std::vector<unsigned char>& data, std::size_t at) {
  return (std::uint32_t(data[at]) << 24) | (std::uint32_t(data[at + 1]) << 16) | (std::uint32_t(data[at + 2]) << 8) |
         std::uint32_t(data[at + 3]);
}

// The signatures of the extensions after the entries of an index file, or
// nothing when the entries cannot be walked. Versions 2 to 4 with SHA-1 ids.
std::optional<std::vector<std::string>> index_extensions(const std::vector<unsigned char>& data) {
  // The smallest file holds the 12-byte header (signature, version, entry count) and the trailing
  // checksum.
  if (data.size() < 12 + sha1_size || !std::equal(data.begin(), data.begin() + 4, "DIRC")) return std::nullopt;
  const std::uint32_t version = read_be32(data, 4);
  if (version < 2 || version > 4) return std::nullopt;
  const std::uint32_t count = read_be32(data, 8);
  // Entries and extensions must end exactly where the trailing checksum begins.
  const std::size_t end = data.size() - sha1_size;
  std::size_t at = 12;
  constexpr std::size_t fixed = 40 + sha1_size + 2;  // stat data, object id, flags
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t start = at;
    if (at + fixed > end) return std::nullopt;
    const std::uint16_t flags = std::uint16_t((data[at + fixed - 2] << 8) | data[at + fixed - 1]);
    at += fixed;
    // When that flag bit is set in versions 3 and 4, two more bytes of flags follow the fixed
    // part.
    if (version >= 3 && (flags & 0x4000) != 0) at += 2;
    if (version == 4) {
      // The length of the shared prefix, a variable-length number.
      while (at < end && (data[at] & 0x80) != 0) ++at;
      // Steps past the last byte of the number, the one whose high bit is clear.
      ++at;
    }
    // The path runs to a NUL that must lie before the checksum; a truncated entry returns nothing.
    const auto nul = std::find(data.begin() + std::ptrdiff_t(std::min(at, end)), data.begin() + std::ptrdiff_t(end),
                               0);
    if (nul == data.begin() + std::ptrdiff_t(end)) return std::nullopt;
    at = std::size_t(nul - data.begin()) + 1;
    // Versions 2 and 3 pad each entry with NULs to a multiple of eight.
    if (version < 4) at = start + ((at - start + 7) / 8) * 8;
  }
  std::vector<std::string> signatures;
  // Each extension is a four-byte signature and a four-byte size, then that many bytes: signature
  // "link" with size 20 moves at forward by 28.
  while (at + 8 <= end) {
    signatures.emplace_back(data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + 4));
    at += 8 + std::size_t(read_be32(data, at + 4));
  }
  // A size that overshoots the checksum, or leftover bytes too few for a header, means the walk
  // went wrong.
  if (at != end) return std::nullopt;
  return signatures;
}

bool owned_by_someone_else(const std::filesystem::path& dir) {
  struct stat info {};
  // A directory that cannot be stat'ed does not count as owned by someone else.
  return ::stat(dir.c_str(), &info) == 0 && info.st_uid != ::geteuid();
}

}  // namespace

std::optional<std::string> unopenable_reason(const std::string& git_dir) {
  ensure_libgit2();
  // A trailing slash survives normalisation as an empty last component, which is handled below.
  const std::filesystem::path dir = std::filesystem::path(git_dir).lexically_normal();
  ConfigPtr config;
  // Only the Git directory's own config file is read; if it cannot be opened, nothing is judged
  // from it.
  if (git_config_open_ondisk(out(config), (dir / "config").c_str()) == 0) {
    GitBuf format;
    if (git_config_get_string_buf(format.get(), config.get(), "extensions.objectformat") == 0 &&
        util::lossy_utf8(format.view()) != "sha1")
      return "SHA-256 repositories are not supported";
  }
  git_error_clear();
  // git checks the top of the work tree, or the Git directory of a bare
  // repository; it refuses both unless safe.directory lists them.
  std::filesystem::path top = dir;
  // For "/w/.git/" the empty component is dropped and then ".git", giving top "/w"; a bare
  // "/r.git/" keeps top "/r.git".
  if (top.filename().empty()) top = top.parent_path();
  if (top.filename() == ".git") top = top.parent_path();
  // Both the top and the Git directory are checked, and the message names the top either way.
  for (const auto& checked : {top, dir}) {
    if (owned_by_someone_else(checked))
      return "repository owned by another user: " + util::lossy_utf8(top.string()) +
             " (git refuses it too unless safe.directory lists it)";
  }
  return std::nullopt;
}

std::optional<UnopenableRepository> unopenable_repository(const std::string& path) {
  ensure_libgit2();
  GitBuf found;
  // Searches across file systems with no ceiling, as open_repository does, so both agree on which
  // repository is meant.
  if (git_repository_discover(found.get(), path.c_str(), /*across_fs=*/1, /*ceiling_dirs=*/nullptr) < 0) {
    git_error_clear();
    return std::nullopt;
  }
  const std::string git_dir(found.view());
  auto reason = unopenable_reason(git_dir);
  // A repository that is found and has no known refusal is left to open normally.
  if (!reason) return std::nullopt;
  UnopenableRepository refused{std::nullopt, std::move(*reason)};
  std::filesystem::path dir = std::filesystem::path(git_dir).lexically_normal();
  if (dir.filename().empty()) dir = dir.parent_path();
  // Only a directory named .git yields a work tree; a bare repository, or a Git directory named
  // otherwise, leaves it empty.
  if (dir.filename() == ".git") refused.work_tree = dir.parent_path().string() + "/";
  return refused;
}

std::string index_file_problem(const std::string& index_path, const std::string& libgit2_message) {
  std::ifstream in(index_path, std::ios::binary);
  // A missing or unreadable file gives empty data, which index_extensions rejects, so libgit2's
  // own message is used.
  const std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only a file whose entries walk cleanly is judged from its extensions, and the causes are tried
  // in this order.
  if (const auto extensions = index_extensions(data)) {
    if (std::find(extensions->begin(), extensions->end(), "link") != extensions->end())
      return "this repository uses a split index, which Git Client cannot read yet \xE2\x80\x94 run "
             "`git update-index --no-split-index`";
    if (std::find(extensions->begin(), extensions->end(), "sdir") != extensions->end())
      return "this repository uses a sparse index, which Git Client cannot read yet \xE2\x80\x94 run "
             "`git sparse-checkout init --no-sparse-index`";
    if (std::all_of(data.end() - sha1_size, data.end(), [](unsigned char c) { return c == 0; }))
      return "this repository's index has no checksum (index.skipHash), which Git Client cannot read yet "
             "\xE2\x80\x94 run `git -c index.skipHash=false update-index --force-write-index`";
    // Falls back on the wording of libgit2's message.
    if (libgit2_message.find("checksum") != std::string::npos)
      return "the index's checksum does not match its contents, so Git Client cannot read it \xE2\x80\x94 run "
             "`git update-index --force-write-index` to rewrite it";
  }
  return "the index cannot be read: " + libgit2_message;
}

std::optional<std::string> unreadable_reason(git_repository* repository) {
  std::optional<std::string> reason;
  IndexPtr index;
  if (git_repository_index(out(index), repository) < 0) {
    // Taken before any other libgit2 call can replace the error.
    const std::string message = git::last_git_error_message("unknown error");
    reason = index_file_problem((std::filesystem::path(git_repository_path(repository)) / "index").string(), message);
  } else {
    ReferencePtr head;
    // A HEAD that cannot be resolved at all, such as an unborn branch, is not reported; only one
    // that resolves but fails to peel is.
    if (git_repository_head(out(head), repository) == 0) {
      ObjectPtr peeled;
      if (git_reference_peel(out(peeled), head.get(), GIT_OBJECT_COMMIT) < 0)
        reason = "the history cannot be read: " + git::last_git_error_message("HEAD names no commit");
    }
  }
  // Clears any error left by the calls above, so none outlives this function.
  git_error_clear();
  return reason;
}

}  // namespace repo

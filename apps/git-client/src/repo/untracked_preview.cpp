#include "repo/untracked_preview.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstring>
#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "repo/staging.hpp"
#include "util/unique_fd.hpp"
#include "util/utf8.hpp"

namespace repo {
namespace {

// git's own test: a NUL among the first 8,000 bytes makes a file binary.
constexpr std::size_t kBinaryProbe = 8000;

util::Error os_error(std::string_view what) { return util::Error(fmt::format("{}: {}", what, std::strerror(errno))); }

// Reads at most `limit` bytes from `fd`; `cut` says whether more followed.
util::Result<std::string> read_bounded(int fd, std::size_t limit, bool& cut) {
  std::string bytes;
  bytes.resize(limit + 1);
  std::size_t have = 0;
  while (have < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return util::fail(os_error("read"));
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  cut = have > limit;
  bytes.resize(std::min(have, limit));
  return bytes;
}

util::Result<std::string> read_content(const std::string& full, std::string_view path, bool& cut, mode_t& mode) {
  struct stat st{};
  if (::lstat(full.c_str(), &st) != 0) return util::fail(os_error("lstat"));
  mode = st.st_mode;
  if (S_ISLNK(st.st_mode)) {
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(full.c_str(), target.data(), target.size());
    if (n < 0) return util::fail(os_error("readlink"));
    target.resize(static_cast<std::size_t>(n));
    cut = false;
    return target;
  }
  if (!S_ISREG(st.st_mode)) return util::fail(fmt::format("{} is not a file", util::lossy_utf8(path)));
  // O_NOFOLLOW: a file swapped for a link after the lstat is not followed out
  // of the work tree.
  util::UniqueFd fd(::open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) return util::fail(os_error("open"));
  return read_bounded(fd.get(), kPreviewBytes, cut);
}

std::string full_path(const std::string& work_tree, std::string_view path) {
  std::string full = work_tree;
  if (!full.empty() && full.back() != '/') full += '/';
  full += path;
  return full;
}

}  // namespace

std::optional<FileStamp> file_stamp(const std::string& work_tree, std::string_view path) {
  if (!check_repo_path(path)) return std::nullopt;
  struct stat st{};
  if (::lstat(full_path(work_tree, path).c_str(), &st) != 0) return std::nullopt;
  return FileStamp{static_cast<std::int64_t>(st.st_size),
                   static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                   static_cast<std::uint64_t>(st.st_ino), static_cast<std::uint32_t>(st.st_mode)};
}

util::Result<UntrackedPreview> untracked_preview(const std::string& work_tree, std::string_view path) {
  const std::string context = "preview of " + util::lossy_utf8(path);
  GC_TRY_CTX(check_repo_path(path), context);
  const std::string full = full_path(work_tree, path);
  bool cut = false;
  mode_t mode = 0;
  const std::string content = GC_TRY_CTX(read_content(full, path, cut, mode), context);
  // The header git prints for a new file, so that the preview reads like the
  // diff of a staged one; the index line is left out, its blob id unknown.
  const char* git_mode = S_ISLNK(mode) ? "120000" : (mode & S_IXUSR) != 0 ? "100755" : "100644";
  // A line break in a name must not read as a line of the patch.
  std::string shown = util::lossy_utf8(path);
  std::ranges::replace_if(shown, [](char c) { return c == '\n' || c == '\r'; }, '?');
  std::string patch = fmt::format("diff --git a/{0} b/{0}\nnew file mode {1}\n", shown, git_mode);

  UntrackedPreview out;
  const auto parsed = [&] {
    diff::FileDiff file = diff::file_diff_from_patch(path, patch);
    file.is_new = true;
    return file;
  };
  if (std::memchr(content.data(), '\0', std::min(content.size(), kBinaryProbe)) != nullptr) {
    out.diff = parsed();
    out.diff.is_binary = true;
    return out;
  }
  if (content.empty()) {
    out.diff = parsed();
    return out;
  }
  patch += fmt::format("--- /dev/null\n+++ b/{}\n", shown);

  // The lines as a patch adding them, parsed as every other diff is.
  std::vector<std::string_view> lines;
  std::string_view rest = content;
  while (!rest.empty() && lines.size() < kPreviewLines) {
    const std::size_t newline = rest.find('\n');
    lines.push_back(rest.substr(0, newline == std::string_view::npos ? rest.size() : newline + 1));
    rest.remove_prefix(lines.back().size());
  }
  cut = cut || !rest.empty();
  // A line cut by the byte bound is left out rather than shown half.
  if (cut && !lines.empty() && !lines.back().ends_with('\n') && lines.size() > 1) lines.pop_back();

  // git leaves a count of one out of the range.
  patch += lines.size() == 1 ? std::string("@@ -0,0 +1 @@\n") : fmt::format("@@ -0,0 +1,{} @@\n", lines.size());
  patch.reserve(patch.size() + content.size() + lines.size() + 32);
  for (const std::string_view line : lines) {
    patch += '+';
    patch += line;
  }
  if (!patch.ends_with('\n')) patch += "\n\\ No newline at end of file\n";
  out.diff = parsed();
  if (cut)
    out.note = fmt::format("Showing the first {} line{} of this file", lines.size(), lines.size() == 1 ? "" : "s");
  return out;
}

}  // namespace repo

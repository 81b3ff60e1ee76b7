#pragma once

// What an untracked file holds, shown as a diff that adds every line, as
// `git diff --no-index /dev/null FILE` would show it. The snapshot carries no
// diff for untracked files (libgit2 prints none), so the window asks for this
// when such a file is selected; nothing here can stage or discard.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "diff/diff_model.hpp"
#include "util/error.hpp"

namespace repo {

// Past either bound only the first part is shown, with a note saying so.
inline constexpr std::size_t kPreviewBytes = std::size_t{1} << 20;
inline constexpr std::size_t kPreviewLines = 20'000;

struct UntrackedPreview {
  diff::FileDiff diff;
  // Set when the content was cut: "Showing the first N lines of this file".
  std::optional<std::string> note;
};

// What tells that a file changed since its preview was made.
struct FileStamp {
  std::int64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::uint64_t inode = 0;
  std::uint32_t mode = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of `path` under `work_tree`, without following a final link;
// nothing when it cannot be read.
[[nodiscard]] std::optional<FileStamp> file_stamp(const std::string& work_tree, std::string_view path);

// The preview of `path`, relative to the work tree `work_tree`. A symbolic
// link shows its target, as git shows it; a file with a NUL byte in its first
// 8,000 bytes is binary, as git decides. Fails with "preview of <path>"
// and the reason when the path is refused or the file cannot be read; a path
// that is neither a file nor a link fails with "<path> is not a file".
[[nodiscard]] util::Result<UntrackedPreview> untracked_preview(const std::string& work_tree, std::string_view path);

}  // namespace repo

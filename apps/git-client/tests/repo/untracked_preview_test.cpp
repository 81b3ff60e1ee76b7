// An untracked file is shown as the diff that adds all of it: the same lines
// git shows for it against /dev/null, or the first part of it with a note.

#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "diff/diff_model.hpp"
#include "repo/untracked_preview.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"

namespace diff {
// Failures show the lines, not their bytes.
void PrintTo(const DiffLine& line, std::ostream* os) {
  *os << static_cast<int>(line.kind) << " " << line.old_line.value_or(0) << "/" << line.new_line.value_or(0) << " ["
      << line.text << "]";
}
}  // namespace diff

namespace {

using testsupport::TempRepo;

// The lines of a diff but its header's: the index line names a blob id the
// preview has no need to compute.
std::vector<diff::DiffLine> body(const diff::FileDiff& file) {
  std::vector<diff::DiffLine> out;
  for (const diff::DiffLine& line : file.lines)
    if (line.kind != diff::DiffLineKind::Meta) out.push_back(line);
  return out;
}

// What git shows for the file as a new one, read by the same patch reader.
diff::FileDiff git_preview(const TempRepo& r, const std::string& path) {
  const auto result = testsupport::git_result(r.path(), {"diff", "--no-index", "--no-color", "/dev/null", path});
  EXPECT_EQ(result.exit_code, 1) << result.err;
  diff::FileDiff file = diff::file_diff_from_patch(path, result.out);
  file.is_new = true;
  return file;
}

TEST(UntrackedPreview, ShowsWhatGitShowsForANewFile) {
  struct Case {
    const char* name;
    std::string content;
  };
  const std::vector<Case> cases = {
      {"plain.txt", "one\ntwo\nthree\n"},
      {"no-final-newline.txt", "one\ntwo"},
      {"crlf.txt", "one\r\ntwo\r\n"},
      {"one-line.py", "print('x')"},
      {"blank-lines.md", "\n\n\n"},
  };
  TempRepo r;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    r.write(c.name, c.content);
    auto preview = repo::untracked_preview(r.path().string(), c.name);
    ASSERT_TRUE(preview) << preview.error().chain();
    const diff::FileDiff expected = git_preview(r, c.name);
    EXPECT_EQ(body(preview->diff), body(expected));
    EXPECT_EQ(preview->diff.hunks.size(), 1u);
    EXPECT_TRUE(preview->diff.is_new);
    EXPECT_FALSE(preview->note);
  }
}

TEST(UntrackedPreview, EmptyBinaryAndLinkedFiles) {
  TempRepo r;
  r.write("empty", "");
  r.write("image.bin", std::string("PNG\0\x01\x02", 6));
  ASSERT_EQ(::symlink("some/target", (r.path() / "link").c_str()), 0);

  auto empty = repo::untracked_preview(r.path().string(), "empty");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(body(empty->diff).empty());
  EXPECT_FALSE(empty->diff.is_binary);

  auto binary = repo::untracked_preview(r.path().string(), "image.bin");
  ASSERT_TRUE(binary);
  EXPECT_TRUE(binary->diff.is_binary);

  // A link shows where it points, as git shows it, never what it points at.
  auto link = repo::untracked_preview(r.path().string(), "link");
  ASSERT_TRUE(link);
  EXPECT_EQ(body(link->diff), body(git_preview(r, "link")));
}

TEST(UntrackedPreview, LongFilesShowTheirFirstPartWithANote) {
  TempRepo r;
  std::string many;
  for (std::size_t i = 0; i < repo::kPreviewLines + 5; ++i) many += "line " + std::to_string(i) + "\n";
  r.write("many-lines.txt", many);
  // Lines of 1,000 bytes: the byte bound comes before the line bound.
  std::string wide;
  for (int i = 0; i < 1100; ++i) wide += std::string(999, 'x') + "\n";
  r.write("wide.txt", wide);

  auto lines = repo::untracked_preview(r.path().string(), "many-lines.txt");
  ASSERT_TRUE(lines);
  EXPECT_EQ(diff::additions(lines->diff), repo::kPreviewLines);
  EXPECT_EQ(lines->note, "Showing the first 20000 lines of this file");

  auto bytes = repo::untracked_preview(r.path().string(), "wide.txt");
  ASSERT_TRUE(bytes);
  // 1 MiB holds 1,048 whole lines of 1,000 bytes; the cut one is left out.
  EXPECT_EQ(diff::additions(bytes->diff), 1048u);
  EXPECT_EQ(bytes->note, "Showing the first 1048 lines of this file");
}

TEST(UntrackedPreview, RefusesWhatIsNotAFileInTheWorkTree) {
  TempRepo r;
  std::filesystem::create_directories(r.path() / "folder");
  for (const char* path : {"../outside", "/etc/passwd", "folder", "missing.txt", ""}) {
    SCOPED_TRACE(path);
    auto preview = repo::untracked_preview(r.path().string(), path);
    ASSERT_FALSE(preview);
    EXPECT_EQ(preview.error().message(), std::string("preview of ") + path) << preview.error().chain();
  }
}

}  // namespace

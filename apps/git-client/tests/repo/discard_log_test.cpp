// Discards keep what they throw away, and restoring it puts the work tree
// and the index back as they were: judged with git and the bytes on disk.

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "repo/discard_log.hpp"
#include "repo/load_snapshot.hpp"
#include "repo/staging.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::TempRepo;

// What the path holds on disk, down to the mode bits git sees.
struct OnDisk {
  bool exists = false;
  bool link = false;
  bool executable = false;
  std::string bytes;
  friend bool operator==(const OnDisk&, const OnDisk&) = default;
};

// Uses lstat, so a symlink is described as itself and not as its target. A path lstat cannot see
// returns a default OnDisk, so every missing path compares equal to every other missing path.
OnDisk on_disk(const TempRepo& r, const std::string& path) {
  const fs::path full = r.path() / path;
  struct stat st {};
  if (::lstat(full.c_str(), &st) != 0) return {};
  OnDisk d;
  d.exists = true;
  d.link = S_ISLNK(st.st_mode);
  // Only the owner's execute bit is read, and never for a link, so a mode change on a link never
  // shows here.
  d.executable = !d.link && (st.st_mode & S_IXUSR) != 0;
  if (d.link) {
    // For a link, the bytes are its target text, so a retargeted link differs from the committed
    // one by bytes alone.
    d.bytes = fs::read_symlink(full).string();
  } else {
    // Binary mode keeps CRLF endings as they are, so the Crlf shape is compared byte for byte.
    std::ifstream in(full, std::ios::binary);
    d.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return d;
}

// The work tree's file and the index's entries, as git reports them.
struct Picture {
  OnDisk file;
  std::string index;   // ls-files --stage
  std::string status;  // porcelain, untracked files included
  friend bool operator==(const Picture&, const Picture&) = default;
};

// Googletest finds this by argument lookup, so a failed comparison of two Pictures prints the
// fields and git's output.
void PrintTo(const Picture& p, std::ostream* os) {
  *os << "exists " << p.file.exists << " link " << p.file.link << " exec " << p.file.executable << " bytes "
      << testing::PrintToString(p.file.bytes) << "\nindex:\n"
      << p.index << "status:\n"
      << p.status;
}

const std::string kPath = "f.bin";

// Only kPath is read from disk, but the index and status cover the whole repository, so the staged
// other.txt from build is part of every comparison.
Picture picture(const TempRepo& r) {
  return {on_disk(r, kPath), r.git({"ls-files", "--stage"}),
          r.git({"--no-optional-locks", "status", "--porcelain", "--untracked-files=all"})};
}

// Loads a fresh snapshot and returns the diff stored for the path, or nullopt when loading fails
// or the path has no entry.
repo::ShownDiff shown_now(const TempRepo& r, const std::string& path) {
  auto snapshot = repo::load_snapshot(r.str());
  if (!snapshot) return std::nullopt;
  auto it = snapshot->diffs.find({path, false});
  if (it == snapshot->diffs.end()) return std::nullopt;
  return it->second;
}

// The log is kept oldest first (ids 3 to 52 in the limit test), so back() is the newest; 0 stands
// in when the log is empty.
std::uint64_t newest_id(const TempRepo& r) {
  const auto log = repo::read_discard_log(r.str());
  return log.empty() ? 0 : log.back().id;
}

std::string twenty_lines(const std::string& eol) {
  std::string out;
  for (int i = 1; i <= 20; ++i) out += "line " + std::to_string(i) + eol;
  return out;
}

// One file in the shape a discard meets it: committed (or not), then
// changed in the work tree.
struct Shape {
  std::string name;
  // nullopt skips committing kPath in build; the Retargeted link shape commits its link there by
  // name instead.
  std::optional<std::string> committed;
  std::function<void(const TempRepo&)> change;
  bool hunks;  // its diff has hunks a hunk discard can take
};

void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }

std::vector<Shape> shapes() {
  const std::string text = twenty_lines("\n");
  const std::string crlf = twenty_lines("\r\n");
  std::string changed_text = text;
  changed_text.replace(changed_text.find("line 3\n"), 7, "line three\n");
  changed_text += "line 21\n";
  std::string changed_crlf = crlf;
  changed_crlf.replace(changed_crlf.find("line 2\r\n"), 8, "line two\r\n");
  // The lengths are given because the literals hold NUL bytes, which would end a plain char*
  // string early; 14 and 19 are the byte counts of the two literals.
  const std::string binary("\x89PNG\0\0\x01\x02 data\0", 14);
  const std::string other_binary("\x89PNG\0\0\x03\x04 more data\0", 19);
  return {
      {"Text", text, [=](const TempRepo& r) { r.write(kPath, changed_text); }, true},
      {"Crlf", crlf, [=](const TempRepo& r) { r.write(kPath, changed_crlf); }, true},
      {"Binary", binary, [=](const TempRepo& r) { r.write(kPath, other_binary); }, false},
      {"MadeExecutable", text,
       [=](const TempRepo& r) {
         r.write(kPath, changed_text);
         fs::permissions(r.path() / kPath, fs::perms::owner_exec | fs::perms::group_exec, fs::perm_options::add);
       },
       true},
      {"Deleted", text, [](const TempRepo& r) { r.remove(kPath); }, true},
      {"Untracked", std::nullopt, [=](const TempRepo& r) { r.write(kPath, binary); }, false},
      {"Retargeted link", std::nullopt,
       [](const TempRepo& r) {
         // The committed link is removed first, because create_symlink fails on an existing path.
         fs::remove(r.path() / kPath);
         fs::create_symlink("elsewhere", r.path() / kPath);
       },
       false},
  };
}

void build(const TempRepo& r, const Shape& s) {
  r.commit_file("other.txt", "untouched\n", "base");
  if (s.committed) r.commit_file(kPath, *s.committed, "file");
  // This is the only shape matched by name: its link to target.txt is committed here, and the
  // change then points it elsewhere.
  if (s.name == "Retargeted link") {
    fs::create_symlink("target.txt", r.path() / kPath);
    r.commit_all("link");
  }
  // A staged change elsewhere shows that the index is left as it was.
  r.write("other.txt", "staged\n");
  r.git({"add", "other.txt"});
  // The change runs after other.txt is staged, so a discard that touched the index would show in
  // the picture.
  s.change(r);
}

class DiscardUndo : public testing::TestWithParam<Shape> {};

TEST_P(DiscardUndo, FileDiscardThenRestoreGivesBackWorkTreeAndIndex) {
  TempRepo r;
  build(r, GetParam());
  const Picture before = picture(r);
  // ASSERT_NE proves the discard changed something, so the final equality is not true by default.
  ASSERT_TRUE(repo::discard_file(r.str(), kPath, shown_now(r, kPath)).has_value());
  ASSERT_NE(picture(r), before);

  const auto restored = repo::restore_discarded(r.str(), newest_id(r));
  ASSERT_TRUE(restored.has_value()) << restored.error().message();
  EXPECT_EQ(*restored, kPath);
  EXPECT_EQ(picture(r), before);
  // A successful restore removes its own entry, so the log is empty again.
  EXPECT_TRUE(repo::read_discard_log(r.str()).empty());
}

TEST_P(DiscardUndo, HunkDiscardThenRestoreGivesBackWorkTreeAndIndex) {
  // The Binary, Untracked and Retargeted link shapes are skipped here.
  if (!GetParam().hunks) GTEST_SKIP() << "no hunks to discard one by one";
  TempRepo r;
  build(r, GetParam());
  const Picture before = picture(r);
  ASSERT_TRUE(repo::discard_hunk(r.str(), kPath, 0, shown_now(r, kPath)).has_value());
  ASSERT_NE(picture(r), before);

  const auto log = repo::read_discard_log(r.str());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].kind, repo::DiscardKind::Hunk);
  EXPECT_FALSE(log[0].index);  // a discard leaves the index alone
  ASSERT_TRUE(repo::restore_discarded(r.str(), log[0].id).has_value());
  EXPECT_EQ(picture(r), before);
}

INSTANTIATE_TEST_SUITE_P(Shapes, DiscardUndo, testing::ValuesIn(shapes()),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           // Test names cannot hold spaces, so "Retargeted link" becomes
                           // "Retargetedlink".
                           std::erase(name, ' ');
                           return name;
                         });

TEST(DiscardLog, RestoreIsRefusedWhenTheFileChangedSince) {
  struct Case {
    const char* name;
    std::function<void(const TempRepo&)> change_after;
  };
  const std::vector<Case> cases = {
      {"edited again", [](const TempRepo& r) { r.write("f.txt", "later\n"); }},
      {"deleted", [](const TempRepo& r) { r.remove("f.txt"); }},
      {"made executable",
       [](const TempRepo& r) {
         // Only a mode bit changes here, with the bytes the same, and that alone must count as a
         // change.
         fs::permissions(r.path() / "f.txt", fs::perms::owner_exec, fs::perm_options::add);
       }},
  };
  // Each case makes the file differ from what the discard left. Restore must then refuse and leave
  // both the file and the log exactly as they were.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempRepo r;
    r.commit_file("f.txt", "one\n");
    r.write("f.txt", "two\n");
    ASSERT_TRUE(repo::discard_file(r.str(), "f.txt", shown_now(r, "f.txt")).has_value());
    c.change_after(r);
    const OnDisk after_change = on_disk(r, "f.txt");
    const auto log_before = repo::read_discard_log(r.str());

    const auto restored = repo::restore_discarded(r.str(), newest_id(r));
    ASSERT_FALSE(restored.has_value());
    EXPECT_EQ(restored.error().message(), "f.txt changed since it was discarded \u2014 nothing restored");
    EXPECT_EQ(on_disk(r, "f.txt"), after_change);
    EXPECT_EQ(repo::read_discard_log(r.str()), log_before);
  }

  // An untracked file made anew where the discard deleted one.
  TempRepo r;
  r.commit_file("a.txt", "a\n");
  r.write("new.txt", "first\n");
  ASSERT_TRUE(repo::discard_file(r.str(), "new.txt", std::nullopt).has_value());
  r.write("new.txt", "second\n");
  // The discard deleted new.txt, so a file at that path now means it changed since, and restore
  // refuses rather than overwrite "second\n".
  EXPECT_FALSE(repo::restore_discarded(r.str(), newest_id(r)).has_value());
  EXPECT_EQ(r.read("new.txt"), "second\n");
  // An id the log does not hold.
  const auto unknown = repo::restore_discarded(r.str(), 999);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().message(), "nothing to restore: the discard is no longer listed");
}

TEST(DiscardLog, KeepsTheLastFiftyInAFileANewReaderFinds) {
  TempRepo r;
  r.commit_file("f.txt", "base\n");
  // 52 discards against a limit of fifty: ids 1 and 2 are dropped, leaving 3 through 52.
  for (int i = 0; i < 52; ++i) {
    r.write("f.txt", "change " + std::to_string(i) + "\n");
    ASSERT_TRUE(repo::discard_file(r.str(), "f.txt", shown_now(r, "f.txt")).has_value()) << i;
  }
  // Every call opens the repository anew: the log is what the file holds.
  const auto log = repo::read_discard_log(r.str());
  ASSERT_EQ(log.size(), repo::kDiscardLogLimit);
  EXPECT_EQ(log.front().id, 3u);
  EXPECT_EQ(log.back().id, 52u);
  // discarded_files lists newest first, the opposite order of read_discard_log.
  const auto listed = repo::discarded_files(r.str());
  ASSERT_EQ(listed.size(), repo::kDiscardLogLimit);
  EXPECT_EQ(listed.front().id, 52u);
  EXPECT_EQ(listed.front().path, "f.txt");
  EXPECT_EQ(listed.front().kind, "file");

  // The oldest kept one still restores, once the file is as it left it.
  ASSERT_TRUE(repo::restore_discarded(r.str(), 3).has_value());
  EXPECT_EQ(r.read("f.txt"), "change 2\n");
  // Id 52 was taken when the file held "change 51\n", and its before field names an object git can
  // print.
  EXPECT_EQ(r.git({"cat-file", "-p", log.back().before}), "change 51\n");
}

TEST(DiscardLog, AnUnreadableLogIsIgnoredAndKeptAside) {
  const std::vector<std::string> contents = {
      "something else entirely\n",
      "git-client discard-log 1\n1 0 file 1 100644 zz 1 100644 zz - 662e747874\n",
      "git-client discard-log 1\n1 0 file 1 100644 " + std::string(40, 'a') + " 0 0 - - 2e2e2f6574632f706173737764\n",
      std::string("\0\1\2", 3),
  };
  // Every content here must be rejected whole: reading yields an empty log, and the next discard
  // moves the bytes aside before writing a fresh log of one entry.
  for (const std::string& content : contents) {
    SCOPED_TRACE(testing::PrintToString(content));
    TempRepo r;
    r.commit_file("f.txt", "one\n");
    r.write(".git/git-client/discard-log", content);
    EXPECT_TRUE(repo::read_discard_log(r.str()).empty());

    r.write("f.txt", "two\n");
    ASSERT_TRUE(repo::discard_file(r.str(), "f.txt", shown_now(r, "f.txt")).has_value());
    // The moved-aside file keeps the rejected bytes exactly.
    EXPECT_EQ(r.read(".git/git-client/discard-log.unreadable"), content);
    ASSERT_EQ(repo::read_discard_log(r.str()).size(), 1u);
    ASSERT_TRUE(repo::restore_discarded(r.str(), newest_id(r)).has_value());
    // The fresh log's only entry restores what that discard threw away.
    EXPECT_EQ(r.read("f.txt"), "two\n");
  }
}

}  // namespace

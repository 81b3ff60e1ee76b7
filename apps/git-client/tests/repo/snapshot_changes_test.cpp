// The working-change half of a snapshot (file lists, counts and diffs),
// checked against what the git command reports for the same repository.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "repo/load_snapshot.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"
#include "util/utf8.hpp"

namespace {

using repo::ChangeArea;
using repo::ChangeKind;
using repo::RepoSnapshot;
using testsupport::TempRepo;

// (path, kind letter), sorted, as a file list compares most readably.
using Listing = std::vector<std::pair<std::string, char>>;

// Splits on NUL. A trailing NUL adds no empty part, but two NULs in a row do: "a\0b\0" gives {a,
// b}, "a\0\0b" gives {a, "", b}, and empty text gives no parts.
std::vector<std::string> split_nul(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\0') {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  // Text that does not end in NUL still yields its last part.
  if (start < text.size()) parts.push_back(text.substr(start));
  return parts;
}

// The part of a porcelain v2 record after its first `fields` space-separated fields.
std::string after_fields(const std::string& record, int fields) {
  std::size_t pos = 0;
  // Each step moves past the next space. For "1 .M N... 100644 100644 100644 h1 h2 a b.txt" and 8
  // fields the result is "a b.txt", so a path with spaces stays whole.
  for (int i = 0; i < fields; ++i) pos = record.find(' ', pos) + 1;
  return record.substr(pos);
}

// Maps X of a porcelain v2 record to the staged list's letter; '.' and 'T' give 0, and so does any
// other letter not named here.
char letter_of_index_side(char x) {
  switch (x) {
    case 'A': return 'A';
    case 'M': return 'M';
    case 'D': return 'D';
    case 'R': return 'R';
    default: return 0;  // unchanged or a type change: not listed
  }
}

// Maps Y to the unstaged list's letter. Only modifications and deletions are listed, so '.' or 'T'
// gives 0.
char letter_of_work_tree_side(char y) {
  switch (y) {
    case 'M': return 'M';
    case 'D': return 'D';
    default: return 0;
  }
}

struct GitListings {
  Listing staged, unstaged, untracked;
};

// The three lists as `git status` sees them, paths read lossily; a staged
// rename is listed as "old → new".
GitListings listings_from_git(const TempRepo& r) {
  GitListings out;
  // -uall lists each untracked file instead of its directory, and -z keeps paths unquoted, so
  // their raw bytes reach lossy_utf8.
  const auto records = split_nul(r.git({"status", "--porcelain=v2", "-uall", "-z"}));
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::string& rec = records[i];
    std::string path;
    char x = 0, y = 0;
    switch (rec[0]) {
      // Ordinary record, "1 XY sub mH mI mW hH hI path": the path follows 8 fields, and X and Y
      // sit at positions 2 and 3.
      case '1':
        x = rec[2], y = rec[3], path = util::lossy_utf8(after_fields(rec, 8));
        break;
      // Rename or copy record, with a score field before the path; under -z the original path is
      // the next record, so i steps past it.
      case '2': {
        x = rec[2], y = rec[3], path = util::lossy_utf8(after_fields(rec, 9));
        const std::string from = util::lossy_utf8(records[++i]);  // the original path follows
        // Only a staged rename is listed, as "old → new". Clearing x keeps it from being listed a
        // second time, while y still lists a work-tree change under the new path.
        if (x == 'R') out.staged.emplace_back(from + " \u2192 " + path, 'R');
        x = 0;
        break;
      }
      // Unmerged record, with 10 fields before its path; a conflict goes into the staged list with
      // '!', which is where the snapshot lists it.
      case 'u':
        out.staged.emplace_back(util::lossy_utf8(after_fields(rec, 10)), '!');
        continue;
      case '?':
        // Untracked record, "? path".
        out.untracked.emplace_back(util::lossy_utf8(rec.substr(2)), '?');
        continue;
      // Any other record, such as a header, is not a change.
      default: continue;
    }
    if (char k = letter_of_index_side(x)) out.staged.emplace_back(path, k);
    if (char k = letter_of_work_tree_side(y)) out.unstaged.emplace_back(path, k);
  }
  // Sorted so that both sides compare regardless of the order in which they were read.
  for (Listing* l : {&out.staged, &out.unstaged, &out.untracked}) std::sort(l->begin(), l->end());
  return out;
}

Listing listing(const std::vector<repo::FileEntry>& entries) {
  Listing out;
  for (const auto& e : entries)
    out.emplace_back(e.old_path ? *e.old_path + " \u2192 " + e.path : e.path, repo::kind_letter(e.kind));
  std::sort(out.begin(), out.end());
  return out;
}

struct Counts {
  std::uint32_t additions = 0, deletions = 0;
  friend bool operator==(const Counts&, const Counts&) = default;
};

// The loader finds renames between HEAD and the index, as git status does,
// and none in the work tree.
std::vector<std::string> diff_args(bool cached) {
  if (cached) return {"diff", "--cached", "-M"};
  return {"diff", "--no-renames"};
}

// Line counts per new path of `git diff`; binary files count 0 and 0.
std::map<std::string, Counts> numstat(const TempRepo& r, bool cached) {
  std::vector<std::string> args = diff_args(cached);
  // -z ends each record with NUL. A rename's counts end in an empty path field, and its old and
  // new paths follow as records of their own.
  args.insert(args.end(), {"--numstat", "-z"});
  std::map<std::string, Counts> out;
  const auto records = split_nul(r.git(args));
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::string rec = records[i];
    // A rename ends its record after the counts; old and new path follow.
    if (rec.back() == '\t' && i + 2 < records.size()) {
      // For a rename, "1\t0\t", "old" and "new" become "1\t0\tnew" and both paths are skipped, so
      // the key is the new path, as in the listings.
      rec += records[i + 2];
      i += 2;
    }
    // For "3\t1\tf.txt", t1 is 1 and t2 is 3, giving 3 additions, 1 deletion and the path f.txt.
    const std::size_t t1 = rec.find('\t'), t2 = rec.find('\t', t1 + 1);
    Counts c;
    // A binary file reads "-\t-\t", so its counts stay 0 and 0.
    if (rec[0] != '-') c = {static_cast<std::uint32_t>(std::stoul(rec.substr(0, t1))),
                            static_cast<std::uint32_t>(std::stoul(rec.substr(t1 + 1, t2 - t1 - 1)))};
    out[util::lossy_utf8(rec.substr(t2 + 1))] = c;
  }
  return out;
}

// Status letter per path (lossy) of a `git diff --name-status` without renames.
std::map<std::string, char> name_status(const TempRepo& r, bool cached) {
  std::vector<std::string> args = diff_args(cached);
  args.insert(args.end(), {"--name-status", "-z"});
  std::map<std::string, char> out;
  const auto parts = split_nul(r.git(args));
  // Each record is a status and a path; the check on i + 1 keeps an incomplete last pair from
  // being read.
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i][0] == 'R') ++i;  // the new path follows the old one
    // Keyed by the lossy new path, the same key that the snapshot's diffs use.
    out.emplace(util::lossy_utf8(parts[i + 1]), parts[i][0]);
  }
  return out;
}

RepoSnapshot load(const TempRepo& r) {
  // A missing snapshot fails the test but still yields an empty snapshot, so the caller's
  // comparisons run and report what is missing.
  auto snapshot = repo::load_snapshot(r.str());
  EXPECT_TRUE(snapshot.has_value()) << "no snapshot for " << r.str();
  return snapshot.value_or(RepoSnapshot{});
}

// Compares every part of the snapshot that describes working changes with git:
// the three lists, their areas, each entry's counts, the keys of `diffs` and
// their new and deleted flags.
void expect_changes_match_git(const TempRepo& r) {
  const RepoSnapshot s = load(r);
  const GitListings git = listings_from_git(r);
  EXPECT_EQ(listing(s.staged), git.staged);
  EXPECT_EQ(listing(s.unstaged), git.unstaged);
  EXPECT_EQ(listing(s.untracked), git.untracked);

  // A conflict sits in the staged list but acts on the work tree, so its area is Unstaged; every
  // other staged entry has Staged.
  for (const auto& e : s.staged)
    EXPECT_EQ(e.area, e.kind == ChangeKind::Conflicted ? ChangeArea::Unstaged : ChangeArea::Staged) << e.path;
  for (const auto& e : s.unstaged) EXPECT_EQ(e.area, ChangeArea::Unstaged) << e.path;
  for (const auto& e : s.untracked) EXPECT_EQ(e.area, ChangeArea::Untracked) << e.path;
  for (const auto* list : {&s.staged, &s.unstaged, &s.untracked})
    for (const auto& e : *list) {
      // An old path goes with a rename and with nothing else.
      EXPECT_EQ(e.old_path.has_value(), e.kind == ChangeKind::Renamed) << e.path;
      // The bytes the operations use read as the shown name.
      EXPECT_EQ(util::lossy_utf8(repo::operation_path(e)), e.path);
      if (e.old_path) {
        EXPECT_EQ(util::lossy_utf8(*repo::operation_old_path(e)), *e.old_path);
      }
    }

  // true compares the index side with git diff --cached, false compares the work-tree side with
  // git diff.
  for (bool cached : {true, false}) {
    const auto counts = numstat(r, cached);
    const auto statuses = name_status(r, cached);
    std::set<std::string> expected_keys, keys;
    for (const auto& [path, letter] : statuses) expected_keys.insert(path);
    // Diff keys are (path, cached) pairs; only those of the side being checked count here.
    for (const auto& [key, file] : s.diffs) {
      if (key.second != cached) continue;
      keys.insert(key.first);
      const auto st = statuses.find(key.first);
      // A path missing from git's diff gets letter 0, so both of its flags must be false.
      const char letter = st == statuses.end() ? 0 : st->second;
      // libgit2 prints an unmerged path as a deleted file, and a type change
      // as a deletion and an addition of the same path; git has letters of
      // their own for both.
      if (letter == 'U' || letter == 'T') continue;
      EXPECT_EQ(file.is_new, letter == 'A') << key.first << " cached=" << cached;
      EXPECT_EQ(file.is_deleted, letter == 'D') << key.first << " cached=" << cached;
    }
    // The key sets must be equal, and this includes the U and T paths skipped above.
    EXPECT_EQ(keys, expected_keys) << "cached=" << cached;

    // Untracked files have no patch, so their counts stay 0 just as the
    // counts of paths that the diff does not hold.
    const auto& entries = cached ? s.staged : s.unstaged;
    for (const auto& e : entries) {
      if (e.kind == ChangeKind::Conflicted) continue;  // git's counts for these are of a combined diff
      // Looked up by the entry's new path, which is where numstat stored a rename's counts.
      const auto it = counts.find(e.path);
      const Counts want = it == counts.end() ? Counts{} : it->second;
      EXPECT_EQ((Counts{e.additions, e.deletions}), want) << e.path << " cached=" << cached;
    }
  }
  for (const auto& e : s.untracked) EXPECT_EQ((Counts{e.additions, e.deletions}), Counts{}) << e.path;
}

struct ChangesCase {
  const char* name;
  std::function<void(const TempRepo&)> setup;
};

// Lets gtest print a case by its name in failure messages and in test names.
void PrintTo(const ChangesCase& c, std::ostream* os) { *os << c.name; }

// Each setup leaves the repository in one state, and the test compares the snapshot of that state
// with git's view of it.
const ChangesCase changes_cases[] = {
    {"StagedUnstagedAndUntrackedTogether",
     [](const TempRepo& r) {
       // debug.log matches the committed ignore rule, so it must appear in no list; because of
       // -uall, the nested untracked file is listed by itself.
       r.write(".gitignore", "*.log\n");
       r.write("keep.txt", "one\ntwo\nthree\n");
       r.write("edit.txt", "a\nb\nc\nd\n");
       r.write("gone.txt", "bye\n");
       r.write("staged-gone.txt", "bye too\n");
       r.write("src/deep/tracked.c", "int x;\n");
       r.commit_all("base");
       r.write("new.txt", "fresh\nlines\n");
       r.write("keep.txt", "one\n2\nthree\nfour\n");
       // keep.txt and new.txt become a staged modification and a staged addition, and
       // staged-gone.txt a staged deletion, while edit.txt, gone.txt and tracked.c change only in
       // the work tree.
       r.git({"add", "new.txt", "keep.txt"});
       r.git({"rm", "-q", "staged-gone.txt"});
       r.write("edit.txt", "a\nB\nc\n");
       r.remove("gone.txt");
       r.write("src/deep/tracked.c", "int y;\n");
       r.write("untracked/nested/dir/file.txt", "u\n");
       r.write("loose.txt", "u\n");
       r.write("debug.log", "ignored\n");
     }},
    {"StagedThenEditedAgain",
     [](const TempRepo& r) {
       r.commit_file("f.txt", "1\n2\n3\n");
       r.write("f.txt", "1\n2\n3\n4\n");
       r.git({"add", "f.txt"});
       // The index holds 1 to 4 and the work tree 0 to 5, so the file is in both lists: 1 addition
       // staged, 2 unstaged.
       r.write("f.txt", "0\n1\n2\n3\n4\n5\n");
     }},
    {"StagedRename",
     [](const TempRepo& r) {
       r.commit_file("old/name.txt", "a\nb\nc\nd\ne\n");
       r.git({"mv", "old/name.txt", "new-name.txt"});
     }},
    {"StagedRenameEditedAgain",
     [](const TempRepo& r) {
       r.commit_file("a.txt", "1\n2\n3\n4\n5\n6\n");
       r.git({"mv", "a.txt", "b.txt"});
       // A staged rename edited again gives X 'R' and Y 'M', with one entry in each list under
       // b.txt.
       r.write("b.txt", "1\n2\n3\n4\n5\n6\nx\n");
     }},
    {"StagedRenameWithChangesOnBothSides",
     [](const TempRepo& r) {
       r.commit_file("dir/a.txt", "1\n2\n3\n4\n5\n6\n7\n8\n");
       r.git({"mv", "dir/a.txt", "b.txt"});
       // The index copy differs from HEAD by a single line, so under -M it still pairs with
       // dir/a.txt as a rename.
       r.write("b.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\n");
       r.git({"add", "b.txt"});
       r.write("b.txt", "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n");
     }},
    {"MovedInWorkTreeIsADeletionAndAnUntrackedFile",
     [](const TempRepo& r) {
       r.commit_file("c.txt", "same\ncontent\nhere\n");
       // Renamed on disk only, not in the index: this makes an unstaged deletion and an untracked
       // file, and no rename.
       std::filesystem::rename(r.path() / "c.txt", r.path() / "d.txt");
     }},
    {"NonUtf8TrackedNames",
     [](const TempRepo& r) {
       // These names hold a byte that is not valid UTF-8, so the lists compare their lossy forms;
       // the staged rename has such a byte in both of its paths.
       r.write("caf\xE9-edited.txt", "one\n");
       r.write("caf\xE9-gone.txt", "bye\n");
       r.write("caf\xE9-moved.txt", "m\no\nv\ne\n");
       r.commit_all("base");
       r.write("caf\xE9-edited.txt", "two\n");
       r.remove("caf\xE9-gone.txt");
       r.git({"mv", "caf\xE9-moved.txt", "na\xEFve-moved.txt"});
     }},
    {"UnbornBranchWithStagedFiles",
     [](const TempRepo& r) {
       // No commit yet, so the staged files are additions against an empty HEAD.
       r.write("a.txt", "a\n");
       r.write("dir/b.txt", "b\nb\n");
       r.git({"add", "."});
       r.write("c.txt", "untracked\n");
     }},
    {"BinaryAndModeChanges",
     [](const TempRepo& r) {
       // Binary content counts 0 and 0 in numstat. script.sh changes only its mode, which git
       // lists as a modification with no changed lines.
       r.write("blob.bin", std::string("\0\1\2\3", 4));
       r.write("script.sh", "echo hi\n");
       r.commit_all("base");
       r.write("blob.bin", std::string("\0\1\2\4\5", 5));
       std::filesystem::permissions(r.path() / "script.sh", std::filesystem::perms::owner_exec,
                                    std::filesystem::perm_options::add);
     }},
    {"TypeChangeDeletionAndNoOtherChange",
     [](const TempRepo& r) {
       r.commit_file("becomes-link.txt", "target\n");
       r.commit_file("untouched/deep/file.txt", "same\n");
       r.commit_file("deleted.txt", "bye\n");
       r.remove("becomes-link.txt");
       // A file replaced by a symlink is a type change, 'T', which neither list carries and whose
       // diff flags go unchecked; deleted.txt is a plain unstaged deletion.
       std::filesystem::create_symlink("untouched/deep/file.txt", r.path() / "becomes-link.txt");
       r.remove("deleted.txt");
     }},
    {"ConflictAfterFailedMerge",
     [](const TempRepo& r) {
       r.commit_file("f.txt", "a\nb\nc\n", "base");
       r.commit_file("other.txt", "o\n", "base 2");
       r.git({"checkout", "-q", "-b", "side"});
       r.commit_file("f.txt", "a\nside\nc\n", "side");
       r.git({"checkout", "-q", "main"});
       r.commit_file("f.txt", "a\nmain\nc\n", "main");
       // side never touches other.txt, so the merge stops on f.txt alone and leaves a conflict
       // next to a local edit.
       r.write("other.txt", "o\nlocal\n");
       EXPECT_NE(r.git_result({"merge", "-q", "side"}).exit_code, 0);
     }},
    // Files read as they are on disk, and files that attributes or the line
    // end setting send through libgit2's filters and drivers instead.
    {"ModifiedContentOfEveryShape",
     [](const TempRepo& r) {
       r.write("crlf.txt", "a\r\nb\r\nc\r\n");
       r.write("no-final-newline.txt", "a\nb");
       r.write("empty-then-filled.txt", "");
       r.write("emptied.txt", "x\ny\n");
       r.write("nul.bin", std::string("a\0b\n", 4));
       r.write("run.sh", "echo 1\n");
       r.write("mode-and-content.sh", "echo 1\n");
       std::string many;
       for (int i = 0; i < 3000; ++i) many += "line " + std::to_string(i) + "\n";
       r.write("deep/er/many.txt", many);
       std::filesystem::permissions(r.path() / "run.sh", std::filesystem::perms::owner_exec,
                                    std::filesystem::perm_options::add);
       // Enough edited files to be read on two threads.
       for (int i = 0; i < 80; ++i) r.write("spread/f" + std::to_string(i) + ".txt", "x\n" + std::to_string(i) + "\n");
       r.commit_all("base");
       for (int i = 0; i < 80; ++i)
         r.write("spread/f" + std::to_string(i) + ".txt", std::string(static_cast<std::size_t>(i % 5), 'y') + "\n");
       r.write("crlf.txt", "a\r\nB\r\nc\r\nd\n");
       r.write("no-final-newline.txt", "a\nb\nc");
       r.write("empty-then-filled.txt", "now\nfilled\n");
       r.write("emptied.txt", "");
       r.write("nul.bin", std::string("a\0c\n", 4));
       r.write("run.sh", "echo 2\n");
       r.write("mode-and-content.sh", "echo 2\n");
       // This file changes both mode and content after the commit; run.sh gained its mode before
       // the commit and changes only content.
       std::filesystem::permissions(r.path() / "mode-and-content.sh", std::filesystem::perms::owner_exec,
                                    std::filesystem::perm_options::add);
       // Adds a line at the top and drops the 100 bytes after byte 20000, putting "middle" between
       // two cut lines, so the file has edits at both places.
       r.write("deep/er/many.txt", "first\n" + many.substr(0, 20000) + "middle\n" + many.substr(20100));
     }},
    {"AttributesInAFolderInTheIndexAndInInfo",
     [](const TempRepo& r) {
       r.write("plain.txt", "a\n");
       // -diff set in a subfolder's attributes file applies to the file below it, so git counts
       // that file as binary, 0 and 0.
       r.write("sub/.gitattributes", "*.txt -diff\n");
       r.write("sub/deeper/hidden.txt", "a\n");
       r.write("only-indexed/.gitattributes", "*.dat binary\n");
       r.write("only-indexed/x.dat", "a\n");
       r.write("info.txt", "a\n");
       r.commit_all("base");
       // Attributes now come from three places: a committed file in a folder, a file deleted from
       // the work tree that the index still holds, and .git/info/attributes, which is never
       // committed.
       r.write(".git/info/attributes", "info.txt -diff\n");
       r.remove("only-indexed/.gitattributes");
       for (const char* path : {"plain.txt", "sub/deeper/hidden.txt", "only-indexed/x.dat", "info.txt"})
         r.write(path, "a\nb\n");
     }},
    {"LineEndsConvertedByConfiguration",
     [](const TempRepo& r) {
       // With core.autocrlf set to true, the CRLF lines in the work tree are read as LF, so
       // against the committed a, b, c only c→C changes: 1 addition and 1 deletion.
       r.git({"config", "core.autocrlf", "true"});
       r.write("lf.txt", "a\nb\nc\n");
       r.commit_all("base");
       r.write("lf.txt", "a\r\nb\r\nC\r\n");
     }},
    {"LineEndsConvertedByATextAttribute",
     [](const TempRepo& r) {
       // The attribute makes CRLF in the work tree read as LF, so against the committed a and b
       // the diff has a single added line, c.
       r.write(".gitattributes", "*.txt text eol=crlf\n");
       r.write("t.txt", "a\nb\n");
       r.commit_all("base");
       r.write("t.txt", "a\r\nb\r\nc\r\n");
     }},
    {"StagedDeletionBesideARewriteWithItsContent",
     [](const TempRepo& r) {
       std::string a, b;
       for (int i = 0; i < 12; ++i) {
         a += "alpha line " + std::to_string(i) + "\n";
         b += "beta " + std::to_string(i * 7) + "\n";
       }
       r.write("a.txt", a);
       r.write("b.txt", b);
       r.commit_all("base");
       // a.txt leaves the index while b.txt takes on its content plus one line; the staged list
       // must pair these, or not, just as git status does.
       r.git({"rm", "-q", "a.txt"});
       r.write("b.txt", a + "one more\n");
       r.git({"add", "b.txt"});
     }},
    {"ARewriteWhoseOldContentMovedToANewFile",
     [](const TempRepo& r) {
       std::string old_b, new_b;
       for (int i = 0; i < 12; ++i) {
         old_b += "beta line " + std::to_string(i) + "\n";
         new_b += "gamma " + std::to_string(i * 13) + "\n";
       }
       r.write("b.txt", old_b);
       r.commit_all("base");
       // c.txt is added with b.txt's old content while b.txt is rewritten, all staged by add -A;
       // the staged list must match git's for this case too.
       r.write("c.txt", old_b);
       r.write("b.txt", new_b);
       r.git({"add", "-A"});
     }},
    {"NonUtf8FileNames",
     [](const TempRepo& r) {
       r.commit_file("plain.txt", "p\n");
       // A name with a byte that is not UTF-8, in both the staged list and the untracked list,
       // next to a plain edit.
       r.write("caf\xE9-staged.txt", "latin-1 name\n");
       r.git({"add", "."});
       r.write("caf\xE9-untracked.txt", "latin-1 name\n");
       r.write("plain.txt", "p\nq\n");
     }},
};

class SnapshotChanges : public testing::TestWithParam<ChangesCase> {};

TEST_P(SnapshotChanges, MatchGit) {
  TempRepo r;
  GetParam().setup(r);
  // A failed expectation during setup means the repository is not in the intended state, so the
  // comparison is skipped.
  if (HasFailure()) return;
  expect_changes_match_git(r);
}

// Each instance is named after its case's name field, which is why those names hold only letters
// and digits.
INSTANTIATE_TEST_SUITE_P(States, SnapshotChanges, testing::ValuesIn(changes_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SnapshotChangesDetail, FileStagedAndEditedAgainHasOneEntryAndOneDiffPerSide) {
  TempRepo r;
  r.commit_file("f.txt", "1\n2\n3\n");
  r.write("f.txt", "1\n2\n3\n4\n");
  r.git({"add", "f.txt"});
  // Against the index (1, 2, 3, 4) this removes 2 and adds 5 and 6: 2 additions and 1 deletion
  // unstaged, while the staged side only adds 4.
  r.write("f.txt", "1\n3\n4\n5\n6\n");

  const RepoSnapshot s = load(r);
  ASSERT_EQ(s.staged.size(), 1u);
  ASSERT_EQ(s.unstaged.size(), 1u);
  EXPECT_EQ(s.staged[0], (repo::FileEntry{"f.txt", std::nullopt, 1, 0, ChangeArea::Staged, ChangeKind::Modified, {}, std::nullopt}));
  EXPECT_EQ(s.unstaged[0], (repo::FileEntry{"f.txt", std::nullopt, 2, 1, ChangeArea::Unstaged, ChangeKind::Modified, {}, std::nullopt}));
  // One diff per side, each keyed by (path, staged).
  ASSERT_EQ(s.diffs.size(), 2u);
  const auto& staged = s.diffs.at({"f.txt", true});
  const auto& unstaged = s.diffs.at({"f.txt", false});
  EXPECT_EQ(staged.path, "f.txt");
  EXPECT_EQ(staged.language, "text");
  ASSERT_EQ(staged.hunks.size(), 1u);
  ASSERT_EQ(unstaged.hunks.size(), 1u);
  // The unstaged side starts from the index, not from HEAD.
  EXPECT_EQ(std::count_if(unstaged.lines.begin(), unstaged.lines.end(),
                          [](const diff::DiffLine& l) { return l.kind == diff::DiffLineKind::Removed && l.text == "2"; }),
            1);
}

TEST(SnapshotChangesDetail, ConflictIsListedAsStagedWithUnstagedAreaAndBang) {
  TempRepo r;
  r.commit_file("f.txt", "a\nb\nc\n", "base");
  r.git({"checkout", "-q", "-b", "side"});
  r.commit_file("f.txt", "a\nside\nc\n", "side");
  r.git({"checkout", "-q", "main"});
  r.commit_file("f.txt", "a\nmain\nc\n", "main");
  // The merge must stop on the conflict for the checks below to hold.
  ASSERT_NE(r.git_result({"merge", "-q", "side"}).exit_code, 0);

  const RepoSnapshot s = load(r);
  ASSERT_EQ(s.staged.size(), 1u);
  EXPECT_EQ(s.staged[0].path, "f.txt");
  EXPECT_EQ(s.staged[0].kind, ChangeKind::Conflicted);
  EXPECT_EQ(s.staged[0].area, ChangeArea::Unstaged);
  EXPECT_EQ(repo::kind_letter(s.staged[0].kind), '!');
  // The conflicted file is not listed a second time as an unstaged change.
  EXPECT_TRUE(s.unstaged.empty());
  EXPECT_TRUE(s.untracked.empty());
}

TEST(SnapshotChangesDetail, StagedRenameIsListedUnderNewPathWithItsOldOne) {
  TempRepo r;
  r.commit_file("before.txt", "a\nb\nc\nd\ne\n");
  r.git({"mv", "before.txt", "after.txt"});
  // Edited after the move, so the work tree adds x to what the index holds under after.txt.
  r.write("after.txt", "a\nb\nc\nd\ne\nx\n");

  const RepoSnapshot s = load(r);
  ASSERT_EQ(s.staged.size(), 1u);
  EXPECT_EQ(s.staged[0].path, "after.txt");
  EXPECT_EQ(s.staged[0].old_path, "before.txt");
  EXPECT_EQ(s.staged[0].kind, ChangeKind::Renamed);
  // The work-tree edit is listed under the path the index holds, where its
  // diff is.
  ASSERT_EQ(s.unstaged.size(), 1u);
  EXPECT_EQ(s.unstaged[0].path, "after.txt");
  EXPECT_EQ(s.unstaged[0].additions, 1u);
  ASSERT_TRUE(s.diffs.contains({"after.txt", false}));
  // One staged diff, of the rename, under the new path.
  ASSERT_TRUE(s.diffs.contains({"after.txt", true}));
  EXPECT_EQ(s.diffs.at({"after.txt", true}).old_path, "before.txt");
  EXPECT_FALSE(s.diffs.at({"after.txt", true}).is_new);
  // The old path gets no staged diff of its own, not even as a deletion.
  EXPECT_FALSE(s.diffs.contains({"before.txt", true}));
}

TEST(SnapshotChangesDetail, UntrackedFileHasNoDiffAndZeroCounts) {
  TempRepo r;
  r.commit_file("a.txt", "a\n");
  r.write("new/file.txt", "x\ny\n");
  const RepoSnapshot s = load(r);
  ASSERT_EQ(s.untracked.size(), 1u);
  EXPECT_EQ(s.untracked[0], (repo::FileEntry{"new/file.txt", std::nullopt, 0, 0, ChangeArea::Untracked, ChangeKind::Untracked, {}, std::nullopt}));
  // An untracked file gets no diff on either side.
  EXPECT_TRUE(s.diffs.empty());
}

TEST(SnapshotChangesDetail, FileMovedInWorkTreeIsADeletionAndAnUntrackedFile) {
  // As git status lists it: no single stage or discard acts on both paths.
  TempRepo r;
  r.commit_file("moved.txt", "same\ncontent\nhere\n");
  std::filesystem::rename(r.path() / "moved.txt", r.path() / "elsewhere.txt");
  const RepoSnapshot s = load(r);
  ASSERT_EQ(s.unstaged.size(), 1u);
  EXPECT_EQ(s.unstaged[0].path, "moved.txt");
  EXPECT_EQ(s.unstaged[0].kind, ChangeKind::Deleted);
  // All three lines of the deleted file count as deletions.
  EXPECT_EQ(s.unstaged[0].deletions, 3u);
  ASSERT_EQ(s.untracked.size(), 1u);
  EXPECT_EQ(s.untracked[0].path, "elsewhere.txt");
}

TEST(SnapshotChangesDetail, NonUtf8NameIsShownLossilyAndKeptExactly) {
  TempRepo r;
  r.commit_file("caf\xE9.txt", "one\n");
  r.write("caf\xE9.txt", "one\ntwo\n");
  const RepoSnapshot s = load(r);
  ASSERT_EQ(s.unstaged.size(), 1u);
  // The byte that is not UTF-8 shows as U+FFFD in the listed path and in the diff key, while
  // operation_path keeps the original bytes for operations.
  EXPECT_EQ(s.unstaged[0].path, "caf\uFFFD.txt");
  EXPECT_EQ(repo::operation_path(s.unstaged[0]), "caf\xE9.txt");
  EXPECT_EQ(s.unstaged[0].additions, 1u);
  EXPECT_TRUE(s.diffs.contains({"caf\uFFFD.txt", false}));
}

TEST(SnapshotChangesDetail, ContentInAnotherEncodingKeepsItsLinesAndHunks) {
  // Latin-1 text in added, removed and context lines of two hunks.
  std::string before = "func caf\xE9()\n";
  for (int i = 1; i <= 20; ++i) before += "  line " + std::to_string(i) + "\n";
  before += "r\xE9sum\xE9\nend\n";
  std::string after = before;
  after.replace(after.find("r\xE9sum\xE9"), 6, "na\xEFve\nextra");
  after.replace(after.find("  line 2\n"), 9, "  LINE \xC0 2\n");

  TempRepo r;
  r.commit_file("latin1.txt", before);
  r.write("latin1.txt", after);
  const RepoSnapshot s = load(r);

  const auto& file = s.diffs.at({"latin1.txt", false});
  // The counts taken from the diff and those on the list entry must both equal git's numstat.
  const auto want = numstat(r, false).at("latin1.txt");
  EXPECT_EQ(diff::additions(file), want.additions);
  EXPECT_EQ(diff::deletions(file), want.deletions);
  ASSERT_EQ(s.unstaged.size(), 1u);
  EXPECT_EQ((Counts{s.unstaged[0].additions, s.unstaged[0].deletions}), want);

  const std::string patch = r.git({"diff", "--", "latin1.txt"});
  std::size_t git_hunks = 0;
  // Counts hunk headers that follow a newline; a patch begins with its diff header, never with a
  // hunk.
  for (std::size_t pos = 0; (pos = patch.find("\n@@ ", pos)) != std::string::npos; ++pos) ++git_hunks;
  ASSERT_EQ(git_hunks, 2u);
  EXPECT_EQ(file.hunks.size(), git_hunks);
  const auto naive = std::find_if(file.lines.begin(), file.lines.end(), [](const diff::DiffLine& l) {
    // "na", the invalid byte, then "ve": the invalid byte becomes U+FFFD, whose UTF-8 form is the
    // three bytes shown here.
    return l.kind == diff::DiffLineKind::Added && l.text == "na\xEF\xBF\xBDve";
  });
  EXPECT_NE(naive, file.lines.end()) << "the line with an invalid byte is its own line, with U+FFFD in its place";
}

TEST(SnapshotChangesDetail, WorkTreeIdentityAndDiscovery) {
  TempRepo r;
  r.commit_file("sub/dir/f.txt", "x\n");
  const std::string dir_name = r.path().filename().string();

  // Loading from a subdirectory finds the enclosing repository; its path ends in a slash, and its
  // name is the root folder's name.
  auto from_subdir = repo::load_snapshot((r.path() / "sub" / "dir").string());
  ASSERT_TRUE(from_subdir);
  EXPECT_EQ(from_subdir->path, r.str() + "/");
  EXPECT_EQ(from_subdir->name, dir_name);
  EXPECT_EQ(from_subdir->user_name, "Test User");
  EXPECT_EQ(from_subdir->user_email, "test@example.com");

  // A folder that is not a repository gives no snapshot, and neither does a path that does not
  // exist.
  EXPECT_FALSE(repo::load_snapshot(testsupport::make_temp_dir("not-a-repo").string()));
  EXPECT_FALSE(repo::load_snapshot((testsupport::make_temp_dir("gone") / "missing").string()));

  // With no identity configured, the snapshot still loads, with an empty user name and email.
  TempRepo anonymous(testsupport::Identity::Missing);
  auto s = repo::load_snapshot(anonymous.str());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->user_name, "");
  EXPECT_EQ(s->user_email, "");
}

// The hunks of a diff as lines of text, without the file's header lines.
std::vector<std::string> hunk_lines(const diff::FileDiff& file) {
  std::vector<std::string> out;
  for (const auto& line : file.lines) {
    // Meta lines, which form the file header, are dropped. The other kinds get their patch marker
    // back, so the result compares line by line with git's patch read by the same parser.
    switch (line.kind) {
      case diff::DiffLineKind::Meta: break;
      case diff::DiffLineKind::HunkHeader: out.push_back(line.text); break;
      case diff::DiffLineKind::Added: out.push_back("+" + line.text); break;
      case diff::DiffLineKind::Removed: out.push_back("-" + line.text); break;
      case diff::DiffLineKind::Context: out.push_back(" " + line.text); break;
    }
  }
  return out;
}

TEST(SnapshotChangesDetail, IgnoringWhitespaceGivesTheHunksOfGitDiffW) {
  TempRepo r;
  std::string text;
  for (int i = 1; i <= 30; ++i) text += "line " + std::to_string(i) + "\n";
  const auto edit = [&](std::string s, const std::string& from, const std::string& to) {
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  r.commit_file("mixed.txt", text);
  r.commit_file("spaces.txt", text);
  r.commit_file("staged.txt", text);
  // Far enough apart for two hunks; only the second is more than white space.
  r.write("mixed.txt", edit(edit(text, "line 3\n", "  line   3\t\n"), "line 20\n", "line twenty\n"));
  r.write("spaces.txt", edit(text, "line 7\n", "line\t7 \n"));
  r.write("staged.txt", edit(edit(text, "line 5\n", "line 5  \n"), "line 6\n", "line six\n"));
  r.git({"add", "staged.txt"});

  RepoSnapshot s = load(r);
  // A plain load does not compute the diffs that ignore white space.
  EXPECT_FALSE(s.has_diffs_ignoring_whitespace);
  // Copied first, so the check further down can show that loading the whitespace-ignoring diffs
  // left the full diffs unchanged.
  const auto full = s.diffs;
  repo::load_diffs_ignoring_whitespace(r.str(), s);
  ASSERT_TRUE(s.has_diffs_ignoring_whitespace);

  struct Case {
    const char* path;
    bool staged;
  };
  for (const Case& c : {Case{"mixed.txt", false}, Case{"staged.txt", true}}) {
    SCOPED_TRACE(c.path);
    std::vector<std::string> args{"diff", "--no-color", "--no-ext-diff", "-w"};
    if (c.staged) args.push_back("--cached");
    args.push_back(c.path);
    // git's -w patch goes through the same parser, so the hunks compare as text.
    const auto expected = hunk_lines(diff::file_diff_from_patch(c.path, r.git(args)));
    ASSERT_TRUE(s.diffs_ignoring_whitespace.contains({c.path, c.staged}));
    const auto& ignoring = s.diffs_ignoring_whitespace.at({c.path, c.staged});
    EXPECT_EQ(hunk_lines(ignoring), expected);
    EXPECT_EQ(ignoring.hunks.size(), 1u);
  }
  EXPECT_EQ(full.at({"mixed.txt", false}).hunks.size(), 2u);
  // Only white space changed: git shows no hunk, and neither does the snapshot.
  EXPECT_EQ(r.git({"diff", "-w", "spaces.txt"}), "");
  EXPECT_FALSE(s.diffs_ignoring_whitespace.contains({"spaces.txt", false}));
  // What operations act on, and what the lists count, stays the whole diff.
  EXPECT_EQ(s.diffs, full);
  const auto mixed = std::ranges::find(s.unstaged, std::string("mixed.txt"), &repo::FileEntry::path);
  ASSERT_NE(mixed, s.unstaged.end());
  EXPECT_EQ(mixed->additions, 2u);
  EXPECT_EQ(mixed->deletions, 2u);

  // A repository that is gone: asked for, not loaded, so the view keeps
  // showing the whole diffs instead of claiming that only white space changed.
  RepoSnapshot gone = s;
  // A path that does not exist, under a fresh temporary folder.
  repo::load_diffs_ignoring_whitespace((testsupport::make_temp_dir("gone") / "nothing").string(), gone);
  // The request is recorded even though nothing could be loaded.
  EXPECT_TRUE(gone.diffs_ignoring_whitespace_asked);
  EXPECT_FALSE(gone.has_diffs_ignoring_whitespace);
  EXPECT_TRUE(gone.diffs_ignoring_whitespace.empty());
}

}  // namespace

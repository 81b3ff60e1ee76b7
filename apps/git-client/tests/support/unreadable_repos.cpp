/*
 * Builds a table of repositories that each resist reading in one particular way, each paired with
 * the exact message the application must give for it. Every row's make starts from with_changes,
 * which gives one commit, an unstaged change and a staged new file, and then applies its defect.
 * message receives the built repository so it can name its path. The other-owner row is added only
 * when running as root, since only root can give files to another account.
 */
#include "support/unreadable_repos.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/sandbox.hpp"

namespace testsupport {
namespace {

// Taking and returning the repository by value lets each row build a TempRepo in place and hand it
// on.
TempRepo with_changes(TempRepo r) {
  r.commit_file("a.txt", "a\n", "base");
  r.write("a.txt", "a\nb\n");
  r.write("staged.txt", "s\n");
  r.git({"add", "staged.txt"});
  return r;
}

// Overwrites the index's trailing checksum; git does not check it on reading.
void spoil_checksum(const TempRepo& r, bool zero) {
  // The index ends with a 20-byte SHA-1 checksum; those bytes are either zeroed or bit-inverted,
  // and inverted bytes always differ from the originals.
  const auto index = r.path() / ".git" / "index";
  std::fstream f(index, std::ios::in | std::ios::out | std::ios::binary);
  f.seekg(-20, std::ios::end);
  char sum[20];
  f.read(sum, 20);
  for (char& c : sum) c = zero ? '\0' : char(~c);
  f.seekp(-20, std::ios::end);
  f.write(sum, 20);
}

}  // namespace

std::vector<UnreadableRepo> unreadable_repos() {
  std::vector<UnreadableRepo> rows = {
      {"split index",
       [] {
         TempRepo r = with_changes(TempRepo());
         // The split index is turned on first, then another file is staged so the change is
         // written after the switch.
         r.git({"update-index", "--split-index"});
         r.write("later.txt", "l\n");
         r.git({"add", "later.txt"});
         return r;
       },
       [](const TempRepo&) {
         return std::string("this repository uses a split index, which Git Client cannot read yet \xE2\x80\x94 run "
                            "`git update-index --no-split-index`");
       }},
      {"index without checksum",
       [] {
         TempRepo r = with_changes(TempRepo());
         spoil_checksum(r, /*zero=*/true);
         return r;
       },
       [](const TempRepo&) {
         return std::string("this repository's index has no checksum (index.skipHash), which Git Client cannot "
                            "read yet \xE2\x80\x94 run `git -c index.skipHash=false update-index --force-write-index`");
       }},
      {"index with a wrong checksum",
       [] {
         TempRepo r = with_changes(TempRepo());
         spoil_checksum(r, /*zero=*/false);
         return r;
       },
       [](const TempRepo&) {
         return std::string("the index's checksum does not match its contents, so Git Client cannot read it "
                            "\xE2\x80\x94 run `git update-index --force-write-index` to rewrite it");
       }},
      {"SHA-256 objects",
       [] {
         const auto dir = make_temp_dir("sha256");
         // Built by hand with git init because the TempRepo constructor has no object-format
         // option; the identity matches what that constructor sets.
         git(dir, {"init", "-q", "--object-format=sha256"});
         git(dir, {"config", "user.name", "Test User"});
         git(dir, {"config", "user.email", "test@example.com"});
         return with_changes(TempRepo::at(dir));
       },
       [](const TempRepo&) { return std::string("SHA-256 repositories are not supported"); }},
  };
  if (::geteuid() == 0) {
    rows.push_back({"owned by another user",
                    [] {
                      TempRepo r = with_changes(TempRepo());
                      namespace fs = std::filesystem;
                      const uid_t other = 4242;
                      (void)::lchown(r.path().c_str(), other, other);
                      for (const auto& entry : fs::recursive_directory_iterator(r.path()))
                        (void)::lchown(entry.path().c_str(), other, other);
                      return r;
                    },
                    [](const TempRepo& r) {
                      // The message contains the repository's own path, so it differs with every
                      // build.
                      return "repository owned by another user: " + r.str() +
                             " (git refuses it too unless safe.directory lists it)";
                    },
                    /*git_reads=*/false});
  }
  return rows;
}

}  // namespace testsupport

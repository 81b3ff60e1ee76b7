#pragma once

// Small builders for real repositories in temporary directories, driven by the
// git command, which is also the oracle the tests compare against.

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace testsupport {

// Runs git with `args` in `dir`; a failure fails the current test and returns
// what git printed anyway.
std::string git(const std::filesystem::path& dir, const std::vector<std::string>& args);
// Runs git and returns the whole result without judging it.
ProcessResult git_result(const std::filesystem::path& dir, const std::vector<std::string>& args,
                         const std::string& input = {});

// The lines of a command's output, without their line breaks.
std::vector<std::string> lines_of(const std::string& text);

enum class Identity { Configured, Missing };
enum class Bare { No, Yes };

class TempRepo {
public:
  // A fresh repository on branch "main" with user.name "Test User" and
  // user.email "test@example.com" (unless Identity::Missing).
  explicit TempRepo(Identity identity = Identity::Configured, Bare bare = Bare::No);
  // Wraps an existing directory, such as a clone.
  static TempRepo at(const std::filesystem::path& dir);
  // A clone of `origin` in a new directory named after `hint`, with the same
  // identity to commit with; `extra` goes to git clone (for example "--bare").
  static TempRepo clone_of(const TempRepo& origin, const std::string& hint = "clone",
                           const std::vector<std::string>& extra = {});

  // An identical copy of `original` (work tree, Git directory, symbolic links
  // as links) in a new directory named after `hint`: the oracle's side of a
  // comparison with git.
  static TempRepo copy_of(const TempRepo& original, const std::string& hint = "copy");

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::string str() const { return path_.string(); }

  std::string git(const std::vector<std::string>& args) const { return testsupport::git(path_, args); }
  ProcessResult git_result(const std::vector<std::string>& args) const { return testsupport::git_result(path_, args); }

  // Writes a file (creating parent directories) with exactly these bytes.
  void write(const std::string& rel, const std::string& content) const;
  [[nodiscard]] std::string read(const std::string& rel) const;
  void remove(const std::string& rel) const;
  [[nodiscard]] bool exists(const std::string& rel) const;

  // Stages everything and commits; returns the new commit's full id.
  std::string commit_all(const std::string& message = "commit") const;
  // Writes one file, stages it and commits; returns the full id.
  std::string commit_file(const std::string& rel, const std::string& content, const std::string& message = "commit") const;
  [[nodiscard]] std::string head_id() const;

private:
  struct Wrap {};
  explicit TempRepo(Wrap) {}
  std::filesystem::path path_;
};

// What a refused operation must leave as it was: HEAD, the index file's bytes
// and git's status. The status runs without optional locks, so taking it never
// rewrites the index it is compared with.
struct RepoState {
  std::string head, index, status;
  static RepoState of(const TempRepo& r);
  friend bool operator==(const RepoState&, const RepoState&) = default;
};

}  // namespace testsupport

/*
 * Builds and inspects real Git repositories for tests by running the git command inside sandbox
 * temporary directories. git_result runs git in a directory and returns the raw process result;
 * git wraps it and records a non-fatal test failure on a nonzero exit while still returning
 * standard output. TempRepo holds only a path: its constructors create or wrap a directory, the
 * file helpers work relative to it, and the commit helpers stage, commit and report HEAD through
 * git. RepoState captures HEAD, the index bytes and porcelain status so a test can compare a
 * repository before and after an operation.
 */
#include "support/repo_builder.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/sandbox.hpp"

namespace testsupport {
namespace fs = std::filesystem;

// Prepends the program name to the caller's arguments and runs it with dir as working directory;
// input, empty by default, is fed to standard input.
ProcessResult git_result(const fs::path& dir, const std::vector<std::string>& args, const std::string& input) {
  std::vector<std::string> argv{"git"};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessOptions options;
  options.cwd = dir;
  options.input = input;
  return run_process(argv, options);
}

std::string git(const fs::path& dir, const std::vector<std::string>& args) {
  ProcessResult r = git_result(dir, args);
  // ADD_FAILURE records the failure but lets the test continue, so the caller still gets whatever
  // git printed.
  if (r.exit_code != 0) {
    std::string joined;
    // For args {"commit", "-m", "x"} joined becomes " commit -m x", so the message reads "git
    // commit -m x".
    for (const auto& a : args) joined += " " + a;
    ADD_FAILURE() << "git" << joined << " failed in " << dir << " (" << r.exit_code << "): " << r.err;
  }
  return r.out;
}

// Splits with getline, so a final newline adds no empty entry: "a\nb\n" gives {"a", "b"}, and an
// empty string gives an empty vector; a carriage return stays on its line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The identity is written to this repository's own config only, because the sandbox's global
// config sets none.
TempRepo::TempRepo(Identity identity, Bare bare) {
  path_ = make_temp_dir("repo");
  if (bare == Bare::Yes) testsupport::git(path_, {"init", "-q", "--bare"});
  else testsupport::git(path_, {"init", "-q"});
  if (identity == Identity::Configured) {
    testsupport::git(path_, {"config", "user.name", "Test User"});
    testsupport::git(path_, {"config", "user.email", "test@example.com"});
  }
}

// The private Wrap constructor creates and initialises nothing; the path is taken exactly as
// given.
TempRepo TempRepo::at(const fs::path& dir) {
  TempRepo r{Wrap{}};
  r.path_ = dir;
  return r;
}

TempRepo TempRepo::clone_of(const TempRepo& origin, const std::string& hint, const std::vector<std::string>& extra) {
  // The target is a child "work" of a new temp directory that does not exist yet, so git clone
  // creates it; the command runs from its parent.
  const fs::path dir = make_temp_dir(hint) / "work";
  std::vector<std::string> args{"clone", "-q"};
  // Extra options go before the positional origin and target arguments, as git clone expects.
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(origin.str());
  args.push_back(dir.string());
  testsupport::git(dir.parent_path(), args);
  TempRepo r = TempRepo::at(dir);
  r.git({"config", "user.name", "Test User"});
  r.git({"config", "user.email", "test@example.com"});
  return r;
}

void TempRepo::write(const std::string& rel, const std::string& content) const {
  const fs::path p = path_ / rel;
  // Parent directories come first so nested paths such as "dir/sub/f.txt" work; trunc replaces old
  // content and binary mode keeps line endings byte for byte.
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << content;
}

std::string TempRepo::read(const std::string& rel) const {
  std::ifstream f(path_ / rel, std::ios::binary);
  std::ostringstream s;
  // If the file could not be opened nothing is copied and the result is an empty string rather
  // than an error.
  s << f.rdbuf();
  return s.str();
}

void TempRepo::remove(const std::string& rel) const { fs::remove_all(path_ / rel); }

bool TempRepo::exists(const std::string& rel) const { return fs::exists(path_ / rel); }

std::string TempRepo::commit_all(const std::string& message) const {
  git({"add", "-A"});
  // --allow-empty lets a call with no changes still make a commit.
  git({"commit", "-q", "--allow-empty", "-m", message});
  return head_id();
}

std::string TempRepo::commit_file(const std::string& rel, const std::string& content, const std::string& message) const {
  write(rel, content);
  git({"add", "--", rel});
  // Without --allow-empty, writing the content already committed makes this commit fail and
  // records a test failure.
  git({"commit", "-q", "-m", message});
  return head_id();
}

std::string TempRepo::head_id() const {
  // rev-parse ends its output with a line break, which is stripped so the id compares equal to
  // other ids.
  std::string out = git({"rev-parse", "HEAD"});
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TempRepo TempRepo::copy_of(const TempRepo& original, const std::string& hint) {
  const fs::path dir = make_temp_dir(hint) / "work";
  fs::copy(original.path(), dir, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  return TempRepo::at(dir);
}

RepoState RepoState::of(const TempRepo& r) {
  // HEAD goes through git_result with -q --verify, so an unborn branch gives empty output without
  // failing the test; a missing index reads as an empty string.
  return {r.git_result({"rev-parse", "-q", "--verify", "HEAD"}).out, r.read(".git/index"),
          r.git({"--no-optional-locks", "status", "--porcelain=v2", "--untracked-files=all"})};
}

}  // namespace testsupport

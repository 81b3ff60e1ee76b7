/*
 * Prepares and runs the hooks around one commit. commit_hooks works out the hooks directory, the
 * directory the hooks run in, the message file and the environment once, and every later call
 * reads that CommitHooks. run_hook finds an executable hook, starts it (through /bin/sh when it is
 * neither a "#!" script nor ELF) and turns a timeout, too much output, a failed start or a
 * non-zero status into an error. The pre-commit, message and post-commit steps each go through
 * run_hook, and the two message hooks share COMMIT_EDITMSG, written before the first and read back
 * after the second.
 */
#include "repo/hooks.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "repo/git.hpp"
#include "repo/run_program.hpp"
#include "util/outside_text.hpp"
#include "util/utf8.hpp"

namespace repo {
namespace {

namespace fs = std::filesystem;

// 4 << 20 bytes is 4 MiB; run_hook reports the cap in MiB by shifting it back by 20.
constexpr std::size_t hook_output_cap = 4 << 20;

std::string without_trailing_slash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// `path` relative to `base` when it lies inside it (how git names files below
// its working directory), otherwise as it is.
std::string relative_inside(const std::string& path, const std::string& base) {
  // The added slash keeps a sibling such as "/w2/x" from counting as inside "/w"; `base` itself
  // does not match and comes back whole.
  const std::string prefix = base + "/";
  return path.starts_with(prefix) ? path.substr(prefix.size()) : path;
}

// The time as git writes it into GIT_AUTHOR_DATE: "@<seconds> <+hhmm>".
std::string git_date(const git_time& when) {
  const int offset = when.offset < 0 ? -when.offset : when.offset;
  char zone[8];
  // The offset is in minutes, so -330 gives "-0530"; the % 100 keeps the hours at two digits,
  // which with sign and minutes fits the eight-byte buffer.
  std::snprintf(zone, sizeof zone, "%c%02d%02d", when.offset < 0 ? '-' : '+', offset / 60 % 100, offset % 60);
  return "@" + std::to_string(when.time) + " " + zone;
}

// A file that is neither a script with "#!" nor an ELF binary is one that
// the kernel refuses to start; git then runs it with /bin/sh, and so do we.
bool needs_shell(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  char head[4] = {};
  file.read(head, sizeof head);
  // gcount covers files shorter than four bytes; an empty or unreadable file leaves `start` empty
  // and so is run with the shell.
  const std::string_view start(head, static_cast<std::size_t>(file.gcount()));
  return !start.starts_with("#!") && !start.starts_with("\x7F" "ELF");
}

}  // namespace

util::Result<CommitHooks> commit_hooks(git_repository* repository, const std::string& repo_path,
                                       const git_signature& author) {
  CommitHooks hooks;
  const char* workdir = git_repository_workdir(repository);
  // In a bare repository there is no work tree, so the hooks run in the Git directory.
  hooks.run_dir = without_trailing_slash(workdir != nullptr ? workdir : git_repository_path(repository));
  const std::string git_dir = without_trailing_slash(git_repository_path(repository));

  ConfigPtr config;
  GC_TRY(check(git_repository_config_snapshot(out(config), repository)));
  GitBuf configured;
  if (git_config_get_path(configured.get(), config.get(), "core.hooksPath") == 0 && !configured.view().empty()) {
    // A relative hooks path is relative to where the hooks run.
    const fs::path path(std::string(configured.view()));
    hooks.hooks_dir = (path.is_absolute() ? path : fs::path(hooks.run_dir) / path).lexically_normal().string();
  } else {
    hooks.hooks_dir = without_trailing_slash(git_repository_commondir(repository)) + "/hooks";
  }
  // A missing or unreadable core.hooksPath leaves a libgit2 error set; it is cleared before
  // further calls.
  git_error_clear();

  hooks.message_file = git_dir + "/COMMIT_EDITMSG";
  hooks.message_file_arg = relative_inside(hooks.message_file, hooks.run_dir);

  IndexPtr index;
  GC_TRY(check(git_repository_index(out(index), repository)));
  const char* index_path = git_index_path(index.get());
  const std::string index_file = index_path != nullptr ? index_path : git_dir + "/index";

  // GIT_PREFIX: where the commit was asked for, relative to the work tree.
  std::string prefix;
  if (workdir != nullptr) {
    std::error_code ec;
    // Both calls share `ec`, so a failure in either leaves the prefix empty.
    const fs::path asked = fs::weakly_canonical(fs::absolute(repo_path, ec), ec);
    const std::string relative = relative_inside(asked.string(), hooks.run_dir);
    // For example, asking from "/w/src/lib" with run_dir "/w" gives "src/lib/"; asking from the
    // root itself or from outside it leaves the prefix empty.
    if (!ec && relative != asked.string() && !relative.empty()) prefix = without_trailing_slash(relative) + "/";
  }

  hooks.environment = {
      {"GIT_INDEX_FILE", relative_inside(index_file, hooks.run_dir)},
      // No editor is ever started for the message.
      {"GIT_EDITOR", ":"},
      {"GIT_PREFIX", prefix},
      {"GIT_AUTHOR_NAME", author.name},
      {"GIT_AUTHOR_EMAIL", author.email},
      {"GIT_AUTHOR_DATE", git_date(author.when)},
  };
  return hooks;
}

std::optional<std::string> find_hook(const CommitHooks& hooks, std::string_view name) {
  const std::string path = hooks.hooks_dir + "/" + std::string(name);
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  // Only the execute permission decides; a file without it is skipped like a missing one.
  if (::access(path.c_str(), X_OK) != 0) return std::nullopt;
  return path;
}

util::Result<void> run_hook(const CommitHooks& hooks, std::string_view name, const std::vector<std::string>& args) {
  const auto path = find_hook(hooks, name);
  // A missing hook counts as success, so callers may run hooks that do not exist.
  if (!path) return {};
  const std::string hook(name);

  ProgramRun run;
  run.program = *path;
  run.args = args;
  if (needs_shell(*path)) {
    run.program = "/bin/sh";
    // /bin/sh takes the hook's path as its first argument, ahead of the hook's own arguments.
    run.args.insert(run.args.begin(), *path);
  }
  run.working_directory = hooks.run_dir;
  run.environment = hooks.environment;
  run.time_limit = hooks.time_limit;
  run.output_cap = hook_output_cap;
  auto ran = run_program(run);
  if (!ran) {
    switch (ran.error().kind) {
      case ProgramFailure::TimedOut:
        return util::fail(hook + " hook did not finish within " +
                          std::to_string(std::chrono::ceil<std::chrono::seconds>(hooks.time_limit).count()) + " s");
      case ProgramFailure::OutputTooLarge:
        return util::fail(hook + " hook printed more than " + std::to_string(hook_output_cap >> 20) + " MiB");
      case ProgramFailure::NotFound:
      case ProgramFailure::Other:
        return util::fail(util::Error(ran.error().message).context(hook + " hook could not run"));
    }
  }
  if (ran->exit_status == 0) return {};
  util::Error status(hook + " hook failed with exit status " + std::to_string(ran->exit_status));
  const std::string said(util::trim(util::sanitize_outside_text(ran->out)));
  if (said.empty()) return util::fail(std::move(status));
  return util::fail(std::move(status).context(said));
}

util::Result<void> run_pre_commit(const CommitHooks& hooks, git_index* index) {
  if (git_index_has_conflicts(index)) return {};
  if (!find_hook(hooks, "pre-commit")) return {};
  GC_TRY(run_hook(hooks, "pre-commit", {}));
  // Forcing the read discards any in-memory changes in favour of what the hook left on disk.
  GC_TRY(check(git_index_read(index, /*force=*/1)));
  return {};
}

util::Result<std::string> run_message_hooks(const CommitHooks& hooks, const std::string& message) {
  if (!find_hook(hooks, "prepare-commit-msg") && !find_hook(hooks, "commit-msg")) return message;
  {
    std::ofstream file(hooks.message_file, std::ios::binary | std::ios::trunc);
    file << message;
    if (!file.flush()) return util::fail("could not write " + hooks.message_file);
  }
  // run_hook succeeds for a hook that is absent, so when only one of the two exists, only that one
  // runs.
  GC_TRY(run_hook(hooks, "prepare-commit-msg", {hooks.message_file_arg, "message"}));
  GC_TRY(run_hook(hooks, "commit-msg", {hooks.message_file_arg}));
  std::ifstream file(hooks.message_file, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  if (!file) return util::fail("could not read " + hooks.message_file);
  std::string edited = std::move(content).str();
  // The emptiness test uses a trimmed copy; the message returned keeps its white space as the
  // hooks left it.
  if (util::trim(edited).empty()) return util::fail("empty commit message");
  return edited;
}

// Any failure, including a timeout, is dropped.
void run_post_commit(const CommitHooks& hooks) { (void)run_hook(hooks, "post-commit", {}); }

}  // namespace repo

// Which configuration files libgit2 reads: the test sandbox keeps it away from
// the machine's own, and the program follows git's environment variables.

#include <gtest/gtest.h>

#include <git2.h>

#include <string>

#include "repo/git.hpp"
#include "repo/open.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"

namespace {

using testsupport::TempRepo;

// Asks libgit2 for the search path of one configuration level; a non-zero return fails the test,
// but the buffer is still returned.
std::string search_path(git_config_level_t level) {
  repo::GitBuf buf;
  EXPECT_EQ(git_libgit2_opts(GIT_OPT_GET_SEARCH_PATH, level, buf.get()), 0);
  return std::string(buf.view());
}

// Opens the repository and reads one key from a configuration snapshot; a failed open yields an
// empty string after recording the failure.
std::string config_value(const TempRepo& r, const char* name) {
  auto repository = repo::open_repository(r.str());
  EXPECT_TRUE(repository.has_value()) << repository.error().chain();
  if (!repository) return {};
  git_config* raw = nullptr;
  EXPECT_EQ(git_repository_config_snapshot(&raw, repository->get()), 0);
  repo::ConfigPtr config(raw);
  const char* value = nullptr;
  if (git_config_get_string(&value, config.get(), name) < 0) {
    // An unset key leaves an error in libgit2's per-thread error slot; clearing it keeps it from
    // showing up in later calls.
    git_error_clear();
    return "<unset>";
  }
  // The string belongs to the snapshot, and converting it into the returned std::string happens
  // before config releases it.
  return value;
}

TEST(ConfigSandbox, EverySearchPathLiesInsideTheSandbox) {
  repo::ensure_libgit2();
  const std::string root = testsupport::sandbox_root().string();
  for (auto level : {GIT_CONFIG_LEVEL_SYSTEM, GIT_CONFIG_LEVEL_PROGRAMDATA, GIT_CONFIG_LEVEL_XDG,
                     GIT_CONFIG_LEVEL_GLOBAL}) {
    const std::string path = search_path(level);
    // Empty means "no file at all", which is as good.
    if (!path.empty()) {
      // Requiring root followed by "/" keeps a sibling directory whose name merely begins with the
      // sandbox path from passing.
      EXPECT_TRUE(path.starts_with(root + "/")) << level << ": " << path;
    }
  }
}

TEST(ConfigSandbox, FilesOnTheSearchPathsAreTheOnesRead) {
  // The machine's /etc/gitconfig may define a credential helper; the sandbox's
  // own files are the only ones the library sees.
  TempRepo r;
  EXPECT_EQ(config_value(r, "sandbox.probe"), "<unset>");
  const auto home = testsupport::sandbox_root() / "home";
  // Written through git into the XDG-location file under the sandbox home; each config_value opens
  // a fresh snapshot, so the new value is seen.
  testsupport::git(r.path(), {"config", "--file", (home / ".config" / "git" / "config").string(),
                              "sandbox.probe", "from-xdg"});
  EXPECT_EQ(config_value(r, "sandbox.probe"), "from-xdg");
  testsupport::git(r.path(), {"config", "--file", (home / ".config" / "git" / "config").string(), "--unset",
                              "sandbox.probe"});
  EXPECT_EQ(config_value(r, "sandbox.probe"), "<unset>");
}

TEST(ConfigEnvironment, GlobalAndSystemFilesNamedByTheEnvironmentAreRead) {
  TempRepo r;
  const auto dir = testsupport::make_temp_dir("config-env");
  testsupport::git(dir, {"config", "--file", (dir / "system").string(), "probe.system", "s"});
  testsupport::git(dir, {"config", "--file", (dir / "global").string(), "probe.global", "g"});
  testsupport::git(dir, {"config", "--file", (dir / "global").string(), "probe.both", "global wins"});
  testsupport::git(dir, {"config", "--file", (dir / "system").string(), "probe.both", "system"});

  struct Case {
    const char* nosystem;
    bool system_seen;
  } cases[] = {{nullptr, true}, {"1", false}, {"true", false}, {"0", true}, {"false", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nosystem ? c.nosystem : "(unset)");
    // Each variable is scoped to one loop pass, so one case's setting cannot carry into the next.
    testsupport::ScopedEnv nosystem("GIT_CONFIG_NOSYSTEM", c.nosystem);
    testsupport::ScopedEnv system("GIT_CONFIG_SYSTEM", (dir / "system").c_str());
    testsupport::ScopedEnv global("GIT_CONFIG_GLOBAL", (dir / "global").c_str());
    EXPECT_EQ(config_value(r, "probe.system"), c.system_seen ? "s" : "<unset>");
    EXPECT_EQ(config_value(r, "probe.global"), "g");
    // probe.both is set in both files, and the global level outranks the system level whether or
    // not the system file is read.
    EXPECT_EQ(config_value(r, "probe.both"), "global wins");
  }
}

}  // namespace

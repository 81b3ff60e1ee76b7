#include "repo/ref_operations.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <fmt/format.h>

#include "repo/open.hpp"

namespace repo {
namespace {

bool valid_ref(const std::string& full_name) {
  int valid = 0;
  if (git_reference_name_is_valid(&valid, full_name.c_str()) < 0) {
    git_error_clear();
    return false;
  }
  return valid != 0;
}

util::Result<ObjectPtr> resolve(git_repository* repository, const std::string& revision) {
  ObjectPtr object;
  GC_TRY(check(git_revparse_single(out(object), repository, revision.c_str()),
               fmt::format("not a valid object name: '{}'", revision)));
  return object;
}

util::Result<ReferencePtr> local_branch(git_repository* repository, const std::string& name, std::string missing) {
  ReferencePtr branch;
  GC_TRY(check(git_branch_lookup(out(branch), repository, name.c_str(), GIT_BRANCH_LOCAL), std::move(missing)));
  return branch;
}

bool branch_exists(git_repository* repository, const std::string& name) {
  ReferencePtr branch;
  const bool found = git_branch_lookup(out(branch), repository, name.c_str(), GIT_BRANCH_LOCAL) == 0;
  git_error_clear();
  return found;
}

// The repository's own configuration file, where git branch writes.
util::Result<ConfigPtr> local_config(git_repository* repository) {
  ConfigPtr config;
  GC_TRY(check(git_repository_config(out(config), repository), "read configuration"));
  ConfigPtr local;
  GC_TRY(check(git_config_open_level(out(local), config.get(), GIT_CONFIG_LEVEL_LOCAL),
               "read the repository's configuration"));
  return local;
}

// A setting from every level of the configuration; empty when unset.
std::string setting(git_repository* repository, const char* name) {
  // One call a statement: a handle holds its object only once the
  // expression that made it is over.
  ConfigPtr config;
  const bool opened = git_repository_config_snapshot(out(config), repository) == 0;
  git::GitBuf value;
  if (!opened || git_config_get_string_buf(value.get(), config.get(), name) < 0) {
    git_error_clear();
    return {};
  }
  return std::string(value.view());
}

bool has_entry(git_config* config, const std::string& name) {
  ConfigEntryPtr entry;
  const bool found = git_config_get_entry(out(entry), config, name.c_str()) == 0;
  git_error_clear();
  return found && entry;
}

// Deletes every value of `name`; none is fine.
util::Result<void> delete_all(git_config* config, const std::string& name) {
  const int code = git_config_delete_multivar(config, name.c_str(), ".*");
  if (code == GIT_ENOTFOUND) {
    git_error_clear();
    return {};
  }
  return check(code, "remove " + name);
}

// The subsection of a section header line (`[branch "name"]`, white space
// around), when the section is `section`; git's escapes undone.
std::optional<std::string> header_subsection(const std::string& line, const std::string& section,
                                             std::size_t& header_end) {
  std::size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos || line[i] != '[') return std::nullopt;
  ++i;
  const std::size_t name_end = line.find_first_of(" \t\"]", i);
  if (name_end == std::string::npos) return std::nullopt;
  std::string name = line.substr(i, name_end - i);
  std::ranges::transform(name, name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (name != section) return std::nullopt;
  i = line.find_first_not_of(" \t", name_end);
  if (i == std::string::npos || line[i] != '"') return std::nullopt;
  std::string sub;
  for (++i; i < line.size() && line[i] != '"'; ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) ++i;
    sub += line[i];
  }
  if (i >= line.size()) return std::nullopt;
  const std::size_t close = line.find(']', i + 1);
  if (close == std::string::npos || line.find_first_not_of(" \t", i + 1) != close) return std::nullopt;
  header_end = close + 1;
  return sub;
}

std::string quoted_subsection(const std::string& name) {
  std::string out = "\"";
  for (const char c : name) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Renames section `branch.<from>` to `branch.<to>` where it stands in the
// repository's own configuration file, as git does: libgit2 would append the
// values as a new section at the end and leave the old header behind, which
// changes the order git lists branches' settings in. Written through a lock
// file and a rename, as git writes it; no section, no write.
util::Result<void> rename_branch_section(git_repository* repository, const std::string& from, const std::string& to) {
  namespace fs = std::filesystem;
  const fs::path file = fs::path(git_repository_commondir(repository)) / "config";
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::ostringstream read;
  read << in.rdbuf();
  const std::string text = std::move(read).str();
  std::string renamed;
  bool changed = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(start, end - start);
    std::size_t header_end = 0;
    if (const auto sub = header_subsection(line, "branch", header_end); sub && *sub == from) {
      renamed += "[branch " + quoted_subsection(to) + "]" + line.substr(header_end);
      changed = true;
    } else {
      renamed += line;
    }
    start = end;
  }
  if (!changed) return {};
  const fs::path lock = fs::path(file).concat(".lock");
  std::FILE* out = std::fopen(lock.c_str(), "wbx");
  if (out == nullptr) return util::fail("could not lock " + file.string());
  const bool written = std::fwrite(renamed.data(), 1, renamed.size(), out) == renamed.size();
  if (std::fclose(out) != 0 || !written) {
    std::error_code ignored;
    fs::remove(lock, ignored);
    return util::fail("could not write " + lock.string());
  }
  std::error_code error;
  fs::rename(lock, file, error);
  if (error) {
    fs::remove(lock, error);
    return util::fail("could not replace " + file.string());
  }
  return {};
}

}  // namespace

util::Result<void> record_upstream(git_repository* repository, const std::string& branch, const std::string& remote,
                                   const std::string& merge) {
  ConfigPtr local = GC_TRY(local_config(repository));
  const std::string section = "branch." + branch;
  GC_TRY(check(git_config_set_string(local.get(), (section + ".remote").c_str(), remote.c_str()),
               "set " + section + ".remote"));
  // git removes every merge value and adds the new one at the section's end.
  GC_TRY(delete_all(local.get(), section + ".merge"));
  GC_TRY(check(git_config_set_string(local.get(), (section + ".merge").c_str(), merge.c_str()),
               "set " + section + ".merge"));
  // branch.autoSetupRebase asks for rebasing pulls on what it names.
  const std::string auto_rebase = setting(repository, "branch.autosetuprebase");
  if (auto_rebase == "always" || auto_rebase == (remote == "." ? "local" : "remote"))
    GC_TRY(check(git_config_set_string(local.get(), (section + ".rebase").c_str(), "true"), "set " + section + ".rebase"));
  return {};
}

util::Result<void> check_branch_name(const std::string& name) {
  // git takes a leading '-' for an option and keeps "HEAD" for HEAD itself.
  if (name.empty() || name.front() == '-' || name == "HEAD" || !valid_ref("refs/heads/" + name))
    return util::fail(fmt::format("'{}' is not a valid branch name", name));
  return {};
}

util::Result<void> check_tag_name(const std::string& name) {
  if (name.empty() || name.front() == '-' || !valid_ref("refs/tags/" + name))
    return util::fail(fmt::format("'{}' is not a valid tag name.", name));
  return {};
}

util::Result<void> create_branch_at(const std::string& repo_path, const std::string& name,
                                    const std::string& revision) {
  GC_TRY(check_branch_name(name));
  auto repository = GC_TRY(open_repository(repo_path));
  if (branch_exists(repository.get(), name)) return util::fail(fmt::format("a branch named '{}' already exists", name));
  const ObjectPtr object = GC_TRY(resolve(repository.get(), revision));
  CommitPtr commit;
  GC_TRY(check(git_object_peel(out<git_object>(commit), object.get(), GIT_OBJECT_COMMIT),
               fmt::format("not a valid object name: '{}'", revision)));
  ReferencePtr branch;
  GC_TRY(check(git_branch_create(out(branch), repository.get(), name.c_str(), commit.get(), /*force=*/0),
               "create branch " + name));
  return {};
}

util::Result<void> create_tag(const std::string& repo_path, const std::string& name, const std::string& revision,
                              const std::string& message) {
  GC_TRY(check_tag_name(name));
  auto repository = GC_TRY(open_repository(repo_path));
  ReferencePtr existing;
  if (git_reference_lookup(out(existing), repository.get(), ("refs/tags/" + name).c_str()) == 0)
    return util::fail(fmt::format("tag '{}' already exists", name));
  git_error_clear();
  // Like git, the tag points at what the revision names, a tag included.
  const ObjectPtr target = GC_TRY(resolve(repository.get(), revision));
  git_oid id;
  if (message.empty()) {
    GC_TRY(check(git_tag_create_lightweight(&id, repository.get(), name.c_str(), target.get(), /*force=*/0),
                 "create tag " + name));
    return {};
  }
  SignaturePtr tagger;
  GC_TRY(check(git_signature_default(out(tagger), repository.get()),
               "no identity \xE2\x80\x94 set user.name and user.email"));
  // `git tag -m` cleans the message as a commit's: comment lines, trailing
  // white space and runs of blank lines go, and it ends in one line break.
  git::GitBuf cleaned;
  GC_TRY(check(git_message_prettify(cleaned.get(), message.c_str(), /*strip_comments=*/1, '#'), "clean up message"));
  const std::string text(cleaned.view());
  GC_TRY(check(git_tag_create(&id, repository.get(), name.c_str(), target.get(), tagger.get(), text.c_str(), 0),
               "create tag " + name));
  return {};
}

util::Result<void> delete_tag(const std::string& repo_path, const std::string& name) {
  auto repository = GC_TRY(open_repository(repo_path));
  ReferencePtr tag;
  GC_TRY(check(git_reference_lookup(out(tag), repository.get(), ("refs/tags/" + name).c_str()),
               fmt::format("tag '{}' not found.", name)));
  GC_TRY(check(git_reference_delete(tag.get()), "delete tag " + name));
  return {};
}

util::Result<void> rename_branch(const std::string& repo_path, const std::string& name, const std::string& new_name) {
  auto repository = GC_TRY(open_repository(repo_path));
  ReferencePtr branch = GC_TRY(local_branch(repository.get(), name, fmt::format("No branch named '{}'.", name)));
  GC_TRY(check_branch_name(new_name));
  if (new_name == name) return {};
  if (branch_exists(repository.get(), new_name))
    return util::fail(fmt::format("a branch named '{}' already exists", new_name));
  // The reference alone (HEAD follows when it named the branch); the
  // configuration is moved as git moves it.
  ReferencePtr renamed;
  const std::string log = fmt::format("Branch: renamed refs/heads/{} to refs/heads/{}", name, new_name);
  GC_TRY(check(git_reference_rename(out(renamed), branch.get(), ("refs/heads/" + new_name).c_str(), /*force=*/0,
                                    log.c_str()),
               "branch rename failed"));
  GC_TRY_CTX(rename_branch_section(repository.get(), name, new_name),
             fmt::format("renamed {} to {}, but its settings stayed under the old name", name, new_name));
  return {};
}

util::Result<void> set_upstream(const std::string& repo_path, const std::string& name, const std::string& upstream) {
  auto repository = GC_TRY(open_repository(repo_path));
  git_repository* repo = repository.get();
  ReferencePtr branch = GC_TRY(local_branch(repo, name, fmt::format("branch '{}' does not exist", name)));
  ConfigPtr local = GC_TRY(local_config(repo));
  const std::string section = "branch." + name;
  if (upstream.empty()) {
    // git asks the configuration, not whether the upstream branch still exists.
    if (!has_entry(local.get(), section + ".merge"))
      return util::fail(fmt::format("Branch '{}' has no upstream information", name));
    GC_TRY(delete_all(local.get(), section + ".remote"));
    GC_TRY(delete_all(local.get(), section + ".merge"));
    return {};
  }
  // A local branch first, then a remote-tracking one, in git's order of
  // reading a short name.
  std::string remote = ".";
  std::string merge = "refs/heads/" + upstream;
  if (!branch_exists(repo, upstream)) {
    ReferencePtr found;
    if (git_branch_lookup(out(found), repo, upstream.c_str(), GIT_BRANCH_REMOTE) < 0) {
      git_error_clear();
      return util::fail(fmt::format("the requested upstream branch '{}' does not exist", upstream));
    }
    // The remote whose fetch refspec maps to it, and the branch there.
    const std::string refname = git_reference_name(found.get());
    git::GitBuf remote_name;
    RemotePtr remote_handle;
    if (git_branch_remote_name(remote_name.get(), repo, refname.c_str()) < 0 ||
        git_remote_lookup(out(remote_handle), repo, std::string(remote_name.view()).c_str()) < 0) {
      git_error_clear();
      return util::fail(
          fmt::format("cannot set up tracking information; starting point '{}' is not a branch", upstream));
    }
    remote = std::string(remote_name.view());
    bool mapped = false;
    for (std::size_t i = 0, n = git_remote_refspec_count(remote_handle.get()); i < n && !mapped; ++i) {
      const git_refspec* spec = git_remote_get_refspec(remote_handle.get(), i);
      if (git_refspec_direction(spec) != GIT_DIRECTION_FETCH || !git_refspec_dst_matches(spec, refname.c_str()))
        continue;
      git::GitBuf source;
      if (git_refspec_rtransform(source.get(), spec, refname.c_str()) == 0) {
        merge = std::string(source.view());
        mapped = true;
      }
    }
    git_error_clear();
    if (!mapped)
      return util::fail(
          fmt::format("cannot set up tracking information; starting point '{}' is not a branch", upstream));
  }
  return record_upstream(repo, name, remote, merge);
}

}  // namespace repo

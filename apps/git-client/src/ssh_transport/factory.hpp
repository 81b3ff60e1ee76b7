#pragma once

#include <git2.h>

namespace ssh_transport {

// libgit2's transport factory for ssh://, git+ssh://, ssh+git:// and scp-like
// remotes. `param` is null or points to the Limits to use (tests shorten them);
// they must outlive every transport made.
int create_transport(git_transport** out, git_remote* owner, void* param);

}  // namespace ssh_transport

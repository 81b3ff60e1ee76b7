#pragma once

#include <git2.h>

namespace ssh_transport {

// libgit2's transport factory for ssh://, git+ssh://, ssh+git:// and scp-like
// remotes.
int create_transport(git_transport** out, git_remote* owner, void* param);

}  // namespace ssh_transport

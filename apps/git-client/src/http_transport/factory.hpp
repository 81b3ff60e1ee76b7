#pragma once

#include <git2.h>

namespace http_transport {

// libgit2's transport factory for http:// and https:// remotes.
int create_transport(git_transport** out, git_remote* owner, void* param);

}  // namespace http_transport

#pragma once

#include <git2.h>

namespace http_transport {

// libgit2's transport factory for http:// and https:// remotes. `param` is null
// or points to the http_transport::Limits to use (tests shorten them); they
// must outlive every transport made.
int create_transport(git_transport** out, git_remote* owner, void* param);

}  // namespace http_transport

/*
 * Builds libgit2 transports for HTTP remotes. create_transport reads the optional limits and has
 * make_subtransport assemble an HttpSubtransport from the current configuration's client and the
 * credential scopes of the remote's fetch and push URLs. It wraps that in a stateless-RPC smart
 * transport. Errors, and any exception, become a libgit2 error report instead of leaving the C
 * callback.
 */
#include "http_transport/factory.hpp"

#include "http_transport/client.hpp"
#include "http_transport/subtransport.hpp"
#include "transport/context.hpp"
#include "transport/credentials.hpp"
#include "transport/smart.hpp"

namespace http_transport {
namespace {

util::Result<std::unique_ptr<HttpSubtransport>> make_subtransport(git_remote* owner, const TimeLimits& limits) {
  auto config = GC_TRY(transport::current_config());
  auto client = GC_TRY(build_client(config.get()));
  std::vector<transport::CredentialScope> scopes;
  if (owner != nullptr) {
    // Without an owner the scope list stays empty, so every later action fails for want of a
    // matching scope.
    for (const char* url : {git_remote_url(owner), git_remote_pushurl(owner)}) {
      if (url == nullptr) continue;
      if (auto scope = GC_TRY(transport::credential_scope(config.get(), url))) scopes.push_back(std::move(*scope));
    }
  }
  return std::make_unique<HttpSubtransport>(std::move(client), std::move(scopes), limits);
}

}  // namespace

int create_transport(git_transport** out, git_remote* owner, void* param) {
  *out = nullptr;
  try {
    const Limits limits = param != nullptr ? *static_cast<const Limits*>(param) : Limits{};
    auto subtransport = make_subtransport(owner, limits.time);
    if (!subtransport) return transport::report_to_libgit2(subtransport.error());
    return transport::make_smart_transport(out, owner, std::move(*subtransport), transport::Mode::StatelessRpc,
                                           limits.advertisement);
  } catch (...) {
    return transport::report_to_libgit2(util::Error("could not create the HTTP transport"));
  }
}

}  // namespace http_transport

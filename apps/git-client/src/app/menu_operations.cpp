// The operations the commit, branch and tag menus run, other than the pushes
// (which go to the remote worker): each is one workspace call, reported in
// the status line and followed by a reload.

#include <fmt/format.h>

#include "app/git_client_app.hpp"

namespace app {

namespace {

// Turns a workspace call that returns nothing on success into the status text to show. A failure
// passes its error through unchanged, and the text is returned only when the call succeeded.
util::Result<std::string> saying(util::Result<void> done, std::string text) {
  if (!done) return std::unexpected(std::move(done).error());
  return text;
}

// The first seven characters of the id; a shorter id comes back whole, because substr stops at the
// end of the string.
std::string short_text(const std::string& id) { return id.substr(0, 7); }

}  // namespace

// Returns false without running anything while another operation is busy, or when no workspace is
// open; in the second case it leaves a notice.
bool GitClientApp::run_menu_operation(const GitClientOperation& op) {
  if (is_busy()) return false;
  if (!workspace_) {
    notice_ = "this needs a repository";
    return false;
  }
  Workspace& workspace = *workspace_;
  // Each alternative of the operation variant maps to one workspace call. Revert, cherry-pick and
  // merge return their own status text; the others get a fixed message through saying. Any
  // alternative not listed ends in the final else and becomes a failure at run time.
  util::Result<std::string> said = std::visit(
      [&](const auto& o) -> util::Result<std::string> {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, operation::CheckoutCommit>)
          return saying(workspace.checkout_commit(o.id), "HEAD is now detached at " + short_text(o.id));
        else if constexpr (std::is_same_v<T, operation::CreateBranchAt>)
          return saying(workspace.create_branch_at(o.name, o.id),
                        fmt::format("Created branch {} at {}", o.name, short_text(o.id)));
        else if constexpr (std::is_same_v<T, operation::CreateTag>)
          return saying(workspace.create_tag(o.name, o.id, o.message),
                        fmt::format("Created tag {} at {}", o.name, short_text(o.id)));
        else if constexpr (std::is_same_v<T, operation::DeleteTag>)
          return saying(workspace.delete_tag(o.name), "Deleted tag " + o.name);
        else if constexpr (std::is_same_v<T, operation::RevertCommit>)
          return workspace.revert_commit(o.id);
        else if constexpr (std::is_same_v<T, operation::CherryPickCommit>)
          return workspace.cherry_pick_commit(o.id);
        else if constexpr (std::is_same_v<T, operation::MergeBranch>)
          return workspace.merge_branch(o.name);
        else if constexpr (std::is_same_v<T, operation::RenameBranch>)
          return saying(workspace.rename_branch(o.name, o.new_name),
                        fmt::format("Renamed branch {} to {}", o.name, o.new_name));
        else if constexpr (std::is_same_v<T, operation::SetUpstream>)
          return saying(workspace.set_upstream(o.name, o.upstream),
                        o.upstream.empty() ? fmt::format("{} no longer has an upstream", o.name)
                                           : fmt::format("{} now tracks {}", o.name, o.upstream));
        else
          return util::fail(std::string("not an operation of the commit, branch or tag menus"));
      },
      op);
  // The error is handed to finish_change, which reports the failure; notice_ and report_ are not
  // touched here.
  if (!said) {
    finish_change(std::unexpected(std::move(said).error()));
    return false;
  }
  // An empty result tells finish_change the change succeeded; the text is then shown as both the
  // notice and the report.
  finish_change({});
  notice_ = report_ = std::move(*said);
  return true;
}

}  // namespace app

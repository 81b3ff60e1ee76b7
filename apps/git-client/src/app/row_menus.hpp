#pragma once

// What the menus of the history's commit rows and the branches screen's
// branch, tag and stash rows offer, and what each entry runs: a typed
// operation at once, or first a prompt for the names it needs. The popup and
// the prompt are the host's; this is the Git client's side of them.

#include <string>
#include <variant>
#include <vector>

#include "actions/actions.hpp"
#include "draw/regions.hpp"
#include "host/popup_menu.hpp"
#include "host/prompt.hpp"
#include "model/snapshot.hpp"

namespace app {

// An entry that needs names first: the prompt asks for them, then the
// operation runs with them. `subject` is the commit's id or the branch's name.
struct NameRequest {
  enum class Kind : std::uint8_t { BranchAt, TagAt, RenameBranch, SetUpstream };
  Kind kind = Kind::BranchAt;
  std::string subject;
  friend bool operator==(const NameRequest&, const NameRequest&) = default;
};

using MenuCommand = std::variant<GitClientOperation, NameRequest>;

struct RowMenuItem {
  host::ui::MenuEntry entry;
  MenuCommand command;  // unused for a separator
};

// The menu of `target` as the snapshot stands: which entries there are and
// which of them can run now. Nothing for a target the snapshot no longer has;
// a commit is looked up in `history`, the rows the history list shows, which
// a filter may have taken from beyond the snapshot's commits.
[[nodiscard]] std::vector<RowMenuItem> row_menu_items(const draw::MenuTarget& target,
                                                      const repo::RepoSnapshot& snapshot,
                                                      const std::vector<repo::CommitSummary>& history);

// The menu's spoken name, "Commit 1a2b3c4", "Branch main", …
[[nodiscard]] std::string row_menu_name(const draw::MenuTarget& target);

// The prompt that asks for `request`'s names, with what the snapshot
// suggests filled in.
[[nodiscard]] host::ui::Prompt name_prompt(const NameRequest& request, const repo::RepoSnapshot& snapshot);

// The operation the prompt's answers make, texts trimmed of white space.
[[nodiscard]] GitClientOperation named_operation(const NameRequest& request, const std::vector<std::string>& values);

// The remote that pushes from a menu go to: the one named origin, else the
// first configured; empty when there is none.
[[nodiscard]] std::string push_remote(const repo::RepoSnapshot& snapshot);

}  // namespace app

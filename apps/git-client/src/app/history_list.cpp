// The history list past its first rows and the history's filter: both read
// on the history worker (app/history_loader) and shown as their results come.

#include <algorithm>
#include <iterator>
#include <utility>

#include "app/git_client_app.hpp"
#include "repo/history_filter.hpp"

namespace app {

// Lanes are assigned over the whole unfiltered list each time its rows change. A list that
// continues is laid out as open at its end, and the graph's width follows the new layout.
void GitClientApp::lay_out_history() {
  history_layout_ = repo::assign_lanes(
      snapshot_.commits, snapshot_.history_continues ? repo::HistoryEnd::Continues : repo::HistoryEnd::Complete);
  snapshot_.graph_width = history_layout_.width;
}

HistoryLoader* GitClientApp::history_loader() {
  const std::optional<std::string> root = root_path();
  // Returns null while no root is known, while the first load is under way, or when no thread can
  // be started; in that last case the failure becomes the notice. A loader for another root is
  // dropped and started afresh.
  if (!root || loading_) return nullptr;
  if (history_loader_ && history_loader_->root() != *root) history_loader_.reset();
  if (!history_loader_) {
    auto started = HistoryLoader::start(*root);
    if (!started) {
      notice_ = started.error().message();
      return nullptr;
    }
    history_loader_ = std::move(*started);
  }
  return history_loader_.get();
}

void GitClientApp::forget_history_reads() {
  // Dropping the loader cancels its filter and joins its thread. Clearing the in-flight ticket
  // lets a later request go out.
  history_loader_.reset();
  extension_in_flight_.reset();
  if (filter_) {
    filter_.reset();
    history_filter_input_.set_text("");
    selected_commit_ = 0;
    history_list_scroll_ = 0;
  }
}

bool GitClientApp::load_more_history() {
  // Returns true when rows are on their way, whether asked for now or earlier. It returns false
  // when the history is complete or nothing can read it.
  if (!snapshot_.history_continues) return false;
  if (extension_in_flight_) return true;
  HistoryLoader* loader = history_loader();
  if (loader == nullptr) return false;
  const std::uint64_t ticket = ++history_ticket_;
  const std::size_t from = snapshot_.commits.size();
  repo::HistoryOptions options;
  // Example: with 300 rows held, the request starts at row 300 and asks for 300 +
  // max_snapshot_commits rows in all, so each call adds at most one more batch.
  options.length = from + repo::max_snapshot_commits;
  options.current_branch = snapshot_.history_current_branch;
  loader->extend(ticket, std::move(options), from);
  extension_in_flight_ = ticket;
  return true;
}

void GitClientApp::filter_history(const std::string& text) {
  if (history_filter_input_.text() != text) history_filter_input_.set_text(text);
  const bool current_branch = settings_.settings.history_current_branch;
  // Empty text ends filtering: the walk is cancelled, and the selection and scroll saved when
  // filtering began come back, with the selection clamped to the rows now held.
  if (text.empty()) {
    if (history_loader_) history_loader_->cancel_filter();
    if (filter_) {
      selected_commit_ = std::min(filter_->saved_selection, snapshot_.commits.size());
      history_list_scroll_ = filter_->saved_scroll;
      filter_.reset();
      selected_commit_file_.reset();
      commit_diff_scroll_ = 0;
    }
    return;
  }
  // Same text and same scope: nothing is redone, so polling with an unchanged input does not
  // restart a walk.
  if (filter_ && filter_->text == text && filter_->current_branch == current_branch) return;
  HistoryFilterState next;
  next.text = text;
  next.current_branch = current_branch;
  // When a filter replaces another, the position saved before the first one is kept, so clearing
  // returns to where the list was before any filtering.
  next.saved_selection = filter_ ? filter_->saved_selection : selected_commit_;
  next.saved_scroll = filter_ ? filter_->saved_scroll : history_list_scroll_;
  next.ticket = ++history_ticket_;
  // With a loader, `next` starts empty and not done. Its matches arrive in batches that
  // poll_history accepts by ticket.
  if (HistoryLoader* loader = history_loader()) {
    loader->filter(next.ticket, text, current_branch);
  } else {
    // A history held in memory (the demonstration's) is all loaded: its
    // rows are the whole history to search.
    const repo::HistoryFilter filter = repo::parse_history_filter(text);
    for (const repo::CommitSummary& commit : snapshot_.commits)
      if (repo::row_matches(filter, commit)) next.rows.push_back(commit);
    next.done = true;
  }
  // Filtered rows are drawn without graph lanes: every match goes in lane 0.
  for (repo::CommitSummary& row : next.rows) row.lane = 0;
  filter_ = std::move(next);
  selected_commit_ = 0;
  selected_commit_file_.reset();
  commit_diff_scroll_ = 0;
  history_list_scroll_ = 0;
}

void GitClientApp::poll_history() {
  // Scrolled to within a screenful of the end, the next rows are asked for
  // before they are needed. Judged before new rows come in, against the
  // list the last frame painted.
  const host::ui::Rect& list = frame_.history_list;
  // Example: with a list 400 high and content 2000 high, scroll 1200 gives 1200 + 800 >= 2000, so
  // more rows are asked for; at scroll 1100 they are not yet.
  if (screen_ == Screen::History && !filter_ && snapshot_.history_continues && !extension_in_flight_ &&
      !list.empty() && history_list_scroll_ + 2 * list.height() >= frame_.history_content_height)
    (void)load_more_history();

  if (history_loader_) {
    for (HistoryExtension& extension : history_loader_->take_extensions()) {
      // Only the request last sent counts. An answer with an older ticket is skipped, and the
      // in-flight mark stays for the newer request.
      if (extension.ticket != extension_in_flight_) continue;
      extension_in_flight_.reset();
      if (!extension.rows) {
        notice_ = extension.rows.error().message();
        continue;
      }
      if (extension.from == 0) {
        // The list in another scope, from its first row.
        snapshot_.commits = std::move(extension.rows->rows);
        snapshot_.history_current_branch = extension.current_branch;
        // While filtering, the position belongs to the filter's rows, so it is left as it is.
        if (!filter_) {
          selected_commit_ = 0;
          history_list_scroll_ = 0;
          selected_commit_file_.reset();
        }
      } else if (extension.from == snapshot_.commits.size() &&
                 extension.current_branch == snapshot_.history_current_branch) {
        std::ranges::move(extension.rows->rows, std::back_inserter(snapshot_.commits));
      } else {
        continue;
      }
      snapshot_.history_continues = extension.rows->continues;
      lay_out_history();
    }
    for (FilterBatch& batch : history_loader_->take_filter_batches()) {
      // Batches from a walk that a newer filter or clearing replaced carry an old ticket and are
      // thrown away.
      if (!filter_ || batch.ticket != filter_->ticket) continue;
      std::ranges::move(batch.rows, std::back_inserter(filter_->rows));
      if (batch.done) filter_->done = true;
      if (batch.error) notice_ = *batch.error;
    }
  }

  // The input's text is the filter, however it was edited.
  if (history_filter_input_.text() != (filter_ ? filter_->text : std::string()))
    filter_history(history_filter_input_.text());

  const bool current_branch = settings_.settings.history_current_branch;
  // A change of the current-branch setting restarts the filter with the same text, since its
  // matches came from the other scope.
  if (filter_ && filter_->current_branch != current_branch) filter_history(filter_->text);
  // The unfiltered list is read again from its first row in the new scope. This waits while
  // another request is out, and is retried on a later poll once that answer is taken.
  if (current_branch != snapshot_.history_current_branch && !extension_in_flight_) {
    if (HistoryLoader* loader = history_loader()) {
      const std::uint64_t ticket = ++history_ticket_;
      repo::HistoryOptions options;
      options.current_branch = current_branch;
      loader->extend(ticket, std::move(options), 0);
      extension_in_flight_ = ticket;
    }
  }
}

}  // namespace app

#pragma once

// The view settings and their persisted form. The application keeps a
// copy that painting reads every frame; the "settings" map of the persisted
// document is the authority that actions change, from the window and from
// automation alike. Once per frame the copy is refreshed from the document.
//
// Persisted entries: "diff_layout" ("split" or "unified"), "show_whitespace",
// "syntax_highlight", "wrap_lines", "ignore_whitespace", "compact_history" and "history_current_branch" (booleans). Missing entries and entries
// of another type read as the defaults, silently: the file is the user's and
// may have been edited by hand or by another version.

#include <string_view>

// Only the vocabulary's types are used here, which the header defines in full;
// settings does not link against the application module, which depends on it.
#include "actions/actions.hpp"
#include "host/persist.hpp"
#include "util/error.hpp"

namespace settings {

inline constexpr std::string_view kSettingsMap = "settings";
inline constexpr std::string_view kDiffLayoutKey = "diff_layout";
inline constexpr std::string_view kShowWhitespaceKey = "show_whitespace";
inline constexpr std::string_view kSyntaxHighlightKey = "syntax_highlight";
inline constexpr std::string_view kWrapLinesKey = "wrap_lines";
inline constexpr std::string_view kIgnoreWhitespaceKey = "ignore_whitespace";
inline constexpr std::string_view kCompactHistoryKey = "compact_history";
inline constexpr std::string_view kHistoryCurrentBranchKey = "history_current_branch";

// Only this exact text selects the side-by-side layout; any other, "Split"
// included, means unified.
inline constexpr std::string_view kSplitLayout = "split";
inline constexpr std::string_view kUnifiedLayout = "unified";

struct ViewSettings {
  bool side_by_side = false;
  bool show_whitespace = false;
  bool syntax_highlight = true;
  bool wrap_lines = false;
  bool ignore_whitespace = false;
  // One line a commit in the history list, for long histories.
  bool compact_history = false;
  // The history lists only the commits reachable from HEAD.
  bool history_current_branch = false;

  friend bool operator==(const ViewSettings&, const ViewSettings&) = default;
};

// The settings a run starts with, before the first synchronisation.
struct StartSettings {
  ViewSettings settings;
  // The start values replace the persisted ones at the first synchronisation
  // instead of the other way round.
  bool start_settings_win = false;
};

// A side-by-side request (GIT_CLIENT_SPLIT, or a scene that shows the split
// layout) selects that layout and makes the start values win.
[[nodiscard]] StartSettings start_settings(bool split_requested);

// start_settings() with the request read from the environment: GIT_CLIENT_SPLIT
// being present is enough, whatever its value ("0" and empty too), unless the
// value is not valid UTF-8, which counts as unset.
[[nodiscard]] StartSettings start_settings_from_environment();

// The settings map, created empty under "settings" when it is missing or is
// not a map. The creation is saved with the document's next write.
const host::persist::Value& ensure_settings_map(host::persist::Document& document);

// The settings as persisted, with the defaults for what is missing.
[[nodiscard]] ViewSettings read_settings(const host::persist::Document& document);

// Stores every entry with one save. Fails with the document's error; the
// values still read back from the document in this run.
[[nodiscard]] util::Result<void> write_settings(const ViewSettings& settings, host::persist::Document& document);

// Stores the one entry that `action` names. Fails with the document's error.
[[nodiscard]] util::Result<void> apply_action(host::persist::Document& document, const app::GitClientAction& action);

// The settings state the application object keeps.
struct SettingsState {
  ViewSettings settings;
  bool settings_synced = false;
  bool start_settings_win = false;

  static SettingsState from(const StartSettings& start) { return {start.settings, false, start.start_settings_win}; }
};

// The per-frame synchronisation. From the second frame on, the document is
// read into `state.settings`, so that a change from any source shows on the
// next frame. On the first frame the persisted values replace the start values
// (unless the start values win), then all of them are written back, so the map
// holds every entry from then on. Only that first write can fail; the frame
// is counted as synchronised anyway, since the values stay in the document.
[[nodiscard]] util::Result<void> sync_settings(SettingsState& state, host::persist::Document& document);

}  // namespace settings

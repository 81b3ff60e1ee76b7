/*
 * Reads and writes the view settings held in the "settings" map of the persisted document.
 * read_settings takes each entry, falling back to its default when the entry is missing or of
 * another type. write_settings stores every entry with one put_all, and apply_action stores the
 * single entry an action names. sync_settings joins them once per frame: its first call settles
 * start against persisted values and writes everything back, and later calls only read. Both
 * writers call ensure_settings_map first, so their entries land in a map even when the stored
 * value was missing or was not one.
 */
#include "settings/settings.hpp"

#include <cstdlib>
#include <type_traits>
#include <utility>
#include <variant>

#include "util/utf8.hpp"

namespace settings {
namespace {

using host::persist::Value;

// A value of another type, such as the text "yes", reads as the fallback just as a missing one
// does.
bool read_flag(const host::persist::Document& document, std::string_view key, bool fallback) {
  const Value* value = document.get(kSettingsMap, key);
  return value && value->is_boolean() ? value->get<bool>() : fallback;
}

}  // namespace

StartSettings start_settings(bool split_requested) {
  StartSettings start;
  start.settings.side_by_side = split_requested;
  start.start_settings_win = split_requested;
  return start;
}

StartSettings start_settings_from_environment() {
  return start_settings(util::strict_utf8(std::getenv("GIT_CLIENT_SPLIT")).has_value());
}

const Value& ensure_settings_map(host::persist::Document& document) { return document.ensure_map(kSettingsMap); }

ViewSettings read_settings(const host::persist::Document& document) {
  // Fallbacks come from a default-constructed ViewSettings, so they always match the struct's
  // initializers.
  const ViewSettings defaults;
  ViewSettings out;
  const Value* layout = document.get(kSettingsMap, kDiffLayoutKey);
  // Anything but the exact text "split", a missing entry included, reads as unified, which matches
  // the default of false.
  out.side_by_side = layout && layout->is_string() && layout->get_ref<const std::string&>() == kSplitLayout;
  out.show_whitespace = read_flag(document, kShowWhitespaceKey, defaults.show_whitespace);
  out.syntax_highlight = read_flag(document, kSyntaxHighlightKey, defaults.syntax_highlight);
  out.wrap_lines = read_flag(document, kWrapLinesKey, defaults.wrap_lines);
  out.ignore_whitespace = read_flag(document, kIgnoreWhitespaceKey, defaults.ignore_whitespace);
  out.compact_history = read_flag(document, kCompactHistoryKey, defaults.compact_history);
  out.history_current_branch = read_flag(document, kHistoryCurrentBranchKey, defaults.history_current_branch);
  return out;
}

util::Result<void> write_settings(const ViewSettings& settings, host::persist::Document& document) {
  ensure_settings_map(document);
  return document.put_all(kSettingsMap, Value{
                                            {kDiffLayoutKey, settings.side_by_side ? kSplitLayout : kUnifiedLayout},
                                            {kShowWhitespaceKey, settings.show_whitespace},
                                            {kSyntaxHighlightKey, settings.syntax_highlight},
                                            {kWrapLinesKey, settings.wrap_lines},
                                            {kIgnoreWhitespaceKey, settings.ignore_whitespace},
                                            {kCompactHistoryKey, settings.compact_history},
                                            {kHistoryCurrentBranchKey, settings.history_current_branch},
                                        });
}

util::Result<void> apply_action(host::persist::Document& document, const app::GitClientAction& action) {
  ensure_settings_map(document);
  // Each action alternative maps to its key and stored value. The static_assert on the last branch
  // stops a new action type from compiling until it gets a branch of its own.
  const auto [key, value] = std::visit(
      [](const auto& a) -> std::pair<std::string_view, Value> {
        using A = std::decay_t<decltype(a)>;
        // Any layout text other than "split" is stored as "unified", so the map only ever holds
        // those two.
        if constexpr (std::is_same_v<A, app::action::SetDiffLayout>)
          return {kDiffLayoutKey, a.layout == kSplitLayout ? kSplitLayout : kUnifiedLayout};
        else if constexpr (std::is_same_v<A, app::action::SetShowWhitespace>)
          return {kShowWhitespaceKey, a.on};
        else if constexpr (std::is_same_v<A, app::action::SetSyntaxHighlight>)
          return {kSyntaxHighlightKey, a.on};
        else if constexpr (std::is_same_v<A, app::action::SetWrapLines>)
          return {kWrapLinesKey, a.on};
        else if constexpr (std::is_same_v<A, app::action::SetIgnoreWhitespace>)
          return {kIgnoreWhitespaceKey, a.on};
        else if constexpr (std::is_same_v<A, app::action::SetCompactHistory>)
          return {kCompactHistoryKey, a.on};
        else {
          static_assert(std::is_same_v<A, app::action::SetHistoryCurrentBranch>, "every action names one entry");
          return {kHistoryCurrentBranchKey, a.on};
        }
      },
      action);
  return document.put(kSettingsMap, key, value);
}

util::Result<void> sync_settings(SettingsState& state, host::persist::Document& document) {
  // After the first frame the document is the authority, and the copy only follows it.
  if (state.settings_synced) {
    state.settings = read_settings(document);
    return {};
  }
  // When start values win, persisted values are overwritten. With GIT_CLIENT_SPLIT set and
  // wrap_lines stored as true, start_settings leaves wrap_lines false, and false is written back.
  if (!state.start_settings_win) state.settings = read_settings(document);
  // Marked before the write, so a failed write is not retried on the next frame.
  state.settings_synced = true;
  return write_settings(state.settings, document);
}

}  // namespace settings

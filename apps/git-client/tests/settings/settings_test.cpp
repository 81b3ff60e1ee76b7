/*
 * Tests the view settings kept in the "settings" map of a persisted Document. read_settings falls
 * back to defaults for each missing or mistyped entry, while write_settings and apply_action store
 * entries and keep every other key. sync_settings copies the document into a SettingsState once
 * per frame. On the first frame it either takes the persisted values or, when the run started with
 * the split variable, writes the start values over them. Later frames only read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include "host/persist.hpp"
#include "settings/settings.hpp"
#include "support/sandbox.hpp"

namespace settings {
// Readable failure output; found by gtest through the argument's namespace.
void PrintTo(const ViewSettings& s, std::ostream* os) {
  *os << "{side_by_side=" << s.side_by_side << " show_whitespace=" << s.show_whitespace
      << " syntax_highlight=" << s.syntax_highlight << " wrap_lines=" << s.wrap_lines << "}";
}
}  // namespace settings

namespace {

namespace fs = std::filesystem;
using host::persist::Document;
using host::persist::Value;
using settings::SettingsState;
using settings::ViewSettings;
using testsupport::make_temp_dir;
using testsupport::ScopedEnv;

// A document on disk holding `json`, opened the way a run opens it.
Document document_with(const std::string& json) {
  const fs::path file = make_temp_dir("settings") / "state.json";
  std::ofstream(file) << json;
  auto doc = Document::open_file(file);
  EXPECT_TRUE(doc) << doc.error().message();
  EXPECT_FALSE(doc->moved_aside()) << json;
  return std::move(*doc);
}

// The inode shows whether a save happened, because each save renames a new file into place.
ino_t inode(const fs::path& file) {
  struct stat st {};
  EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
  return st.st_ino;
}

// Parses the file on disk rather than the in-memory document, so the assertions see only what was
// actually saved.
Value stored(const Document& doc) {
  std::ifstream in(doc.file());
  return Value::parse(in);
}

// In order: side by side, show whitespace, syntax highlight, wrap lines.
const ViewSettings kDefaults{false, false, true, false};

TEST(ReadSettings, DefaultsFillWhatIsMissingOrMistyped) {
  struct Case {
    const char* json;
    ViewSettings expected;
  };
  // A fifth initializer sets ignore_whitespace; the seven-value cases below name all the entries
  // in order, ending with compact_history and history_current_branch.
  const Case cases[] = {
      {"{}", kDefaults},
      {R"({"settings": "not a map"})", kDefaults},
      {R"({"settings": {}})", kDefaults},
      {R"({"settings": {"diff_layout": "split", "show_whitespace": true, "syntax_highlight": false,
                        "wrap_lines": true}})",
       {true, true, false, true}},
      {R"({"settings": {"ignore_whitespace": true}})", {false, false, true, false, true}},
      {R"({"settings": {"ignore_whitespace": "true"}})", kDefaults},
      // Only the exact text "split" is the side-by-side layout.
      {R"({"settings": {"diff_layout": "Split"}})", kDefaults},
      {R"({"settings": {"diff_layout": "split "}})", kDefaults},
      {R"({"settings": {"diff_layout": "unified"}})", kDefaults},
      {R"({"settings": {"diff_layout": true}})", kDefaults},
      // Look-alikes of booleans are not booleans.
      {R"({"settings": {"show_whitespace": "true", "syntax_highlight": 0, "wrap_lines": null}})", kDefaults},
      {R"({"settings": {"show_whitespace": 1, "syntax_highlight": "false", "wrap_lines": [true]}})", kDefaults},
      // Entries outside the map do not count.
      {R"({"wrap_lines": true, "other": {"wrap_lines": true}})", kDefaults},
  };
  // Each case opens its own document, so no case reads what another left behind.
  for (const auto& c : cases) EXPECT_EQ(settings::read_settings(document_with(c.json)), c.expected) << c.json;
}

TEST(WriteSettings, StoresEveryEntryAndKeepsTheRest) {
  // The mistyped "Split" must be replaced with "split", while "theme" and "recent" stay as they
  // were.
  Document doc = document_with(R"({"settings": {"diff_layout": "Split", "theme": "dark"}, "recent": {"a": 1}})");
  ASSERT_TRUE(settings::write_settings({true, true, false, true, true, true, true}, doc));
  EXPECT_EQ(stored(doc), Value::parse(R"({"settings": {"diff_layout": "split", "show_whitespace": true,
      "syntax_highlight": false, "wrap_lines": true, "ignore_whitespace": true, "compact_history": true,
      "history_current_branch": true, "theme": "dark"}, "recent": {"a": 1}})"));
  EXPECT_EQ(settings::read_settings(doc), (ViewSettings{true, true, false, true, true, true, true}));

  ASSERT_TRUE(settings::write_settings(kDefaults, doc));
  // A false side_by_side is stored as the text "unified", not removed.
  EXPECT_EQ(stored(doc)["settings"]["diff_layout"], "unified");
  EXPECT_EQ(settings::read_settings(doc), kDefaults);
}

TEST(EnsureSettingsMap, CreatesTheMapOnlyWhenNeeded) {
  // A default-constructed document has no map yet, so one is created.
  Document missing;
  EXPECT_TRUE(settings::ensure_settings_map(missing).is_object());
  EXPECT_NE(missing.map("settings"), nullptr);

  Document wrong = document_with(R"({"settings": [1, 2]})");
  // A "settings" value that is not a map is returned as an empty value.
  EXPECT_TRUE(settings::ensure_settings_map(wrong).empty());

  Document present = document_with(R"({"settings": {"wrap_lines": true}})");
  EXPECT_EQ(settings::ensure_settings_map(present), Value::parse(R"({"wrap_lines": true})"));
  // An existing map is returned as it is, and the document stays without unsaved changes.
  EXPECT_FALSE(present.has_unsaved_changes());
}

TEST(StartSettings, SplitVariableIsAPresenceSwitch) {
  struct Case {
    const char* value;
    bool split;
  };
  // Any set value turns split on, even "0" or an empty string; a value that is not valid UTF-8
  // counts as unset.
  const Case cases[] = {
      {nullptr, false},
      {"1", true},
      {"0", true},
      {"", true},
      {"\xff", false},  // not valid Unicode: counts as unset
  };
  for (const auto& c : cases) {
    ScopedEnv env("GIT_CLIENT_SPLIT", c.value);
    const auto start = settings::start_settings_from_environment();
    const char* shown = c.value ? c.value : "(unset)";
    EXPECT_EQ(start.settings, (ViewSettings{c.split, false, true, false})) << shown;
    EXPECT_EQ(start.start_settings_win, c.split) << shown;
  }
}

// With no stored map, the first frame keeps the defaults and writes all seven entries.
TEST(SyncSettings, FirstFrameWithoutAMapUsesDefaultsAndPersistsThem) {
  Document doc = document_with("{}");
  auto state = SettingsState::from(settings::start_settings(false));
  ASSERT_TRUE(settings::sync_settings(state, doc));
  EXPECT_TRUE(state.settings_synced);
  EXPECT_EQ(state.settings, kDefaults);
  EXPECT_EQ(stored(doc), Value::parse(R"({"settings": {"diff_layout": "unified", "show_whitespace": false,
      "syntax_highlight": true, "wrap_lines": false, "ignore_whitespace": false, "compact_history": false,
      "history_current_branch": false}})"));
}

// The persisted entries win over the start values, and the five missing ones are written in.
TEST(SyncSettings, PersistedValuesReplaceStartValuesOnTheFirstFrame) {
  Document doc = document_with(R"({"settings": {"diff_layout": "split", "wrap_lines": true}})");
  auto state = SettingsState::from(settings::start_settings(false));
  ASSERT_TRUE(settings::sync_settings(state, doc));
  const ViewSettings expected{true, false, true, true};
  EXPECT_EQ(state.settings, expected);
  EXPECT_EQ(settings::read_settings(doc), expected);
  EXPECT_EQ(stored(doc)["settings"].size(), 7u) << "the missing entries are filled in";
}

TEST(SyncSettings, SplitStartOverwritesThePersistedSettings) {
  Document doc = document_with(R"({"settings": {"diff_layout": "unified", "show_whitespace": true,
                                                "syntax_highlight": false, "wrap_lines": true}})");
  // "0" still means split, because only the variable's presence counts.
  ScopedEnv env("GIT_CLIENT_SPLIT", "0");
  auto state = SettingsState::from(settings::start_settings_from_environment());
  ASSERT_TRUE(settings::sync_settings(state, doc));

  // wrap_lines is false here even though true was stored: the split start writes every start
  // value, not only the layout.
  const ViewSettings start{true, false, true, false};
  EXPECT_EQ(state.settings, start);
  // All the start values are stored, and stay for the runs after this one.
  auto reopened = Document::open_file(doc.file());
  ASSERT_TRUE(reopened);
  EXPECT_EQ(settings::read_settings(*reopened), start);

  // From the second frame on the document rules, whatever the start asked for.
  ASSERT_TRUE(doc.put("settings", "diff_layout", "unified"));
  ASSERT_TRUE(settings::sync_settings(state, doc));
  EXPECT_FALSE(state.settings.side_by_side);
}

TEST(SyncSettings, LaterFramesReadTheDocumentWithoutWriting) {
  Document doc = document_with("{}");
  auto state = SettingsState::from(settings::start_settings(false));
  ASSERT_TRUE(settings::sync_settings(state, doc));

  // A change by someone else (an action from automation) shows on the next frame.
  ASSERT_TRUE(doc.put("settings", "show_whitespace", true));
  // Inode read after the put's own save, so the later comparison checks only the sync.
  const ino_t written = inode(doc.file());
  ASSERT_TRUE(settings::sync_settings(state, doc));
  EXPECT_TRUE(state.settings.show_whitespace);

  // A window toggle flips the copy at once; until its action reaches the
  // document, the next frame shows what is persisted.
  state.settings.syntax_highlight = false;
  ASSERT_TRUE(settings::sync_settings(state, doc));
  EXPECT_TRUE(state.settings.syntax_highlight);
  // Every save renames a new file into place; the same inode means no save.
  EXPECT_EQ(inode(doc.file()), written);
}

// The folder does not exist yet, so opening yields an empty document; a regular file then takes
// the folder's path, so the later save cannot be made.
TEST(SyncSettings, FirstFrameWriteFailureIsReportedAndTheValuesStillHold) {
  const fs::path dir = make_temp_dir("settings") / "app";
  auto opened = Document::open_file(dir / "state.json");
  ASSERT_TRUE(opened);
  Document doc = std::move(*opened);
  // Nothing can be created under a regular file.
  std::ofstream(dir) << "in the way";

  auto state = SettingsState::from(settings::start_settings(true));
  auto synced = settings::sync_settings(state, doc);
  ASSERT_FALSE(synced);
  EXPECT_TRUE(synced.error().message().starts_with("could not write ")) << synced.error().message();
  // settings_synced is set even though the save failed, so the next call counts as a later frame.
  EXPECT_TRUE(state.settings_synced);

  // The run keeps the start values instead of falling back to the defaults.
  ASSERT_TRUE(settings::sync_settings(state, doc));
  EXPECT_TRUE(state.settings.side_by_side);
}

using namespace app::action;

TEST(ApplyAction, StoresOnlyTheEntryTheActionNames) {
  struct Case {
    app::GitClientAction action;
    const char* key;
    Value value;
  };
  // Any layout but the exact text "split" is stored as "unified".
  const Case cases[] = {
      {SetDiffLayout{"split"}, "diff_layout", "split"},
      {SetDiffLayout{"Split"}, "diff_layout", "unified"},
      {SetDiffLayout{"side-by-side"}, "diff_layout", "unified"},
      {SetDiffLayout{""}, "diff_layout", "unified"},
      {SetShowWhitespace{true}, "show_whitespace", true},
      {SetSyntaxHighlight{false}, "syntax_highlight", false},
      {SetWrapLines{true}, "wrap_lines", true},
      {SetIgnoreWhitespace{true}, "ignore_whitespace", true},
      {SetIgnoreWhitespace{false}, "ignore_whitespace", false},
      {SetCompactHistory{true}, "compact_history", true},
      {SetHistoryCurrentBranch{true}, "history_current_branch", true},
  };
  // The "x" placeholders must stay, proving that each action writes only its own key.
  const std::string before = R"({"settings": {"diff_layout": "other", "show_whitespace": "x",
                                              "syntax_highlight": "x", "wrap_lines": "x",
                                              "ignore_whitespace": "x"}})";
  for (const auto& c : cases) {
    Document doc = document_with(before);
    auto applied = settings::apply_action(doc, c.action);
    ASSERT_TRUE(applied) << c.key << ": " << applied.error().message();
    Value expected = Value::parse(before);
    // Expected: the starting document with just the one key replaced.
    expected["settings"][c.key] = c.value;
    EXPECT_EQ(stored(doc), expected) << c.key << " " << c.value;
  }
}

// The non-map value 7 is replaced by a map holding only the new entry, and "recent" is kept.
TEST(ApplyAction, CreatesTheMapWhenMissing) {
  Document doc = document_with(R"({"settings": 7, "recent": {}})");
  ASSERT_TRUE(settings::apply_action(doc, SetShowWhitespace{true}));
  EXPECT_EQ(stored(doc), Value::parse(R"({"settings": {"show_whitespace": true}, "recent": {}})"));
}

TEST(ApplyAction, AutomationChangeShowsOnTheNextFrame) {
  Document doc = document_with("{}");
  auto state = SettingsState::from(settings::start_settings(false));
  ASSERT_TRUE(settings::sync_settings(state, doc));
  ASSERT_FALSE(state.settings.wrap_lines);

  // apply_action changes only the document; the state copy follows at the next sync.
  ASSERT_TRUE(settings::apply_action(doc, SetWrapLines{true}));
  EXPECT_FALSE(state.settings.wrap_lines) << "the copy changes only at the synchronisation";
  ASSERT_TRUE(settings::sync_settings(state, doc));
  EXPECT_TRUE(state.settings.wrap_lines);

  // A window toggle: the copy flips at once, the action persists it, and the
  // next frame reads the same value back.
  state.settings.side_by_side = true;
  ASSERT_TRUE(settings::apply_action(doc, SetDiffLayout{"split"}));
  ASSERT_TRUE(settings::sync_settings(state, doc));
  // wrap_lines is still true from the earlier action, and side_by_side now comes back from the
  // document.
  EXPECT_EQ(state.settings, (ViewSettings{true, false, true, true}));
}

TEST(ApplyAction, StorageFailureIsReturned) {
  const fs::path dir = make_temp_dir("settings") / "app";
  auto opened = Document::open_file(dir / "state.json");
  ASSERT_TRUE(opened);
  Document doc = std::move(*opened);
  // A regular file at the folder's path again makes the save impossible.
  std::ofstream(dir) << "in the way";

  auto applied = settings::apply_action(doc, SetWrapLines{true});
  ASSERT_FALSE(applied);
  // The error names the full path of the file and then, after ": ", the cause.
  EXPECT_TRUE(applied.error().message().starts_with("could not write " + (dir / "state.json").string() + ": "))
      << applied.error().message();
}

}  // namespace

/*
 * Tests the list of recently opened repositories kept in a persisted Document. remember_recent
 * puts a folder at the front, matches other spellings of the same folder by their canonical path,
 * keeps at most ten entries and saves at once. read_recent keeps only the usable entries of old or
 * malformed documents.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/persist.hpp"
#include "settings/recent.hpp"
#include "support/sandbox.hpp"

namespace {

namespace fs = std::filesystem;
using host::persist::Document;
using host::persist::Value;
using Paths = std::vector<std::string>;

// Writes the JSON to disk and opens it as a run would; the file must open and must not have been
// moved aside.
Document document_at(const fs::path& file, const std::string& json) {
  std::ofstream(file) << json;
  auto doc = Document::open_file(file);
  EXPECT_TRUE(doc) << doc.error().message();
  EXPECT_FALSE(doc->moved_aside()) << json;
  return std::move(*doc);
}

TEST(RecentRepositories, MostRecentFirstWithoutDuplicatesAndAtMostTen) {
  // Canonical, so the expected strings match the resolved paths that remember_recent stores.
  const fs::path dir = fs::canonical(testsupport::make_temp_dir("recent"));
  const fs::path file = dir / "state.json";
  Document doc = document_at(file, "{}");
  EXPECT_TRUE(settings::read_recent(doc).empty());
  for (int i = 0; i < 12; ++i) fs::create_directories(dir / ("r" + std::to_string(i)));

  ASSERT_TRUE(settings::remember_recent(doc, dir / "r0"));
  ASSERT_TRUE(settings::remember_recent(doc, dir / "r1"));
  EXPECT_EQ(settings::read_recent(doc), (Paths{(dir / "r1").string(), (dir / "r0").string()}));

  // Another spelling of a remembered folder (a trailing separator as libgit2
  // reports work trees, a "..", a link) moves that entry to the front.
  fs::create_directory_symlink(dir / "r0", dir / "link");
  // A trailing separator, a ".." and a symlink all resolve to r0, so each one moves the r0 entry
  // to the front instead of adding a new one.
  for (const fs::path& spelling : {dir / "r0/", dir / "r1" / ".." / "r0", dir / "link"}) {
    SCOPED_TRACE(spelling.string());
    ASSERT_TRUE(settings::remember_recent(doc, spelling));
    EXPECT_EQ(settings::read_recent(doc), (Paths{(dir / "r0").string(), (dir / "r1").string()}));
  }

  // Ten more folders push r0 and r1 past the limit of ten, leaving r11 down to r2.
  for (int i = 2; i < 12; ++i) ASSERT_TRUE(settings::remember_recent(doc, dir / ("r" + std::to_string(i))));
  Paths expected;
  for (int i = 11; i >= 2; --i) expected.push_back((dir / ("r" + std::to_string(i))).string());
  EXPECT_EQ(settings::read_recent(doc), expected);

  // Saved at once, and read back by the next run alike, other entries kept.
  auto reopened = Document::open_file(file);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(settings::read_recent(*reopened), expected);
  EXPECT_EQ(reopened->get(settings::kRepositoriesMap, settings::kRecentKey)->size(), 10u);
}

TEST(RecentRepositories, OldAndMalformedDocumentsReadAsWhatIsUsable) {
  const fs::path dir = testsupport::make_temp_dir("recent-malformed");
  struct Case {
    const char* json;
    Paths expected;
  };
  // Non-strings, empty and relative paths and nested arrays are dropped, the second "/a" is read
  // as a duplicate, and eleven entries read as the first ten.
  const Case cases[] = {
      {R"({"settings": {"wrap_lines": true}})", {}},
      {R"({"repositories": []})", {}},
      {R"({"repositories": {"recent": "/a"}})", {}},
      {R"({"repositories": {"recent": {"0": "/a"}}})", {}},
      {R"({"repositories": {"recent": null}})", {}},
      {R"({"repositories": {"recent": ["/a", 3, null, "", "relative/b", ["/c"], "/a", "/d"]}})", {"/a", "/d"}},
      {R"({"repositories": {"recent": ["/1","/2","/3","/4","/5","/6","/7","/8","/9","/10","/11"]}})",
       {"/1", "/2", "/3", "/4", "/5", "/6", "/7", "/8", "/9", "/10"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const fs::path file = dir / "state.json";
    Document doc = document_at(file, c.json);
    EXPECT_EQ(settings::read_recent(doc), c.expected);
    // Remembering over a malformed value replaces it and keeps the rest.
    ASSERT_TRUE(settings::remember_recent(doc, dir));
    const Paths after = settings::read_recent(doc);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front(), fs::canonical(dir).string());
    // The remembered folder is added at the front of what was readable, still capped at ten.
    EXPECT_EQ(after.size(), std::min<std::size_t>(c.expected.size() + 1, 10));
  }
  // Other settings and other top-level keys must survive remembering.
  Document kept = document_at(dir / "kept.json", R"({"settings": {"wrap_lines": true}, "other": 1})");
  ASSERT_TRUE(settings::remember_recent(kept, dir));
  EXPECT_EQ(*kept.get("settings", "wrap_lines"), Value(true));
  EXPECT_EQ(kept.root()["other"], Value(1));
}

}  // namespace

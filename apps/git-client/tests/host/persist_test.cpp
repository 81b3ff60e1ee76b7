/*
 * Tests the persisted state document: where its file lives, how put and put_all save at once, how
 * unknown entries and symbolic links survive writes, and how an unreadable file is moved aside
 * rather than lost. write_file_atomically writes a temporary file in the target's directory, runs
 * an optional hook, then renames; the crash tests show that opening a document removes leftover
 * temporary files of dead processes. Each test works in its own temporary directory, with
 * ScopedEnv setting environment variables for one scope.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/persist.hpp"
#include "host/state_document.hpp"
#include "support/sandbox.hpp"

namespace {

namespace fs = std::filesystem;
using host::persist::Document;
using host::persist::Value;
using testsupport::make_temp_dir;
using testsupport::ScopedEnv;

// Reads the whole file in binary mode; a missing file yields an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Creates the parent directories first, so a test can place bytes at any path.
void spit(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Sorted, so comparisons do not depend on directory iteration order.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::ranges::sort(out);
  return out;
}

// XDG_CONFIG_HOME is used only when set, non-empty and absolute; otherwise HOME/.config.
TEST(PersistPaths, ConfigDirFollowsXdgThenHome) {
  struct Case {
    const char* xdg;
    const char* home;
    fs::path expected;
  };
  const Case cases[] = {
      {"/x/config", "/h", "/x/config"},
      {nullptr, "/h", "/h/.config"},
      {"", "/h", "/h/.config"},
      // A relative XDG_CONFIG_HOME is invalid and ignored.
      {"rel/config", "/h", "/h/.config"},
  };
  for (const auto& c : cases) {
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    auto dir = host::persist::config_dir();
    ASSERT_TRUE(dir) << dir.error().message();
    EXPECT_EQ(*dir, c.expected) << (c.xdg ? c.xdg : "(unset)");
  }
}

// The path is the config directory, the identifier as a directory, then "state.json"; an empty
// identifier, a dot segment, a slash or a NUL is rejected.
TEST(PersistPaths, StatePathIsNamedAfterTheApplication) {
  ScopedEnv xdg("XDG_CONFIG_HOME", "/cfg");
  auto path = host::persist::state_path("org.example.App");
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, fs::path("/cfg/org.example.App/state.json"));

  // The identifier names a directory: nothing may lead outside the config dir.
  using namespace std::string_view_literals;
  // The sv literals keep the embedded NUL in "a\0b", which a plain C string would cut to "a".
  for (std::string_view bad : {""sv, "."sv, ".."sv, "../evil"sv, "a/b"sv, "a\0b"sv}) {
    auto rejected = host::persist::state_path(bad);
    ASSERT_FALSE(rejected) << bad;
    EXPECT_TRUE(rejected.error().message().starts_with("invalid application identifier")) << bad;
  }
}

TEST(PersistDocument, FirstChangeCreatesTheFileAndValuesReadBack) {
  const fs::path config = make_temp_dir("config");
  ScopedEnv xdg("XDG_CONFIG_HOME", config.c_str());
  const fs::path file = config / "org.example.App" / "state.json";

  // Opening alone creates nothing; every put or put_all saves immediately, so nothing is unsaved
  // afterwards and no temporary file stays beside state.json.
  auto doc = host::persist::open("org.example.App");
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(doc->file(), file);
  EXPECT_EQ(doc->map("settings"), nullptr);
  EXPECT_FALSE(fs::exists(config / "org.example.App")) << "opening alone writes nothing";

  ASSERT_TRUE(doc->put("settings", "flag", true));
  // Values of several types, including non-ASCII text, must read back unchanged from a second
  // open.
  ASSERT_TRUE(doc->put_all("settings", Value{{"count", 42}, {"ratio", 0.5}, {"name", "zweig ✓"}}));
  ASSERT_TRUE(doc->put("other", "x", "y"));
  EXPECT_FALSE(doc->has_unsaved_changes());
  EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"state.json"}) << "no temporary file left";

  auto again = host::persist::open("org.example.App");
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->root(), doc->root());
  ASSERT_NE(again->get("settings", "name"), nullptr);
  EXPECT_EQ(*again->get("settings", "name"), "zweig ✓");
  EXPECT_EQ(*again->get("settings", "count"), 42);
  EXPECT_EQ(again->get("settings", "missing"), nullptr);
  EXPECT_EQ(again->get("nothing", "flag"), nullptr);
}

// Only the touched keys change: other top-level entries, other maps and keys this program does not
// use inside "settings" are written back as read.
TEST(PersistDocument, EntriesThisProgramDoesNotKnowSurviveWrites) {
  const fs::path file = make_temp_dir("doc") / "state.json";
  spit(file, R"({"version": 3, "windows": {"main": {"w": 800, "h": 600}},
                "settings": {"diff_layout": "split", "future_key": [1, 2]}, "notes": "keep"})");

  auto doc = Document::open_file(file);
  ASSERT_TRUE(doc) << doc.error().message();
  ASSERT_TRUE(doc->put("settings", "wrap_lines", true));
  ASSERT_TRUE(doc->put("settings", "diff_layout", "unified"));

  const Value stored = Value::parse(slurp(file));
  EXPECT_EQ(stored, Value::parse(R"({"version": 3, "windows": {"main": {"w": 800, "h": 600}},
      "settings": {"diff_layout": "unified", "future_key": [1, 2], "wrap_lines": true}, "notes": "keep"})"));
}

// ensure_map replaces a non-map "settings" with an empty map and marks an unsaved change without
// saving; the explicit save then writes it.
TEST(PersistDocument, EnsureMapReplacesANonMapAndIsWrittenWithTheNextSave) {
  const fs::path file = make_temp_dir("doc") / "state.json";
  spit(file, R"({"settings": "oops", "other": {"a": 1}})");
  auto doc = Document::open_file(file);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->map("settings"), nullptr);

  EXPECT_TRUE(doc->ensure_map("settings").empty());
  EXPECT_TRUE(doc->has_unsaved_changes());
  ASSERT_TRUE(doc->save());
  EXPECT_EQ(Value::parse(slurp(file)), Value::parse(R"({"settings": {}, "other": {"a": 1}})"));
}

// Wraps "1" in depth copies of open and close, e.g. nested(2, "[", "]") gives "[[1]]".
std::string nested(std::size_t depth, const std::string& open, const std::string& close) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open;
  text += "1";
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

// Every case opens as an empty document, its file renamed to "state.json.corrupt-" plus a suffix
// in the same directory; the next put writes a fresh state.json. Cases include one level past
// max_document_depth, text cut off, a JSON array, an empty file, invalid UTF-8 and trailing text.
TEST(PersistDocument, UnparsableFileIsMovedAsideAndKept) {
  const std::string cases[] = {
      // Nesting like this would cost gigabytes or the stack on every save.
      nested(20'000, "{\"a\":", "}"),
      "{\"a\":" + nested(200'000, "[", "]") + "}",
      nested(host::persist::max_document_depth + 1, "{\"a\":", "}"),
      "not json at all",
      R"({"settings": {"wrap_lines": tr)",  // cut off mid-write
      "[1, 2, 3]",                          // JSON, but not a document of maps
      "",
      "{\"settings\": {\"a\": \"\xff\"}}",  // invalid UTF-8
      R"({"a": 1} trailing)",
  };
  for (const auto& bytes : cases) {
    const fs::path dir = make_temp_dir("corrupt");
    const fs::path file = dir / "state.json";
    spit(file, bytes);

    auto doc = Document::open_file(file);
    ASSERT_TRUE(doc) << bytes << ": " << doc.error().message();
    EXPECT_TRUE(doc->root().empty()) << bytes;
    ASSERT_TRUE(doc->moved_aside()) << bytes;
    const fs::path aside = *doc->moved_aside();
    EXPECT_EQ(aside.parent_path(), dir);
    EXPECT_TRUE(aside.filename().string().starts_with("state.json.corrupt-")) << aside;
    EXPECT_EQ(slurp(aside), bytes) << "the unreadable file is kept byte for byte";
    EXPECT_FALSE(fs::exists(file));

    ASSERT_TRUE(doc->put("settings", "wrap_lines", true));
    EXPECT_EQ(Value::parse(slurp(file)), Value::parse(R"({"settings": {"wrap_lines": true}})"));
    EXPECT_EQ(slurp(aside), bytes) << "saving never touches the moved file";
  }
}

TEST(PersistDocument, NestingUpToTheLimitIsKept) {
  const fs::path dir = make_temp_dir("nested");
  const fs::path file = dir / "state.json";
  // Brackets inside texts are no nesting.
  const std::string deep = nested(host::persist::max_document_depth, "{\"a\":", "}");
  // Drops the final "}" and adds it back after a "b" member, so "b" sits in the outermost object
  // and the depth stays exactly at the limit.
  const std::string text = deep.substr(0, deep.size() - 1) + R"(, "b": "[[[[{{{{\"[[[[")" + "}";
  spit(file, text);
  auto doc = Document::open_file(file);
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_FALSE(doc->moved_aside());
  EXPECT_EQ(doc->root(), Value::parse(text));
}

// Writes go through the link to its target: the link stays a link, and no temporary file is left
// in the target's directory.
TEST(PersistDocument, SymbolicLinkIsWrittenThrough) {
  const fs::path dir = make_temp_dir("linked");
  const fs::path real = dir / "dotfiles" / "state.json";
  spit(real, R"({"other": {"kept": 1}})");
  fs::create_directories(dir / "config");
  const fs::path link = dir / "config" / "state.json";
  // The relative target is resolved from the link's own directory.
  fs::create_symlink("../dotfiles/state.json", link);

  auto doc = Document::open_file(link);
  ASSERT_TRUE(doc) << doc.error().message();
  ASSERT_TRUE(doc->put("settings", "wrap_lines", true));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  EXPECT_EQ(Value::parse(slurp(real)), Value::parse(R"({"other": {"kept": 1}, "settings": {"wrap_lines": true}})"));
  EXPECT_EQ(names_in(dir / "dotfiles"), std::vector<std::string>{"state.json"});

  // A link to a file that does not exist yet creates that file.
  const fs::path dangling = dir / "config" / "new.json";
  fs::create_symlink(dir / "dotfiles" / "new.json", dangling);
  ASSERT_TRUE(host::persist::write_file_atomically(dangling, "{}\n"));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dangling)));
  EXPECT_EQ(slurp(dir / "dotfiles" / "new.json"), "{}\n");

  // An unreadable target is moved aside; the link stays and leads to the
  // next save's file.
  spit(real, "garbage");
  auto reopened = Document::open_file(link);
  ASSERT_TRUE(reopened && reopened->moved_aside());
  // The moved-aside copy lies next to the target, not next to the link; equivalent compares the
  // directories as files, whatever path spelling each has.
  EXPECT_TRUE(fs::equivalent(reopened->moved_aside()->parent_path(), dir / "dotfiles"));
  ASSERT_TRUE(reopened->put("settings", "wrap_lines", false));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  EXPECT_EQ(Value::parse(slurp(real)), Value::parse(R"({"settings": {"wrap_lines": false}})"));

  // A loop of links is an error, not a replaced link.
  const fs::path loop = dir / "loop.json";
  // The link points at itself and cannot be resolved, so the write fails and the link is not
  // replaced by a file.
  fs::create_symlink("loop.json", loop);
  EXPECT_FALSE(host::persist::write_file_atomically(loop, "{}"));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(loop)));
}

// Each move gets a distinct name, so a second unreadable file never replaces the first kept copy.
TEST(PersistDocument, SecondCorruptFileDoesNotOverwriteTheFirst) {
  const fs::path dir = make_temp_dir("corrupt");
  const fs::path file = dir / "state.json";
  spit(file, "first garbage");
  auto first = Document::open_file(file);
  ASSERT_TRUE(first && first->moved_aside());
  spit(file, "second garbage");
  auto second = Document::open_file(file);
  ASSERT_TRUE(second && second->moved_aside());

  EXPECT_NE(*first->moved_aside(), *second->moved_aside());
  EXPECT_EQ(slurp(*first->moved_aside()), "first garbage");
  EXPECT_EQ(slurp(*second->moved_aside()), "second garbage");
}

TEST(PersistDocument, FileThatCannotBeReadIsAnErrorNotAnEmptyDocument) {
  // Treating it as empty would overwrite it with the next save.
  const fs::path dir = make_temp_dir("unreadable");
  // A directory at the file's path cannot be read as a file, so open fails with "could not read
  // PATH: " and moves nothing aside.
  fs::create_directories(dir / "state.json");
  auto doc = Document::open_file(dir / "state.json");
  ASSERT_FALSE(doc);
  EXPECT_TRUE(doc.error().message().starts_with("could not read " + (dir / "state.json").string() + ": "))
      << doc.error().message();
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"state.json"});
}

// The first put creates app_dir; a file put in its place makes the next save fail, yet the change
// stays in memory and marked unsaved, and once the file is gone save writes both values.
TEST(PersistDocument, FailedSaveKeepsTheChangeAndRetries) {
  const fs::path config = make_temp_dir("config");
  const fs::path app_dir = config / "app";
  auto doc = Document::open_file(app_dir / "state.json");
  ASSERT_TRUE(doc);
  ASSERT_TRUE(doc->put("settings", "a", 1));

  // A regular file where the directory should be makes every write fail, even
  // for root, whom permission bits would not stop.
  fs::remove_all(app_dir);
  spit(app_dir, "in the way");
  auto failed = doc->put("settings", "b", 2);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message().starts_with("could not write " + (app_dir / "state.json").string() + ": "))
      << failed.error().message();
  EXPECT_TRUE(doc->has_unsaved_changes());
  ASSERT_NE(doc->get("settings", "b"), nullptr) << "the change still reads back in this run";

  fs::remove(app_dir);
  ASSERT_TRUE(doc->save());
  EXPECT_EQ(Value::parse(slurp(app_dir / "state.json")), Value::parse(R"({"settings": {"a": 1, "b": 2}})"));
}

// The byte 0xE9 alone is not valid UTF-8; the save succeeds and it reads back as the replacement
// character U+FFFD.
TEST(PersistDocument, InvalidUtf8TextStillSaves) {
  const fs::path file = make_temp_dir("doc") / "state.json";
  auto doc = Document::open_file(file);
  ASSERT_TRUE(doc);
  auto saved = doc->put("recent", "path", "/repo/caf\xe9");
  ASSERT_TRUE(saved) << saved.error().message();
  auto again = Document::open_file(file);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again->get("recent", "path"), "/repo/caf\xef\xbf\xbd");
}

// A default Document has no file: put succeeds and leaves nothing unsaved.
TEST(PersistDocument, InMemoryDocumentWritesNothing) {
  Document doc;
  EXPECT_TRUE(doc.file().empty());
  ASSERT_TRUE(doc.put("settings", "a", true));
  EXPECT_FALSE(doc.has_unsaved_changes());
  EXPECT_EQ(*doc.get("settings", "a"), true);
}

// The hook runs once the temporary file is complete and before the rename; its failure is returned
// as is, the temporary file is deleted and the old contents stay. A later write keeps the file's
// 0640 mode.
TEST(AtomicWrite, InterruptedBeforeRenameLeavesTheOldContents) {
  const fs::path dir = make_temp_dir("atomic");
  const fs::path file = dir / "state.json";
  spit(file, "old");
  ::chmod(file.c_str(), 0640);

  fs::path seen_temp;
  auto result = host::persist::write_file_atomically(file, "new", [&](const fs::path& temp) -> util::Result<void> {
    seen_temp = temp;
    EXPECT_EQ(temp.parent_path(), dir) << "the rename must stay within one file system";
    EXPECT_EQ(slurp(temp), "new") << "the new bytes are complete before the rename";
    EXPECT_EQ(slurp(file), "old");
    return util::fail("interrupted");
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "interrupted");
  EXPECT_EQ(slurp(file), "old");
  EXPECT_FALSE(fs::exists(seen_temp));
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"state.json"});

  ASSERT_TRUE(host::persist::write_file_atomically(file, "new"));
  EXPECT_EQ(slurp(file), "new");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0640)) << "permissions are kept";
}

TEST(AtomicWrite, CrashBetweenWriteAndRename) {
  const fs::path dir = make_temp_dir("crash");
  const fs::path file = dir / "state.json";
  spit(file, R"({"settings": {"wrap_lines": false}})");

  // A child process dies for real at the worst moment: the new contents are on
  // disk in the temporary file and the rename has not happened.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child's hook calls _exit(0) before the rename; exit status 1 would mean the hook never
  // ran.
  if (child == 0) {
    (void)host::persist::write_file_atomically(file, R"({"settings": {"wrap_lines": true}})",
                                               [](const fs::path&) -> util::Result<void> { ::_exit(0); });
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  EXPECT_EQ(slurp(file), R"({"settings": {"wrap_lines": false}})");
  const auto leftovers = names_in(dir);
  ASSERT_EQ(leftovers.size(), 2u);
  // "state.json" sorts before any longer name it prefixes, so the dead child's leftover is the
  // second entry.
  EXPECT_TRUE(leftovers[1].starts_with("state.json.tmp-" + std::to_string(child) + "-")) << leftovers[1];

  // A temporary file of a live process may be a write in progress: kept.
  const std::string live = "state.json.tmp-" + std::to_string(::getppid()) + "-0";
  // The test process's parent is alive, so a temporary file naming its PID must survive the open
  // below.
  spit(dir / live, "in progress");

  // Opening removes the dead writer's temporary file, keeps the live one and loads the old
  // contents without moving anything aside.
  auto doc = Document::open_file(file);
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_FALSE(doc->moved_aside());
  EXPECT_EQ(*doc->get("settings", "wrap_lines"), false);
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"state.json", live})) << "the dead writer's leftover is gone";
}

}  // namespace

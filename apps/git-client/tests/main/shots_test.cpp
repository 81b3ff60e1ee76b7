// The screenshot run of the real executable: one PNG per scene, one line on
// standard output naming the path as given, and clean refusals.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "support/process.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::ProcessResult;
using testsupport::TempRepo;

constexpr const char* kScenes[] = {"changes", "split", "history", "branches", "commit", "discard", "empty"};

// Fontconfig keeps caches it never frees; in sanitizer builds the leak
// checker of the child would turn them into a failed run.
std::string leak_suppressions() {
  static const std::string path = [] {
    const fs::path file = testsupport::make_temp_dir("lsan") / "suppressions.txt";
    std::ofstream(file) << "leak:libfontconfig.so\n";
    return file.string();
  }();
  return path;
}

// A shot run with none of the start variables of the user's environment.
ProcessResult shoot(const std::vector<std::string>& args, const fs::path& cwd,
                    std::optional<std::string> repo = std::nullopt) {
  std::vector<std::string> argv{GIT_CLIENT_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  testsupport::ProcessOptions options;
  options.cwd = cwd;
  options.env = {{"GIT_CLIENT_REPO", std::move(repo)},   {"GIT_CLIENT_SAMPLE", std::nullopt},
                 {"GIT_CLIENT_SCREEN", std::nullopt},    {"GIT_CLIENT_SPLIT", std::nullopt},
                 {"GIT_CLIENT_FLAP_OPEN", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt},
                 {"LSAN_OPTIONS", "print_suppressions=0:suppressions=" + leak_suppressions()}};
  return testsupport::run_process(argv, options);
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t big_endian(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

// Width and height from the PNG's header chunk; zero for anything else.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::string& bytes) {
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || bytes.compare(12, 4, "IHDR") != 0)
    return {0, 0};
  return {big_endian(bytes, 16), big_endian(bytes, 20)};
}

TEST(Shots, EverySceneWritesA680By860Png) {
  const fs::path dir = testsupport::make_temp_dir("shots");
  std::map<std::string, std::string> images;
  for (const char* scene : kScenes) {
    SCOPED_TRACE(scene);
    const std::string path = (dir / (std::string(scene) + ".png")).string();
    const ProcessResult result = shoot({"--shots-narrow", path, "--scene", scene}, dir);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "git_client: wrote shot to " + path + "\n");
    EXPECT_EQ(result.err, "");
    const std::string png = read_bytes(path);
    EXPECT_EQ(png_size(png), (std::pair<std::uint32_t, std::uint32_t>{680, 860}));
    images[scene] = png;
  }
  // Each scene shows something of its own, but the demonstration repository
  // offers no discard, so its discard scene looks like the changes scene.
  EXPECT_EQ(images["discard"], images["changes"]);
  images.erase("discard");
  std::set<std::string> distinct;
  for (const auto& [scene, png] : images) distinct.insert(png);
  EXPECT_EQ(distinct.size(), images.size());
}

TEST(Shots, DiscardSceneAsksAboutTheSelectedFileOfARepository) {
  TempRepo r;
  r.commit_file("a.txt", "one\n");
  r.write("a.txt", "two\n");
  const fs::path dir = testsupport::make_temp_dir("shots");
  for (const char* scene : {"changes", "discard"}) {
    const ProcessResult result =
        shoot({"--shots-narrow", (dir / (std::string(scene) + ".png")).string(), "--scene", scene}, dir, r.str());
    ASSERT_EQ(result.exit_code, 0) << result.err;
  }
  EXPECT_NE(read_bytes(dir / "discard.png"), read_bytes(dir / "changes.png"));
  EXPECT_EQ(r.git({"status", "--porcelain"}), " M a.txt\n");
}

TEST(Shots, PathIsPrintedExactlyAsGiven) {
  const fs::path dir = testsupport::make_temp_dir("shots");
  fs::create_directory(dir / "out");
  for (const std::string given : {"out/./a.png", "out//b.png", "c.png"}) {
    SCOPED_TRACE(given);
    const ProcessResult result = shoot({"--shots-narrow", given}, dir);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "git_client: wrote shot to " + given + "\n");
    EXPECT_EQ(png_size(read_bytes(dir / given)).first, 680u);
  }
}

TEST(Shots, ShowTheDemonstrationUnlessARepositoryIsNamed) {
  TempRepo r;
  r.commit_file("real.txt", "one\n");
  r.write("real.txt", "two\n");
  const fs::path plain = testsupport::make_temp_dir("plain");
  const fs::path out = testsupport::make_temp_dir("shots");

  auto shot = [&](const std::string& name, const std::string& scene, const fs::path& cwd,
                  std::optional<std::string> repo) {
    const fs::path path = out / (name + ".png");
    const ProcessResult result = shoot({"--shots-narrow", path.string(), "--scene", scene}, cwd, std::move(repo));
    EXPECT_EQ(result.exit_code, 0) << name << ": " << result.err;
    return read_bytes(path);
  };
  // Started inside a repository without GIT_CLIENT_REPO: the demonstration,
  // the same picture as from a directory that is no repository.
  const std::string inside = shot("inside", "changes", r.path(), std::nullopt);
  const std::string outside = shot("outside", "changes", plain, std::nullopt);
  const std::string named = shot("named", "changes", plain, r.str());
  EXPECT_FALSE(inside.empty());
  EXPECT_EQ(inside, outside);
  EXPECT_NE(inside, named);

  // The empty scene is the page for no repository, whatever is named.
  EXPECT_EQ(shot("empty-named", "empty", plain, r.str()), shot("empty", "empty", plain, std::nullopt));
}

TEST(Shots, UnwritablePathFailsOnStandardErrorOnly) {
  const fs::path dir = testsupport::make_temp_dir("shots");
  fs::create_directory(dir / "taken");
  for (const fs::path& path : {dir / "missing" / "shot.png", dir / "taken"}) {
    SCOPED_TRACE(path);
    const ProcessResult result = shoot({"--shots-narrow", path.string()}, dir);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "git-client: could not write shot: could not write PNG to " + path.string() + "\n");
  }
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(Shots, UnknownSceneIsRefused) {
  const fs::path dir = testsupport::make_temp_dir("shots");
  const fs::path path = dir / "shot.png";
  for (const std::string scene : {"nosuch", "Changes", ""}) {
    SCOPED_TRACE(scene);
    const ProcessResult result = shoot({"--shots-narrow", path.string(), "--scene", scene}, dir);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with("git-client: unknown scene " + scene + "\n")) << result.err;
    EXPECT_FALSE(fs::exists(path));
  }
}

}  // namespace

// Automation over the session bus, end to end: a private bus daemon started
// here, the real program showing a window on the offscreen platform over a
// repository made on the fly, and the program's own command line (and gdbus)
// on the other end. Git judges what the window did to the repository.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/background.hpp"
#include "support/process.hpp"
#include "support/repo_builder.hpp"
#include "support/sandbox.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::Background;
using testsupport::ProcessResult;
using testsupport::TempRepo;

constexpr auto kStartLimit = std::chrono::seconds(60);
constexpr const char* kService = "org.example.GitClient";
constexpr const char* kPath = "/org/example/GitClient";

using PrivateBus = testsupport::PrivateSessionBus;

// The environment of every program the tests start: the private bus, the
// offscreen platform, none of the variables that steer how the window starts.
std::map<std::string, std::optional<std::string>> bus_env(const PrivateBus& bus) {
  return {{"DBUS_SESSION_BUS_ADDRESS", bus.address()},
          {"QT_QPA_PLATFORM", "offscreen"},
          {"DISPLAY", std::nullopt},
          {"WAYLAND_DISPLAY", std::nullopt},
          {"GIT_CLIENT_REPO", std::nullopt},
          {"GIT_CLIENT_SAMPLE", std::nullopt},
          {"GIT_CLIENT_SCREEN", std::nullopt},
          {"GIT_CLIENT_SPLIT", std::nullopt},
          {"GIT_CLIENT_FLAP_OPEN", std::nullopt}};
}

ProcessResult client(const PrivateBus& bus, const std::vector<std::string>& args) {
  std::vector<std::string> argv{GIT_CLIENT_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  testsupport::ProcessOptions options;
  options.env = bus_env(bus);
  options.timeout = std::chrono::seconds(90);
  return testsupport::run_process(argv, options);
}

ProcessResult gdbus_call(const PrivateBus& bus, const std::string& service, const std::string& method,
                         const std::vector<std::string>& args) {
  std::vector<std::string> argv{"gdbus", "call", "--session", "--dest", service, "--object-path", kPath,
                                "--method", method, "--timeout", "30"};
  argv.insert(argv.end(), args.begin(), args.end());
  testsupport::ProcessOptions options;
  options.env = bus_env(bus);
  options.timeout = std::chrono::seconds(60);
  return testsupport::run_process(argv, options);
}

// The program's window over `repo`, ready once it answers on the bus.
class Window {
public:
  Window(const PrivateBus& bus, const fs::path& repo)
      : bus_(bus), process_({GIT_CLIENT_BIN, repo.string()}, bus_env(bus)) {
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < deadline && process_.running()) {
      if (client(bus_, {"--window", pid_text(), "--resources"}).exit_code == 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "the window did not come up on the bus: " << process_.error_text();
  }
  [[nodiscard]] std::string pid_text() const { return std::to_string(process_.pid()); }
  [[nodiscard]] std::string service() const { return std::string(kService) + ".Window_" + pid_text(); }
  [[nodiscard]] std::string error_text() const { return process_.error_text(); }

private:
  const PrivateBus& bus_;
  Background process_;
};

// The identifier of a repository's resource: its work tree, as libgit2 gives it.
std::string repo_resource(const TempRepo& repo) { return "git_client.repo:" + repo.str() + "/"; }

json parse(const std::string& text) {
  json parsed = json::parse(text, nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << text;
  return parsed;
}

const json* find_resource(const json& list, const std::string& id) {
  for (const auto& r : list) {
    if (r.value("id", "") == id) return &r;
    if (const json* found = find_resource(r["children"], id)) return found;
  }
  return nullptr;
}

const json* find_action(const json& resource, const std::string& id) {
  for (const auto& a : resource["actions"])
    if (a.value("id", "") == id) return &a;
  return nullptr;
}

json resources_of(const PrivateBus& bus) {
  const ProcessResult listed = client(bus, {"--resources"});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  return parse(listed.out);
}

TEST(BusClient, NoWindowRunning) {
  PrivateBus bus;
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--resources"}, {"--invoke", "git_client.repo:/x", "stage-all"}, {"--follow", "00"}}) {
    const ProcessResult r = client(bus, args);
    EXPECT_EQ(r.exit_code, 2) << args.front();
    EXPECT_NE(r.err.find("no window is running"), std::string::npos) << r.err;
  }
  // Nor without any bus at all.
  testsupport::ProcessOptions options;
  options.env = {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}, {"DISPLAY", std::nullopt}};
  options.timeout = std::chrono::seconds(60);
  EXPECT_EQ(testsupport::run_process({GIT_CLIENT_BIN, "--resources"}, options).exit_code, 2);
  // A wrong use of the options is said, not sent.
  const ProcessResult wrong = client(bus, {"--invoke", "only-a-resource"});
  EXPECT_EQ(wrong.exit_code, 2);
  EXPECT_NE(wrong.err.find("--invoke needs a resource and an action"), std::string::npos) << wrong.err;
}

TEST(BusWindow, StagesCommitsAndSwitchesSettings) {
  PrivateBus bus;
  TempRepo repo;
  repo.commit_file("a.txt", "a\n", "first");
  repo.write("new.txt", "new\n");
  Window window(bus, repo.path());
  const std::string repo_id = repo_resource(repo);

  // The tree names the repository, its actions with their flags and argument,
  // and the untracked file.
  json tree = resources_of(bus);
  const json* root = find_resource(tree, repo_id);
  ASSERT_NE(root, nullptr) << tree.dump();
  const json* commit = find_action(*root, "commit");
  ASSERT_NE(commit, nullptr);
  EXPECT_EQ((*commit)["arguments"][0]["key"], "value");
  EXPECT_EQ((*commit)["arguments"][0]["required"], true);
  EXPECT_EQ((*commit)["kind"], "mutation");
  EXPECT_EQ((*find_action(*root, "show-history"))["kind"], "navigation");
  ASSERT_NE(find_resource(tree, "git_client.diff:untracked:new.txt"), nullptr) << tree.dump();

  // Stage the file, then commit it: git sees both.
  ProcessResult staged = client(bus, {"--invoke", "git_client.diff:untracked:new.txt", "stage"});
  ASSERT_EQ(staged.exit_code, 0) << staged.out << staged.err;
  EXPECT_EQ(parse(staged.out)["outcome"], "handled");
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "A  new.txt\n");
  EXPECT_NE(find_resource(resources_of(bus), "git_client.diff:staged:new.txt"), nullptr);

  ProcessResult committed = client(bus, {"--invoke", repo_id, "commit", R"({"value":"Add new file"})"});
  ASSERT_EQ(committed.exit_code, 0) << committed.out << committed.err;
  EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "Add new file\n");
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "");

  // A view setting through Invoke and back through ActivateAction: the label
  // the tree offers follows the persisted setting.
  EXPECT_EQ((*find_action(*find_resource(resources_of(bus), repo_id), "wrap-lines"))["label"], "Wrap long lines");
  ASSERT_EQ(client(bus, {"--invoke", repo_id, "wrap-lines"}).exit_code, 0);
  EXPECT_EQ((*find_action(*find_resource(resources_of(bus), repo_id), "wrap-lines"))["label"],
            "Stop wrapping long lines");
  const ProcessResult activated =
      gdbus_call(bus, kService, "org.freedesktop.Application.ActivateAction", {"wrap-lines", "[]", "{}"});
  ASSERT_EQ(activated.exit_code, 0) << activated.err;
  EXPECT_EQ((*find_action(*find_resource(resources_of(bus), repo_id), "wrap-lines"))["label"], "Wrap long lines");
  const ProcessResult unknown_action =
      gdbus_call(bus, kService, "org.freedesktop.Application.ActivateAction", {"commit", "[]", "{}"});
  EXPECT_NE(unknown_action.exit_code, 0);
  EXPECT_NE(unknown_action.err.find("vesk.unknown_action"), std::string::npos) << unknown_action.err;
  // Nothing went wrong on the window's side (Qt's own notes aside).
  EXPECT_EQ(window.error_text().find("git-client:"), std::string::npos) << window.error_text();
  EXPECT_EQ(window.error_text().find("failed"), std::string::npos) << window.error_text();
}

TEST(BusWindow, RefusesMalformedCallsWithTheirCode) {
  PrivateBus bus;
  TempRepo repo;
  repo.commit_file("a.txt", "a\n", "first");
  repo.write("a.txt", "changed\n");
  Window window(bus, repo.path());
  const std::string repo_id = repo_resource(repo);
  const auto before = testsupport::RepoState::of(repo);

  struct Case {
    std::vector<std::string> args;
    std::string code;
  };
  const std::string deep = std::string(100, '[') + std::string(100, ']');
  const std::vector<Case> cases = {
      {{"--invoke", repo_id, "commit", R"({"value":5})"}, "vesk.invalid_arguments"},
      {{"--invoke", repo_id, "commit", "[1,2]"}, "vesk.invalid_arguments"},
      {{"--invoke", repo_id, "commit", "{not json"}, "vesk.invalid_arguments"},
      {{"--invoke", repo_id, "commit", R"({"value":)" + deep + "}"}, "vesk.invalid_arguments"},
      {{"--invoke", repo_id, "commit", R"({"value":")" + std::string(70 * 1024, 'x') + R"("})"},
       "vesk.invalid_arguments"},
      // Nothing the window does not offer can be named: another folder, a
      // file outside the repository, an action the resource lacks.
      {{"--invoke", "git_client.repo:/etc", "stage-all"}, "vesk.unknown_resource"},
      {{"--invoke", "git_client.diff:unstaged:../outside.txt", "stage"}, "vesk.unknown_resource"},
      {{"--invoke", repo_id, "rm-rf"}, "vesk.unknown_action"},
  };
  for (const auto& c : cases) {
    const ProcessResult r = client(bus, c.args);
    EXPECT_EQ(r.exit_code, 1) << c.args[1] << " " << c.args[2] << ": " << r.out << r.err;
    const json outcome = parse(r.out);
    EXPECT_EQ(outcome["outcome"], "failed") << r.out.substr(0, 300);
    EXPECT_EQ(outcome["code"], c.code) << r.out.substr(0, 300);
    EXPECT_FALSE(outcome.value("text", "").empty());
  }
  EXPECT_EQ(testsupport::RepoState::of(repo), before);

  // A call of the wrong shape is refused by the bridge itself.
  const ProcessResult wrong =
      gdbus_call(bus, kService, "org.example.GitClient.Automation1.Invoke", {repo_id, "stage-all"});
  EXPECT_NE(wrong.exit_code, 0);
  EXPECT_NE(wrong.err.find("InvalidArgs"), std::string::npos) << wrong.err;
  // An invocation nobody started is unknown, and following it fails.
  const ProcessResult unknown = client(bus, {"--follow", std::string(32, '0')});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(parse(unknown.out)["state"], "unknown");
}

TEST(BusWindow, PushesAndFollowsTheStatusToTheEnd) {
  PrivateBus bus;
  TempRepo repo;
  TempRepo origin(testsupport::Identity::Configured, testsupport::Bare::Yes);
  repo.git({"remote", "add", "origin", origin.str()});
  const std::string head = repo.commit_file("a.txt", "a\n", "first");
  Window window(bus, repo.path());
  // Whoever listens on the bus hears the statuses too.
  Background monitor({"gdbus", "monitor", "--session", "--dest", kService}, bus_env(bus));
  ASSERT_TRUE(monitor.read_line(std::chrono::seconds(20))) << monitor.error_text();

  const ProcessResult started = client(bus, {"--invoke", "git_client.remote:origin", "push"});
  ASSERT_EQ(started.exit_code, 0) << started.out << started.err;
  const json outcome = parse(started.out);
  ASSERT_EQ(outcome["outcome"], "started") << started.out;
  const std::string invocation = outcome["invocation"];

  const ProcessResult followed = client(bus, {"--follow", invocation});
  ASSERT_EQ(followed.exit_code, 0) << followed.out << followed.err;
  const auto lines = testsupport::lines_of(followed.out);
  ASSERT_FALSE(lines.empty());
  for (const auto& line : lines) {
    const json status = parse(line);
    EXPECT_EQ(status["invocation"], invocation);
    if (status["state"] == "running") {
      EXPECT_EQ(status["code"], "git.remote");
    }
  }
  EXPECT_EQ(parse(lines.back())["state"], "completed");
  EXPECT_EQ(testsupport::git(origin.path(), {"rev-parse", "refs/heads/main"}), head + "\n");
  bool heard_completed = false;
  while (!heard_completed) {
    const auto line = monitor.read_line(std::chrono::seconds(20));
    if (!line) break;
    heard_completed = line->find("StatusChanged") != std::string::npos &&
                      line->find(invocation) != std::string::npos &&
                      line->find(R"("state":"completed")") != std::string::npos;
  }
  EXPECT_TRUE(heard_completed) << "no StatusChanged signal with the completion";
  // Asked again, the last status stays.
  EXPECT_EQ(parse(client(bus, {"--follow", invocation}).out)["state"], "completed");

  // A push that cannot succeed ends in "git.remote_failed" with its text.
  repo.git({"remote", "set-url", "origin", (repo.path() / "no-such-remote").string()});
  const ProcessResult doomed = client(bus, {"--invoke", "git_client.remote:origin", "push"});
  ASSERT_EQ(doomed.exit_code, 0) << doomed.out << doomed.err;
  const ProcessResult failed = client(bus, {"--follow", parse(doomed.out)["invocation"]});
  EXPECT_EQ(failed.exit_code, 1) << failed.out << failed.err;
  const json last = parse(testsupport::lines_of(failed.out).back());
  EXPECT_EQ(last["state"], "failed");
  EXPECT_EQ(last["code"], "git.remote_failed");
  EXPECT_FALSE(last.value("text", "").empty());
}

TEST(BusWindow, SecondWindowIsToldApartAndOpenOpensARepository) {
  PrivateBus bus;
  TempRepo first_repo;
  first_repo.commit_file("a.txt", "a\n", "first");
  TempRepo second_repo;
  second_repo.commit_file("b.txt", "b\n", "second");
  second_repo.write("sub/c.txt", "c\n");
  Window first(bus, first_repo.path());
  Window second(bus, second_repo.path());

  // The program's name stays with the first window; each has its own.
  EXPECT_NE(find_resource(resources_of(bus), repo_resource(first_repo)), nullptr);
  const ProcessResult listed = client(bus, {"--window", second.pid_text(), "--resources"});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_NE(find_resource(parse(listed.out), repo_resource(second_repo)), nullptr);
  EXPECT_EQ(client(bus, {"--window", "999999999", "--resources"}).exit_code, 2);

  const ProcessResult activated =
      gdbus_call(bus, second.service(), "org.freedesktop.Application.Activate", {"{}"});
  EXPECT_EQ(activated.exit_code, 0) << activated.err;

  // Open with a folder inside the second repository turns the first window to it.
  const std::string uri = "file://" + (second_repo.path() / "sub").string();
  const ProcessResult opened =
      gdbus_call(bus, kService, "org.freedesktop.Application.Open", {"['" + uri + "']", "{}"});
  ASSERT_EQ(opened.exit_code, 0) << opened.err;
  EXPECT_NE(find_resource(resources_of(bus), repo_resource(second_repo)), nullptr);
  // Both the path on the command line and the one opened are remembered,
  // the latest first.
  std::ifstream state(fs::path(std::getenv("XDG_CONFIG_HOME")) / kService / "state.json");
  const json recent = parse(std::string(std::istreambuf_iterator<char>(state), {}))["repositories"]["recent"];
  ASSERT_TRUE(recent.is_array()) << recent;
  ASSERT_GE(recent.size(), 2u);
  EXPECT_EQ(recent[0], fs::canonical(second_repo.path()).string());
  EXPECT_NE(std::find(recent.begin(), recent.end(), json(fs::canonical(first_repo.path()).string())), recent.end());
  const ProcessResult elsewhere =
      gdbus_call(bus, kService, "org.freedesktop.Application.Open", {"['http://example.com/x']", "{}"});
  EXPECT_NE(elsewhere.exit_code, 0);
  EXPECT_NE(elsewhere.err.find("vesk.invalid_arguments"), std::string::npos) << elsewhere.err;
}

}  // namespace

#include "process/bounded_command.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using process::bounded_command::ErrorKind;
using process::bounded_command::Options;
using process::bounded_command::run;
using process::bounded_command::StandardError;
using namespace std::chrono_literals;

TEST(BoundedCommand, FeedsInputAndCollectsOutputAndStatus) {
  auto result = run("sh", {"-c", "tr a-z A-Z; exit 3"}, "hello\n", 1024, 20s);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->stdout_bytes, "HELLO\n");
  EXPECT_EQ(result->exit_status, 3);
}

TEST(BoundedCommand, StandardErrorIsNotCaptured) {
  auto result = run("sh", {"-c", "echo out; echo err >&2"}, "", 1024, 20s);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->stdout_bytes, "out\n");
  EXPECT_EQ(result->exit_status, 0);
}

TEST(BoundedCommand, ProgramThatIgnoresLargeInputStillFinishes) {
  // More than a socket buffer holds: the writer must give up, not block or die.
  const std::string input(4 << 20, 'x');
  auto result = run("sh", {"-c", "echo done"}, input, 1024, 20s);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->stdout_bytes, "done\n");
}

TEST(BoundedCommand, SignalledProgramReportsSignalStatus) {
  auto result = run("sh", {"-c", "kill -TERM $$"}, "", 1024, 20s);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->exit_status, 128 + 15);
}

TEST(BoundedCommand, Failures) {
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    std::size_t cap;
    std::chrono::milliseconds timeout;
    ErrorKind kind;
  };
  const Case cases[] = {
      {"missing program", "no-such-program-for-bounded-command", {}, 1024, 20s, ErrorKind::NotFound},
      // The sleeping grandchild holds the output open: the whole group must go.
      {"timeout", "sh", {"-c", "sleep 30 & sleep 30"}, 1024, 300ms, ErrorKind::TimedOut},
      {"silent timeout after closing output", "sh", {"-c", "exec >&-; sleep 30"}, 1024, 300ms,
       ErrorKind::TimedOut},
      {"output over the cap", "sh", {"-c", "head -c 5000 /dev/zero"}, 4096, 20s, ErrorKind::OutputTooLarge},
  };
  for (const auto& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    auto result = run(c.program, c.args, "", c.cap, c.timeout);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().kind, c.kind) << c.name << ": " << result.error().message;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s) << c.name;
  }
}

TEST(BoundedCommand, OutputExactlyAtTheCapIsAccepted) {
  auto result = run("sh", {"-c", "head -c 4096 /dev/zero"}, "", 4096, 20s);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->stdout_bytes.size(), 4096u);
}

TEST(BoundedCommand, StandardErrorChoices) {
  struct Case {
    StandardError choice;
    std::string out, err;
  };
  const Case cases[] = {
      {StandardError::Discard, "out\n", ""},
      {StandardError::Capture, "out\n", "err\n"},
      {StandardError::WithOutput, "out\nerr\n", ""},
  };
  for (const auto& c : cases) {
    Options options;
    options.standard_error = c.choice;
    auto result = run("sh", {"-c", "echo out; echo err >&2"}, "", 1024, 20s, options);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->stdout_bytes, c.out);
    EXPECT_EQ(result->stderr_bytes, c.err);
  }
}

TEST(BoundedCommand, CapturedStandardErrorCountsAgainstTheCap) {
  Options options;
  options.standard_error = StandardError::Capture;
  auto result = run("sh", {"-c", "head -c 3000 /dev/zero; head -c 3000 /dev/zero >&2"}, "", 4096, 20s, options);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::OutputTooLarge);
}

TEST(BoundedCommand, WorkingDirectoryAndEnvironment) {
  ::setenv("BOUNDED_COMMAND_DROPPED", "x", 1);
  ::setenv("BOUNDED_COMMAND_REPLACED", "old", 1);
  Options options;
  options.working_directory = "/usr";
  options.environment = {{"BOUNDED_COMMAND_DROPPED", std::nullopt},
                         {"BOUNDED_COMMAND_REPLACED", "new"},
                         {"BOUNDED_COMMAND_ADDED", "added"}};
  auto result = run("sh",
                    {"-c", "pwd; echo \"${BOUNDED_COMMAND_DROPPED-unset} $BOUNDED_COMMAND_REPLACED "
                           "$BOUNDED_COMMAND_ADDED\"; env | grep -c BOUNDED_COMMAND_REPLACED"},
                    "", 1024, 20s, options);
  ::unsetenv("BOUNDED_COMMAND_DROPPED");
  ::unsetenv("BOUNDED_COMMAND_REPLACED");
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->stdout_bytes, "/usr\nunset new added\n1\n");

  options.working_directory = "/no/such/directory";
  auto missing = run("sh", {"-c", "true"}, "", 1024, 20s, options);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::Io);
}

}  // namespace

namespace {

using process::bounded_command::Session;

// A session answers request after request from one process; a program that
// answers while it is still being fed (cat) cannot block the writer; a
// silent one runs into the deadline; finishing reports the exit.
TEST(BoundedCommandSession, ExchangesDeadlinesAndFinish) {
  auto cat = Session::start("cat", {}, Options{});
  ASSERT_TRUE(cat) << cat.error().message;
  const std::string big(4 << 20, 'y');
  ASSERT_TRUE(cat->write(big, Session::Clock::now() + 20s));
  auto echoed = cat->read(big.size(), Session::Clock::now() + 20s);
  ASSERT_TRUE(echoed) << echoed.error().message;
  EXPECT_EQ(*echoed, big);
  ASSERT_TRUE(cat->write("again", Session::Clock::now() + 20s));
  EXPECT_EQ(cat->read(5, Session::Clock::now() + 20s).value_or(""), "again");
  EXPECT_EQ(cat->finish(20s), 0);

  auto silent = Session::start("sleep", {"30"}, Options{});
  ASSERT_TRUE(silent);
  auto nothing = silent->read(1, Session::Clock::now() + 200ms);
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().kind, ErrorKind::TimedOut);
  EXPECT_EQ(silent->finish(0ms), std::nullopt);

  auto short_lived = Session::start("sh", {"-c", "printf ab"}, Options{});
  ASSERT_TRUE(short_lived);
  auto cut = short_lived->read(3, Session::Clock::now() + 20s);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind, ErrorKind::Io);

  auto missing = Session::start("no-such-program-anywhere", {}, Options{});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
}

}  // namespace

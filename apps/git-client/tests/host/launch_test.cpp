/*
 * Tests the launch layer and localisation. parse_args checks a command line against a
 * LaunchConfig's declared value options, scenes and paths flag; run answers help and version,
 * gives a command hook the raw arguments first, then a headless hook, then the interactive entry,
 * and maps each outcome to an exit code. Catalogues are built from "key = text" bundles, choosing
 * a locale by exact tag, then by language, then the default, and the system locale is read from
 * POSIX environment variables.
 */
#include <gtest/gtest.h>

#include "host/i18n.hpp"
#include "host/launch.hpp"
#include "support/sandbox.hpp"

namespace {

using host::launch::HeadlessOutcome;
using host::launch::LaunchConfig;

// Two value options and two scenes; takes_paths keeps its default, under which a bare word is an
// unknown argument.
LaunchConfig config() {
  LaunchConfig c;
  c.program_name = "demo";
  c.value_options = {"--stage-commit", "--shots-narrow"};
  c.scene_names = {"changes", "history"};
  return c;
}

// Declared options take their value as the next word or after "="; --scene and --theme are built
// in, and an undeclared option yields no value.
TEST(LaunchArgs, AcceptsDeclaredOptionsInBothSpellings) {
  const std::vector<std::string> args{"--stage-commit", "fix: a", "--shots-narrow=/tmp/x.png", "--scene", "history",
                                      "--theme=light"};
  auto parsed = host::launch::parse_args(config(), args);
  ASSERT_TRUE(parsed) << parsed.error().message();
  EXPECT_EQ(parsed->value("--stage-commit"), "fix: a");
  EXPECT_EQ(parsed->value("--shots-narrow"), "/tmp/x.png");
  EXPECT_EQ(parsed->scene(), "history");
  EXPECT_EQ(parsed->theme(), host::launch::Theme::Light);
  EXPECT_EQ(parsed->value("--other"), std::nullopt);
}

TEST(LaunchArgs, ValueMayLookLikeAnOption) {
  // A commit message is taken verbatim, whatever it starts with.
  const std::vector<std::string> args{"--stage-commit", "--scene"};
  auto parsed = host::launch::parse_args(config(), args);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->value("--stage-commit"), "--scene");
}

// A value option at the end has no value, repeating one is an error, --scene and --theme are
// checked against their known values, and without takes_paths a bare word is unknown.
TEST(LaunchArgs, RejectsBadCommandLines) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--bogus"}, "unknown argument --bogus"},
      {{"--stage-commit"}, "option --stage-commit needs a value"},
      {{"--scene", "nowhere"}, "unknown scene nowhere"},
      {{"--theme", "blue"}, "unknown theme blue (expected dark or light)"},
      {{"--stage-commit", "a", "--stage-commit", "b"}, "option --stage-commit given twice"},
      {{"stray"}, "unknown argument stray"},
  };
  for (const auto& [args, message] : cases) {
    auto parsed = host::launch::parse_args(config(), args);
    ASSERT_FALSE(parsed) << message;
    EXPECT_EQ(parsed.error().message(), message);
  }
}

// With takes_paths set, bare words are paths, and after "--" even a word starting with "-" is
// taken as a path.
TEST(LaunchArgs, PathsOnlyWhereTheProgramTakesThem) {
  auto c = config();
  c.takes_paths = true;
  const std::vector<std::string> args{"repo", "--theme", "dark", "--", "-odd name"};
  auto parsed = host::launch::parse_args(c, args);
  ASSERT_TRUE(parsed) << parsed.error().message();
  EXPECT_EQ(parsed->paths(), (std::vector<std::string>{"repo", "-odd name"}));
  EXPECT_EQ(parsed->theme(), host::launch::Theme::Dark);
  // "--version" is an unknown argument for a program that states none.
  EXPECT_EQ(host::launch::parse_args(config(), std::vector<std::string>{"--version"}).error().message(),
            "unknown argument --version");
}

// --help and --version print and return 0 before any hook runs, help even after another option;
// the usage line lists the declared value options, the built-ins and [PATH] because takes_paths is
// set, then the scenes and the config's own help text.
TEST(Launch, HelpAndVersionAnswerWithoutRunning) {
  auto c = config();
  c.version = "1.2.3";
  c.help = "Options:\n  --stage-commit MESSAGE  commit everything\n";
  c.takes_paths = true;
  int runs = 0;
  // The comma expression counts the run and returns 0, so runs stays 0 only if neither entry point
  // is called.
  c.interactive = [&](const host::launch::LaunchArgs&) { return ++runs, 0; };
  c.headless_hook = [&](const host::launch::LaunchArgs&) { return ++runs, HeadlessOutcome::handled(); };
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--version"}, "demo 1.2.3\n"},
      {{"--stage-commit", "m", "--help"},
       "usage: demo [--stage-commit VALUE] [--shots-narrow VALUE] [--scene NAME] [--theme dark|light] [--help] "
       "[--version] [PATH]\nscenes: changes history\n\nOptions:\n  --stage-commit MESSAGE  commit everything\n"},
  };
  for (const auto& [args, out] : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(host::launch::run(c, args), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), out);
  }
  EXPECT_EQ(runs, 0);
}

// handled exits with 0 and failure with 1, not_handled falls through to the interactive entry
// whose value is returned, a parse error returns 2 without calling anything, and with no
// interactive entry a run that needs it returns 1.
TEST(Launch, HeadlessHookDecidesTheRun) {
  auto c = config();
  int interactive_runs = 0;
  c.interactive = [&](const host::launch::LaunchArgs&) {
    ++interactive_runs;
    return 7;
  };
  c.headless_hook = [](const host::launch::LaunchArgs& a) {
    if (a.value("--stage-commit")) return HeadlessOutcome::handled();
    if (a.value("--shots-narrow")) return HeadlessOutcome::failure("no");
    return HeadlessOutcome::not_handled();
  };
  EXPECT_EQ(host::launch::run(c, std::vector<std::string>{"--stage-commit", "m"}), 0);
  EXPECT_EQ(host::launch::run(c, std::vector<std::string>{"--shots-narrow", "p"}), 1);
  EXPECT_EQ(interactive_runs, 0);
  EXPECT_EQ(host::launch::run(c, std::vector<std::string>{}), 7);
  EXPECT_EQ(interactive_runs, 1);
  EXPECT_EQ(host::launch::run(c, std::vector<std::string>{"--nope"}), 2);
  c.interactive = nullptr;
  EXPECT_EQ(host::launch::run(c, std::vector<std::string>{}), 1);
}

// A command for a running instance takes the whole command line before it is
// parsed: options the launch does not know reach it, and nothing else runs.
TEST(Launch, CommandHookGoesFirst) {
  auto c = config();
  int other_runs = 0;
  c.interactive = [&](const host::launch::LaunchArgs&) {
    ++other_runs;
    return 7;
  };
  c.headless_hook = [&](const host::launch::LaunchArgs&) {
    ++other_runs;
    return HeadlessOutcome::handled();
  };
  // Claims the run only when the first argument is "--resources", returning the argument count (3
  // below); otherwise nullopt lets normal parsing proceed, where "--window" would be unknown.
  c.command_hook = [](std::span<const std::string> args) -> std::optional<int> {
    if (!args.empty() && args.front() == "--resources") return static_cast<int>(args.size());
    return std::nullopt;
  };
  EXPECT_EQ(host::launch::run(c, std::vector<std::string>{"--resources", "--window", "12"}), 3);
  EXPECT_EQ(other_runs, 0);
  EXPECT_EQ(host::launch::run(c, std::vector<std::string>{"--stage-commit", "m"}), 0);
  EXPECT_EQ(other_runs, 1);
}

// The German bundle lacks "farewell" and holds a comment and a blank line, both of which parsing
// skips.
const std::vector<host::i18n::Bundle> kBundles = {
    {"en-US", "greeting = Hello\nfarewell = Bye\n"},
    {"de-DE", "# a comment\n\ngreeting = Hallo\n"},
};

// Language and territory are joined with "-", encoding and "@" modifiers are dropped, and "C",
// "POSIX" and their variants give an empty tag.
TEST(I18n, PosixLocaleNamesBecomeTags) {
  const std::pair<std::string, std::string> cases[] = {
      {"de_DE.UTF-8", "de-DE"}, {"de_DE@euro", "de-DE"}, {"en_US", "en-US"}, {"C", ""},
      {"POSIX", ""},            {"C.UTF-8", ""},         {"", ""},
  };
  for (const auto& [posix, tag] : cases) EXPECT_EQ(host::i18n::locale_tag_from_posix(posix), tag) << posix;
}

TEST(I18n, ChoosesLocaleWithFallbacks) {
  const std::tuple<std::string, std::string, std::string, std::string> cases[] = {
      // wanted, chosen locale, greeting, farewell
      {"de-DE", "de-DE", "Hallo", "Bye"},  // missing keys come from the default locale
      {"de-AT", "de-DE", "Hallo", "Bye"},  // same language
      {"fr-FR", "en-US", "Hello", "Bye"},
      {"", "en-US", "Hello", "Bye"},
  };
  for (const auto& [wanted, locale, greeting, farewell] : cases) {
    auto c = host::i18n::Catalogue::build("en-US", kBundles, wanted);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->locale(), locale) << wanted;
    EXPECT_EQ(c->lookup("greeting"), greeting) << wanted;
    EXPECT_EQ(c->lookup("farewell"), farewell) << wanted;
    EXPECT_EQ(c->lookup("unknown-key"), "unknown-key");
  }
}

TEST(I18n, SystemLocaleFollowsPosixPrecedence) {
  // With LC_ALL unset, LC_MESSAGES wins over LANG; setting LC_ALL to "C" later overrides both and
  // yields no tag. The static lookup reads the catalogue that install_system built from the system
  // tag.
  testsupport::ScopedEnv all("LC_ALL", nullptr), messages("LC_MESSAGES", "de_DE.UTF-8"), lang("LANG", "en_US.UTF-8");
  EXPECT_EQ(host::i18n::system_locale_tag(), "de-DE");
  ASSERT_TRUE(host::i18n::I18nManager::install_system("en-US", kBundles));
  EXPECT_EQ(host::i18n::I18nManager::lookup("greeting"), "Hallo");
  testsupport::ScopedEnv all2("LC_ALL", "C");
  EXPECT_EQ(host::i18n::system_locale_tag(), "");
}

// Errors form a chain naming the bundle and line; a key may not start with a digit, and a missing
// default bundle fails even when the wanted locale's bundle exists.
TEST(I18n, BadBundlesFail) {
  const std::pair<std::vector<host::i18n::Bundle>, std::string> cases[] = {
      {{{"en-US", "no equals sign\n"}}, "bundle en-US: line 1: expected \"key = text\""},
      {{{"en-US", "a = 1\na = 2\n"}}, "bundle en-US: line 2: message \"a\" defined twice"},
      {{{"en-US", "1bad = x\n"}}, "bundle en-US: line 1: invalid message key \"1bad\""},
      {{{"de-DE", "a = 1\n"}}, "no bundle for the default locale en-US"},
  };
  for (const auto& [bundles, text] : cases) {
    auto c = host::i18n::Catalogue::build("en-US", bundles, "en-US");
    ASSERT_FALSE(c) << text;
    EXPECT_EQ(c.error().chain(), text);
  }
}

}  // namespace

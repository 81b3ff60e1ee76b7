// stage-bench [--runs N] PATH
//
// Times what the window does between a press on a file's stage button and
// the next frame, inside one process, on the repository at PATH: the
// application opens it as the window does, paints a frame, and then each run
// stages the first unstaged file (or unstages the first staged one, in
// turn, so that the repository ends as it began), which reloads, and paints
// the next frame. Prints the median and minimum of the operation with its
// reload and of the whole press -> frame in milliseconds, and checks that
// the last snapshot equals a whole load.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "bench_args.hpp"

#include "app/git_client_app.hpp"
#include "host/scene.hpp"
#include "host/state.hpp"
#include "host/text.hpp"
#include "host/theme.hpp"
#include "repo/load_snapshot.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void print(std::string_view name, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  fmt::print("{:<28} median {:9.3f}  min {:9.3f}\n", name, times[times.size() / 2], times.front());
}

}  // namespace

int main(int argc, char** argv) {
  bench::Args args = bench::parse_args(argc, argv, 10);
  const int runs = args.runs;
  const std::vector<std::string>& positional = args.positional;
  if (positional.size() != 1) {
    std::fputs("usage: stage-bench [--runs N] PATH\n", stderr);
    return 2;
  }
  const std::string root = positional[0];
  ::setenv("GIT_CLIENT_REPO", root.c_str(), 1);
  ::unsetenv("GIT_CLIENT_SAMPLE");

  const auto open_start = Clock::now();
  app::GitClientApp application;
  // Attached to a host as the window is, so that the live reload runs: what
  // it watched decides how much of the repository a reload reads again.
  host::state::State host;
  application.attach(host);
  const auto theme = host::ui::Theme::dark();
  const host::ui::Rect window{0, 0, 1280, 800};
  host::ui::FixedAdvanceText text;
  const auto frame = [&] {
    application.update();
    application.layout(window, theme);
    host::ui::RecordingScene scene;
    application.paint(scene, text, {window.width(), window.height()}, theme);
  };
  frame();
  fmt::print("opened and painted in {:.1f} ms\n", ms(Clock::now() - open_start));
  if (application.snapshot().unstaged.empty() && application.snapshot().untracked.empty()) {
    std::fputs("stage-bench: nothing to stage there\n", stderr);
    return 1;
  }

  std::vector<double> operation, press_to_frame;
  for (int run = 0; run < 2 * runs; ++run) {
    const bool staging = run % 2 == 0;
    const auto start = Clock::now();
    if (staging)
      application.stage_file(application.snapshot().unstaged.empty() ? repo::ChangeArea::Untracked
                                                                     : repo::ChangeArea::Unstaged,
                             0);
    else
      application.unstage_file(0);
    const auto operated = Clock::now();
    frame();
    const auto painted = Clock::now();
    if (staging) {
      operation.push_back(ms(operated - start));
      press_to_frame.push_back(ms(painted - start));
    }
  }
  const bool same = application.snapshot() == repo::load_snapshot(root);

  print("stage + reload", operation);
  print("press -> next frame", press_to_frame);
  fmt::print("last snapshot {} a whole load\n", same ? "equals" : "DIFFERS FROM");
  return same ? 0 : 1;
}

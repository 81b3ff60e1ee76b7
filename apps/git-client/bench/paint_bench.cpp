// One frame of the changes screen at 1280 × 800: the file panel with 2,000
// changed files beside the diff view of a 20,000-line diff, painted on the
// recording scene with fixed text metrics and on a QImage with Qt's fonts,
// in the unified and the side-by-side layout. Frames after the first find the
// highlighted lines laid out, as the window's frames do. The goal is a median
// under 3 ms per frame in both layouts; run with
//   paint-bench --benchmark_repetitions=20 --benchmark_report_aggregates_only=true
// With PAINT_BENCH_FRAMES=DIR it also writes the last QImage frame of each
// layout there (qt-split0.png, qt-split1.png) and the calls of one more
// recording-scene frame (recorded-split0.txt, recorded-split1.txt), to
// compare what two versions of the painting code draw.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <fstream>
#include <string>

#include "diff/diff_model.hpp"
#include "draw/changes_screen.hpp"
#include "draw/diff_view.hpp"
#include "host/qt/gui.hpp"
#include "host/qt/painter_scene.hpp"
#include "host/qt/qt_text.hpp"
#include "host/text.hpp"
#include "host/theme.hpp"

namespace {

constexpr host::ui::Rect kWindow{0, 0, 1280, 800};
constexpr float kPanelWidth = 320;

repo::RepoSnapshot big_snapshot() {
  repo::RepoSnapshot s;
  s.head = "main";
  s.user_name = "Bench Mark";
  s.user_email = "bench@example.com";
  for (int i = 0; i < 2000; ++i) {
    repo::FileEntry e;
    e.path = "src/module" + std::to_string(i % 37) + "/file_" + std::to_string(i) + ".rs";
    e.additions = static_cast<std::uint32_t>(i % 50);
    e.deletions = static_cast<std::uint32_t>(i % 7);
    e.kind = static_cast<repo::ChangeKind>(i % 4);
    if (i % 3 == 0) s.staged.push_back(e);
    else if (i % 3 == 1) s.unstaged.push_back(e);
    else {
      e.kind = repo::ChangeKind::Untracked;
      s.untracked.push_back(e);
    }
  }
  return s;
}

// Rust-like lines in hunks of 40, a few of them very long.
diff::FileDiff big_diff() {
  std::string patch = "diff --git a/src/big.rs b/src/big.rs\nindex 1111111..2222222 100644\n--- a/src/big.rs\n+++ b/src/big.rs\n";
  int old_line = 1;
  int new_line = 1;
  int lines = 0;
  while (lines < 20000) {
    patch += "@@ -" + std::to_string(old_line) + ",30 +" + std::to_string(new_line) + ",30 @@ impl Renderer for Frame {\n";
    ++lines;
    for (int k = 0; k < 39 && lines < 20000; ++k, ++lines) {
      const std::string n = std::to_string(lines);
      std::string body = "    let value_" + n + ": u32 = compute(\"label\", " + n + ") + offset; // step " + n;
      if (k == 17) body += std::string(300, 'x');
      if (k % 9 == 3) {
        patch += "-" + body + "\n";
        ++old_line;
      } else if (k % 9 == 4) {
        patch += "+" + body + "\n";
        ++new_line;
      } else {
        patch += " " + body + "\n";
        ++old_line;
        ++new_line;
      }
    }
  }
  return diff::file_diff_from_patch("src/big.rs", patch);
}

const repo::RepoSnapshot& snapshot() {
  static const repo::RepoSnapshot s = big_snapshot();
  return s;
}

const diff::FileDiff& file() {
  static const diff::FileDiff d = big_diff();
  return d;
}

void paint_frame(host::ui::Scene& scene, host::ui::TextRenderer& text, const host::ui::Theme& theme, bool split,
                 draw::CodeLineCache& code_lines) {
  const host::ui::Rect panel{kWindow.left, kWindow.top, kWindow.left + kPanelWidth, kWindow.bottom};
  // Scrolled into the middle of both lists.
  auto changes = draw::paint_changes_screen(scene, text, panel, theme, snapshot(), {repo::ChangeArea::Unstaged, 400},
                                            30000, "Refactor the renderer");
  benchmark::DoNotOptimize(changes);
  const auto header = draw::paint_diff_header(scene, text, theme, panel.right, kWindow.top, kWindow.right, &file(),
                                              draw::OfferDiscard::Yes, false);
  draw::DiffViewOptions options;
  options.side_by_side = split;
  options.code_lines = &code_lines;
  draw::DiffViewState state;
  state.area = repo::ChangeArea::Unstaged;
  state.hovered_hunk = 250;
  state.scroll = 180000;
  auto body = draw::paint_diff_body(scene, text, {panel.right, kWindow.top + header.height, kWindow.right, kWindow.bottom},
                                    theme, &file(), options, state);
  benchmark::DoNotOptimize(body);
}

void BM_RecordingScene(benchmark::State& st) {
  const auto theme = host::ui::Theme::dark();
  host::ui::FixedAdvanceText text;
  draw::CodeLineCache code_lines;
  snapshot();
  file();
  for (auto _ : st) {
    host::ui::RecordingScene scene;
    paint_frame(scene, text, theme, st.range(0) != 0, code_lines);
    benchmark::DoNotOptimize(scene.commands().data());
  }
  if (const char* dir = std::getenv("PAINT_BENCH_FRAMES")) {
    host::ui::RecordingScene scene;
    paint_frame(scene, text, theme, st.range(0) != 0, code_lines);
    std::ofstream(std::string(dir) + "/recorded-split" + std::to_string(st.range(0)) + ".txt") << scene.dump();
  }
}
BENCHMARK(BM_RecordingScene)->Arg(0)->Arg(1)->ArgName("split")->Unit(benchmark::kMillisecond);

void BM_QtImage(benchmark::State& st) {
  host::qt::ensure_gui(host::qt::Display::Headless);
  const auto theme = host::ui::Theme::dark();
  host::qt::QtTextRenderer text;
  QImage image(static_cast<int>(kWindow.width()), static_cast<int>(kWindow.height()), QImage::Format_ARGB32_Premultiplied);
  draw::CodeLineCache code_lines;
  snapshot();
  file();
  // The first frame fills the renderer's caches, as the first frame of a run does.
  {
    QPainter painter(&image);
    host::qt::PainterScene scene(painter, text);
    paint_frame(scene, text, theme, st.range(0) != 0, code_lines);
  }
  for (auto _ : st) {
    QPainter painter(&image);
    host::qt::PainterScene scene(painter, text);
    paint_frame(scene, text, theme, st.range(0) != 0, code_lines);
  }
  // The last frame, for comparing what a change to the painting draws.
  if (const char* dir = std::getenv("PAINT_BENCH_FRAMES"))
    image.save(QString::fromUtf8(dir) + "/qt-split" + QString::number(st.range(0)) + ".png");
}
BENCHMARK(BM_QtImage)->Arg(0)->Arg(1)->ArgName("split")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

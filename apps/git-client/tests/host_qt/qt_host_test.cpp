#include <gtest/gtest.h>

#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QPainter>
#include <QRawFont>
#include <QTest>
#include <QTextLayout>
#include <QWheelEvent>

#include <filesystem>
#include <functional>
#include <set>

#include "host/launch.hpp"
#include "host/qt/fonts.hpp"
#include "host/qt/frame_harness.hpp"
#include "host/qt/gui.hpp"
#include "host/qt/painter_scene.hpp"
#include "host/qt/qt_text.hpp"
#include "host/qt/window.hpp"
#include "host_demo/gallery.hpp"
#include "support/sandbox.hpp"

// Fontconfig keeps pattern caches that it never frees before the process
// ends; they are not ours to release. Read only by LeakSanitizer builds.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using host::ui::Color;
using host::ui::TextStyle;

class QtHost : public testing::Test {
protected:
  static void SetUpTestSuite() { host::qt::ensure_gui(host::qt::Display::Headless); }
};

TEST_F(QtHost, HeadlessRunsUseTheOffscreenPlatform) {
  EXPECT_EQ(QGuiApplication::platformName(), "offscreen");
}

TEST_F(QtHost, NamedFontsWithRealWeights) {
  const struct {
    TextStyle style;
    const char* family;
    int weight;
  } cases[] = {
      {TextStyle::ui(13, 0), "Inter", QFont::Normal},     {TextStyle::ui(13, 1), "Inter", QFont::Medium},
      {TextStyle::ui(13, 2), "Inter", QFont::DemiBold},   {TextStyle::ui(13, 3), "Inter", QFont::Bold},
      {TextStyle::mono(12.5f), "JetBrains Mono", QFont::Normal},
  };
  for (const auto& c : cases) {
    const QFontInfo info(host::qt::font_for(c.style));
    EXPECT_EQ(info.family(), c.family);
    EXPECT_EQ(info.weight(), c.weight) << c.family << " level " << c.style.weight;
  }
}

TEST_F(QtHost, EveryGlyphTheInterfaceDrawsHasAFont) {
  // Symbols the screens use; none may fall through to a missing-glyph box.
  const char32_t symbols[] = {U'\u2442', U'\u2715', U'\u2026', U'\u2192', U'\u2191', U'\u2193',
                              U'\u2212', U'\u2014', U'\u00b7', U'+',      U'@',      U'\u00e9'};
  for (const auto& families : {host::qt::kUiFamilies, host::qt::kMonoFamilies}) {
    for (char32_t cp : symbols) {
      bool found = false;
      for (const QString& family : families) {
        QFont f(family);
        f.setPointSizeF(10);
        if (QFontInfo(f).family() == family && QRawFont::fromFont(f).supportsCharacter(static_cast<uint>(cp))) {
          found = true;
          break;
        }
      }
      EXPECT_TRUE(found) << "U+" << std::hex << static_cast<unsigned>(cp) << " in " << families.join(",").toStdString();
    }
  }
}

TEST_F(QtHost, MeasuresFractionalSizesWeightsAndMonospace) {
  host::qt::QtTextRenderer text;
  const float w12 = text.width("Changes and history", TextStyle::ui(12));
  const float w125 = text.width("Changes and history", TextStyle::ui(12.5f));
  const float w13 = text.width("Changes and history", TextStyle::ui(13));
  EXPECT_LT(w12, w125);
  EXPECT_LT(w125, w13);
  EXPECT_NEAR(w125, (w12 + w13) / 2, (w13 - w12) * 0.1);
  EXPECT_LT(text.line_height(TextStyle::ui(12)), text.line_height(TextStyle::ui(13)));
  EXPECT_GT(text.width("Changes", TextStyle::ui(13, 3)), text.width("Changes", TextStyle::ui(13, 0)));
  EXPECT_FLOAT_EQ(text.width("iii", TextStyle::mono(12.5f)), text.width("MMM", TextStyle::mono(12.5f)));
  EXPECT_EQ(text.width("", TextStyle::ui(12)), 0);
  // Elision with real fonts still ends in "…" and fits.
  const std::string elided = text.elide("A rather long commit summary line", TextStyle::ui(13), 120);
  EXPECT_TRUE(elided.ends_with("\u2026"));
  EXPECT_LE(text.width(elided, TextStyle::ui(13)), 120);
}

// The glyphs `font` shapes `text` into.
QList<quint32> shaped_glyphs(const QFont& font, const QString& text) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  QList<quint32> glyphs;
  for (const QGlyphRun& run : layout.glyphRuns()) glyphs += run.glyphIndexes();
  return glyphs;
}

TEST_F(QtHost, CodeTextNeverJoinsCharactersIntoLigatures) {
  const TextStyle mono = TextStyle::mono(12.5f);
  const QFont font = host::qt::font_for(mono);
  const QRawFont raw = QRawFont::fromFont(font);
  const QStringList pairs{"!=", "->", "==", "=>", "<=", "&&"};
  // The code font joins these when shaped as usual; without that the check
  // below could not fail.
  QFont shaping = font;
  shaping.setStyleStrategy(QFont::PreferAntialias);
  shaping.setKerning(true);
  const bool has_ligatures = std::ranges::any_of(
      pairs, [&](const QString& s) { return shaped_glyphs(shaping, s) != raw.glyphIndexesForString(s); });
  if (!has_ligatures) GTEST_SKIP() << QFontInfo(font).family().toStdString() << " has no ligatures to turn off";

  // A ligature keeps the advance of its characters in a monospace font, so
  // widths alone cannot tell; the glyphs drawn must be the characters' own.
  host::qt::QtTextRenderer text;
  for (const QString& s : pairs) {
    EXPECT_EQ(shaped_glyphs(font, s), raw.glyphIndexesForString(s)) << s.toStdString();
    const std::string bytes = s.toStdString();
    EXPECT_FLOAT_EQ(text.width(bytes, mono), text.width(bytes.substr(0, 1), mono) + text.width(bytes.substr(1), mono))
        << bytes;
  }
}

// Paints with a fresh painter scene into an image of the given logical size.
template <class Fn>
QImage paint_image(int w, int h, qreal dpr, Fn&& fn) {
  QImage image(static_cast<int>(w * dpr), static_cast<int>(h * dpr), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::black);
  host::qt::QtTextRenderer text;
  {
    QPainter painter(&image);
    host::qt::PainterScene scene(painter, text);
    fn(scene, text);
  }
  return image;
}

bool lit(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) > 128; }

TEST_F(QtHost, DrawnTextMatchesItsMeasuredWidthAtEveryScale) {
  for (qreal dpr : {1.0, 2.0}) {
    float measured = 0;
    const QImage image = paint_image(300, 40, dpr, [&](auto& scene, auto& text) {
      measured = text.draw(scene, "MMMMMMMMMMMM", {10, 10}, TextStyle::ui(12.5f, 2), Color::white()).width;
    });
    int rightmost = -1;
    for (int x = 0; x < image.width(); ++x)
      for (int y = 0; y < image.height(); ++y)
        if (qGray(image.pixel(x, y)) > 60) rightmost = std::max(rightmost, x);
    EXPECT_NEAR(rightmost / dpr, 10 + measured, 2.0) << "dpr " << dpr;
  }
}

TEST_F(QtHost, HairlinesLandOnWholeDevicePixels) {
  for (qreal dpr : {1.0, 2.0}) {
    const int d = static_cast<int>(dpr);
    const QImage image = paint_image(100, 100, dpr, [](auto& scene, auto&) {
      scene.line({0, 20.5f}, {100, 20.5f}, Color::white());  // on a pixel row's centre
      scene.line({0, 40}, {100, 40}, Color::white());        // on the edge between two rows
      scene.line({70.5f, 0}, {70.5f, 100}, Color::white());
    });
    // The row centred on 20.5 is exactly [20, 21), fully lit.
    for (int k = 0; k < d; ++k) EXPECT_TRUE(lit(image, 5, 20 * d + k)) << "dpr " << dpr;
    EXPECT_FALSE(lit(image, 5, 20 * d - 1));
    EXPECT_FALSE(lit(image, 5, 21 * d));
    for (int k = 0; k < d; ++k) EXPECT_TRUE(lit(image, 70 * d + k, 50)) << "dpr " << dpr;
    EXPECT_FALSE(lit(image, 70 * d - 1, 50));
    EXPECT_FALSE(lit(image, 71 * d, 50));
    // The line on a row edge is still one logical pixel of fully lit device
    // rows, not two half-bright ones.
    int full = 0, partial = 0;
    for (int y = 35 * d; y < 45 * d; ++y) {
      const int g = qGray(image.pixel(5, y));
      if (g > 240) ++full;
      else if (g > 15) ++partial;
    }
    EXPECT_EQ(full, d) << "dpr " << dpr;
    EXPECT_EQ(partial, 0) << "dpr " << dpr;
  }
}

TEST_F(QtHost, ClipLayersLimitPaintingUntilPopped) {
  const QImage image = paint_image(100, 100, 1, [](auto& scene, auto&) {
    scene.push_clip({10, 10, 50, 50});
    scene.push_clip({30, 30, 90, 90});
    scene.fill_rect({0, 0, 100, 100}, Color::white());  // only 30..50 squared
    scene.pop_clip();
    scene.pop_clip();
    scene.fill_circle({80, 80}, 5, Color::white());  // no clip any more
    scene.push_clip({0, 0, 10, 10});                 // left open: the scene closes it
  });
  EXPECT_TRUE(lit(image, 40, 40));
  EXPECT_FALSE(lit(image, 20, 20));
  EXPECT_FALSE(lit(image, 60, 60));
  EXPECT_TRUE(lit(image, 80, 80));
}

// The renderer leaves the painter's pen, font and transform as the last text
// wanted them. Every other call of the scene, a clip's restore and a new
// frame must neither draw in the text's transform nor leave text with a stale
// pen: a run of calls on one scene paints what the same calls paint each with
// a renderer and a painter of its own.
TEST_F(QtHost, TextAfterAnyOtherCallOrFrameKeepsItsOwnColour) {
  using Op = std::function<void(host::ui::Scene&, host::ui::TextRenderer&)>;
  const Color red = Color::rgb(0xff5050), green = Color::rgb(0x40e070);
  const auto label = [](Color colour, float y, TextStyle style = TextStyle::ui(13)) -> Op {
    return [=](host::ui::Scene& scene, host::ui::TextRenderer& text) {
      text.draw(scene, "Pen 0123", {4, y}, style, colour);
    };
  };
  const std::vector<Op> ops = {
      label(red, 0),
      [](auto& scene, auto&) { scene.fill_rounded_rect({70, 0, 110, 14}, 4, Color::white()); },
      label(red, 16),
      [](auto& scene, auto&) { scene.line({70, 16}, {110, 30}, Color::white()); },
      label(red, 32),
      [](auto& scene, auto&) {
        scene.stroke_path(host::ui::Path().move_to({70, 32}).line_to({110, 46}), 2, Color::white());
      },
      label(red, 48, TextStyle::mono(12.5f)),
      [](auto& scene, auto&) { scene.fill_circle({90, 56}, 6, Color::white()); },
      label(red, 64, TextStyle::mono(12.5f)),
      [](auto& scene, auto&) { scene.fill_rect({70, 64, 110, 78}, Color::white()); },
      [&](auto& scene, auto& text) {
        scene.push_clip({0, 80, 120, 96});
        label(green, 80)(scene, text);
        scene.pop_clip();
      },
      label(green, 96),
      label(red, 112),
  };
  const auto fresh = [&](const std::vector<Op>& run) {
    QImage image(120, 130, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    for (const Op& op : run) {
      host::qt::QtTextRenderer text;
      QPainter painter(&image);
      host::qt::PainterScene scene(painter, text);
      op(scene, text);
    }
    return image;
  };
  const QImage one_scene = paint_image(120, 130, 1, [&](auto& scene, auto& text) {
    for (const Op& op : ops) op(scene, text);
  });
  EXPECT_TRUE(one_scene == fresh(ops));

  // Frames in a row on one renderer, as a window paints them after a change
  // of theme: each frame's text in its own colour.
  host::qt::QtTextRenderer text;
  for (const Color colour : {red, green, Color::white()}) {
    QImage image(120, 130, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    {
      QPainter painter(&image);
      host::qt::PainterScene scene(painter, text);
      label(colour, 0)(scene, text);
    }
    EXPECT_TRUE(image == fresh({label(colour, 0)})) << colour.r;
  }
}

TEST_F(QtHost, FrameHarnessWritesAPngOfTheFrame) {
  const auto dir = testsupport::make_temp_dir("png");
  for (float dpr : {1.0f, 2.0f}) {
    host::state::State state;
    hostdemo::Gallery gallery;
    host::headless::FrameHarness harness(state, gallery, 340, 260, host::launch::shot_theme({}), dpr);
    const auto path = dir / (dpr > 1 ? "frame@2x.png" : "frame.png");
    ASSERT_TRUE(harness.render_png(path));
    EXPECT_EQ(gallery.paints, 1);
    EXPECT_EQ(state.scale_factor(), dpr);
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(path.string())));
    EXPECT_EQ(image.width(), static_cast<int>(340 * dpr));
    EXPECT_EQ(image.height(), static_cast<int>(260 * dpr));
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
      for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 50u);
  }

  host::state::State state;
  hostdemo::Gallery gallery;
  host::headless::FrameHarness harness(state, gallery, 10, 10, host::ui::Theme::light());
  auto failed = harness.render_png(dir / "missing" / "frame.png");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "could not write PNG to " + (dir / "missing" / "frame.png").string());
}

TEST_F(QtHost, WindowDeliversPressesTypingAndCompositionToTheApplication) {
  hostdemo::Gallery gallery;
  host::window::HostWindow window(gallery, host::ui::Theme::dark());
  gallery.attach(window);
  window.resize(680, 520);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(QTest::qWaitFor([&] { return gallery.paints > 0; }));

  const QPoint in_message = QPointF(gallery.message.rect().center().x, gallery.message.rect().center().y).toPoint();
  QTest::mouseClick(&window, Qt::LeftButton, {}, in_message);
  ASSERT_EQ(gallery.presses.size(), 1u);
  EXPECT_EQ(gallery.presses[0].position.x, static_cast<float>(in_message.x()));
  EXPECT_TRUE(gallery.message.focused());

  QTest::keyClick(&window, Qt::Key_End);
  QTest::keyClick(&window, 'a');
  QTest::keyClick(&window, 'b');
  EXPECT_TRUE(gallery.message.text().ends_with("presentingab"));
  ASSERT_GE(gallery.keys.size(), 3u);
  EXPECT_EQ(gallery.keys.back().text, "b");
  EXPECT_EQ(gallery.keys.back().letter, 'b');

  QInputMethodEvent preedit("\u00e8", {});
  QCoreApplication::sendEvent(&window, &preedit);
  EXPECT_EQ(gallery.message.preedit(), "\u00e8");
  QInputMethodEvent commit;
  commit.setCommitString("\u00e9");
  QCoreApplication::sendEvent(&window, &commit);
  EXPECT_TRUE(gallery.message.text().ends_with("ab\u00e9"));
  EXPECT_TRUE(gallery.message.preedit().empty());

  // A wheel notch towards the user scrolls one line forward.
  const float before = gallery.flap_openness;
  QWheelEvent wheel(QPointF(300, 400), window.mapToGlobal(QPointF(300, 400)), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(&window, &wheel);
  EXPECT_NEAR(gallery.flap_openness, before - 36.0f / 200.0f, 1e-4);
}

TEST_F(QtHost, IdleWindowStopsPaintingAndAnimationsRunToTheirEnd) {
  hostdemo::Gallery gallery;
  host::window::HostWindow window(gallery, host::ui::Theme::light());
  gallery.attach(window);
  window.resize(400, 300);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // Quiet: no frame painted for a whole period. The frames of the exposure
  // itself may come late on a loaded machine, so settling waits for the first
  // quiet period (bounded), and only then is idleness judged.
  const auto quiet = [&](int ms) {
    const int before = gallery.paints;
    QTest::qWait(ms);
    return gallery.paints == before;
  };
  const auto settle = [&] {
    for (int i = 0; i < 30 && !quiet(100); ++i) {
    }
  };
  settle();
  const int settled = gallery.paints;
  EXPECT_TRUE(quiet(300));  // nothing asked for a frame: nothing painted

  gallery.animation_frames_left = 5;
  window.request_frame();
  ASSERT_TRUE(QTest::qWaitFor([&] { return gallery.animation_frames_left == 0; }, 3000));
  settle();
  EXPECT_GE(gallery.paints, settled + 5);
  EXPECT_TRUE(quiet(300));  // the animation ended, and so did painting
}

TEST_F(QtHost, InteractiveRunRefusesWithoutDisplayOrApplication) {
  host::launch::LaunchConfig config;
  config.program_name = "demo";
  {
    testsupport::ScopedEnv d("DISPLAY", nullptr), w("WAYLAND_DISPLAY", nullptr), q("QT_QPA_PLATFORM", nullptr);
    config.application_factory = [](const host::launch::LaunchArgs&) { return std::make_unique<hostdemo::Gallery>(); };
    EXPECT_EQ(host::window::run_window(config, {}), 1);
  }
  config.application_factory = [](const host::launch::LaunchArgs&) { return std::unique_ptr<host::app::Application>(); };
  EXPECT_EQ(host::window::run_window(config, {}), 1);
}

}  // namespace

// Every text the window draws must read on what lies under it: a contrast
// ratio of at least 4.5:1, or 3:1 for large text. The frames of every named
// scene, in both themes and at a wide and a narrow width, are replayed fill by
// fill to find the colour under the middle of each text when it was drawn.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/git_client_app.hpp"
#include "app/scenes.hpp"
#include "host/scene.hpp"
#include "host/text.hpp"
#include "host/theme.hpp"
#include "settings/settings.hpp"
#include "support/sandbox.hpp"

namespace {

using host::ui::Color;
using host::ui::Point;
using host::ui::RecordingScene;
using host::ui::Rect;
using host::ui::Theme;
using Kind = RecordingScene::Kind;

bool inside(const Rect& r, Point p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// 18 pt, or 14 pt bold, in logical pixels.
bool is_large(const host::ui::TextStyle& style) {
  return style.size >= 24 || (style.weight_level() >= 2 && style.size >= 18.66f);
}

struct Finding {
  std::string where;
  std::string text;
  std::string colours;
  double ratio = 0;
};

// Replays `scene`, keeping the colour every fill leaves under each text's
// middle at the moment the text is drawn.
void judge(const RecordingScene& scene, const Color& canvas, const std::string& where, std::vector<Finding>& out) {
  std::vector<Rect> clips;
  auto visible = [&](Point p) {
    return std::all_of(clips.begin(), clips.end(), [&](const Rect& c) { return inside(c, p); });
  };
  const auto& commands = scene.commands();
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const auto& c = commands[i];
    if (c.kind == Kind::PushClip) clips.push_back(c.rect);
    if (c.kind == Kind::PopClip && !clips.empty()) clips.pop_back();
    if (c.kind != Kind::Text || c.text.text.find_first_not_of(" \t") == std::string::npos) continue;
    const auto& t = c.text;
    const Point middle{t.origin.x + std::min(t.size.width / 2, 2 * t.style.size), t.origin.y + t.size.height / 2};
    if (!visible(middle)) continue;
    // The fills before the text, replayed under the same clips they had.
    Color under = canvas;
    std::vector<Rect> fill_clips;
    for (std::size_t j = 0; j < i; ++j) {
      const auto& f = commands[j];
      if (f.kind == Kind::PushClip) fill_clips.push_back(f.rect);
      if (f.kind == Kind::PopClip && !fill_clips.empty()) fill_clips.pop_back();
      const bool clipped =
          !std::all_of(fill_clips.begin(), fill_clips.end(), [&](const Rect& r) { return inside(r, middle); });
      if (clipped) continue;
      bool covers = false;
      if (f.kind == Kind::FillRect || f.kind == Kind::RoundedRect) covers = inside(f.rect, middle);
      if (f.kind == Kind::Circle) covers = std::hypot(middle.x - f.a.x, middle.y - f.a.y) <= f.radius;
      if (covers) under = f.color.over(under);
    }
    const double ratio = host::ui::contrast_ratio(t.color.over(under), under);
    if (ratio + 1e-6 < (is_large(t.style) ? 3.0 : 4.5))
      out.push_back({where, t.text, t.color.hex() + " on " + under.hex(), ratio});
  }
}

struct Frame {
  const char* theme;
  float width;
};

// States the named scenes do not reach, on top of one of them.
struct Variant {
  const char* label;
  std::string_view scene;
  std::function<void(app::GitClientApp&)> apply;
};

// Opens the menu of the first commit, or of the current branch.
void open_menu(app::GitClientApp& a, draw::MenuTarget::Kind kind, bool from_keyboard) {
  const auto& s = a.snapshot();
  std::string name;
  if (kind == draw::MenuTarget::Kind::Commit && !s.commits.empty()) name = s.commits.front().id;
  for (const auto& b : s.branches)
    if (kind == draw::MenuTarget::Kind::Branch && b.is_current) name = b.name;
  ASSERT_TRUE(a.open_row_menu({kind, name, 0}, {300, 200}, from_keyboard));
}

void paint_and_judge(app::GitClientApp& a, const Frame& frame, const std::string& where, std::vector<Finding>& out) {
  const Theme theme = std::string(frame.theme) == "dark" ? Theme::dark() : Theme::light();
  host::ui::FixedAdvanceText text;
  a.layout(Rect{0, 0, frame.width, 860}, theme);
  RecordingScene scene;
  a.paint(scene, text, {frame.width, 860}, theme);
  judge(scene, theme.palette.background_color, std::string(frame.theme) + " " + where, out);
}

TEST(Contrast, EveryTextOfEveryScreenReadsOnItsBackground) {
  testsupport::ClientEnvironment clean;
  const auto view = [](bool settings::ViewSettings::*which) {
    return [which](app::GitClientApp& a) { a.toggle_view_setting(which); };
  };
  const std::vector<Variant> variants = {
      {"notice", "changes", [](app::GitClientApp& a) { a.show_notice("Could not write the index"); }},
      {"white space", "changes", view(&settings::ViewSettings::show_whitespace)},
      {"wrapped", "split", view(&settings::ViewSettings::wrap_lines)},
      {"ignoring white space", "changes", view(&settings::ViewSettings::ignore_whitespace)},
      {"second commit", "history", [](app::GitClientApp& a) { a.select_commit(1); }},
      // A commit's menu from the keyboard (its first entry lit), a branch's
      // with disabled entries, and the prompt one of them opens.
      {"commit menu", "history", [](app::GitClientApp& a) { open_menu(a, draw::MenuTarget::Kind::Commit, true); }},
      {"branch menu", "branches", [](app::GitClientApp& a) { open_menu(a, draw::MenuTarget::Kind::Branch, false); }},
      {"prompt", "history",
       [](app::GitClientApp& a) {
         open_menu(a, draw::MenuTarget::Kind::Commit, false);
         a.choose_menu_entry(2);  // Create tag here…
       }},
  };
  std::vector<Finding> findings;
  for (const Frame frame : {Frame{"dark", 1280}, Frame{"light", 1280}, Frame{"dark", 700}, Frame{"light", 700}}) {
    for (const auto name : app::kSceneNames) {
      for (const auto flap : {app::FlapFlag::Auto, app::FlapFlag::ForceOpen}) {
        if (flap == app::FlapFlag::ForceOpen && frame.width > 1000) continue;
        testsupport::ClientEnvironment per_scene;
        auto a = app::make_scene_app(std::string(name), flap);
        paint_and_judge(*a, frame,
                        std::string(name) + " " + std::to_string(int(frame.width)) +
                            (flap == app::FlapFlag::ForceOpen ? " flap" : ""),
                        findings);
      }
    }
    for (const auto& v : variants) {
      testsupport::ClientEnvironment per_scene;
      auto a = app::make_scene_app(std::string(v.scene), app::FlapFlag::Auto);
      v.apply(*a);
      paint_and_judge(*a, frame, std::string(v.label) + " " + std::to_string(int(frame.width)), findings);
    }
  }
  // One line per text and colour pair, not per frame it appears in.
  std::set<std::string> seen;
  for (const auto& f : findings) {
    const std::string key = f.text + f.colours;
    if (!seen.insert(key).second) continue;
    ADD_FAILURE() << f.where << ": \"" << f.text << "\" " << f.colours << " is " << f.ratio << ":1";
  }
}

}  // namespace

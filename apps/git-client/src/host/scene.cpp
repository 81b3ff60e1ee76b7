/*
 * Implements the shared parts of the scene: colour to hex text, path building, the clip stack
 * every scene keeps, and the recording scene used by tests. push_clip and pop_clip maintain the
 * stack of effective clips and then notify the subclass through on_push_clip and on_pop_clip. The
 * recording scene turns those notifications into commands, in order with its drawing calls. texts,
 * find_text and count query the commands, and dump renders one line per command.
 */
#include "host/scene.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace host::ui {

std::string Color::hex() const {
  // Each channel is clamped to 0 to 1, scaled and rounded to nearest: 0.5 gives 127.5 + 0.5, which
  // is 128 (0x80).
  auto byte = [](float v) { return static_cast<unsigned>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return fmt::format("#{:02x}{:02x}{:02x}{:02x}", byte(r), byte(g), byte(b), byte(a));
}

Path& Path::move_to(Point p) {
  elements_.push_back({Verb::Move, {p, {}, {}}});
  return *this;
}

Path& Path::line_to(Point p) {
  // A path never begins with a line: a line_to on an empty path becomes its starting move.
  if (elements_.empty()) return move_to(p);
  elements_.push_back({Verb::Line, {p, {}, {}}});
  return *this;
}

Path& Path::cubic_to(Point c1, Point c2, Point end) {
  // On an empty path the curve starts at its first control point, which is added as a move before
  // the cubic.
  if (elements_.empty()) move_to(c1);
  elements_.push_back({Verb::Cubic, {c1, c2, end}});
  return *this;
}

Path& Path::close() {
  // Closing an empty path adds nothing, so every element sequence starts with Move.
  if (!elements_.empty()) elements_.push_back({Verb::Close, {}});
  return *this;
}

Path Path::rounded_rect(const Rect& rect, float radius) {
  // A quarter circle as one cubic: control points at this fraction of the
  // radius from the corner's ends keep the error below 0.03 %.
  constexpr float kKappa = 0.5522848f;
  // The radius is clamped to half the shorter side. For a 100 by 20 rectangle asked for 15, r is
  // 10, so the straight right and left edges shrink to zero length. A negative radius becomes 0,
  // and the corner cubics then collapse into square corners.
  const float r = std::clamp(radius, 0.0f, std::min(rect.width(), rect.height()) / 2);
  const float k = r * kKappa;
  const float l = rect.left, t = rect.top, rt = rect.right, b = rect.bottom;
  Path p;
  // Traced top edge, then right, bottom and left, with a cubic at each corner, ending where it
  // began before close.
  p.move_to({l + r, t});
  p.line_to({rt - r, t});
  p.cubic_to({rt - r + k, t}, {rt, t + r - k}, {rt, t + r});
  p.line_to({rt, b - r});
  p.cubic_to({rt, b - r + k}, {rt - r + k, b}, {rt - r, b});
  p.line_to({l + r, b});
  p.cubic_to({l + r - k, b}, {l, b - r + k}, {l, b - r});
  p.line_to({l, t + r});
  p.cubic_to({l, t + r - k}, {l + r - k, t}, {l + r, t});
  p.close();
  return p;
}

void Scene::push_clip(const Rect& rect) {
  // For an outer clip of 0 0 100 100, a push of 50 50 200 200 stores 50 50 100 100. The subclass
  // receives both the asked and the effective rectangle.
  const Rect effective = clips_.empty() ? rect : clips_.back().intersected(rect);
  clips_.push_back(effective);
  on_push_clip(rect, effective);
}

void Scene::pop_clip() {
  if (clips_.empty()) {
    // An extra pop only increments the counter, and the subclass is not notified, so a recording
    // shows no unclip for it.
    ++unbalanced_pops_;
    return;
  }
  clips_.pop_back();
  on_pop_clip();
}

Rect Scene::clip() const {
  // With no layer pushed, the clip is an infinite rectangle that contains any coordinate.
  if (clips_.empty()) return {-kUnbounded, -kUnbounded, kUnbounded, kUnbounded};
  return clips_.back();
}

void RecordingScene::fill_rect(const Rect& rect, const Color& color) {
  // Designated initializers leave the fields a kind does not use at their defaults, so equal calls
  // record equal commands.
  commands_.push_back({.kind = Kind::FillRect, .rect = rect, .color = color});
}

void RecordingScene::fill_rounded_rect(const Rect& rect, float radius, const Color& color) {
  commands_.push_back({.kind = Kind::RoundedRect, .rect = rect, .radius = radius, .color = color});
}

void RecordingScene::fill_circle(Point center, float radius, const Color& color) {
  // The circle's centre is stored in a, and rect stays empty.
  commands_.push_back({.kind = Kind::Circle, .radius = radius, .a = center, .color = color});
}

void RecordingScene::line(Point from, Point to, const Color& color) {
  commands_.push_back({.kind = Kind::Line, .a = from, .b = to, .color = color});
}

void RecordingScene::stroke_path(const ui::Path& path, float width, const Color& color) {
  commands_.push_back({.kind = Kind::Path, .width = width, .color = color, .path = path});
}

void RecordingScene::text(const TextItem& item) {
  commands_.push_back({.kind = Kind::Text, .color = item.color, .text = item});
}

void RecordingScene::on_push_clip(const Rect& asked, const Rect&) {
  // Records the rectangle as asked. The intersection lives only in the base class's stack.
  commands_.push_back({.kind = Kind::PushClip, .rect = asked});
}

void RecordingScene::on_pop_clip() { commands_.push_back({.kind = Kind::PopClip}); }

std::vector<TextItem> RecordingScene::texts() const {
  // Copies the items, so the result stays valid after the recording is cleared.
  std::vector<TextItem> out;
  for (const auto& c : commands_)
    if (c.kind == Kind::Text) out.push_back(c.text);
  return out;
}

const TextItem* RecordingScene::find_text(std::string_view text) const {
  for (const auto& c : commands_)
    if (c.kind == Kind::Text && c.text.text == text) return &c.text;
  return nullptr;
}

std::size_t RecordingScene::count(Kind kind) const {
  return static_cast<std::size_t>(std::ranges::count_if(commands_, [&](const Command& c) { return c.kind == kind; }));
}

namespace {

// fmt prints floats in their shortest form, so 40 prints as 40 and 12.5 as 12.5.
std::string rect_text(const Rect& r) { return fmt::format("{} {} {} {}", r.left, r.top, r.right, r.bottom); }

std::string path_text(const Path& path) {
  // Each element adds a leading space, which separates the path from "w=2" in dump's path line.
  std::string out;
  for (const auto& e : path.elements()) {
    switch (e.verb) {
      case Path::Verb::Move: out += fmt::format(" M {} {}", e.points[0].x, e.points[0].y); break;
      case Path::Verb::Line: out += fmt::format(" L {} {}", e.points[0].x, e.points[0].y); break;
      case Path::Verb::Cubic:
        out += fmt::format(" C {} {} {} {} {} {}", e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y,
                           e.points[2].x, e.points[2].y);
        break;
      case Path::Verb::Close: out += " Z"; break;
    }
  }
  return out;
}

}  // namespace

std::string RecordingScene::dump() const {
  std::string out;
  for (const auto& c : commands_) {
    switch (c.kind) {
      case Kind::FillRect: out += fmt::format("rect {} {}\n", rect_text(c.rect), c.color.hex()); break;
      case Kind::RoundedRect:
        out += fmt::format("rrect {} r={} {}\n", rect_text(c.rect), c.radius, c.color.hex());
        break;
      case Kind::Circle: out += fmt::format("circle {} {} r={} {}\n", c.a.x, c.a.y, c.radius, c.color.hex()); break;
      case Kind::Line: out += fmt::format("line {} {} {} {} {}\n", c.a.x, c.a.y, c.b.x, c.b.y, c.color.hex()); break;
      case Kind::Path: out += fmt::format("path w={}{} {}\n", c.width, path_text(c.path), c.color.hex()); break;
      case Kind::PushClip: out += fmt::format("clip {}\n", rect_text(c.rect)); break;
      case Kind::PopClip: out += "unclip\n"; break;
      case Kind::Text:
        // Any face other than Mono prints as "ui", and the text is quoted without escaping.
        out += fmt::format("text {} {} {} {}/{} {} \"{}\"\n", c.text.origin.x, c.text.origin.y,
                           c.text.style.face == Face::Mono ? "mono" : "ui", c.text.style.size,
                           c.text.style.weight_level(), c.color.hex(), c.text.text);
        break;
    }
  }
  return out;
}

}  // namespace host::ui

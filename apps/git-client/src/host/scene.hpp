#pragma once

// The vector scene every painter draws into. Painting is immediate: a frame is
// a sequence of calls, nothing is retained. Implementations: the QPainter
// scene of the Qt host and the recording scene below, which keeps every call
// for tests.

#include <limits>
#include <string>
#include <vector>

#include "host/geometry.hpp"
#include "host/text_style.hpp"

namespace host::ui {

// An outline made of straight and cubic Bézier segments.
class Path {
public:
  enum class Verb : std::uint8_t { Move, Line, Cubic, Close };
  struct Element {
    Verb verb;
    Point points[3];  // Move/Line use [0]; Cubic uses control 1, control 2, end
  };

  Path& move_to(Point p);
  Path& line_to(Point p);
  Path& cubic_to(Point c1, Point c2, Point end);
  Path& close();

  // The outline of a rounded rectangle, corners as cubic arcs.
  static Path rounded_rect(const Rect& rect, float radius);

  [[nodiscard]] const std::vector<Element>& elements() const { return elements_; }
  [[nodiscard]] bool empty() const { return elements_.empty(); }

private:
  std::vector<Element> elements_;
};

class Scene {
public:
  virtual ~Scene() = default;

  virtual void fill_rect(const Rect& rect, const Color& color) = 0;
  virtual void fill_rounded_rect(const Rect& rect, float radius, const Color& color) = 0;
  virtual void fill_circle(Point center, float radius, const Color& color) = 0;
  // A 1-wide line centred on its end points, as strokes are. Axis-aligned
  // lines are moved to whole device pixels so that they stay sharp: one at
  // y = 40.5 covers exactly the pixel row from 40 to 41, and one at y = 40
  // still comes out one logical pixel thick instead of two faint rows.
  virtual void line(Point from, Point to, const Color& color) = 0;
  // Strokes with round caps and round joins.
  virtual void stroke_path(const Path& path, float width, const Color& color) = 0;
  // Text placed by a text renderer; painters call the renderer, not this.
  virtual void text(const TextItem& item) = 0;

  // Clip layers nest: each one intersects the ones below it. A pop without a
  // matching push is a painter bug; it is ignored and counted.
  void push_clip(const Rect& rect);
  void pop_clip();
  // The effective clip, unbounded when no layer is pushed. Painters use it to
  // skip rows nobody can see.
  [[nodiscard]] Rect clip() const;
  [[nodiscard]] std::size_t clip_depth() const { return clips_.size(); }
  [[nodiscard]] int unbalanced_pops() const { return unbalanced_pops_; }

protected:
  virtual void on_push_clip(const Rect& asked, const Rect& effective) = 0;
  virtual void on_pop_clip() = 0;

private:
  std::vector<Rect> clips_;
  int unbalanced_pops_ = 0;
};

// Pushes a clip layer for as long as it lives, so that no path out of a
// painter (an early return included) leaves the layer behind.
class ClipGuard {
public:
  ClipGuard(Scene& scene, const Rect& rect) : scene_(scene) { scene_.push_clip(rect); }
  ~ClipGuard() { scene_.pop_clip(); }
  ClipGuard(const ClipGuard&) = delete;
  ClipGuard& operator=(const ClipGuard&) = delete;

private:
  Scene& scene_;
};

inline constexpr float kUnbounded = std::numeric_limits<float>::infinity();

// Keeps every call with its geometry, for tests to assert on or to dump.
class RecordingScene : public Scene {
public:
  enum class Kind : std::uint8_t { FillRect, RoundedRect, Circle, Line, Path, Text, PushClip, PopClip };
  struct Command {
    Kind kind = Kind::FillRect;
    Rect rect{};         // FillRect, RoundedRect, PushClip (as asked, not intersected)
    float radius = 0;    // RoundedRect, Circle
    Point a{};           // Circle centre; Line start
    Point b{};           // Line end
    float width = 0;     // Path stroke width
    Color color{};
    ui::Path path{};
    TextItem text{};
  };

  void fill_rect(const Rect& rect, const Color& color) override;
  void fill_rounded_rect(const Rect& rect, float radius, const Color& color) override;
  void fill_circle(Point center, float radius, const Color& color) override;
  void line(Point from, Point to, const Color& color) override;
  void stroke_path(const ui::Path& path, float width, const Color& color) override;
  void text(const TextItem& item) override;

  [[nodiscard]] const std::vector<Command>& commands() const { return commands_; }
  // Every text drawn, in order.
  [[nodiscard]] std::vector<TextItem> texts() const;
  // The first text item whose text equals `text`, or null.
  [[nodiscard]] const TextItem* find_text(std::string_view text) const;
  [[nodiscard]] std::size_t count(Kind kind) const;
  void clear() { commands_.clear(); }

  // One line per call, numbers in shortest form, colours as #rrggbbaa:
  //   rect 0 0 100 20 #101418ff
  //   rrect 0 0 100 20 r=6 #...
  //   circle 10 10 r=5 #...
  //   line 0 19 100 19 #...
  //   path w=2 M 0 0 C 0 5 10 5 10 10 Z #...
  //   clip 0 0 100 100 / unclip
  //   text 10 12 ui 12.5/1 #... "Hello"
  [[nodiscard]] std::string dump() const;

protected:
  void on_push_clip(const Rect& asked, const Rect& effective) override;
  void on_pop_clip() override;

private:
  std::vector<Command> commands_;
};

}  // namespace host::ui

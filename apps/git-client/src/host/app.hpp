#pragma once

// The application interface: what the host drives, and what the host offers
// back. One user-interface thread calls every operation; between events the
// host paints only while the application wants another frame, so an idle
// window costs nothing.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/a11y.hpp"
#include "host/actions.hpp"
#include "host/clipboard.hpp"
#include "host/dispatch.hpp"
#include "host/events.hpp"
#include "host/scene.hpp"
#include "host/text.hpp"
#include "host/theme.hpp"

namespace host::app {

// The host's services, as an application and its setup hook see them.
class App {
public:
  virtual ~App() = default;
  virtual void set_window_title(const std::string& title) = 0;
  [[nodiscard]] virtual const std::string& window_title() const = 0;
  [[nodiscard]] virtual ui::Clipboard& clipboard() = 0;
  // Device pixels per logical pixel (1 on ordinary screens, 2 on HiDPI).
  [[nodiscard]] virtual float scale_factor() const = 0;
  // Asks for one more frame even though nothing happened (a result arrived
  // from another thread, say). Safe to call from the user-interface thread only.
  virtual void request_frame() = 0;
  // Where typed actions are registered with their decoders; the setup hook
  // and the application register theirs here.
  [[nodiscard]] virtual actions::ActionRegistry& action_registry_mut() = 0;

  // A call-back the host makes until this is dropped.
  class Subscription {
  public:
    virtual ~Subscription() = default;
  };
  // Calls `ready` on the user-interface thread whenever `fd` has something
  // to read. Nothing when the host cannot watch descriptors; the caller then
  // looks for itself, once a frame. Not to be dropped from its own call-back.
  [[nodiscard]] virtual std::unique_ptr<Subscription> when_readable(int fd, std::function<void()> ready) {
    (void)fd;
    (void)ready;
    return nullptr;
  }
  // Calls `then` once on the user-interface thread after `delay`; false when
  // the host keeps no timers.
  virtual bool after(std::chrono::milliseconds delay, std::function<void()> then) {
    (void)delay;
    (void)then;
    return false;
  }
  // Calls `tick` on the user-interface thread every `period`. Nothing when
  // the host keeps no timers. A subscription must not be dropped from its own
  // call-back.
  [[nodiscard]] virtual std::unique_ptr<Subscription> every(std::chrono::milliseconds period,
                                                            std::function<void()> tick) {
    (void)period;
    (void)tick;
    return nullptr;
  }
};

class Application {
public:
  virtual ~Application() = default;

  [[nodiscard]] virtual std::string type_name() const { return "application"; }
  [[nodiscard]] virtual std::string display_name() const { return type_name(); }

  // Called once before the first frame; the host outlives the application.
  virtual void attach(App& host) { (void)host; }
  // Once per frame, before layout and paint.
  virtual void update() {}
  // The whole window content in logical pixels.
  virtual void layout(const ui::Rect& bounds, const ui::Theme& theme) {
    (void)bounds;
    (void)theme;
  }
  virtual void paint(ui::Scene& scene, ui::TextRenderer& text, ui::Size size, const ui::Theme& theme) = 0;
  // Paint for a headless frame; the same as paint unless an application
  // needs to know.
  virtual void paint_headless(ui::Scene& scene, ui::TextRenderer& text, ui::Size size, const ui::Theme& theme) {
    paint(scene, text, size, theme);
  }

  // Each answers whether the event was used; every event repaints anyway.
  virtual bool key(const ui::KeyEvent& event) {
    (void)event;
    return false;
  }
  virtual bool compose(const ui::ComposeEvent& event) {
    (void)event;
    return false;
  }
  virtual bool pointer(const ui::PointerEvent& event) {
    (void)event;
    return false;
  }
  virtual bool scroll(const ui::ScrollEvent& event) {
    (void)event;
    return false;
  }
  virtual void window_focus_changed(bool focused) { (void)focused; }

  // Where the focused text input's caret is, so the input method can place
  // its candidate window; nothing when no input has the keyboard.
  [[nodiscard]] virtual std::optional<ui::Rect> text_cursor_rect() const { return std::nullopt; }
  // Whether text typing is expected now (a text input has the keyboard).
  [[nodiscard]] virtual bool accepts_text_input() const { return text_cursor_rect().has_value(); }

  // The window's controls for assistive technology, built from what the last
  // frame painted; nothing when the application offers none.
  [[nodiscard]] virtual std::optional<a11y::AccessNode> access_tree() { return std::nullopt; }
  // Carries out an action asked of the node with this identifier; answers
  // whether it was handled. Every action repaints anyway.
  virtual bool perform_access_action(std::string_view id, const a11y::AccessAction& action) {
    (void)id;
    (void)action;
    return false;
  }
  // The nodes an automation host may act on by identifier, with what each
  // takes; nothing when the application offers no accessibility tree.
  [[nodiscard]] virtual std::vector<a11y::SemanticBinding> semantic_action_bindings() { return {}; }

  // --- automation (see host/actions.hpp) ---
  // The resources an automation host may act on, built afresh on each call.
  [[nodiscard]] virtual std::vector<actions::Resource> resources() { return {}; }
  // The typed action types that handle_typed_operation takes; the registry
  // handles every other.
  [[nodiscard]] virtual std::vector<std::string> handled_operation_types() const { return {}; }
  // Carries out a typed operation of a handled type. With an invocation id
  // the dispatch is lifecycle-aware: the application may answer Started and
  // report the outcome later through dispatch_status.
  [[nodiscard]] virtual actions::OperationOutcome handle_typed_operation(
      actions::OperationKind kind, std::string_view type, std::string_view payload,
      const std::optional<actions::InvocationId>& invocation) {
    (void)kind;
    (void)type;
    (void)payload;
    (void)invocation;
    return actions::OperationOutcome::not_handled();
  }
  // The status of a started invocation: nothing when there is nothing new
  // to report (or the id is not the application's).
  [[nodiscard]] virtual std::optional<actions::DispatchStatus> dispatch_status(const actions::InvocationId& id) {
    (void)id;
    return std::nullopt;
  }
  // Hands over, and forgets, a text the application keeps beside its last
  // dispatch context for the host to show with it.
  [[nodiscard]] virtual std::optional<std::string> take_dispatch_note() { return std::nullopt; }

  // Whether to paint again right after this frame. The default passes on what
  // the host's widgets ask for (see widgets_want_frame).
  [[nodiscard]] virtual bool wants_another_frame() const;
};

}  // namespace host::app

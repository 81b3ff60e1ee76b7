/*
 * Connects one application to a Qt raster window. Qt's key, mouse, wheel, focus and input-method
 * events become the application's own event types, and each is handed on; most are followed by a
 * repaint request. A paint updates, lays out and paints the application into a QPainter scene that
 * shares the window's text renderer, and asks for one more frame only while the application wants
 * one. Timers and file-descriptor watches are served by Qt objects owned by the subscriptions
 * handed back. run_window builds the application from the launch configuration and runs the event
 * loop, and enable installs run_window as the interactive run.
 */
#include "host/qt/window.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSocketNotifier>
#include <QTimer>
#include <QStyleHints>
#include <QWheelEvent>

#include <algorithm>
#include <iostream>

#include "host/qt/gui.hpp"
#include "host/qt/painter_scene.hpp"
#include "host/widgets.hpp"

namespace host::window {

namespace {

// Backed by the application-wide Qt clipboard, converting between UTF-8 std::string and QString in
// each direction.
class QtClipboard final : public ui::Clipboard {
public:
  [[nodiscard]] std::string text() override { return QGuiApplication::clipboard()->text().toStdString(); }
  void set_text(std::string_view text) override {
    // A string_view need not end in a null, so its size is passed explicitly rather than relying
    // on a terminator.
    QGuiApplication::clipboard()->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  }
};

// Fills ui::Modifiers by position (shift, control, alt, meta), so this order has to follow the
// struct's member order.
ui::Modifiers modifiers_of(Qt::KeyboardModifiers m) {
  return {m.testFlag(Qt::ShiftModifier), m.testFlag(Qt::ControlModifier), m.testFlag(Qt::AltModifier),
          m.testFlag(Qt::MetaModifier)};
}

// Return and the keypad's Enter both become Enter, and Backtab becomes Tab with shift left in the
// modifiers. Every key not listed is Other, and the event's text and letter carry what it means.
ui::Key key_of(int key) {
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return ui::Key::Enter;
    case Qt::Key_Escape: return ui::Key::Escape;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return ui::Key::Tab;
    case Qt::Key_Backspace: return ui::Key::Backspace;
    case Qt::Key_Delete: return ui::Key::Delete;
    case Qt::Key_Insert: return ui::Key::Insert;
    case Qt::Key_Left: return ui::Key::Left;
    case Qt::Key_Right: return ui::Key::Right;
    case Qt::Key_Up: return ui::Key::Up;
    case Qt::Key_Down: return ui::Key::Down;
    case Qt::Key_Home: return ui::Key::Home;
    case Qt::Key_End: return ui::Key::End;
    case Qt::Key_PageUp: return ui::Key::PageUp;
    case Qt::Key_PageDown: return ui::Key::PageDown;
    case Qt::Key_F5: return ui::Key::F5;
    case Qt::Key_F10: return ui::Key::F10;
    case Qt::Key_Menu: return ui::Key::Menu;
    default: return ui::Key::Other;
  }
}

// Relies on Qt's codes for A to Z and 0 to 9 being contiguous: Key_C gives 'a' + 2 = 'c'. The
// letter is lower case whatever the shift state, and 0 means the key is neither a letter nor a
// digit.
char letter_of(int key) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<char>('a' + (key - Qt::Key_A));
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<char>('0' + (key - Qt::Key_0));
  return 0;
}

// Back, forward and any other extra buttons report None.
ui::PointerButton button_of(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton: return ui::PointerButton::Left;
    case Qt::RightButton: return ui::PointerButton::Right;
    case Qt::MiddleButton: return ui::PointerButton::Middle;
    default: return ui::PointerButton::None;
  }
}

// For a move, e.button() is NoButton, so the held buttons are read instead: Left is reported only
// while the left button is down, as in a drag. A move with only another button held reports None.
ui::PointerEvent pointer_of(const QMouseEvent& e, ui::PointerEvent::Kind kind, int clicks) {
  const QPointF p = e.position();
  ui::PointerEvent out;
  out.kind = kind;
  out.position = {static_cast<float>(p.x()), static_cast<float>(p.y())};
  out.button = kind == ui::PointerEvent::Kind::Move ? button_of(e.buttons().testFlag(Qt::LeftButton) ? Qt::LeftButton : Qt::NoButton)
                                                     : button_of(e.button());
  out.modifiers = modifiers_of(e.modifiers());
  out.click_count = clicks;
  return out;
}

}  // namespace

// The bridge's callback only requests a repaint, so accessibility changes show on the next paint.
HostWindow::HostWindow(app::Application& application, ui::Theme theme)
    : application_(application), theme_(std::move(theme)), clipboard_(std::make_unique<QtClipboard>()) {
  clock_.start();
  setMinimumSize(QSize(320, 240));
  qt::install_accessibility_factory();
  access_ = std::make_shared<qt::AccessBridge>(*this, application_, [this] { update(); });
}

// The bridge goes first: its interfaces must not outlive what they ask.
HostWindow::~HostWindow() { access_.reset(); }

// QAccessible::queryAccessibleInterface takes a non-const QObject*, hence the const_cast in this
// const override.
QAccessibleInterface* HostWindow::accessibleRoot() const {
  return QAccessible::queryAccessibleInterface(const_cast<HostWindow*>(this));
}

void HostWindow::set_window_title(const std::string& title) {
  title_ = title;
  setTitle(QString::fromStdString(title));
}

ui::Clipboard& HostWindow::clipboard() { return *clipboard_; }

// Logical-to-device pixel ratio, for example 2 on a display that doubles pixels.
float HostWindow::scale_factor() const { return static_cast<float>(devicePixelRatio()); }

// update() rather than requestUpdate(): a raster window repaints only what is
// marked dirty, and update() both marks and requests, still paced by the
// platform's update requests.
void HostWindow::request_frame() { update(); }

// Update, layout and paint run in that order on every paint, so layout always sees the state that
// update produced. Bounds are in logical pixels, from the window's own width and height.
void HostWindow::paintEvent(QPaintEvent*) {
  application_.update();
  const ui::Rect bounds{0, 0, static_cast<float>(width()), static_cast<float>(height())};
  application_.layout(bounds, theme_);
  {
    QPainter painter(this);
    qt::PainterScene scene(painter, text_);
    // The same renderer is passed to the application, so painters measure with the font caches the
    // scene draws from.
    application_.paint(scene, text_, {bounds.width(), bounds.height()}, theme_);
  }
  // The block above has already ended the QPainter and the scene, so the frame is complete before
  // it is counted and before the accessibility bridge is told.
  ++frames_painted_;
  ui::widget_frame_painted();
  access_->after_paint();
  // Animation frames are paced by the platform's update requests (the
  // display's refresh), not by a timer that would keep an idle window awake.
  if (application_.wants_another_frame()) update();
}

// The input method is asked to requery ImEnabled only when text acceptance flips. While text is
// accepted, the cursor rectangle is requeried after every input, so a candidate window can follow
// the caret.
void HostWindow::after_input() {
  const bool text_input_on = application_.accepts_text_input();
  if (text_input_on != text_input_was_on_) {
    text_input_was_on_ = text_input_on;
    QGuiApplication::inputMethod()->update(Qt::ImEnabled);
  }
  if (text_input_on) QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
  update();
}

bool HostWindow::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::InputMethod: {
      auto* e = static_cast<QInputMethodEvent*>(event);
      ui::ComposeEvent compose;
      compose.commit = e->commitString().toStdString();
      compose.preedit = e->preeditString().toStdString();
      for (const auto& attribute : e->attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor) {
          // Qt gives the preedit cursor in UTF-16 units, and the application expects a byte offset
          // in UTF-8. For the preedit "éa" with the cursor at 1, left(1) is "é", which is 2 bytes,
          // so preedit_cursor is 2.
          compose.preedit_cursor = static_cast<int>(e->preeditString().left(attribute.start).toUtf8().size());
        }
      }
      application_.compose(compose);
      after_input();
      event->accept();
      return true;
    }
    // Input is enabled exactly when the application reports a text cursor, and the rectangle is
    // answered only then. Predictive text is declined every time the hints are asked.
    case QEvent::InputMethodQuery: {
      auto* e = static_cast<QInputMethodQueryEvent*>(event);
      const auto cursor = application_.text_cursor_rect();
      if (e->queries().testFlag(Qt::ImEnabled)) e->setValue(Qt::ImEnabled, cursor.has_value());
      if (cursor && e->queries().testFlag(Qt::ImCursorRectangle)) {
        // The corners become a QRectF, and toRect converts it to integer coordinates.
        e->setValue(Qt::ImCursorRectangle,
                    QRectF(QPointF(cursor->left, cursor->top), QPointF(cursor->right, cursor->bottom)).toRect());
      }
      if (e->queries().testFlag(Qt::ImHints)) e->setValue(Qt::ImHints, static_cast<int>(Qt::ImhNoPredictiveText));
      event->accept();
      return true;
    }
    // Every other event goes to QRasterWindow, which dispatches paint, key, mouse, wheel and focus
    // events to the handlers below.
    default: return QRasterWindow::event(event);
  }
}

void HostWindow::keyPressEvent(QKeyEvent* e) {
  ui::KeyEvent key;
  key.key = key_of(e->key());
  key.modifiers = modifiers_of(e->modifiers());
  // The text is what the key produced and may be empty, as for arrows, while letter identifies the
  // key itself.
  key.text = e->text().toStdString();
  key.letter = letter_of(e->key());
  key.repeat = e->isAutoRepeat();
  application_.key(key);
  after_input();
}

void HostWindow::mousePressEvent(QMouseEvent* e) {
  ui::PointerEvent press = pointer_of(*e, ui::PointerEvent::Kind::Press, 1);
  // Qt tells a double click only after the second press has been delivered,
  // so the press itself is judged here, by the event times Qt judges by.
  const quint64 now = e->timestamp();
  // A negative interval from the style hints is treated as 0, which makes every quick repeat
  // false.
  const auto interval = static_cast<quint64>(std::max(0, QGuiApplication::styleHints()->mouseDoubleClickInterval()));
  // With a 400 ms interval and an earlier left press at 1000, a left press at 1300 is a quick
  // repeat (300 < 400) and one at 1400 is not. A different button never counts. The now >= check
  // keeps the unsigned subtraction from wrapping when timestamps go backwards.
  press.quick_repeat = last_press_time_ && last_press_button_ == e->button() && now >= *last_press_time_ &&
                       now - *last_press_time_ < interval;
  last_press_time_ = now;
  last_press_button_ = e->button();
  application_.pointer(press);
  after_input();
}

void HostWindow::mouseDoubleClickEvent(QMouseEvent* e) {
  // Per the comment in mousePressEvent, the second press has already arrived with a click count of
  // 1, so a double click reaches the application as two presses, the second with a count of 2.
  application_.pointer(pointer_of(*e, ui::PointerEvent::Kind::Press, 2));
  after_input();
}

void HostWindow::mouseReleaseEvent(QMouseEvent* e) {
  application_.pointer(pointer_of(*e, ui::PointerEvent::Kind::Release, 1));
  after_input();
}

void HostWindow::mouseMoveEvent(QMouseEvent* e) {
  // A move only requests a repaint and skips after_input, so pointer motion never requeries the
  // input method.
  application_.pointer(pointer_of(*e, ui::PointerEvent::Kind::Move, 0));
  update();
}

void HostWindow::wheelEvent(QWheelEvent* e) {
  ui::ScrollEvent scroll;
  scroll.position = {static_cast<float>(e->position().x()), static_cast<float>(e->position().y())};
  scroll.scale_factor = scale_factor();
  scroll.modifiers = modifiers_of(e->modifiers());
  // Qt reports wheel motion away from the user as positive; ours grows the
  // offset, which is motion towards the user.
  if (!e->pixelDelta().isNull()) {
    // Scaled into device pixels: a pixelDelta y of 10 at scale 2 becomes -20.
    scroll.pixel_delta = ui::Point{static_cast<float>(-e->pixelDelta().x()) * scroll.scale_factor,
                                   static_cast<float>(-e->pixelDelta().y()) * scroll.scale_factor};
  }
  // Qt reports wheel angles in eighths of a degree, and 120 is one notch. One notch away from the
  // user therefore gives a line_delta y of -1.
  scroll.line_delta = {static_cast<float>(-e->angleDelta().x()) / 120.0f,
                       static_cast<float>(-e->angleDelta().y()) / 120.0f};
  application_.scroll(scroll);
  update();
}

void HostWindow::focusInEvent(QFocusEvent*) {
  application_.window_focus_changed(true);
  update();
}

void HostWindow::focusOutEvent(QFocusEvent*) {
  application_.window_focus_changed(false);
  update();
}

namespace {

// A Qt object that calls back, owned by the subscription that hands it out.
class QtSubscription final : public app::App::Subscription {
public:
  // Destroying the subscription destroys the notifier or timer, and Qt then disconnects its
  // lambda, so the callback stops with the subscription.
  explicit QtSubscription(std::unique_ptr<QObject> source) : source_(std::move(source)) {}

private:
  std::unique_ptr<QObject> source_;
};

}  // namespace

std::unique_ptr<app::App::Subscription> HostWindow::when_readable(int fd, std::function<void()> ready) {
  auto notifier = std::make_unique<QSocketNotifier>(static_cast<qintptr>(fd), QSocketNotifier::Read);
  // The callback is moved into the lambda, which lives as long as the notifier.
  QObject::connect(notifier.get(), &QSocketNotifier::activated, [ready = std::move(ready)] { ready(); });
  return std::make_unique<QtSubscription>(std::move(notifier));
}

bool HostWindow::after(std::chrono::milliseconds delay, std::function<void()> then) {
  // No context object is given, so the call cannot be cancelled and runs even if the caller has
  // gone. true is returned unconditionally.
  QTimer::singleShot(delay, [then = std::move(then)] { then(); });
  return true;
}

std::unique_ptr<app::App::Subscription> HostWindow::every(std::chrono::milliseconds period,
                                                          std::function<void()> tick) {
  // The timer repeats at the given period until the returned subscription is destroyed.
  auto timer = std::make_unique<QTimer>();
  QObject::connect(timer.get(), &QTimer::timeout, [tick = std::move(tick)] { tick(); });
  timer->start(period);
  return std::make_unique<QtSubscription>(std::move(timer));
}

int run_window(const launch::LaunchConfig& config, const launch::LaunchArgs& args) {
  // An empty program name makes messages start "application:".
  const std::string& name = config.program_name.empty() ? std::string("application") : config.program_name;
  if (!qt::display_available()) {
    std::cerr << name << ": no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set)\n";
    return 1;
  }
  if (!config.application_factory) {
    std::cerr << name << ": no application to show\n";
    return 1;
  }
  // The GUI application exists before the factory runs, so the application is built with Qt
  // already initialised.
  QGuiApplication& gui = qt::ensure_gui(qt::Display::Window);
  std::unique_ptr<app::Application> application = config.application_factory(args);
  if (!application) {
    std::cerr << name << ": the application could not be created\n";
    return 1;
  }
  int exit_status = 0;
  {
    // The scope ends the window, and with it the services, before application.reset, so nothing
    // that holds a reference to the application outlives it.
    HostWindow window(*application, launch::shot_theme(args));
    window.set_window_title(config.program_name);
    application->attach(window);
    if (config.window_setup) config.window_setup(window);
    // Declared after the window, so it goes first.
    const std::shared_ptr<void> services =
        config.window_services ? config.window_services(window, *application) : nullptr;
    // The size is raised to the window's minimum: a configured 200 by 100 opens at 320 by 240.
    auto [w, h] = config.initial_window_size ? config.initial_window_size() : std::pair<std::uint32_t, std::uint32_t>{1280, 800};
    window.resize(static_cast<int>(std::max<std::uint32_t>(w, 320)), static_cast<int>(std::max<std::uint32_t>(h, 240)));
    window.show();
    exit_status = gui.exec();
  }
  application.reset();
  return exit_status;
}

void enable(launch::LaunchConfig& config) {
  // The run keeps its own copy: the configuration it came from may be gone by
  // the time the launcher calls it.
  launch::LaunchConfig copy = config;
  // run_window never reads interactive, so the copy's own entry is cleared rather than carried
  // inside the new one.
  copy.interactive = nullptr;
  config.interactive = [copy = std::move(copy)](const launch::LaunchArgs& args) { return run_window(copy, args); };
}

}  // namespace host::window

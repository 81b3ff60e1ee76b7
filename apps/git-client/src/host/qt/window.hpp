#pragma once

// The interactive window: a QRasterWindow that drives one application. It
// repaints after every event and then only while the application wants
// another frame, so an idle window sleeps in the event loop.

#include <QElapsedTimer>
#include <QRasterWindow>

#include <memory>
#include <optional>

#include "host/app.hpp"
#include "host/launch.hpp"
#include "host/qt/accessibility.hpp"
#include "host/qt/qt_text.hpp"
#include "host/theme.hpp"

namespace host::window {

class HostWindow final : public QRasterWindow, public app::App {
public:
  HostWindow(app::Application& application, ui::Theme theme);
  ~HostWindow() override;

  // app::App
  void set_window_title(const std::string& title) override;
  [[nodiscard]] const std::string& window_title() const override { return title_; }
  [[nodiscard]] ui::Clipboard& clipboard() override;
  [[nodiscard]] float scale_factor() const override;
  void request_frame() override;
  [[nodiscard]] actions::ActionRegistry& action_registry_mut() override { return registry_; }
  [[nodiscard]] std::unique_ptr<Subscription> when_readable(int fd, std::function<void()> ready) override;
  bool after(std::chrono::milliseconds delay, std::function<void()> then) override;
  [[nodiscard]] std::unique_ptr<Subscription> every(std::chrono::milliseconds period,
                                                    std::function<void()> tick) override;

  [[nodiscard]] int frames_painted() const { return frames_painted_; }
  // The window's controls for assistive technology; null while the window is
  // being destroyed.
  [[nodiscard]] qt::AccessBridge* access_bridge() const { return access_.get(); }
  // The same, for holders that may outlive the window: expired once the
  // window starts going away.
  [[nodiscard]] std::weak_ptr<qt::AccessBridge> access_bridge_ref() const { return access_; }
  // A plain QWindow offers assistive technology nothing; this one offers its
  // bridge's interface, so that the application object lists the window.
  [[nodiscard]] QAccessibleInterface* accessibleRoot() const override;

protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

private:
  void after_input();

  app::Application& application_;
  ui::Theme theme_;
  qt::QtTextRenderer text_;
  std::unique_ptr<ui::Clipboard> clipboard_;
  std::string title_;
  QElapsedTimer clock_;
  int frames_painted_ = 0;
  // The last press, by its event time, for telling a quick repeat.
  std::optional<quint64> last_press_time_;
  Qt::MouseButton last_press_button_ = Qt::NoButton;
  bool text_input_was_on_ = false;
  std::shared_ptr<qt::AccessBridge> access_;
  actions::ActionRegistry registry_;
};

// The interactive run: builds the application through the factory, runs the
// setup hook, opens a window of the configured size (1280 by 800 unless the
// configuration says otherwise) and runs the event loop. Returns the exit
// status; 1 with a message on standard error when no display is available or
// the factory gives nothing.
int run_window(const launch::LaunchConfig& config, const launch::LaunchArgs& args);

// Sets the configuration's interactive run to run_window.
void enable(launch::LaunchConfig& config);

}  // namespace host::window

#pragma once

// The window's controls for Qt's accessibility bridge (AT-SPI on Linux). The
// application's tree is plain data rebuilt from each frame; the bridge keeps
// one registered QAccessibleInterface per node identifier so that assistive
// technology sees stable objects, tells it what changed after each frame, and
// routes every action back to the application by identifier.

#include <QRect>
#include <QString>
#include <QtGui/qaccessible.h>

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/a11y.hpp"
#include "host/app.hpp"

class QWindow;

namespace host::qt {

class AccessBridge {
public:
  // `repaint` asks the window for a frame after an action changed something.
  AccessBridge(QWindow& window, app::Application& application, std::function<void()> repaint);
  ~AccessBridge();
  AccessBridge(const AccessBridge&) = delete;
  AccessBridge& operator=(const AccessBridge&) = delete;

  // Called after every painted frame. Costs nothing until something asked
  // for the tree; then the tree is rebuilt, nodes that went away are retired
  // and, while assistive technology listens, the changes are announced.
  void after_paint();

  // The root node as of the last frame.
  [[nodiscard]] const a11y::AccessNode& root();
  // The keys of the children of `key` ("" for the root), in order.
  [[nodiscard]] const std::vector<std::string>& child_keys(const std::string& key);
  [[nodiscard]] const a11y::AccessNode* node(const std::string& key);
  // The key of the node's parent: "" for the root's children, nothing when
  // the node is gone.
  [[nodiscard]] std::optional<std::string> parent_key(const std::string& key);
  // The registered interface of a node, created on first use; null when the
  // node is gone.
  [[nodiscard]] QAccessibleInterface* interface_for(const std::string& key);
  [[nodiscard]] QAccessibleInterface* window_interface() const;
  // The node whose keyboard focus the window has, if any.
  [[nodiscard]] std::optional<std::string> focused_key();

  // Asks the application to carry out an action on the node; answers whether
  // it was handled.
  bool perform(const std::string& key, const a11y::AccessAction& action);

  // A rectangle of the window's content in screen coordinates.
  [[nodiscard]] QRect to_screen(const ui::Rect& rect) const;
  [[nodiscard]] QWindow& window() const { return window_; }

private:
  struct Entry {
    std::vector<std::size_t> path;
    std::string parent;
    std::vector<std::string> children;
  };
  void rebuild();
  void index_children(const a11y::AccessNode& node, const std::string& key, std::vector<std::size_t>& path,
                      std::unordered_map<std::string, int>& seen);
  void announce(const std::optional<a11y::AccessNode>& before, const std::unordered_map<std::string, Entry>& old_entries);

  QWindow& window_;
  app::Application& application_;
  std::function<void()> repaint_;
  bool engaged_ = false;
  std::optional<a11y::AccessNode> tree_;
  std::unordered_map<std::string, Entry> entries_;  // "" is the root
  std::unordered_map<std::string, QAccessible::Id> interfaces_;
  // The tree as assistive technology was last told of it; actions rebuild
  // the current tree at once, the announcements follow with the frame.
  std::optional<a11y::AccessNode> announced_;
  std::unordered_map<std::string, Entry> announced_entries_;
};

// Lets Qt find the accessible interface of every HostWindow. Installed once
// per process; later calls do nothing.
void install_accessibility_factory();

}  // namespace host::qt

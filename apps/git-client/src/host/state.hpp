#pragma once

// The host's per-run state for headless runs and tests: a window title that
// goes nowhere, an in-memory clipboard, a fixed scale factor and an action
// registry of its own.

#include <string>

#include "host/app.hpp"

namespace host::state {

class State final : public app::App {
public:
  explicit State(float scale_factor = 1) : scale_(scale_factor) {}

  void set_window_title(const std::string& title) override { title_ = title; }
  [[nodiscard]] const std::string& window_title() const override { return title_; }
  [[nodiscard]] ui::Clipboard& clipboard() override { return clipboard_; }
  [[nodiscard]] float scale_factor() const override { return scale_; }
  void set_scale_factor(float scale) { scale_ = scale; }
  void request_frame() override { ++frame_requests_; }
  [[nodiscard]] int frame_requests() const { return frame_requests_; }
  [[nodiscard]] actions::ActionRegistry& action_registry_mut() override { return registry_; }

private:
  std::string title_;
  ui::MemoryClipboard clipboard_;
  float scale_ = 1;
  int frame_requests_ = 0;
  actions::ActionRegistry registry_;
};

}  // namespace host::state

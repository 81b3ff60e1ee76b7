#pragma once

// The system clipboard as the text input sees it. The Qt host puts the real
// clipboard behind it; headless runs and tests use MemoryClipboard.

#include <string>
#include <string_view>

namespace host::ui {

class Clipboard {
public:
  virtual ~Clipboard() = default;
  // The clipboard's text as UTF-8, empty when it holds none.
  [[nodiscard]] virtual std::string text() = 0;
  virtual void set_text(std::string_view text) = 0;
};

class MemoryClipboard final : public Clipboard {
public:
  [[nodiscard]] std::string text() override { return text_; }
  void set_text(std::string_view text) override { text_ = text; }

private:
  std::string text_;
};

}  // namespace host::ui

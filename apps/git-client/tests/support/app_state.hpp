#pragma once

// Test support for the application object: sets up the states that painting
// (the regions of a frame, the content area, the flap's animation), a remote
// worker in flight or a long interaction would leave, without painting,
// starting a worker or interacting. Everything else a test does to the
// object goes through its operations.

#include <optional>
#include <string>

#include "app/git_client_app.hpp"

namespace app::testing {

struct StateAccess {
  static draw::FrameMemory& frame(GitClientApp& app) { return app.frame_; }
  static host::ui::Rect& content_rect(GitClientApp& app) { return app.content_rect_; }
  static float& flap_openness(GitClientApp& app) { return app.flap_openness_; }
  static std::optional<FlapOverride>& flap_override(GitClientApp& app) { return app.flap_override_; }
  static std::optional<PendingRemote>& pending_remote(GitClientApp& app) { return app.pending_remote_; }
  static std::optional<std::string>& notice(GitClientApp& app) { return app.notice_; }
  static settings::SettingsState& settings(GitClientApp& app) { return app.settings_; }
  static float& diff_scroll(GitClientApp& app) { return app.diff_scroll_; }
  static float& commit_diff_scroll(GitClientApp& app) { return app.commit_diff_scroll_; }
  static float& history_list_scroll(GitClientApp& app) { return app.history_list_scroll_; }
  static LiveReload* live_reload(GitClientApp& app) { return app.live_reload_.get(); }
  static CommitFilesLoader* commit_loader(GitClientApp& app) { return app.commit_loader_.get(); }
  static host::ui::Clipboard& clipboard(GitClientApp& app) { return app.clipboard(); }
};

}  // namespace app::testing

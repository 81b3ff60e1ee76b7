#include "main/shots.hpp"

#include <iostream>

#include "app/scenes.hpp"
#include "host/qt/frame_harness.hpp"
#include "host/qt/gui.hpp"
#include "host/state.hpp"

namespace entry {

host::launch::HeadlessOutcome run_shots_narrow(const host::launch::LaunchArgs& args, const std::string& path) {
  using host::launch::HeadlessOutcome;
  host::qt::ensure_gui(host::qt::Display::Headless);
  // A screenshot never changes the user's settings: the application works on
  // a document held in memory.
  auto application = app::make_scene_app(args.scene(), app::FlapFlag::ForceOpen);
  host::state::State state;
  util::Result<void> written;
  {
    host::headless::FrameHarness harness(state, *application, 680, 860, host::launch::shot_theme(args));
    written = harness.render_png(path);
  }
  // A shot that was not written is reported, not announced as written.
  if (!written) return HeadlessOutcome::failure("git-client: could not write shot: " + written.error().chain());
  std::cout << "git_client: wrote shot to " << path << "\n" << std::flush;
  return HeadlessOutcome::handled();
}

}  // namespace entry

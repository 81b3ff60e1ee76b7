// Shows the host widgets: "host-demo" opens a window, "host-demo --png DIR"
// writes gallery-dark.png and gallery-light.png (and @2x variants) without a
// display.

#include <iostream>
#include <string>
#include <vector>

#include "host/launch.hpp"
#include "host/qt/frame_harness.hpp"
#include "host/qt/window.hpp"
#include "host_demo/gallery.hpp"

int main(int argc, char** argv) {
  host::launch::LaunchConfig config;
  config.program_name = "host-demo";
  config.value_options = {"--png"};
  // Takes over from the window only when --png is given; otherwise it reports not handled.
  config.headless_hook = [](const host::launch::LaunchArgs& args) {
    const auto dir = args.value("--png");
    if (!dir) return host::launch::HeadlessOutcome::not_handled();
    for (const auto& [name, theme] : {std::pair{"dark", host::ui::Theme::dark()}, std::pair{"light", host::ui::Theme::light()}}) {
      // Each theme is rendered at scale 1 and 2, each time with a fresh state and gallery so no
      // input or counters carry over; the 2x file gets the @2x suffix.
      for (float dpr : {1.0f, 2.0f}) {
        host::state::State state;
        hostdemo::Gallery gallery;
        host::headless::FrameHarness harness(state, gallery, 680, 520, theme, dpr);
        const std::string path = *dir + "/gallery-" + name + (dpr > 1 ? "@2x" : "") + ".png";
        // The first failed write stops both loops and reports its message, so later files are not
        // attempted.
        if (auto written = harness.render_png(path); !written)
          return host::launch::HeadlessOutcome::failure(written.error().message());
        std::cout << "wrote " << path << "\n";
      }
    }
    return host::launch::HeadlessOutcome::handled();
  };
  config.application_factory = [](const host::launch::LaunchArgs&) -> std::unique_ptr<host::app::Application> {
    return std::make_unique<hostdemo::Gallery>();
  };
  config.window_setup = [](host::app::App& app) { app.set_window_title("Host widgets"); };
  config.initial_window_size = [] { return std::pair<std::uint32_t, std::uint32_t>{1280, 800}; };
  host::window::enable(config);
  host::launch::run_or_exit(config, argc, argv);
}

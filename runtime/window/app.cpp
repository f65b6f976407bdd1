// The runtime's application object and the window start.
#include "runtime/window/app.h"

#include "runtime/window/app_icon.h"
#include "runtime/window/automation.h"
#include "runtime/window/image_file.h"

#include "runtime/run_folder.h"

#include <cstdio>
#include <cstdlib>

namespace tarq {

void RuntimeApp::update(ImGuiContext& ctx, ShellFrame& frame) { frame_host(m_host, ctx, frame); }

void RuntimeApp::prepare_frame(ImGuiContext& ctx) { frame_host_prepare(m_host, ctx); }

WindowOptions window_options(std::string_view title, const AutomationSettings& settings) {
    WindowOptions options;
    options.title = std::string(title);
    // A limited run draws its frames as fast as it can.
    options.vsync = settings.frame_limit == 0;
    if (auto bytes = app_icon_bytes()) {
        std::string ignored; // a broken icon only leaves the window without one
        options.icon = png_decode(*bytes, ignored);
    }
    return options;
}

void window_run(std::string_view title, FrameFunction frame) {
    AutomationSettings settings = automation_settings_read();
    // FIXME: a script in settings.script drives the window once the script language can parse it.
    window_scripted_set(false);

    FrameHost host;
    host.screenshot_path = settings.screenshot_path;
    host.frame_limit = settings.frame_limit;
    host.frame = frame;

    auto error = shell_run(window_options(title, settings), [&host] { return std::make_unique<RuntimeApp>(host); });
    run_folder_remove();
    if (error) {
        // A window that never opened must not pass for a run that went well.
        std::fprintf(stderr, "Tarq window: couldn't open: %s\n", error->c_str());
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(1);
    }
}

} // namespace tarq

// The runtime's application object and the window start.
#include "runtime/window/script/app.h"

#include "runtime/window/app_icon.h"
#include "runtime/window/automation.h"
#include "runtime/window/fonts.h"
#include "runtime/window/image_file.h"
#include "runtime/window/script/script_hook.h"
#include "runtime/window/script_input.h"

#include "runtime/run_folder.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace tarq {

namespace {
const Image* screenshot_in(const RawInput& input) {
    for (const auto& event : input.events)
        if (event.kind == InputKind::Screenshot && event.image)
            return event.image.get();
    return nullptr;
}
} // namespace

void RuntimeApp::raw_input_hook(ImGuiContext&, RawInput& raw) {
    if (m_script.scripted)
        m_shot_asked = script_input_apply(m_script, raw);
}

void RuntimeApp::update(ImGuiContext& ctx, ShellFrame& frame) {
    if (m_script.scripted) {
        const bool asked = std::exchange(m_shot_asked, false);
        const Image* image = !m_script.pending_shots.empty() ? screenshot_in(frame.input()) : nullptr;
        // A picture of a frame that drew stand-ins for glyphs not baked yet waits for this frame's.
        if (image && !fonts_frame_whole(ImGui::GetFrameCount() - 1))
            image = nullptr;
        if (image) {
            script_shot_write(m_script, *script_take_shot(m_script), *image);
        } else if (asked || !m_script.pending_shots.empty()) {
            // Asked again while no picture came (a minimised window has none), so the script cannot stall.
            frame.request_screenshot();
        }
    }
    frame_host(m_host, ctx, frame);
    if (!m_script.scripted)
        return;
    // Only a frame limit of its own ends a run whose script is done: a TARQ_UI_FRAMES that reads as
    // no limit must not keep a finished script's window open for ever.
    if (script_after_frame(m_script, m_host.frame_limit != 0))
        frame.close();
}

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
    ScriptRun script = script_run_start(ui_script_parse(settings.script));
    window_scripted_set(script.scripted);
    label_scroll_handler_set(scroll_into_view);

    FrameHost host;
    host.screenshot_path = settings.screenshot_path;
    host.frame_limit = settings.frame_limit;
    host.frame = frame;

    auto error = shell_run(window_options(title, settings), [&host, &script] {
        return std::make_unique<RuntimeApp>(std::move(host), std::move(script));
    });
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

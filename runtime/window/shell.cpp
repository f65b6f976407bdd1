// The native shell over SDL2 and OpenGL 3.3 core, with Dear ImGui's OpenGL3 renderer. The platform side
// (input, clipboard, cursors, time) is ours rather than ImGui's SDL2 backend, which reads the global
// mouse position and the real clock behind the raw-input hook's back.
// Sections: frames · wake-ups · platform glue · window and loop
#include "runtime/window/shell.h"

#include "runtime/window/fonts.h"
#include "runtime/window/window_background.h"

#include "imgui_impl_opengl3.h"
#include "imgui_internal.h"

#include <SDL.h>
#include <GL/gl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace tarq {

// ---- frames ----

namespace {
thread_local ShellFrame* s_current_frame = nullptr;
// Main thread only, like the loop that asks it.
std::function<bool()> s_close_guard;

// The caret of a text field blinks on ImGui's clock (0.8 s on, 0.4 s off); a frame this often keeps it honest.
constexpr double kCaretFrameSeconds = 0.4;

// Unmultiplied (12, 12, 12, 180): never seen, as the central panel paints every pixel.
constexpr std::array<float, 4> kClearColor = {12 / 255.0f, 12 / 255.0f, 12 / 255.0f, 180 / 255.0f};

struct CurrentFrame {
    explicit CurrentFrame(ShellFrame& frame) : m_previous(s_current_frame) { s_current_frame = &frame; }
    ~CurrentFrame() { s_current_frame = m_previous; }
    CurrentFrame(const CurrentFrame&) = delete;
    CurrentFrame& operator=(const CurrentFrame&) = delete;

private:
    ShellFrame* m_previous;
};
} // namespace

std::array<float, 4> App::clear_color() const { return kClearColor; }

void App::raw_input_hook(ImGuiContext&, RawInput&) {}

void App::prepare_frame(ImGuiContext&) {}

void ShellFrame::repaint_after(double seconds) { m_schedule.request(shell_clock(), seconds); }

ShellFrame* ShellFrame::current() { return s_current_frame; }

double shell_clock() {
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

namespace {
// ImGui hides a new tooltip, popup or auto-sized window in its first frame, while it learns its size;
// the frame after shows it.
bool window_appeared_hidden(const ImGuiContext& ctx) {
    for (const ImGuiWindow* window : ctx.Windows) {
        const bool floating = !(window->Flags & ImGuiWindowFlags_ChildWindow)
                              || (window->Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip));
        if (floating && window->Active && window->Hidden)
            return true;
    }
    return false;
}
} // namespace

FrameOutcome frame_step(App& app, ImGuiContext& ctx, ImGuiFeed& feed, RawInput raw, RepaintSchedule& schedule,
                        void (*prepare_renderer)()) {
    ImGui::SetCurrentContext(&ctx);
    app.prepare_frame(ctx);
    if (prepare_renderer)
        prepare_renderer();
    else if (!ctx.IO.Fonts->IsBuilt())
        ctx.IO.Fonts->Build();
    app.raw_input_hook(ctx, raw);
    feed.feed(raw, ctx, shell_clock());
    const bool had_input = !raw.events.empty() || feed.pending(ctx);

    ImGui::NewFrame();
    feed.wheel_in_points(ctx);
    ShellFrame frame(raw, schedule);
    {
        CurrentFrame current(frame);
        app.update(ctx, frame);
    }
    ImGui::Render();

    const double now = shell_clock();
    if (had_input || feed.pending(ctx))
        schedule.request(now, 0);
    // A window without the keyboard focus shows no blinking caret worth waking up for.
    if (ctx.IO.WantTextInput && raw.focused)
        schedule.request(now, kCaretFrameSeconds);
    // Tooltips wait for the pointer to rest, and nothing else would draw the frame that shows them.
    const float hover_delay = std::max(ctx.Style.HoverStationaryDelay, ctx.Style.HoverDelayShort);
    if (auto delay = hover_repaint_delay(ImGui::IsMousePosValid(), ctx.MouseStationaryTimer, ctx.IO.DeltaTime,
                                         hover_delay))
        schedule.request(now, *delay);
    schedule.request_settling(now, window_appeared_hidden(ctx));
    return {frame.close_requested(), frame.screenshot_requested()};
}

// ---- wake-ups ----

namespace {
// SDL may not be asked to push events once it has quit; the lock keeps the two apart.
std::mutex s_wake_mutex;
bool s_wake_open = false;      // under s_wake_mutex
Uint32 s_wake_type = 0;        // under s_wake_mutex
std::atomic<bool> s_wake_pending{false}; // one wake event in the queue is enough

void wake_open() {
    std::lock_guard lock(s_wake_mutex);
    s_wake_type = SDL_RegisterEvents(1);
    s_wake_open = s_wake_type != Uint32(-1);
    s_wake_pending = false;
}

void wake_close() {
    std::lock_guard lock(s_wake_mutex);
    s_wake_open = false;
}

bool is_wake(const SDL_Event& event) {
    std::lock_guard lock(s_wake_mutex);
    return s_wake_open && event.type == s_wake_type;
}
} // namespace

void window_close_guard(std::function<bool()> allow) { s_close_guard = std::move(allow); }

void window_close() {
    if (ShellFrame* frame = ShellFrame::current())
        frame->close();
}

void shell_wake() {
    std::lock_guard lock(s_wake_mutex);
    if (!s_wake_open || s_wake_pending.exchange(true))
        return;
    SDL_Event event{};
    event.type = s_wake_type;
    if (SDL_PushEvent(&event) != 1)
        s_wake_pending = false;
}

// ---- platform glue ----

namespace {
float s_zoom = 1.0f; // main thread

// Window coordinates into ImGui's points.
void apply_zoom(RawInput& raw, float zoom) {
    raw.screen_size = ImVec2(raw.screen_size.x / zoom, raw.screen_size.y / zoom);
    raw.pixels_per_point *= zoom;
    for (auto& event : raw.events)
        if (event.kind == InputKind::PointerMoved || event.kind == InputKind::PointerButton)
            event.pos = ImVec2(event.pos.x / zoom, event.pos.y / zoom);
}

struct Cursors {
    SDL_Cursor* by_shape[ImGuiMouseCursor_COUNT] = {};
    ImGuiMouseCursor shown = ImGuiMouseCursor_COUNT;
};

void set_ime_data(ImGuiViewport*, ImGuiPlatformImeData* data) {
    if (!data->WantVisible)
        return;
    SDL_Rect rect{int(data->InputPos.x * s_zoom), int(data->InputPos.y * s_zoom), 1,
                  int(data->InputLineHeight * s_zoom)};
    SDL_SetTextInputRect(&rect);
}

void make_cursors(Cursors& cursors) {
    const std::pair<ImGuiMouseCursor, SDL_SystemCursor> table[] = {
        {ImGuiMouseCursor_Arrow, SDL_SYSTEM_CURSOR_ARROW},     {ImGuiMouseCursor_TextInput, SDL_SYSTEM_CURSOR_IBEAM},
        {ImGuiMouseCursor_ResizeAll, SDL_SYSTEM_CURSOR_SIZEALL}, {ImGuiMouseCursor_ResizeNS, SDL_SYSTEM_CURSOR_SIZENS},
        {ImGuiMouseCursor_ResizeEW, SDL_SYSTEM_CURSOR_SIZEWE},   {ImGuiMouseCursor_ResizeNESW, SDL_SYSTEM_CURSOR_SIZENESW},
        {ImGuiMouseCursor_ResizeNWSE, SDL_SYSTEM_CURSOR_SIZENWSE}, {ImGuiMouseCursor_Hand, SDL_SYSTEM_CURSOR_HAND},
        {ImGuiMouseCursor_NotAllowed, SDL_SYSTEM_CURSOR_NO},
    };
    for (auto [imgui_cursor, sdl_cursor] : table)
        cursors.by_shape[imgui_cursor] = SDL_CreateSystemCursor(sdl_cursor);
}

// The wait cursor of the blocking calls; the cursor of the frames comes back after the last one.
int s_waits = 0;
bool s_wait_shown = false;
bool s_cursor_replaced = false;
SDL_Cursor* s_wait_cursor = nullptr;

void update_cursor(Cursors& cursors) {
    if (s_cursor_replaced) {
        s_cursor_replaced = false;
        cursors.shown = ImGuiMouseCursor_COUNT;
    }
    ImGuiMouseCursor cursor = ImGui::GetMouseCursor();
    if (cursor == ImGuiMouseCursor_None) {
        SDL_ShowCursor(SDL_FALSE);
        return;
    }
    SDL_ShowCursor(SDL_TRUE);
    if (cursor == cursors.shown)
        return;
    SDL_Cursor* sdl_cursor = cursors.by_shape[cursor] ? cursors.by_shape[cursor] : cursors.by_shape[ImGuiMouseCursor_Arrow];
    if (sdl_cursor)
        SDL_SetCursor(sdl_cursor);
    cursors.shown = cursor;
}

// The back buffer as drawn, before the swap; GL counts rows from the bottom.
std::shared_ptr<Image> capture(int width, int height) {
    auto image = std::make_shared<Image>();
    image->width = width;
    image->height = height;
    image->rgba.resize(std::size_t(width) * std::size_t(height) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image->rgba.data());
    const std::size_t row = std::size_t(width) * 4;
    std::vector<std::uint8_t> swap(row);
    for (int y = 0; y < height / 2; ++y) {
        std::uint8_t* top = image->rgba.data() + std::size_t(y) * row;
        std::uint8_t* bottom = image->rgba.data() + std::size_t(height - 1 - y) * row;
        std::copy(top, top + row, swap.data());
        std::copy(bottom, bottom + row, top);
        std::copy(swap.data(), swap.data() + row, bottom);
    }
    return image;
}

bool video_driver_is(const char* name) {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, name) == 0;
}

bool env_set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// "DISPLAY=:0, WAYLAND_DISPLAY=wayland-0", of those that are set.
std::string display_names() {
    std::string names;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (env_set(name))
            names += (names.empty() ? "" : ", ") + std::string(name) + "=" + std::getenv(name);
    return names;
}

// Left to choose, SDL falls back on its offscreen driver when no display answers, and the window then
// opens where nobody sees it. So it is offered only the drivers of the displays the environment names;
// a driver the user names (a harness's offscreen one too) is left alone. Nothing when there is no display.
std::optional<std::string> choose_video_driver() {
    if (env_set("SDL_VIDEODRIVER"))
        return std::string();
    std::string drivers;
    if (env_set("DISPLAY"))
        drivers = "x11";
    if (env_set("WAYLAND_DISPLAY"))
        drivers += drivers.empty() ? "wayland" : ",wayland";
    if (drivers.empty())
        return std::nullopt;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    return drivers;
}

// The atlas has one channel, and so has its texture: it reads as white with that alpha, which is what
// the renderer's shader multiplies by, without an RGBA copy four times the size to make and upload.
void set_alpha_swizzle() {
    const GLint swizzle[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
}

// Rows `first` to `end` of the atlas's pixels into the bound texture; with `whole`, the texture is made
// anew at the atlas's size first (rows outside the range are then left undefined).
void upload_alpha_rows(const ImFontAtlas& atlas, int first, int end, bool whole) {
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (whole) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, atlas.TexWidth, atlas.TexHeight, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
        set_alpha_swizzle();
    }
    if (end > first && atlas.TexPixelsAlpha8)
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, first, atlas.TexWidth, end - first, GL_RED, GL_UNSIGNED_BYTE,
                        atlas.TexPixelsAlpha8 + std::size_t(first) * std::size_t(atlas.TexWidth));
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

// The rows of the atlas's pixels into its texture; with `taller`, the texture is first made as tall as
// the atlas (what it held is uploaded again).
void upload_atlas_rows(const ImFontAtlas& atlas, AtlasRows rows, bool taller) {
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, GLuint(reinterpret_cast<std::intptr_t>(atlas.TexID)));
    // Rows below the glyphs are never sampled: they need no pixels until glyphs go there.
    upload_alpha_rows(atlas, rows.first, rows.end, taller);
    glBindTexture(GL_TEXTURE_2D, GLuint(bound));
}

// Runs `make`, a renderer call that may make the font texture (its first NewFrame makes all its
// objects), and then gives the texture made the atlas's one channel. The renderer itself would upload
// an RGBA copy: it is handed a one-pixel stand-in instead. True when a texture was made.
bool make_font_texture(ImFontAtlas& atlas, void (*make)()) {
    const ImTextureID kept = atlas.TexID;
    atlas.TexID = nullptr; // set again only by a texture made
    // No colour glyphs are baked (no LoadColor flag), so the atlas has its alpha pixels; an RGBA
    // atlas keeps the renderer's own upload.
    if (atlas.TexPixelsUseColors || atlas.TexPixelsRGBA32) {
        make();
    } else {
        unsigned char* alpha = nullptr;
        int width = 0, height = 0;
        atlas.GetTexDataAsAlpha8(&alpha, &width, &height); // builds the atlas when it is not, as the renderer would
        static unsigned int s_stand_in = IM_COL32_WHITE;
        atlas.TexPixelsRGBA32 = &s_stand_in;
        atlas.TexWidth = atlas.TexHeight = 1;
        make();
        atlas.TexPixelsRGBA32 = nullptr;
        atlas.TexWidth = width;
        atlas.TexHeight = height;
        if (atlas.TexID) {
            GLint bound = 0;
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
            glBindTexture(GL_TEXTURE_2D, GLuint(reinterpret_cast<std::intptr_t>(atlas.TexID)));
            upload_alpha_rows(atlas, 0, height, true);
            glBindTexture(GL_TEXTURE_2D, GLuint(bound));
        }
    }
    if (!atlas.TexID) {
        atlas.TexID = kept;
        return false;
    }
    return true;
}

void create_fonts_texture() { ImGui_ImplOpenGL3_CreateFontsTexture(); }

// The renderer makes its objects on the first frame; an atlas built again needs its texture made anew,
// and glyphs baked in place need their rows uploaded (all rows that hold glyphs, into a texture made
// taller, when the atlas grew). The atlas keeps its own pixels for the glyphs baked next.
void prepare_renderer() {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    const AtlasRows rows = fonts_take_changed_rows(atlas);
    const bool built = atlas.IsBuilt();
    const bool made = make_font_texture(atlas, ImGui_ImplOpenGL3_NewFrame);
    if ((!built && !made) || (rows.resized && !atlas.TexID)) {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        make_font_texture(atlas, create_fonts_texture);
    } else if (rows.resized) {
        upload_atlas_rows(atlas, {0, rows.end, true}, true);
    } else if (rows.end > rows.first) {
        upload_atlas_rows(atlas, rows, false);
    }
    if (atlas.TexPixelsRGBA32) {
        IM_FREE(atlas.TexPixelsRGBA32);
        atlas.TexPixelsRGBA32 = nullptr;
    }
}

// ---- window and loop ----

// Everything the window owns, torn down in reverse order whichever way shell_run leaves.
class Window {
public:
    ~Window() {
        m_app.reset();
        if (m_renderer_ready)
            ImGui_ImplOpenGL3_Shutdown();
        if (m_imgui) {
            ImGui::GetIO().BackendPlatformName = nullptr;
            ImGui::DestroyContext(m_imgui);
        }
        for (SDL_Cursor* cursor : m_cursors.by_shape)
            if (cursor)
                SDL_FreeCursor(cursor);
        if (m_gl)
            SDL_GL_DeleteContext(m_gl);
        if (m_window)
            SDL_DestroyWindow(m_window);
        wake_close();
        if (m_sdl)
            SDL_Quit();
    }

    std::optional<std::string> open(const WindowOptions& options) {
        SDL_SetHint(SDL_HINT_APP_NAME, options.title.c_str());
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
        SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
        const auto drivers = choose_video_driver();
        if (!drivers)
            return std::string("no display to show a window on (DISPLAY and WAYLAND_DISPLAY are not set)");
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            if (drivers->empty())
                return std::string(SDL_GetError());
            return "no display answered (" + display_names() + "): " + SDL_GetError();
        }
        m_sdl = true;

        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

        // On X11 the window waits hidden for its background (see show_before_first_frame).
        const Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI
                             | (video_driver_is("x11") ? SDL_WINDOW_HIDDEN : 0);
        m_window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    options.width, options.height, flags);
        if (!m_window)
            return std::string(SDL_GetError());
        SDL_SetWindowMinimumSize(m_window, options.min_width, options.min_height);
        if (options.icon)
            set_icon(*options.icon);

        m_gl = SDL_GL_CreateContext(m_window);
        if (!m_gl)
            return std::string(SDL_GetError());
        if (SDL_GL_MakeCurrent(m_window, m_gl) != 0)
            return std::string(SDL_GetError());
        SDL_GL_SetSwapInterval(options.vsync ? 1 : 0); // a driver that cannot only costs pacing

        IMGUI_CHECKVERSION();
        m_imgui = ImGui::CreateContext();
        ImGui::SetCurrentContext(m_imgui); // CreateContext leaves another context current if there is one
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr; // no imgui.ini in whatever folder the program runs in
        io.LogFilename = nullptr;
        // Known before the first frame, so that fonts are rasterised for the screen's pixels.
        int width = 0, pixel_width = 0, unused = 0;
        SDL_GetWindowSize(m_window, &width, &unused);
        SDL_GL_GetDrawableSize(m_window, &pixel_width, &unused);
        if (width > 0 && pixel_width > 0)
            io.DisplayFramebufferScale = ImVec2(float(pixel_width) / float(width), float(pixel_width) / float(width));
        io.BackendPlatformName = "tarq-sdl2";
        io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
        m_feed.install_clipboard(io);
        io.SetPlatformImeDataFn = set_ime_data;
        make_cursors(m_cursors);
        if (!ImGui_ImplOpenGL3_Init("#version 330 core"))
            return std::string("no OpenGL 3.3 renderer");
        m_renderer_ready = true;
        wake_open();
        return std::nullopt;
    }

    // The window shows in the app's clear colour before its first frame runs: that frame may wait on
    // something slow (a blocking request), and the window must not stay unpainted meanwhile. The X
    // server paints the window's background when it maps it; a Wayland surface shows nothing until its
    // first picture; other drivers are shown a picture of the colour, which costs a swap.
    void show_before_first_frame() {
        const auto clear = m_app->clear_color();
        if (SDL_GetWindowFlags(m_window) & SDL_WINDOW_HIDDEN) {
            m_background_set = set_window_background(m_window, clear);
            SDL_ShowWindow(m_window);
            if (m_background_set)
                return;
        } else if (video_driver_is("wayland")) {
            return;
        }
        SDL_PumpEvents();
        int pixel_width = 0, pixel_height = 0;
        SDL_GL_GetDrawableSize(m_window, &pixel_width, &pixel_height);
        glViewport(0, 0, pixel_width, pixel_height);
        glClearColor(clear[0], clear[1], clear[2], clear[3]);
        glClear(GL_COLOR_BUFFER_BIT);
        SDL_GL_SwapWindow(m_window);
    }

    void run(const std::function<std::unique_ptr<App>()>& create) {
        m_app = create();
        show_before_first_frame();
        SdlInput input([] {
            char* text = SDL_GetClipboardText();
            std::string copy = text ? text : "";
            SDL_free(text);
            return copy;
        });
        RepaintSchedule schedule;
        schedule.request(shell_clock(), 0); // the first frame
        std::vector<InputEvent> pending;
        double last_save = shell_clock();

        for (;;) {
            bool draw = false;
            bool close = false;
            SDL_Event event;
            auto wait = schedule.wait_ms(shell_clock());
            int got = !wait ? SDL_WaitEvent(&event) : *wait > 0 ? SDL_WaitEventTimeout(&event, *wait) : SDL_PollEvent(&event);
            while (got == 1) {
                if (is_wake(event)) {
                    s_wake_pending = false; // a notice during the coming frame must bring another one
                    draw = true;
                } else if (event.type == SDL_QUIT) {
                    close = true;
                } else {
                    if (event.type == SDL_WINDOWEVENT)
                        draw |= window_event_redraws(event, close);
                    input.translate(event, pending);
                }
                got = SDL_PollEvent(&event);
            }
            // The program may keep the window to ask first (unsaved work, say).
            if (close && s_close_guard && !s_close_guard()) {
                close = false;
                schedule.request(shell_clock(), 0);
            }
            if (close)
                break;
            if (!pending.empty() || schedule.due(shell_clock()))
                draw = true;
            if (!draw)
                continue;

            schedule.frame_started();
            RawInput raw;
            raw.events = std::move(pending);
            pending.clear();
            raw.modifiers = input.modifiers();
            raw.focused = input.focused();
            int width = 0, height = 0, pixel_width = 0, pixel_height = 0;
            SDL_GetWindowSize(m_window, &width, &height);
            SDL_GL_GetDrawableSize(m_window, &pixel_width, &pixel_height);
            if (SDL_GetWindowFlags(m_window) & SDL_WINDOW_MINIMIZED)
                width = height = 0;
            raw.screen_size = ImVec2(float(width), float(height));
            raw.pixels_per_point = width > 0 ? float(pixel_width) / float(width) : 1.0f;
            if (s_zoom != 1.0f)
                apply_zoom(raw, s_zoom);

            FrameOutcome outcome = frame_step(*m_app, *m_imgui, m_feed, std::move(raw), schedule, prepare_renderer);
            update_cursor(m_cursors);

            glViewport(0, 0, pixel_width, pixel_height);
            auto clear = m_app->clear_color();
            glClearColor(clear[0], clear[1], clear[2], clear[3]);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
            if (outcome.screenshot && pixel_width > 0 && pixel_height > 0) {
                pending.push_back(InputEvent::screenshot(capture(pixel_width, pixel_height)));
                schedule.request(shell_clock(), 0);
            }
            SDL_GL_SwapWindow(m_window);
            if (m_background_set) {
                clear_window_background(m_window);
                m_background_set = false;
            }

            if (shell_clock() - last_save >= m_app->auto_save_interval()) {
                m_app->save();
                last_save = shell_clock();
            }
            if (outcome.close)
                break;
        }
        m_app->save();
        m_app->on_exit();
    }

private:
    // Whether a window event needs the window drawn again; sets close for the close button.
    static bool window_event_redraws(const SDL_Event& event, bool& close) {
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            close = true;
            return false;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
            return true;
        default:
            return false;
        }
    }

    void set_icon(const Image& icon) {
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(icon.rgba.data()), icon.width,
                                                                  icon.height, 32, icon.width * 4, SDL_PIXELFORMAT_RGBA32);
        if (!surface)
            return;
        SDL_SetWindowIcon(m_window, surface);
        SDL_FreeSurface(surface);
    }

    bool m_sdl = false;
    SDL_Window* m_window = nullptr;
    SDL_GLContext m_gl = nullptr;
    ImGuiContext* m_imgui = nullptr;
    bool m_renderer_ready = false;
    bool m_background_set = false; // until the first frame's picture is shown
    Cursors m_cursors;
    ImGuiFeed m_feed;
    std::unique_ptr<App> m_app;
};
} // namespace

float window_zoom() { return s_zoom; }

void set_window_zoom(float zoom) { s_zoom = zoom > 0 ? zoom : 1.0f; }

std::optional<std::string> shell_run(const WindowOptions& options, const std::function<std::unique_ptr<App>()>& create) {
    Window window;
    if (auto error = window.open(options))
        return error;
    window.run(create);
    return std::nullopt;
}

WaitCursor::WaitCursor() {
    if (s_waits++ > 0 || !SDL_WasInit(SDL_INIT_VIDEO) || !SDL_GL_GetCurrentWindow())
        return;
    if (!s_wait_cursor)
        s_wait_cursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_WAIT);
    if (!s_wait_cursor)
        return;
    SDL_ShowCursor(SDL_TRUE);
    SDL_SetCursor(s_wait_cursor); // shown at once: the window draws nothing until the call returns
    s_wait_shown = true;
    s_cursor_replaced = true;
}

WaitCursor::~WaitCursor() {
    if (--s_waits > 0 || !s_wait_shown)
        return;
    s_wait_shown = false;
    // The next frame puts the cursor it wants back.
    s_cursor_replaced = true;
}

bool wait_cursor_showing() { return s_wait_shown; }

} // namespace tarq

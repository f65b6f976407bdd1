// Clicks and presses keys through the X server, as a mouse and a keyboard would, for a program that
// runs beside it in the same display without a UI script (a script's run takes no real input).
// Waits for the window called X_KEYS_WINDOW, then X_KEYS_WAIT_MS; clicks the primary button at
// X_KEYS_CLICK ("x,y" in the window) when set; presses the keys of X_KEYS ("+"-joined X key names,
// such as "Control_L+Return"), each held until the last is down, then lets them go in reverse order;
// waits X_KEYS_AFTER_MS and asks the window to close. Prints "pressed", or why not.
#include "runtime/entry.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

Window named_window(Display* display, Window from, const char* name) {
    char* title = nullptr;
    if (XFetchName(display, from, &title) && title) {
        const bool same = std::strcmp(title, name) == 0;
        XFree(title);
        if (same)
            return from;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, from, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i)
        found = named_window(display, children[i], name);
    if (children)
        XFree(children);
    return found;
}

int env_ms(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int drive() {
    const char* keys = std::getenv("X_KEYS");
    const char* name = std::getenv("X_KEYS_WINDOW");
    if (!keys || !name)
        return std::puts("X_KEYS and X_KEYS_WINDOW are needed"), 2;
    Display* display = nullptr;
    Window window = 0;
    for (int tries = 0; tries < 600 && !window; ++tries) {
        if (!display)
            display = XOpenDisplay(nullptr);
        if (display)
            window = named_window(display, DefaultRootWindow(display), name);
        if (!window)
            pause_ms(50);
    }
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!window || !XTestQueryExtension(display, &event_base, &error_base, &major, &minor))
        return std::puts("no such window, or no XTEST"), 1;
    pause_ms(env_ms("X_KEYS_WAIT_MS", 3000));
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    if (const char* click = std::getenv("X_KEYS_CLICK"); click && std::strchr(click, ',')) {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), std::atoi(click),
                              std::atoi(std::strchr(click, ',') + 1), &x, &y, &child);
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XSync(display, False);
        pause_ms(200);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XSync(display, False);
        pause_ms(100);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
        pause_ms(500);
    }
    std::vector<KeyCode> codes;
    for (std::string rest = keys; !rest.empty();) {
        const std::size_t plus = rest.find('+');
        const std::string key = rest.substr(0, plus);
        rest = plus == std::string::npos ? "" : rest.substr(plus + 1);
        const KeySym sym = XStringToKeysym(key.c_str());
        const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
        if (!code)
            return std::printf("no key %s\n", key.c_str()), 1;
        codes.push_back(code);
    }
    for (KeyCode code : codes) {
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XSync(display, False);
        pause_ms(50);
    }
    for (auto code = codes.rbegin(); code != codes.rend(); ++code) {
        XTestFakeKeyEvent(display, *code, False, CurrentTime);
        XSync(display, False);
        pause_ms(50);
    }
    std::puts("pressed");
    std::fflush(stdout);
    pause_ms(env_ms("X_KEYS_AFTER_MS", 3000));
    // As a window manager's close button asks.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &close);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}

} // namespace

void tarq_main() {
    const int code = drive();
    std::fflush(stdout);
    std::_Exit(code);
}

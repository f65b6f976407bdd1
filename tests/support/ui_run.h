#pragma once
// Scripted UI runs for tests: a program started in a virtual X display of its own with a private
// HOME, a UI script and screenshot settings, and what came out of it: exit code, stderr and the PPM
// screenshots it wrote. One UiSession may run its program several times over the same HOME.
#include "tests/support/support.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace tarq::testing {

struct Pixel {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Pixel&) const = default;
};

// A raw PPM picture (P6, maximum 255): RGB bytes, rows from the top.
struct Ppm {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    // The pixel at column x, row y (both from 0); must lie inside the picture.
    Pixel at(int x, int y) const;
};

// The picture in a P6 file's bytes; nothing when the header or the size of the pixel data is wrong.
std::optional<Ppm> ppm_parse(std::string_view bytes);

// Pixels of the box from (x0, y0) to (x1, y1), clipped to the picture, whose channels differ from
// `from` by more than `tolerance` in sum: how much is drawn there over that colour.
int pixels_unlike(const Ppm& shot, int x0, int y0, int x1, int y1, const Pixel& from, int tolerance);

// For a failing check: "(r, g, b)".
std::string pixel_text(const Pixel& pixel);
// The same for GoogleTest's own messages.
void PrintTo(const Pixel& pixel, std::ostream* os);

// A rect a probe program printed as a line "NAME x0 y0 x1 y1", to tell a test where to look.
struct PrintedBox {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int cx() const { return int((x0 + x1) / 2); }
    int cy() const { return int((y0 + y1) / 2); }
};

// The rects of the lines of `out` that read NAME and four numbers, by name (the last line wins).
std::map<std::string, PrintedBox> printed_boxes(std::string_view out);
// The other lines of `out`, in order.
std::vector<std::string> printed_events(std::string_view out);

struct UiRunOptions {
    std::string script{};                  // TARQ_UI_SCRIPT; empty leaves it unset
    std::uint64_t frames = 0;              // TARQ_UI_FRAMES when above 0
    std::string shot{};                    // TARQ_UI_SHOT when not empty
    std::map<std::string, std::string> env{}; // further variables; an empty value unsets one
    std::vector<std::string> args{};       // after the program's path
    std::string beside{};                  // a program started in the same display just before it, not waited for
    double timeout_s = 120;                // then the program and its display are killed
};

struct UiRunResult {
    int exit_code = -1; // 128 + signal when killed, also at the timeout
    std::string out;
    std::string err;
    std::filesystem::path folder; // the program's working folder

    // A screenshot the run wrote: a relative path is taken in the working folder.
    std::optional<Ppm> image(const std::string& path) const;
    // The lines of stderr that begin "TARQ_UI_SCRIPT: ".
    std::vector<std::string> script_lines() const;
};

class UiSession {
public:
    // `program` is a path, such as test_program("window_probe").
    explicit UiSession(std::string program);
    // The program's HOME, kept across runs and removed with the session.
    std::filesystem::path home() const { return m_dir.path() / "home"; }
    // The working folder of every run: a script's relative screenshot paths land here.
    std::filesystem::path folder() const { return m_dir.path() / "run"; }
    // Runs the program once through run_in_xvfb with HOME, no USERPROFILE or XDG_CONFIG_HOME, and
    // the options' settings.
    UiRunResult run(const UiRunOptions& options) const;
    UiRunResult run(const std::string& script) const { return run(UiRunOptions{.script = script}); }
    // Starts the program once in the background with the environment of run (DISPLAY among the
    // options' settings), not waited for: the process is the program itself, in a process group of
    // its own, so a signal reaches it. Its stdout and stderr are added to `log`. Its process id.
    pid_t start(const UiRunOptions& options, const std::filesystem::path& log) const;

private:
    std::map<std::string, std::string> env_of(const UiRunOptions& options) const;
    std::string m_program;
    TempDir m_dir;
};

} // namespace tarq::testing

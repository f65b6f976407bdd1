// Scripted UI runs under Xvfb and the PPM files they leave.
#include "tests/support/ui_run.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace tarq::testing {

// Runs a UI program with its script and settings in environment variables, and reads what it
// leaves: boxes and events on stdout, script messages on stderr, and P6 pictures. UiSession::run
// waits for the program inside a virtual display and returns its output, while start forks it and
// returns the process id at once. Both take their variables from env_of and work in the session's
// folder, against which UiRunResult::image resolves relative picture paths. Ppm::at throws for a
// point outside the picture.
Pixel Ppm::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height)
        throw std::out_of_range("pixel outside the picture");
    std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

// Counts over a rectangle without its right and bottom edges, clipped to the picture, so one
// wholly outside gives 0. The difference is summed over the channels: (10, 10, 10) and (12, 9, 10)
// differ by 3, which counts at tolerance 2 but not at 3.
int pixels_unlike(const Ppm& shot, int x0, int y0, int x1, int y1, const Pixel& from, int tolerance) {
    int count = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, shot.height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, shot.width); ++x) {
            const Pixel p = shot.at(x, y);
            count += std::abs(p.r - from.r) + std::abs(p.g - from.g) + std::abs(p.b - from.b) > tolerance;
        }
    return count;
}

namespace {
// Skips white space, then reads a decimal number; false when there is none.
bool read_number(std::string_view bytes, std::size_t& at, long long& value) {
    while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\n' || bytes[at] == '\r' || bytes[at] == '\t'))
        ++at;
    std::size_t start = at;
    value = 0;
    // Nine digits at most: even 999999999 by 999999999 pixels times 3, about 3e18, then fits a
    // 64-bit size.
    while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9' && at - start < 9)
        value = value * 10 + (bytes[at++] - '0');
    return at > start;
}
} // namespace

namespace {
// A box line is a name without spaces and four numbers, such as "save 10 20 110 44"; anything
// after them is ignored.
std::optional<std::pair<std::string, PrintedBox>> printed_box(const std::string& line) {
    std::istringstream fields(line);
    std::string name;
    PrintedBox box;
    if (!(fields >> name >> box.x0 >> box.y0 >> box.x1 >> box.y1))
        return std::nullopt;
    return std::pair{name, box};
}
} // namespace

// A name printed more than once keeps its last box.
std::map<std::string, PrintedBox> printed_boxes(std::string_view out) {
    std::map<std::string, PrintedBox> boxes;
    std::istringstream lines{std::string(out)};
    for (std::string line; std::getline(lines, line);)
        if (auto box = printed_box(line))
            boxes[box->first] = box->second;
    return boxes;
}

// Takes the lines that printed_boxes passes over, in order, empty ones included.
std::vector<std::string> printed_events(std::string_view out) {
    std::vector<std::string> events;
    std::istringstream lines{std::string(out)};
    for (std::string line; std::getline(lines, line);)
        if (!printed_box(line))
            events.push_back(line);
    return events;
}

std::optional<Ppm> ppm_parse(std::string_view bytes) {
    if (bytes.substr(0, 2) != "P6")
        return std::nullopt;
    std::size_t at = 2;
    long long width = 0, height = 0, max = 0;
    if (!read_number(bytes, at, width) || !read_number(bytes, at, height) || !read_number(bytes, at, max))
        return std::nullopt;
    // One white-space byte ends the header.
    if (max != 255 || width <= 0 || height <= 0 || at >= bytes.size() || bytes[at] != '\n')
        return std::nullopt;
    ++at;
    // The pixel data must fill the rest exactly, so a cut-off file is refused. "P6\n2 1\n255\n" is
    // 11 bytes and needs 2 * 1 * 3 = 6 more.
    const std::size_t size = std::size_t(width) * std::size_t(height) * 3;
    if (bytes.size() - at != size)
        return std::nullopt;
    Ppm ppm;
    ppm.width = int(width);
    ppm.height = int(height);
    ppm.rgb.assign(bytes.begin() + std::ptrdiff_t(at), bytes.end());
    return ppm;
}

std::string pixel_text(const Pixel& p) {
    return "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) + ")";
}

void PrintTo(const Pixel& pixel, std::ostream* os) { *os << pixel_text(pixel); }

// Gives nothing both for a missing file and for one that ppm_parse refuses.
std::optional<Ppm> UiRunResult::image(const std::string& path) const {
    std::filesystem::path full = std::filesystem::path(path).is_absolute() ? std::filesystem::path(path) : folder / path;
    if (!std::filesystem::exists(full))
        return std::nullopt;
    return ppm_parse(read_file(full));
}

std::vector<std::string> UiRunResult::script_lines() const {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < err.size()) {
        std::size_t end = err.find('\n', start);
        // A last line without a newline still counts; start then moves past the end and the loop
        // stops.
        if (end == std::string::npos)
            end = err.size();
        std::string line = err.substr(start, end - start);
        if (line.rfind("TARQ_UI_SCRIPT: ", 0) == 0)
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The folders must exist before a run, since both ways of starting the program change into
// folder().
UiSession::UiSession(std::string program) : m_program(std::move(program)) {
    std::filesystem::create_directories(home());
    std::filesystem::create_directories(folder());
}

// An empty value means the variable is removed for the program: the tester's own USERPROFILE and
// XDG_CONFIG_HOME don't reach it, and frames 0 leaves TARQ_UI_FRAMES unset.
std::map<std::string, std::string> UiSession::env_of(const UiRunOptions& options) const {
    std::map<std::string, std::string> env = {
        {"HOME", home().string()},
        {"USERPROFILE", ""},
        {"XDG_CONFIG_HOME", ""},
        {"TARQ_UI_SCRIPT", options.script},
        {"TARQ_UI_FRAMES", options.frames ? std::to_string(options.frames) : ""},
        {"TARQ_UI_SHOT", options.shot},
    };
    // Applied last, so the options can override even HOME.
    for (const auto& [name, value] : options.env)
        env[name] = value;
    return env;
}

pid_t UiSession::start(const UiRunOptions& options, const std::filesystem::path& log) const {
    std::vector<std::string> env_strings;
    const std::map<std::string, std::string> env = env_of(options);
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        if (!env.count(entry.substr(0, entry.find('='))))
            env_strings.push_back(entry);
    }
    for (const auto& [name, value] : env)
        if (!value.empty())
            env_strings.push_back(name + "=" + value);
    std::vector<std::string> argv = {m_program};
    argv.insert(argv.end(), options.args.begin(), options.args.end());
    std::vector<char*> envp, args;
    for (auto& s : env_strings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    for (auto& s : argv)
        args.push_back(s.data());
    args.push_back(nullptr);
    const std::string folder_text = folder().string(), log_text = log.string();
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // In its own process group, the program can be ended together with its children by
        // signalling the negative id.
        setpgid(0, 0);
        // Opened before chdir, so a relative log path counts from the test's working folder.
        // Appending lets several runs share one log.
        int out = open(log_text.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        int none = open("/dev/null", O_RDONLY);
        if (out < 0 || none < 0 || chdir(folder_text.c_str()) != 0)
            _exit(127);
        dup2(none, 0);
        dup2(out, 1);
        dup2(out, 2);
        // No PATH search here, and a relative program path would count from the session's folder.
        // If this fails, the caller sees exit status 127 from the process, not an exception.
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    return pid;
}

UiRunResult UiSession::run(const UiRunOptions& options) const {
    const std::map<std::string, std::string> env = env_of(options);
    // env -C sets the working folder without a shell between us and the program.
    std::vector<std::string> program = {"env", "-C", folder().string(), m_program};
    // The shell starts the `beside` program in the background, then exec replaces the shell with
    // the UI program, so the exit code is still the UI program's. The paths are passed as
    // arguments, not pasted into the script, so spaces in them need no quoting.
    if (!options.beside.empty())
        program = {"env", "-C", folder().string(), "sh", "-c", "b=$1; shift; \"$b\" & exec \"$@\"", "sh",
                   options.beside, m_program};
    // m_program is the last word in both forms, so the options' arguments go to it.
    program.insert(program.end(), options.args.begin(), options.args.end());

    ChildResult child = run_in_xvfb(program, env, options.timeout_s);
    UiRunResult result;
    result.exit_code = child.exit_code;
    result.out = std::move(child.out);
    result.err = std::move(child.err);
    result.folder = folder();
    return result;
}

} // namespace tarq::testing

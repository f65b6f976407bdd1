// The Co-Op sync soak: three real Studio members of one space at one local Core, files edited at
// random on their disks (and through one member's editor), members killed with -9 and restarted,
// the relay refusing or dropping now and then. Once the edits stop, every member must come to the
// same files, the relay must hold the same texts, and every marker line written must be in some
// synced file. Run once in the relay's keep mode and once in its forgetful mode.
//
//   sync_soak            both modes, rounds bounded by time (about a minute a mode)
//   sync_soak --checker  only the checker's own cases
//   TARQ_SOAK_SEED=N     repeats the harness's choices of an earlier run (printed first)
//   TARQ_SOAK_ROUNDS=N   N rounds a mode, not bounded by the minute
//
// A failure keeps the workspaces, the relay's data and request log and the members' stderr under
// the build folder in soak-<seed>/<mode>/.
#include "studio/account/core.h"
#include "studio/sync/path_filter.h"

#include "tests/support/coop_members.h"
#include "tests/support/local_core.h"
#include "tests/support/support.h"
#include "tests/support/workspace.h"

#include "runtime/hash.h"
#include "runtime/json.h"
#include "runtime/secrets.h"
#include "runtime/state.h"
#include "runtime/text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tarq::testing;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kProject = "Soak";
const std::vector<std::string> kNames = {"ann", "ben", "cy"};
constexpr std::size_t kEditor = 1;             // the member that also saves through its editor
const std::vector<std::string> kFiles = {"main.tq", "shapes.tq", "notes.md", "plan.md"};
const std::vector<std::string> kScratch = {"scratch.md", "scratch.tq"};
constexpr double kRoundsSeconds = 60;          // of rounds a mode, unless TARQ_SOAK_ROUNDS is set
constexpr double kConvergeSeconds = 90;
constexpr double kDeadlineSeconds = 395;       // under the test's TIMEOUT of 420 s

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string trimmed(const std::string& line) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return "";
    return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

// ---- the checker ----

// What the end of a run looked like: the markers written, each member's synced files, and the
// relay's current texts (path -> SHA-256, deleted paths left out).
struct EndState {
    std::vector<std::string> markers;
    std::vector<std::string> members;                            // names, in the order of `files`
    std::vector<std::map<std::string, std::string>> files;       // per member: path -> bytes
    std::map<std::string, std::string> relay;
};

struct Verdict {
    std::vector<std::string> lost;       // markers in no synced file of any member
    std::vector<std::string> differing;  // "path: why"
    bool ok() const { return lost.empty() && differing.empty(); }
};

Verdict check_end(const EndState& end) {
    Verdict verdict;
    std::set<std::string> paths;
    for (const auto& files : end.files)
        for (const auto& [path, text] : files)
            paths.insert(path);
    for (const auto& [path, sha] : end.relay)
        paths.insert(path);
    for (const std::string& path : paths) {
        std::string why;
        const std::string* first = nullptr;
        for (std::size_t m = 0; m < end.files.size(); ++m) {
            auto it = end.files[m].find(path);
            if (it == end.files[m].end()) {
                why += (why.empty() ? "" : "; ") + std::string("missing at ") + end.members[m];
                continue;
            }
            if (!first)
                first = &it->second;
            else if (it->second != *first)
                why += (why.empty() ? "" : "; ") + end.members[m] + "'s bytes differ";
        }
        auto relay = end.relay.find(path);
        if (relay == end.relay.end())
            why += (why.empty() ? "" : "; ") + std::string("not at the relay");
        else if (first && relay->second != tarq::sha256_hex(*first))
            why += (why.empty() ? "" : "; ") + std::string("the relay holds another text");
        if (!why.empty())
            verdict.differing.push_back(path + ": " + why);
    }
    std::set<std::string> present;
    for (const auto& files : end.files)
        for (const auto& [path, text] : files)
            for (const tarq::Text& line : tarq::text_lines(text))
                present.insert(trimmed(std::string(line)));
    for (const std::string& marker : end.markers)
        if (!present.count(marker))
            verdict.lost.push_back(marker);
    return verdict;
}

std::string verdict_text(const Verdict& verdict) {
    std::string out;
    for (const std::string& marker : verdict.lost)
        out += "lost marker: " + marker + "\n";
    for (const std::string& file : verdict.differing)
        out += "differs: " + file + "\n";
    return out;
}

// The checker's own cases: a marker never written and one differing file are found and named.
int checker_cases() {
    int failures = 0;
    auto expect = [&](bool held, const char* what) {
        if (!held) {
            std::fprintf(stderr, "checker case failed: %s\n", what);
            ++failures;
        }
    };
    const std::string notes = "a\nsoak ann 1 1\n  soak ben 2 1\nb\n";
    const std::string copy = "soak cy 3 1\n";
    EndState good{{"soak ann 1 1", "soak ben 2 1", "soak cy 3 1"},
                  {"ann", "ben"},
                  {{{"notes.md", notes}, {"notes (from cy).md", copy}}, {{"notes.md", notes}, {"notes (from cy).md", copy}}},
                  {{"notes.md", tarq::sha256_hex(notes)}, {"notes (from cy).md", tarq::sha256_hex(copy)}}};
    expect(check_end(good).ok(), "a settled end passes, markers in a copy and indented ones included");

    EndState lost = good;
    lost.markers.push_back("soak ann 9 9");
    lost.markers.push_back("soak ann 1"); // a prefix of a marker is no marker
    Verdict v = check_end(lost);
    expect(v.lost == std::vector<std::string>({"soak ann 9 9", "soak ann 1"}) && v.differing.empty(),
           "markers that were never written are named");

    EndState differs = good;
    differs.files[1]["notes.md"] = "a\nsoak ann 1 1\n  soak ben 2 1\nB\n";
    v = check_end(differs);
    expect(v.lost.empty() && v.differing.size() == 1 && v.differing[0].starts_with("notes.md: ben's bytes differ"),
           "a file that differs between members is named");

    EndState missing = good;
    missing.files[0].erase("notes (from cy).md");
    v = check_end(missing);
    expect(v.differing.size() == 1 && v.differing[0] == "notes (from cy).md: missing at ann", "a missing file is named");

    EndState relay = good;
    relay.relay["notes.md"] = tarq::sha256_hex("old\n");
    relay.relay["gone.md"] = tarq::sha256_hex("x\n");
    v = check_end(relay);
    expect(v.differing.size() == 2 && v.differing[0] == "gone.md: missing at ann; missing at ben" &&
               v.differing[1] == "notes.md: the relay holds another text",
           "the relay's differing and extra texts are named");
    expect(verdict_text(v).find("differs: notes.md") != std::string::npos, "the report names the file");
    if (failures == 0)
        std::printf("checker: all cases pass\n");
    return failures == 0 ? 0 : 1;
}

// ---- edits on disk, as another program makes them ----

std::optional<std::string> read_existing(const fs::path& path) {
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(path, error)))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool write_in_place(const fs::path& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool whole = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return whole;
}

bool write_beside(const fs::path& temporary, const std::string& text) {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return static_cast<bool>(out);
}

// Changes an existing file from a fresh read: reads, changes, reads again just before writing and
// starts over when the file changed meanwhile, so nothing is written over a text not seen. `change`
// answers nothing to leave the file alone. Whether the change was written.
bool edit_file(const fs::path& path, const std::function<std::optional<std::string>(const std::string&)>& change,
               bool by_rename) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        const auto before = read_existing(path);
        if (!before)
            return false;
        const auto after = change(*before);
        if (!after)
            return false;
        const fs::path temporary = path.string() + ".soak-tmp";
        if (by_rename && !write_beside(temporary, *after))
            return false;
        if (read_existing(path) != before) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (!by_rename)
            return write_in_place(path, *after);
        std::error_code error;
        fs::rename(temporary, path, error);
        return !error;
    }
    return false;
}

// A new file, never over one that exists (one that arrived from a teammate meanwhile included).
bool create_file(const fs::path& path, const std::string& text) {
    const fs::path temporary = path.string() + ".soak-tmp";
    if (!write_beside(temporary, text))
        return false;
    const bool made = ::link(temporary.c_str(), path.c_str()) == 0;
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return made;
}

std::string filler(const std::string& file, int count) {
    std::string out = file.ends_with(".tq") ? "fn main():\n" : "# " + file + "\n";
    for (int i = 0; i < count; ++i)
        out += "filler " + file + " " + std::to_string(i) + " the quick brown fox jumps over the lazy dog\n";
    return out;
}

// The text with the line inserted before line `at` (0 .. the number of lines).
std::string with_line(const std::string& text, std::size_t at, const std::string& line) {
    std::size_t offset = 0;
    for (std::size_t i = 0; i < at && offset < text.size(); ++i) {
        const std::size_t end = text.find('\n', offset);
        offset = end == std::string::npos ? text.size() : end + 1;
    }
    if (offset == text.size() && !text.empty() && !text.ends_with('\n'))
        return text + "\n" + line + "\n";
    return text.substr(0, offset) + line + "\n" + text.substr(offset);
}

std::size_t line_count(const std::string& text) { return tarq::text_lines(text).size(); }

// The text with its `nth` filler line (counted among filler lines only, modulo their number)
// replaced; nothing when it has none.
std::optional<std::string> with_filler_edited(const std::string& text, std::size_t nth, const std::string& tag) {
    std::vector<tarq::Text> lines = tarq::text_lines(text);
    std::vector<std::size_t> fillers;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].starts_with("filler "))
            fillers.push_back(i);
    if (fillers.empty())
        return std::nullopt;
    tarq::Text& line = lines[fillers[nth % fillers.size()]];
    // "filler <file> <k> ...": the first three words stay, so the line stays a filler line.
    std::size_t cut = 0;
    for (int words = 0; words < 3 && cut != tarq::Text::npos; ++words)
        cut = line.find(' ', cut + 1);
    line = (cut == tarq::Text::npos ? line : line.substr(0, cut)) + " " + tag;
    return std::string(tarq::text_join_lines(lines));
}

// ---- one mode's run ----

struct Mode {
    std::string name;       // "keep" or "forgetful"
    bool forgetful = false;
};

// Signed requests from this process as an account, as Studio itself sends them.
std::string post_as(LocalCore& core, const std::string& email, const std::string& path, const std::string& body) {
    TempWorkspace home;
    tarq::keychain_reset_for_tests();
    tarq::state_set("core.token", "");
    tarq::keychain_set("device", core.device_record(email));
    const std::string reply = studio::core_post(path, body);
    tarq::keychain_reset_for_tests();
    tarq::state_set("core.token", "");
    return reply;
}

class Run {
public:
    Run(LocalCore& core, const fs::path& core_data, Mode mode, std::uint64_t seed, int rounds, Clock::time_point deadline)
        : m_core(core), m_core_data(core_data), m_mode(std::move(mode)), m_seed(seed), m_rounds(rounds),
          m_deadline(deadline), m_rng(seed ^ (m_mode.forgetful ? 0x9e3779b97f4a7c15ull : 0)), m_members(core) {}

    // Whether the mode passed; prints its report either way.
    bool go();

private:
    // Member bookkeeping.
    struct State {
        std::string email;
        bool joined = false;       // in the space (the forgetful mode's third member joins late)
        bool down = false;         // killed by the soak, to restart at `restart_at`
        Clock::time_point restart_at{};
        bool scripted = false;     // runs the editor's script, whose end closes the window
        std::size_t err_at_script = 0;
    };

    std::string folder(std::size_t m) const { return m_members.root(m) + "/" + kProject; }
    double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(m_rng); }
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(m_rng); }
    bool chance(double p) { return uniform(0, 1) < p; }
    bool late() const { return Clock::now() > m_deadline; }
    double seconds_left() const { return std::chrono::duration<double>(m_deadline - Clock::now()).count(); }
    void problem(const std::string& text) {
        std::printf("[%s] problem: %s\n", m_mode.name.c_str(), text.c_str());
        m_problems.push_back(text);
    }
    std::string space_body() const { return "{" + tarq::json_pair("space", m_space) + "}"; }

    bool setup();
    void round(int r);
    void edit_member(std::size_t m, int r);
    void clash(int r);
    void insert_marker(std::size_t m, const std::string& file, std::size_t at, const std::string& marker);
    std::vector<std::string> marker_files(std::size_t m) const;
    void maybe_kill(int r);
    void maybe_force();
    void editor_start(int r);
    void join_third();
    // Sleeps, keeping the members in hand meanwhile: restarts those due, notices ends.
    void pause(double seconds);
    void tend();
    void start(std::size_t m) {
        m_members.start(m);
        m_states[m].down = false;
    }
    std::int64_t pulls_of(const std::string& email);
    std::map<std::string, std::string> relay_texts();
    bool converged();
    void keep_files(const std::string& why);

    LocalCore& m_core;
    fs::path m_core_data;
    Mode m_mode;
    std::uint64_t m_seed;
    int m_rounds;
    Clock::time_point m_deadline;
    std::mt19937_64 m_rng;
    CoopMembers m_members;
    std::vector<State> m_states;
    std::string m_space;
    std::vector<std::string> m_markers;
    std::vector<std::string> m_problems;
    int m_kills = 0, m_pull_kills = 0, m_forced = 0, m_clashes = 0, m_editor_markers = 0;
    int m_serial = 0; // the last number a marker took
    int m_editor_at = -1;
    int m_joined_at = -1;
};

bool Run::setup() {
    for (const std::string& name : kNames) {
        const std::string email = name + "-" + m_mode.name + "@example.com";
        m_states.push_back(State{email});
        m_members.add(email);
    }
    const bool third_late = m_mode.forgetful;
    const std::string invited = third_late ? "[" + tarq::json_quote(m_states[1].email) + "]"
                                           : "[" + tarq::json_quote(m_states[1].email) + "," +
                                                 tarq::json_quote(m_states[2].email) + "]";
    const std::string made =
        post_as(m_core, m_states[0].email, "/v1/space/create", "{" + tarq::json_pair("name", kProject) + ",\"members\":" + invited + "}");
    m_space = tarq::json_string_or(made, "space", "");
    if (m_space.empty()) {
        problem("the space could not be made: " + made);
        return false;
    }
    for (std::size_t m = 1; m < (third_late ? 2u : 3u); ++m)
        post_as(m_core, m_states[m].email, "/v1/space/accept", space_body());
    if (m_mode.forgetful)
        m_core.post("/test/relay/mode", "{" + tarq::json_pair("space", m_space) + ",\"mode\":\"forgetful\"}");
    const std::string relay = m_core.post("/test/relay/read", space_body());
    if (tarq::json_text_or(relay, "mode", "") != m_mode.name || tarq::json_len(relay, "members") != (third_late ? 2 : 3)) {
        problem("the relay's space is not as made: " + relay);
        return false;
    }
    const std::string a = folder(0);
    write_file(a + "/.tarq/space.txt", m_space + "\n");
    int lines = 180;
    for (const std::string& file : kFiles)
        write_file(a + "/" + file, filler(file, lines += 40));
    for (const std::string& file : kScratch)
        write_file(a + "/" + file, filler(file, 20));
    // The editor's member saves by hand.
    write_file(m_members.root(kEditor) + "/.tarq/settings.txt", "autosave=off\n");
    for (std::size_t m = 0; m < kNames.size(); ++m) {
        m_states[m].joined = !(third_late && m == 2);
        if (m_states[m].joined)
            start(m);
    }
    const auto first = m_members.files(0, kProject);
    const bool arrived = CoopMembers::wait_until(
        [&] {
            for (std::size_t m = 1; m < kNames.size(); ++m)
                if (m_states[m].joined && m_members.files(m, kProject) != first)
                    return false;
            return true;
        },
        std::max(1.0, std::min(kConvergeSeconds, seconds_left())));
    if (!arrived) {
        problem("the project never reached every member at the start");
        return false;
    }
    return true;
}

std::vector<std::string> Run::marker_files(std::size_t m) const {
    std::vector<std::string> out;
    for (const auto& [path, text] : m_members.files(m, kProject))
        if (std::find(kScratch.begin(), kScratch.end(), path) == kScratch.end() &&
            !(m_states[m].scripted && path == "main.tq"))
            out.push_back(path);
    return out;
}

void Run::insert_marker(std::size_t m, const std::string& file, std::size_t at, const std::string& marker) {
    const bool written = edit_file(
        folder(m) + "/" + file,
        [&](const std::string& text) -> std::optional<std::string> {
            return with_line(text, std::min(at, line_count(text)), marker);
        },
        !chance(0.2));
    if (written)
        m_markers.push_back(marker);
}

void Run::edit_member(std::size_t m, int r) {
    const std::string name = kNames[m];
    const double roll = uniform(0, 1);
    const std::string marker = "soak " + name + " " + std::to_string(r) + " " + std::to_string(++m_serial);
    if (roll < 0.45) {
        const auto files = marker_files(m);
        if (files.empty())
            return;
        insert_marker(m, files[pick(files.size())], pick(400), marker);
    } else if (roll < 0.7) {
        std::vector<std::string> files;
        for (const auto& [path, text] : m_members.files(m, kProject))
            if (!(m_states[m].scripted && path == "main.tq"))
                files.push_back(path);
        if (files.empty())
            return;
        const std::size_t nth = pick(300);
        edit_file(
            folder(m) + "/" + files[pick(files.size())],
            [&](const std::string& text) { return with_filler_edited(text, nth, name + " " + std::to_string(r)); },
            !chance(0.2));
    } else if (roll < 0.82) {
        const std::string file = "added " + name + " " + std::to_string(r) + ".md";
        if (create_file(folder(m) + "/" + file, "# added\n" + marker + "\nfiller added 1 x\n" + marker + " b\n")) {
            m_markers.push_back(marker);
            m_markers.push_back(marker + " b");
        }
    } else {
        const std::string scratch = kScratch[pick(kScratch.size())];
        const fs::path path = folder(m) + "/" + scratch;
        if (read_existing(path)) {
            if (chance(0.5)) {
                std::error_code ignored;
                fs::remove(path, ignored);
            } else {
                edit_file(path, [&](const std::string& text) { return with_filler_edited(text, pick(50), name + " " + std::to_string(r)); },
                          true);
            }
        } else {
            create_file(path, filler(scratch, 10 + int(pick(20))));
        }
    }
}

// Two members change the same place at once: the same filler line, markers at the same line, or
// the same new file name.
void Run::clash(int r) {
    std::vector<std::size_t> live;
    for (std::size_t m = 0; m < kNames.size(); ++m)
        if (m_states[m].joined && fs::exists(folder(m)))
            live.push_back(m);
    if (live.size() < 2)
        return;
    std::shuffle(live.begin(), live.end(), m_rng);
    const std::size_t x = live[0], y = live[1];
    ++m_clashes;
    const double roll = uniform(0, 1);
    const std::string file = kFiles[pick(kFiles.size())];
    // The editor's open file is changed on its disk only through the editor.
    if ((m_states[x].scripted || m_states[y].scripted) && file == "main.tq")
        return;
    if (roll < 0.4) {
        const std::size_t nth = pick(300);
        for (std::size_t m : {x, y})
            edit_file(
                folder(m) + "/" + file,
                [&](const std::string& text) { return with_filler_edited(text, nth, kNames[m] + " clash " + std::to_string(r)); },
                true);
    } else if (roll < 0.8) {
        const std::size_t at = pick(400);
        for (std::size_t m : {x, y})
            insert_marker(m, file, at, "soak " + kNames[m] + " " + std::to_string(r) + " c");
    } else {
        const std::string added = "added " + std::to_string(r) + ".md";
        for (std::size_t m : {x, y}) {
            const std::string marker = "soak " + kNames[m] + " " + std::to_string(r) + " n";
            if (create_file(folder(m) + "/" + added, "# added together\n" + marker + "\n"))
                m_markers.push_back(marker);
            else
                insert_marker(m, added, 1, marker);
        }
    }
}

std::int64_t Run::pulls_of(const std::string& email) {
    const std::string read = m_core.post("/test/relay/read", space_body());
    for (std::int64_t i = 0; i < tarq::json_len(read, "pulls"); ++i)
        if (tarq::json_text(read, "pulls[" + std::to_string(i) + "].email") == email)
            return tarq::json_int(read, "pulls[" + std::to_string(i) + "].count");
    return 0;
}

void Run::maybe_kill(int r) {
    if (!chance(0.3))
        return;
    std::vector<std::size_t> victims;
    for (std::size_t m = 0; m < kNames.size(); ++m)
        if (m_states[m].joined && !m_states[m].down && !m_states[m].scripted && m_members.running(m))
            victims.push_back(m);
    if (victims.empty())
        return;
    const std::size_t m = victims[pick(victims.size())];
    if (chance(0.5)) {
        // Right after the relay answered one of its pulls, so that some land while it writes.
        const std::int64_t before = pulls_of(m_states[m].email);
        // Polled closely: the answer is applied within milliseconds of its arrival.
        const auto give_up = Clock::now() + std::chrono::seconds(8);
        while (pulls_of(m_states[m].email) <= before && Clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        std::this_thread::sleep_for(std::chrono::milliseconds(pick(40)));
        ++m_pull_kills;
    }
    m_members.kill9(m);
    ++m_kills;
    m_states[m].down = true;
    m_states[m].restart_at = Clock::now() + std::chrono::milliseconds(1000 + pick(3000));
    std::printf("[%s] round %d: kill -9 %s\n", m_mode.name.c_str(), r, kNames[m].c_str());
}

void Run::maybe_force() {
    if (!chance(0.12))
        return;
    const char* paths[] = {"/v1/space/pull", "/v1/space/push", "/v1/space/provide"};
    const std::string path = paths[pick(3)];
    ++m_forced;
    if (chance(0.5))
        m_core.force(path, 429, "{\"error\":\"busy\"}");
    else
        m_core.post("/test/force", "{" + tarq::json_pair("path", path) + ",\"close\":true}");
}

// The editor's member starts again with a script that types markers into its open main.tq and
// saves them with ctrl+s every few seconds; the script's end closes its window.
void Run::editor_start(int r) {
    State& state = m_states[kEditor];
    m_members.kill9(kEditor);
    // Without a project of its own it opens the shared project's main.tq at start.
    std::error_code ignored;
    fs::remove_all(m_members.root(kEditor) + "/hello", ignored);
    // Time enough for boot to open the file, also on a busy machine.
    std::string script = "run 8000; tap buf:" + kProject + "/main.tq";
    const int count = 5 + int(pick(4));
    for (int i = 1; i <= count; ++i) {
        const std::string marker = "soak " + kNames[kEditor] + " " + std::to_string(r) + " e" + std::to_string(i);
        // A tap puts the caret into the editor again, whatever took the focus meanwhile.
        script += "; tap buf:" + kProject + "/main.tq; key ctrl+home";
        for (std::size_t down = pick(30); down > 0; --down)
            script += "; key down";
        script += "; key end; key enter; type " + marker;
        m_markers.push_back(marker);
        ++m_editor_markers;
        if (chance(0.7))
            script += "; run " + std::to_string(300 + pick(2500)) + "; key ctrl+s";
        script += "; run " + std::to_string(1500 + pick(2500));
    }
    script += "; key ctrl+s; run 3000; shot editor.ppm";
    state.err_at_script = m_members.err(kEditor).size();
    state.scripted = true;
    m_members.start(kEditor, {.script = script});
    state.down = false;
    m_editor_at = r;
}

// The forgetful mode's third member is invited, accepts, and starts: its space list brings it a
// folder and the sync the project, which the relay must get provided by the others.
void Run::join_third() {
    post_as(m_core, m_states[0].email, "/v1/space/invite",
            "{" + tarq::json_pair("space", m_space) + "," + tarq::json_pair("email", m_states[2].email) + "}");
    post_as(m_core, m_states[2].email, "/v1/space/accept", space_body());
    if (m_core.post("/test/relay/read", space_body()).find(tarq::json_quote(m_states[2].email)) == std::string::npos)
        problem(kNames[2] + " could not join the space");
    m_states[2].joined = true;
    start(2);
}

void Run::tend() {
    for (std::size_t m = 0; m < kNames.size(); ++m) {
        State& state = m_states[m];
        if (!state.joined)
            continue;
        if (state.down) {
            if (Clock::now() >= state.restart_at)
                start(m);
            continue;
        }
        if (m_members.running(m))
            continue;
        if (state.scripted) {
            state.scripted = false;
            const std::string since = m_members.err(m).substr(state.err_at_script);
            if (since.find("TARQ_UI_SCRIPT: ") != std::string::npos)
                problem("the editor's script did not run through: " + since);
            if (m_members.last_exit(m) != 0)
                problem(kNames[m] + "'s Studio ended with " + std::to_string(m_members.last_exit(m)) +
                        " while its script ran");
        } else {
            problem(kNames[m] + "'s Studio ended by itself with " + std::to_string(m_members.last_exit(m)));
        }
        start(m);
    }
}

void Run::pause(double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        tend();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    tend();
}

void Run::round(int r) {
    if (chance(0.25)) {
        clash(r);
    }
    for (std::size_t m = 0; m < kNames.size(); ++m)
        if (m_states[m].joined && fs::exists(folder(m)) && chance(0.8))
            edit_member(m, r);
    maybe_kill(r);
    maybe_force();
}

std::map<std::string, std::string> Run::relay_texts() {
    std::map<std::string, std::string> out;
    const std::string read = m_core.post("/test/relay/read", space_body());
    for (std::int64_t i = 0; i < tarq::json_len(read, "versions"); ++i) {
        const std::string at = "versions[" + std::to_string(i) + "].";
        if (!tarq::json_bool(read, at + "deleted"))
            out[tarq::json_text(read, at + "path")] = tarq::json_text(read, at + "sha");
    }
    return out;
}

bool Run::converged() {
    const auto first = m_members.files(0, kProject);
    for (std::size_t m = 1; m < kNames.size(); ++m)
        if (m_members.files(m, kProject) != first)
            return false;
    const auto relay = relay_texts();
    if (relay.size() != first.size())
        return false;
    for (const auto& [path, text] : first) {
        auto it = relay.find(path);
        if (it == relay.end() || it->second != tarq::sha256_hex(text))
            return false;
    }
    return true;
}

void Run::keep_files(const std::string& report) {
    const fs::path kept = fs::path(build_dir()) / ("soak-" + std::to_string(m_seed)) / m_mode.name;
    std::error_code ignored;
    fs::remove_all(kept, ignored);
    fs::create_directories(kept);
    for (std::size_t m = 0; m < kNames.size(); ++m) {
        const fs::path to = kept / kNames[m];
        fs::create_directories(to);
        fs::copy(m_members.root(m), to / "workspace", fs::copy_options::recursive | fs::copy_options::copy_symlinks,
                 ignored);
        write_file(to / "stderr.txt", m_members.err(m));
        fs::copy(m_members.session(m).folder(), to / "run", fs::copy_options::recursive, ignored);
    }
    fs::copy(m_core_data, kept / "relay-data", fs::copy_options::recursive, ignored);
    write_file(kept / "relay-log.json", m_core.post("/test/log"));
    write_file(kept / "relay-read.json", m_core.post("/test/relay/read", space_body()));
    std::string markers;
    for (const std::string& marker : m_markers)
        markers += marker + "\n";
    write_file(kept / "markers.txt", markers);
    write_file(kept / "report.txt", report);
    std::printf("[%s] kept the workspaces, the relay's data and log and the members' stderr in %s\n",
                m_mode.name.c_str(), kept.c_str());
}

bool Run::go() {
    const auto started = Clock::now();
    if (late()) {
        problem("the soak's own deadline came before this mode could start");
        return false;
    }
    if (!setup()) {
        keep_files(m_problems.empty() ? "setup failed\n" : m_problems.back() + "\n");
        return false;
    }
    std::printf("[%s] the project reached every member in %.1f s\n", m_mode.name.c_str(), seconds_since(started));
    const auto rounds_start = Clock::now();
    const bool by_time = m_rounds <= 0;
    const int rounds = by_time ? 1000000 : m_rounds;
    int r = 0;
    for (; r < rounds; ++r) {
        const double at = seconds_since(rounds_start);
        if ((by_time && at > kRoundsSeconds) || late())
            break;
        const double part = by_time ? at / kRoundsSeconds : double(r) / rounds;
        if (m_mode.forgetful && m_joined_at < 0 && part >= 1.0 / 3) {
            join_third();
            m_joined_at = r;
        }
        if (m_editor_at < 0 && part >= 0.2 && part < 0.7)
            editor_start(r);
        round(r);
        pause(uniform(0, 3));
    }
    if (late())
        problem("the soak's own deadline came during the rounds");
    if (m_mode.forgetful && m_joined_at < 0) {
        join_third();
        m_joined_at = r;
    }
    std::printf("[%s] %d rounds in %.1f s: %zu markers (%d through the editor), %d kills (%d right after a pull), "
                "%d forced refusals, %d clashes\n",
                m_mode.name.c_str(), r, seconds_since(rounds_start), m_markers.size(), m_editor_markers, m_kills,
                m_pull_kills, m_forced, m_clashes);

    // The end: every member runs, the editor's script has run out, the relay answers again.
    m_core.post("/test/unforce", "{}");
    for (State& state : m_states)
        state.restart_at = Clock::now();
    CoopMembers::wait_until(
        [&] {
            tend();
            return !m_states[kEditor].scripted || late();
        },
        120);
    const auto settle = Clock::now();
    const double limit = std::min(kConvergeSeconds, seconds_left());
    const bool settled = CoopMembers::wait_until(
        [&] {
            tend();
            return converged();
        },
        std::max(limit, 1.0));
    if (settled) {
        const auto files = m_members.files(0, kProject);
        const auto copies = std::count_if(files.begin(), files.end(),
                                          [](const auto& file) { return file.first.find(" (from ") != std::string::npos; });
        std::printf("[%s] every member and the relay agree after %.1f s: %zu files, %td of them conflict copies\n",
                    m_mode.name.c_str(), seconds_since(settle), files.size(), copies);
    }
    else
        problem("the members and the relay did not agree within " + std::to_string(int(limit)) + " s");

    EndState end;
    end.markers = m_markers;
    end.members = kNames;
    for (std::size_t m = 0; m < kNames.size(); ++m)
        end.files.push_back(m_members.files(m, kProject));
    end.relay = relay_texts();
    const Verdict verdict = check_end(end);
    for (std::size_t m = 0; m < kNames.size(); ++m) {
        if (!m_members.running(m) && !m_states[m].down)
            problem(kNames[m] + "'s Studio is not running at the end");
        const std::string err = m_members.err(m);
        if (std::size_t at = err.find("Tarq runtime error at"); at != std::string::npos)
            problem(kNames[m] + " printed: " + err.substr(at, err.find('\n', at) - at));
    }
    std::string report;
    for (const std::string& p : m_problems)
        report += "problem: " + p + "\n";
    report += verdict_text(verdict);
    std::printf("%s", verdict_text(verdict).c_str());
    if (verdict.ok() && m_problems.empty()) {
        std::printf("[%s] passed\n", m_mode.name.c_str());
        return true;
    }
    keep_files(report);
    std::printf("[%s] FAILED (seed %llu)\n", m_mode.name.c_str(), static_cast<unsigned long long>(m_seed));
    return false;
}

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
    const char* value = std::getenv(name);
    if (!value || !*value)
        return fallback;
    return std::strtoull(value, nullptr, 10);
}

} // namespace

int main(int argc, char** argv) {
    // Line by line, so a run cut short still shows how far it got.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc > 1 && std::string(argv[1]) == "--checker")
        return checker_cases();
    const auto started = Clock::now();
    const std::uint64_t seed = env_number("TARQ_SOAK_SEED", std::random_device{}() ^ (std::uint64_t(std::random_device{}()) << 32));
    const int rounds = static_cast<int>(env_number("TARQ_SOAK_ROUNDS", 0));
    std::printf("sync_soak seed %llu (repeat with TARQ_SOAK_SEED=%llu)\n", static_cast<unsigned long long>(seed),
                static_cast<unsigned long long>(seed));
    std::fflush(stdout);
    if (checker_cases() != 0)
        return 1;
    // A run of chosen rounds is made by hand and bounded by them; the default run by the test's limit.
    const auto deadline = started + std::chrono::seconds(rounds > 0 ? 600 + rounds * 12 : int(kDeadlineSeconds));

    // Studio's own requests from this process (making the space) go to this Core, with secrets
    // in fallback files under the temporary HOMEs.
    setenv("TARQ_SECRET_SERVICE", "off", 1);
    unsetenv("XDG_CONFIG_HOME");
    TempDir data;
    LocalCore core(LocalCoreOptions{(data.path() / "core").string()});
    setenv("TARQ_CORE_URL", core.url().c_str(), 1);

    bool passed = true;
    for (const Mode& mode : {Mode{"keep", false}, Mode{"forgetful", true}}) {
        Run run(core, data.path() / "core", mode, seed, rounds, deadline);
        passed = run.go() && passed;
        std::fflush(stdout);
    }
    std::printf("sync_soak %s in %.0f s (seed %llu)\n", passed ? "passed" : "FAILED", seconds_since(started),
                static_cast<unsigned long long>(seed));
    return passed ? 0 : 1;
}

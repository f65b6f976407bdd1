// Placing the desktop app in-process: the program, its icon and wrapper, the job "appplace" and the
// two entries it writes, the id of a copied project, reveal, and removing the entries again. HOME is
// a TempWorkspace and the data and config folders lie inside it, so no real entry is touched.
#include "studio/publish/publish.h"

#include "tests/support/recording_opener.h"
#include "tests/support/studio_session.h"
#include "tests/support/workspace.h"

#include "runtime/hash.h"
#include "runtime/jobs.h"
#include "runtime/state.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

using namespace tarq;
using namespace studio;
using tarq::testing::names_in;
using tarq::testing::read_file;
using tarq::testing::run_child;
using tarq::testing::ScopedEnv;
using tarq::testing::TempWorkspace;
namespace fs = std::filesystem;

// POSIX leaves this declaration to the program. posix_spawn below passes it on, so the started app
// gets the test's own environment.
extern char** environ;

namespace {

// Sleeps long enough to be still running while a test replaces it. The second program differs in
// content, so reading the file tells which one is in place.
const std::string kFirst = "#!/bin/sh\nsleep 30\n";
const std::string kSecond = "#!/bin/sh\necho second\n";

// Calls desktop_app_install directly, without a build: install() sets the state a build would have
// left and then waits for the job "appplace". Ids come from "<project>/.tarq/app_id" and name the
// two entries, so tests make that folder before they install.
class Placing : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* key : {"app.proj", "app.win", "app.phase", "app.fresh", "app.open", "app.inst"})
            state_set(key, "");
    }
    std::string data() const { return ws.home().str() + "/.local/share"; }
    // Both entries share the name "tarq-<id>.desktop", one on the Desktop and one in the
    // applications folder under the data folder. Two projects with the same id would therefore
    // write the same files.
    std::string desktop_entry(const std::string& id) const { return ws.home().str() + "/Desktop/tarq-" + id + ".desktop"; }
    std::string menu_entry(const std::string& id) const { return data() + "/applications/tarq-" + id + ".desktop"; }
    // Places the program for the project and waits for "appplace"; its status and output.
    static JobResult install(const std::string& project, const std::string& win, const std::string& program,
                             std::string* refused = nullptr) {
        // These keys are the input of the install: the project, whether its program has a window,
        // and the phase a finished build leaves. "app.inst" is emptied so that a value found later
        // comes from this install.
        state_set("app.proj", project);
        state_set("app.win", win);
        state_set("app.phase", "compiling");
        state_set("app.inst", "");
        // An empty sentence means that the job was started; any other is a refusal, and then there
        // is no job to wait for.
        const Text sentence = desktop_app_install(base64_encode(Base64::Standard, program));
        if (refused)
            *refused = sentence;
        // The status -9 is this helper's own mark for a refusal, which keeps it apart from a job
        // that ran and failed with status 1.
        if (!sentence.empty())
            return {-9, sentence};
        EXPECT_EQ(state_get("app.phase"), "placing");
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!job_done("appplace") && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return {job_status("appplace"), job_result("appplace")};
    }
    // Declared first because the two environment members below take their paths from it.
    TempWorkspace ws;
    ScopedEnv data_home{"XDG_DATA_HOME", ws.home().str() + "/.local/share"};
    ScopedEnv config_home{"XDG_CONFIG_HOME", ws.home().str() + "/.config"};
};

// Letters, digits, spaces and . _ - ( ) stay, other characters are dropped and the ends are
// trimmed: "x/../y" loses its slashes and becomes "x..y". The name is also the program's file
// name, so an empty result and the folder names "." and ".." give way to "Tarq app".
TEST(AppDisplayName, KeepsTheSafeCharactersOfTheProjectName) {
    const std::pair<const char*, const char*> cases[] = {
        {"My Game!", "My Game"}, {"  (beta) 2.0  ", "(beta) 2.0"}, {"Über", "ber"}, {"日本", "Tarq app"},
        {"a_b-c", "a_b-c"},      {"", "Tarq app"},                 {".", "Tarq app"}, {"..", "Tarq app"},
        {"a..b", "a..b"},        {"x/../y", "x..y"},
    };
    for (const auto& [project, name] : cases) {
        state_set("app.proj", project);
        EXPECT_EQ(app_display_name(), name) << project;
    }
}

// HOME and the project hold the characters the Exec and string rules escape.
TEST_F(Placing, WritesBothEntriesWholeForWindowedAndConsolePrograms) {
    const std::string home = ws.home().str() + "/h$\"%`\\ x";
    // The workspace root follows HOME, so the project lies in this folder and not in the one
    // TempWorkspace made.
    fs::create_directories(home + "/Desktop/Tarq Studio");
    ScopedEnv home_env("HOME", home);
    ScopedEnv data_env("XDG_DATA_HOME", home + "/.local/share");
    ScopedEnv config_env("XDG_CONFIG_HOME", std::nullopt);
    const std::string project = "my $\"%`app";
    // A known id stored beforehand makes the names of both entries known too.
    tarq::testing::write_file(home + "/Desktop/Tarq Studio/" + project + "/.tarq/app_id",
                              "0123abcd-0000-4000-8000-00000000abcd\n");
    // Exec is escaped twice: inside the quotes a backslash goes before $, ", ` and \, and then the
    // string rule doubles each backslash. So $ becomes \\$ and one backslash becomes four. A
    // percent sign is doubled because a single one begins a field code.
    const std::string exec_home = ws.home().str() + R"(/h\\$\\"%%\\`\\\\ x/Desktop/Tarq Studio/my \\$\\"%%\\`app/Desktop app/)";
    // Path and Icon follow the string rule alone: the backslash is doubled, and $, ", % and ` stay
    // as they are.
    const std::string plain_home = ws.home().str() + R"(/h$"%`\\ x/Desktop/Tarq Studio/my $"%`app)";
    // The console pass runs second and finds the windowed entries in place, so it also shows that
    // they are replaced whole.
    for (const char* win : {"1", "0"}) {
        SCOPED_TRACE(win);
        const JobResult placed = install(project, win, kFirst);
        ASSERT_EQ(placed.status, 0) << placed.output;
        EXPECT_EQ(placed.output, "Desktop icon and Start menu: my app");
        // A console program is started through the wrapper ".tarq-hold-open", which gets the
        // program's path as its argument, and in a terminal. A windowed one is started directly.
        const bool console = std::string(win) == "0";
        const std::string expected =
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=my app\n"
            "Comment=A Tarq app, made with Tarq Studio\n"
            "Exec=" + (console ? "\"" + exec_home + ".tarq-hold-open\" " : std::string()) + "\"" + exec_home + "my app\"\n"
            "Path=" + plain_home + "\n"
            "Icon=" + plain_home + "/Desktop app/.tarq-icon.png\n"
            "Terminal=" + (console ? "true" : "false") + "\n";
        const std::string on_desktop = home + "/Desktop/tarq-0123abcd-0000-4000-8000-00000000abcd.desktop";
        const std::string in_menu = home + "/.local/share/applications/tarq-0123abcd-0000-4000-8000-00000000abcd.desktop";
        EXPECT_EQ(read_file(on_desktop), expected);
        EXPECT_EQ(read_file(in_menu), expected);
        // The entry on the Desktop must be executable by its owner; the one in the menu isn't
        // checked for it.
        EXPECT_EQ(fs::status(on_desktop).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
        for (const std::string& entry : {on_desktop, in_menu}) {
            const auto checked = run_child({"desktop-file-validate", entry});
            EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
            // The validator also prints hints and warnings while ending with 0, so its output has
            // to be empty as well.
            EXPECT_EQ(checked.out + checked.err, "");
        }
        // "app.open" names a program to start and stays empty for console apps, while "app.inst"
        // names the placed program in both cases.
        EXPECT_EQ(state_get("app.open"), console ? "" : home + "/Desktop/Tarq Studio/" + project + "/Desktop app/my app");
        EXPECT_EQ(state_get("app.inst"), home + "/Desktop/Tarq Studio/" + project + "/Desktop app/my app");
    }
}

TEST_F(Placing, AReinstallReplacesTheProgramWhileItRuns) {
    fs::create_directories(ws.at("p/.tarq"));
    ASSERT_EQ(install("p", "1", kFirst).status, 0);
    // "1" says that no program was there before; the reinstalls below give "0".
    EXPECT_EQ(state_get("app.fresh"), "1");
    const std::string program = ws.at("p/Desktop app/p");
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    // Lets the shell start on the script before the file is replaced.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    // Only exactly "1" means windowed: " 1" and "true" both give a console entry.
    for (const char* console : {" 1", "true"}) {
        SCOPED_TRACE(console);
        ASSERT_EQ(install("p", console, kSecond).status, 0);
        EXPECT_EQ(state_get("app.fresh"), "0");
        // Signal 0 delivers nothing and only asks whether the process is there.
        EXPECT_EQ(kill(pid, 0), 0) << "the running copy runs on";
        EXPECT_EQ(read_file(program), kSecond);
        // The full list shows that replacing the program leaves no temporary file behind.
        EXPECT_EQ(names_in(ws.at("p/Desktop app")), (std::vector<std::string>{".tarq-hold-open", ".tarq-icon.png", "p"}));
        EXPECT_EQ(state_get("app.open"), "");
        const std::string id = app_id_stored("p");
        EXPECT_NE(read_file(desktop_entry(id)).find("\nTerminal=true\n"), std::string::npos);
    }
    ASSERT_EQ(install("p", "1", kSecond).status, 0);
    EXPECT_NE(read_file(menu_entry(app_id_stored("p"))).find("\nTerminal=false\n"), std::string::npos)
        << "a console entry turned windowed is written whole";
    // The app would sleep on past the test, so it is killed and then waited for, which leaves no
    // zombie.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

TEST_F(Placing, AWholeCopyOfAProjectGetsAnIdAndEntriesOfItsOwn) {
    fs::create_directories(ws.at("p/.tarq"));
    ASSERT_EQ(install("p", "1", kFirst).status, 0);
    const std::string original = app_id_stored("p");
    const std::string original_entry = read_file(desktop_entry(original));
    // The copy takes ".tarq/app_id" along, so for a moment two projects hold the same id while the
    // entries of that id belong to "p".
    fs::copy(ws.at("p"), ws.at("p copy"), fs::copy_options::recursive);
    ASSERT_EQ(app_id_stored("p copy"), original);

    // The install has to give the copy a new id, or it would overwrite the entries that start the
    // original.
    ASSERT_EQ(install("p copy", "1", kSecond).status, 0);
    const std::string copied = app_id_stored("p copy");
    EXPECT_NE(copied, original);
    EXPECT_EQ(read_file(desktop_entry(original)), original_entry);
    EXPECT_NE(read_file(menu_entry(copied)).find("Path=" + ws.at("p copy") + "\n"), std::string::npos);
    // The second install finds entries that name the copy's own folder, so the id must stay this
    // time.
    ASSERT_EQ(install("p copy", "1", kSecond).status, 0);
    EXPECT_EQ(app_id_stored("p copy"), copied) << "its own id from then on";
}

TEST_F(Placing, FailuresAreOneSentenceAndWriteNothingOutside) {
    fs::create_directories(ws.at("p/.tarq"));
    // An applications folder that cannot be made: the program is in place, the job names the folder.
    tarq::testing::write_file(data() + "/applications", "a file");
    // The program is placed before the entries are written, so it is there although the job fails.
    JobResult placed = install("p", "1", kFirst);
    EXPECT_EQ(placed.status, 1);
    EXPECT_TRUE(placed.output.starts_with(data() + "/applications: ")) << placed.output;
    EXPECT_EQ(read_file(ws.at("p/Desktop app/p")), kFirst);

    // "Desktop app" a link: refused before anything is written, "placing" never set.
    fs::create_directories(ws.at("q/.tarq"));
    fs::create_directories(ws.at("outside"));
    // Following this link would put the program outside the project, so the target folder must
    // stay empty.
    fs::create_directory_symlink(ws.at("outside"), ws.at("q/Desktop app"));
    std::string refused;
    install("q", "1", kFirst, &refused);
    EXPECT_NE(refused, "");
    EXPECT_TRUE(fs::is_empty(ws.at("outside")));
    // Still the phase that install() set: a refusal leaves it to the caller to end the build.
    EXPECT_EQ(state_get("app.phase"), "compiling");
    EXPECT_EQ(state_get("app.inst"), "");

    fs::create_directories(ws.at("r/.tarq"));
    state_set("app.proj", "r");
    // Called directly because install() would encode the text and so make it valid base64.
    refused = desktop_app_install("%%");
    EXPECT_TRUE(refused.starts_with("Studio couldn't place it: save_b64: not base64: ")) << refused;
    EXPECT_FALSE(fs::exists(ws.at("r/Desktop app/r")));

    // A tab in the project's name is refused before any job starts, which is why the helper's -9
    // is expected here.
    fs::create_directories(ws.at("t\tb/.tarq"));
    placed = install("t\tb", "1", kFirst);
    EXPECT_EQ(placed.status, -9);
    EXPECT_NE(placed.output.find("holds a character no path may hold"), std::string::npos) << placed.output;
    EXPECT_FALSE(fs::exists(ws.at(".tarq-refused")));
}

// Removal goes by the folder an entry names in its Path line, not by its file name alone. Here the
// menu entry is rewritten to name another folder, so only the one on the Desktop goes.
TEST_F(Placing, DeletingEntriesTakesOnlyThisProjectsOwn) {
    fs::create_directories(ws.at("p/.tarq"));
    ASSERT_EQ(install("p", "1", kFirst).status, 0);
    const std::string id = app_id_stored("p");
    // Another folder's entry of the same id (a menu entry the user copied, say) stays.
    tarq::testing::write_file(menu_entry(id), "[Desktop Entry]\nPath=" + ws.at("other") + "\n");
    // The empty answer means success: an entry left alone because it belongs to another folder is
    // not a failure.
    EXPECT_EQ(desktop_app_entries_remove("p", id), "");
    EXPECT_FALSE(fs::exists(desktop_entry(id)));
    EXPECT_TRUE(fs::exists(menu_entry(id)));
    // Without an id there are no entries to look for, and that is no failure either.
    EXPECT_EQ(desktop_app_entries_remove("p", ""), "");
}

TEST(InstalledAppReveal, OpensTheFolderHoldingTheProgramOrTheWorkspace) {
    TempWorkspace ws;
    // Notes what would be opened, so the test can compare paths.
    tarq::testing::RecordingOpener opener(tarq::testing::RecordingOpener::Scope::ThisProcess);
    installed_app_reveal("p", ws.at("my p/Desktop app/my p"));
    ASSERT_EQ(opener.wait_for(1).size(), 1u);
    installed_app_reveal("p", "");
    // The list holds both calls in order: the program's folder, then the workspace root, because
    // the second call gave no program path.
    EXPECT_EQ(opener.wait_for(2), (std::vector<std::string>{ws.at("my p/Desktop app"), ws.root()}));
    EXPECT_EQ(installed_app_record_path("my p"), ws.at("my p/.tarq/app.txt"));
}

// Deleting a project from the library in a real window takes its entries along, not another's.
TEST(PlacedAppUi, DeletingTheProjectRemovesItsEntries) {
    tarq::testing::StudioSession studio;
    studio.sign_in("ada@example.com");
    const std::string home = studio.home().string();
    {
        // The installs below run in this process, so HOME and the data folder point at the
        // session's home for that time only. The block ends before Studio is run.
        ScopedEnv home_env("HOME", home);
        ScopedEnv data_env("XDG_DATA_HOME", home + "/.local/share");
        ScopedEnv config_env("XDG_CONFIG_HOME", std::nullopt);
        for (const char* project : {"gone", "kept"}) {
            tarq::testing::write_file(studio.root() / project / "main.tq", "fn main():\n    print(\"hi\")\n");
            // Without this folder the id would not be stored, and the entries could not be found
            // by it later.
            fs::create_directories(studio.root() / project / ".tarq");
            state_set("app.proj", project);
            state_set("app.win", "1");
            ASSERT_EQ(desktop_app_install(base64_encode(Base64::Standard, kFirst)), "");
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!job_done("appplace") && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ASSERT_EQ(job_status("appplace"), 0) << job_result("appplace");
        }
    }
    // The two entry paths for a project. The first 36 characters of the id file are the id,
    // without its line end.
    const auto entries = [&](const std::string& project) {
        const std::string id = read_file(studio.root() / project / ".tarq/app_id").substr(0, 36);
        return std::vector<fs::path>{studio.home() / "Desktop" / ("tarq-" + id + ".desktop"),
                                     studio.home() / ".local/share/applications" / ("tarq-" + id + ".desktop")};
    };
    // Worked out before the deletion, since the id file goes with the project.
    const auto gone = entries("gone"), kept = entries("kept");
    // Both entries must be there first, or their absence at the end would prove nothing.
    for (const auto& entry : gone)
        ASSERT_TRUE(fs::exists(entry)) << entry;

    // Opens the project's card, asks to delete it, takes a picture of the prompt and confirms with
    // Enter; the second picture is taken when the project is gone.
    auto run = studio.run("wait 3; tap gone; wait 2; tap Delete gone; wait 2; shot prompt.ppm; key enter; wait 3; "
                          "shot after.ppm");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.script_lines(), std::vector<std::string>{});
    // The prompt shows over the window's middle, and is gone once the project went.
    auto prompt = run.image("prompt.ppm"), after = run.image("after.ppm");
    ASSERT_TRUE(prompt && after);
    // Compares the middle of the window with the colour found at (720, 300) once the prompt is
    // gone. The area of 360 by 120 has 43200 pixels, and more than 2000 of them must differ for
    // the prompt to count as shown.
    EXPECT_GT(tarq::testing::pixels_unlike(*prompt, 540, 390, 900, 510, after->at(720, 300), 60), 2000);
    EXPECT_FALSE(fs::exists(studio.root() / "gone"));
    for (const auto& entry : gone)
        EXPECT_FALSE(fs::exists(entry)) << entry;
    // The other project was installed in the same way, so its entries and program show that the
    // deletion went by id and folder.
    for (const auto& entry : kept)
        EXPECT_TRUE(fs::exists(entry)) << entry;
    EXPECT_TRUE(fs::exists(studio.root() / "kept" / "Desktop app" / "kept"));
}

} // namespace

// The updater against a release server on loopback: the swap, the menu entry, and every kind of bad
// release leaving the installation byte for byte as it was.
#include "studio/shell/updater.h"
#include "studio/shell/shell.h"

#include "studio/projects/zip_reader.h"

#include "tests/support/release.h"
#include "tests/support/support.h"

#include "runtime/hash.h"
#include "runtime/jobs.h"
#include "runtime/state.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <filesystem>
#include <map>

using namespace studio;
using namespace tarq::testing;
namespace fs = std::filesystem;

namespace {

// Differs from the "old program" of the first installation, so reading the program file tells
// which version is in place.
const std::string kNewProgram = "#!/bin/sh\necho new\n";

// Every file below the folder with its bytes (links as "-> target"), the folder's own listing included.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    // The iterator below throws on a folder that is not there. An empty map lets a missing folder
    // be compared like any other.
    if (!fs::exists(folder))
        return files;
    // Folder links are not followed by default, so a link is recorded as a link and nothing
    // outside the folder is read.
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        const std::string relative = fs::relative(item.path(), folder).string();
        // Asked first because is_regular_file() follows links. A link to a file would otherwise be
        // recorded with the target's bytes and look like a copy.
        if (item.is_symlink())
            files[relative] = "-> " + fs::read_symlink(item.path()).string();
        else if (item.is_regular_file())
            files[relative] = read_file(item.path());
        else
            files[relative + "/"] = "";
    }
    return files;
}

// A small installation in a temporary data folder, with a release server beside it. The data
// folder lies one level down, so that an archive entry climbing out of it still lands where a test
// can look for it.
class Updater : public ::testing::Test {
protected:
    void SetUp() override {
        if (!release_key_available())
            GTEST_SKIP() << "a real release key is built in: no private half to sign test releases with";
        write_file(home / "tarq-studio" / "tarq-studio", "old program");
        write_file(home / "tarq-studio" / "lib" / "data.txt", "old data");
        // Taken after both files are written. This is the state that every failed update is
        // compared with.
        before = snapshot(home / "tarq-studio");
    }

    // The installation byte for byte as before, and nothing staged or set aside left beside it.
    void expect_untouched() const {
        EXPECT_EQ(snapshot(home / "tarq-studio"), before);
        // The lock file may stay behind: updates leave it in place, and a successful one does too.
        // Any other name here is a staged or set-aside folder that was not cleaned up.
        for (const std::string& name : names_in(home))
            EXPECT_TRUE(name == "tarq-studio" || name == ".tarq-studio-update.lock") << name;
        EXPECT_FALSE(fs::exists(home / "applications"));
    }

    // Gives a fresh copy each time, so a test can replace the address, the limits or the file
    // operations without touching the others.
    UpdaterSetup setup() const {
        UpdaterSetup s;
        s.base_url = server.url("");
        // The public half lies next to the private test key, and the releases served here are
        // signed with that private key.
        s.key_pem = read_file(fs::path(TARQ_RELEASE_TEST_KEY).parent_path() / "test-public.pem");
        s.own_version = "0.4.38";
        s.data_home = home.string();
        s.support_email = "support@tarq.example";
        // A fixed clock, because the time goes into the request addresses as t=1800000000 and the
        // tests compare those to the letter.
        s.now = 1'800'000'000;
        return s;
    }

    std::string good_archive() const {
        // Mode 0100755 marks a plain file that may be run, 040755 a folder. lib holds new.txt but
        // no data.txt, so an update that merged folders instead of replacing them would leave the
        // old file visible.
        return zip_build({{"tarq-studio", kNewProgram, 0100755}, {"lib/", "", 040755}, {"lib/new.txt", "new"}});
    }

    // Must stay above home, which is initialised from it; members are built in the order they are
    // declared.
    TempDir dir;
    fs::path home = dir.path() / "data";
    TestServer server;
    std::map<std::string, std::string> before;
};

TEST_F(Updater, SwapsTheInstallationAndWritesAValidMenuEntry) {
    serve_release(server, release_of("0.5.0", good_archive()));
    const tarq::JobResult result = update_install(setup());
    EXPECT_EQ(result.status, kUpdateInstalled) << result.output;
    EXPECT_EQ(result.output, "Installed Tarq Studio 0.5.0.");

    const fs::path install = home / "tarq-studio";
    EXPECT_EQ(read_file(install / "tarq-studio"), kNewProgram);
    // The archive's permission bits have to reach the disk, or the new version could not be
    // started. The mask keeps the nine read, write and run bits.
    EXPECT_EQ(fs::status(install / "tarq-studio").permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_EQ(read_file(install / "lib" / "new.txt"), "new");
    EXPECT_FALSE(fs::exists(install / "lib" / "data.txt")); // the old folder is gone, not merged
    // The archive holds no picture, so the updater puts this one there itself. The menu entry
    // below points to it.
    EXPECT_EQ(read_file(install / "tarq-studio.png").substr(1, 3), "PNG");
    // Only the installation, the menu entry and the lock remain: no staged or old folder.
    EXPECT_EQ(names_in(home), (std::vector<std::string>{".tarq-studio-update.lock", "applications", "tarq-studio"}));

    const fs::path entry = home / "applications" / "tarq-studio.desktop";
    const std::string text = read_file(entry);
    // The newline is part of the search, so nothing may follow the closing quote. The path is the
    // final one, not that of the folder the update was unpacked in.
    EXPECT_NE(text.find("Exec=\"" + (install / "tarq-studio").string() + "\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Icon=" + (install / "tarq-studio.png").string() + "\n"), std::string::npos) << text;
    // Runs the desktop-file-validate tool, which must be installed where the tests run.
    const ChildResult valid = run_child({"desktop-file-validate", entry.string()});
    EXPECT_EQ(valid.exit_code, 0) << valid.out << valid.err;

    const std::vector<TestRequest> requests = server.requests();
    // An assertion, since the next lines index the list. The order counts as well: the manifest
    // and its signature are fetched before the archive.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].target, "/studio.json?t=1800000000");
    EXPECT_EQ(requests[1].target, "/studio.json.sig?t=1800000000");
    EXPECT_EQ(requests[2].target, "/dl/Tarq-Studio-linux-x86_64.zip?v=0.5.0");
    for (const TestRequest& request : requests) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.header("User-Agent"), "TarQ-Installer/2");
    }
}

TEST_F(Updater, BadReleasesLeaveTheInstallationAsItWas) {
    // The archive and its hash are right in all cases, so only the manifest or its signature can
    // be the reason for refusing.
    const std::string archive = good_archive();
    const std::string hash = tarq::sha256_hex(archive);
    const std::string unsigned_message =
        "this release isn't signed by Tarq - nothing was installed (contact support@tarq.example if this keeps "
        "happening)";
    // Builds the smallest manifest that names a version and the archive's hash. The hash is a
    // parameter so that one case can pass 64 times "a" instead.
    auto manifest = [](std::string version, std::string sha) {
        return "{\"version\":\"" + version + "\",\"files\":{\"Tarq-Studio-linux-x86_64.zip\":{\"sha256\":\"" + sha
               + "\"}}}";
    };
    struct Case {
        const char* name;
        std::string manifest;
        std::string signature; // "sign" signs the manifest
        // Not being newer is a status of its own, apart from failure. Versions compare number by
        // number: 0.4.9 is older than 0.4.38 because 9 is less than 38, although as text it would
        // sort after it.
        std::int64_t status;
        std::string message;
    } cases[] = {
        {"signature over other bytes", manifest("0.5.0", hash), release_sign(manifest("0.5.0", hash) + " "),
         kUpdateFailed, unsigned_message},
        {"no signature", manifest("0.5.0", hash), "", kUpdateFailed, unsigned_message},
        {"signature not base64", manifest("0.5.0", hash), "not base64!", kUpdateFailed, unsigned_message},
        {"same version", manifest("0.4.38", hash), "sign", kUpdateNotNewer,
         "Tarq Studio 0.4.38 is already the newest - nothing changed."},
        {"older version", manifest("0.4.9", hash), "sign", kUpdateNotNewer,
         "Tarq Studio 0.4.38 is already the newest - nothing changed."},
        {"hash mismatch", manifest("0.5.0", std::string(64, 'a')), "sign", kUpdateFailed,
         "the download didn't match its fingerprint - nothing was installed"},
        {"no hash", "{\"version\":\"0.5.0\",\"files\":{}}", "sign", kUpdateFailed,
         "the download didn't match its fingerprint - nothing was installed"},
        {"not a version", manifest("0.5-beta", hash), "sign", kUpdateFailed,
         "the release's version \"0.5-beta\" isn't a version number - nothing was installed"},
        {"five parts", manifest("0.5.0.0.1", hash), "sign", kUpdateFailed,
         "the release's version \"0.5.0.0.1\" isn't a version number - nothing was installed"},
        {"manifest not JSON", "{\"version\":", "sign", kUpdateFailed,
         "the release manifest names no version - nothing was installed"},
    };
    // The cases share one installation and are checked one by one, so damage is reported under the
    // case that did it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case carries a real signature, made over the manifest plus one space. It is
        // well formed and still must not pass.
        Release release{c.manifest, c.signature == "sign" ? release_sign(c.manifest) : c.signature, archive};
        serve_release(server, release);
        const tarq::JobResult result = update_install(setup());
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.output, c.message);
        expect_untouched();
    }
}

TEST_F(Updater, UpperCaseHashAndSignatureWithNewlineAreAccepted) {
    Release release = release_of("0.5.0", good_archive());
    std::string upper = tarq::sha256_hex(release.archive);
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    release.manifest = "{\"version\":\"0.5.0\",\"files\":{\"Tarq-Studio-linux-x86_64.zip\":{\"sha256\":\"" + upper
                       + "\"}}}";
    // Signed after the manifest has been rewritten, since a signature over the earlier text would
    // not match. The line end is added after signing and belongs to the signature's file, not to
    // the signed bytes.
    release.signature = release_sign(release.manifest) + "\r\n";
    serve_release(server, release);
    const tarq::JobResult result = update_install(setup());
    EXPECT_EQ(result.status, kUpdateInstalled) << result.output;
    EXPECT_EQ(read_file(home / "tarq-studio" / "tarq-studio"), kNewProgram);
}

TEST_F(Updater, UnsafeEntriesAreRefusedBeforeAnyWrite) {
    struct Case {
        const char* name;
        ZipItem item;
        // The middle of the expected message. The entry's name is shown in quotes and escaped, so
        // the one backslash in lib\x appears doubled.
        std::string why;
    } cases[] = {
        {"climbs out", {"../x", "x"}, "\"../x\" is refused: its name climbs out with \"..\""},
        {"climbs out inside", {"lib/../../x", "x"}, "\"lib/../../x\" is refused: its name climbs out with \"..\""},
        {"absolute", {"/etc/x", "x"}, "\"/etc/x\" is refused: its name is absolute"},
        {"backslash", {"lib\\x", "x"}, "\"lib\\\\x\" is refused: its name holds a backslash"},
        {"link", {"lib/link", "/etc/passwd", 0120777}, "\"lib/link\" is refused: it is a link"},
        {"device", {"dev", "", 020666}, "\"dev\" is refused: it is a device or other special file"},
    };
    // For the link the item's data is its target, and the mode 0120777 is what makes it a link.
    // The device is likewise known by its mode alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bad entry comes last, so a reader that wrote as it went would have written the others.
        serve_release(server, release_of("0.5.0", zip_build({{"tarq-studio", kNewProgram, 0100755}, c.item})));
        const tarq::JobResult result = update_install(setup());
        EXPECT_EQ(result.status, kUpdateFailed);
        EXPECT_EQ(result.output, "couldn't unpack the update: the archive's entry " + c.why + " - nothing was installed");
        expect_untouched();
        // A new version is unpacked in a folder right below home, so "../x" would land in home.
        // This line looks one level higher still.
        EXPECT_FALSE(fs::exists(dir.path() / "x"));
        EXPECT_FALSE(fs::exists(home / "x"));
    }
}

TEST_F(Updater, TheSwapIsOneExchangeWhereTheFileSystemHasIt) {
    serve_release(server, release_of("0.5.0", good_archive()));
    UpdaterSetup s = setup();
    int exchanges = 0, renames = 0;
    // Both hooks count and then do the real work, so the update runs as usual while the test
    // learns which way it took.
    s.exchange = [&exchanges](const char* a, const char* b) {
        ++exchanges;
        return exchange_paths(a, b);
    };
    s.rename = [&renames](const char* from, const char* to) {
        ++renames;
        return ::rename(from, to);
    };
    const tarq::JobResult result = update_install(s);
    if (exchanges == 1 && result.status == kUpdateFailed)
        GTEST_SKIP() << "this file system can't exchange: " << result.output;
    EXPECT_EQ(result.status, kUpdateInstalled) << result.output;
    // With two renames there is a moment without an installation; with one exchange there is none.
    // Zero renames shows that the swap did not go that way.
    EXPECT_EQ(renames, 0);
    EXPECT_EQ(read_file(home / "tarq-studio" / "tarq-studio"), kNewProgram);
    // After an exchange the old version sits where the new one was staged, so it must still be
    // removed from there.
    EXPECT_EQ(names_in(home), (std::vector<std::string>{".tarq-studio-update.lock", "applications", "tarq-studio"}));
}

TEST_F(Updater, AKillBetweenTheTwoRenamesIsRepairedAtTheNextStart) {
    serve_release(server, release_of("0.5.0", good_archive()));
    // Sends the download folder to a place of the test's own, where leftovers can be counted. The
    // folder must exist before the child starts.
    ScopedEnv tmp("TMPDIR", (dir.path() / "tmp").string());
    fs::create_directories(dir.path() / "tmp");
    // A separate process, because being stopped halfway would end the test itself. It gets the
    // same server, key and data folder as setup() would give.
    const ChildResult child = run_child({test_program("update_interrupted")},
                                        {{"UPDATE_SERVER", server.url("")},
                                         {"UPDATE_KEY", (fs::path(TARQ_RELEASE_TEST_KEY).parent_path() / "test-public.pem").string()},
                                         {"UPDATE_DATA", home.string()}});
    // Exit code 9 shows that the child stopped at the intended point. With any other code the
    // folders checked below would mean nothing.
    ASSERT_EQ(child.exit_code, 9) << child.out << child.err;
    // No installation: it is set aside, and the new version waits beside it.
    EXPECT_FALSE(fs::exists(home / "tarq-studio"));
    std::vector<std::string> left = names_in(home);
    // The checks by index rely on name order: new comes before old, and the lock comes third.
    ASSERT_EQ(left.size(), 3u);
    EXPECT_TRUE(left[0].starts_with(".tarq-studio-new-")) << left[0];
    EXPECT_TRUE(left[1].starts_with(".tarq-studio-old-")) << left[1];
    ASSERT_EQ(names_in(dir.path() / "tmp").size(), 1u);

    update_tidy(home.string());
    // The version that was set aside comes back, not the new one waiting beside it, although that
    // was fully unpacked. The staged folder is gone as well.
    expect_untouched();
    EXPECT_TRUE(names_in(dir.path() / "tmp").empty());
    // And the update, pressed again, goes through.
    const tarq::JobResult again = update_install(setup());
    EXPECT_EQ(again.status, kUpdateInstalled) << again.output;
    EXPECT_EQ(read_file(home / "tarq-studio" / "tarq-studio"), kNewProgram);
}

TEST_F(Updater, LeftoversOfInterruptedUpdatesGoButNotThoseInUse) {
    // This folder does not exist yet, so the first tidy-up below must also cope with a missing
    // temporary folder.
    ScopedEnv tmp("TMPDIR", (dir.path() / "tmp").string());
    // Where no update ever ran, the tidy-up makes nothing, not even its lock.
    update_tidy(home.string());
    EXPECT_EQ(names_in(home), std::vector<std::string>{"tarq-studio"});
    // Stands for an update that ran earlier. From here on the tidy-up has a reason to act.
    write_file(home / ".tarq-studio-update.lock", "");
    write_file(home / ".tarq-studio-new-abc123" / "tarq-studio", "half unpacked");
    write_file(home / ".tarq-studio-old-def456" / "tarq-studio", "an older one");
    // Shares the start ".tarq-studio-" with the folders above but neither "new-" nor "old-", so a
    // looser match on the name would delete it.
    write_file(home / ".tarq-studio-notes" / "keep", "not ours");
    write_file(dir.path() / "tmp" / "tarq-update-old111" / "Tarq-Studio-linux-x86_64.zip", "part");
    // The marker file is here too, but nobody holds a lock on it. Use is told by the lock, not by
    // the file, so a crashed download does not block its folder for good.
    write_file(dir.path() / "tmp" / "tarq-update-old111" / ".in-use", "");
    write_file(dir.path() / "tmp" / "tarq-update-busy22" / ".in-use", "");
    write_file(dir.path() / "tmp" / "other" / "keep", "");
    // Another update is downloading into this one.
    const int busy = ::open((dir.path() / "tmp" / "tarq-update-busy22" / ".in-use").c_str(), O_RDWR);
    ASSERT_GE(busy, 0);
    // flock belongs to the open file, not to the process, so the tidy-up meets this lock although
    // it runs in the same process with its own descriptor.
    ASSERT_EQ(flock(busy, LOCK_EX), 0);
    update_tidy(home.string());
    EXPECT_EQ(names_in(home), (std::vector<std::string>{".tarq-studio-notes", ".tarq-studio-update.lock", "tarq-studio"}));
    EXPECT_EQ(snapshot(home / "tarq-studio"), before); // an installation there is never replaced
    // The abandoned download is gone, the locked one stays, and a folder without the
    // "tarq-update-" name is left alone.
    EXPECT_EQ(names_in(dir.path() / "tmp"), (std::vector<std::string>{"other", "tarq-update-busy22"}));
    ::close(busy);

    // With no installation, a set-aside folder that can't be put back is the only copy: it stays.
    fs::remove_all(home / "tarq-studio");
    // It has a lib folder but no program file, so putting it back would give an installation that
    // cannot start.
    write_file(home / ".tarq-studio-old-ghi789" / "lib" / "data.txt", "no program in it");
    update_tidy(home.string());
    EXPECT_FALSE(fs::exists(home / "tarq-studio"));
    EXPECT_EQ(read_file(home / ".tarq-studio-old-ghi789" / "lib" / "data.txt"), "no program in it");
}

TEST_F(Updater, ATricklingServerEndsTheDownloadWithASentence) {
    const Release release = release_of("0.5.0", good_archive());
    // Sets up all the replies first; the one for the archive is then replaced below. The manifest
    // and signature still arrive at full speed, so the slow part is the download alone.
    serve_release(server, release);
    // The archive comes at a byte a second.
    server.on("GET", "/dl/Tarq-Studio-linux-x86_64.zip", [archive = release.archive](const TestRequest&) {
        TestReply reply(200, archive, "application/zip");
        // At this pace the archive would take minutes, yet bytes keep coming. A limit on silence
        // alone would never end it.
        reply.byte_pause = std::chrono::seconds(1);
        return reply;
    });
    UpdaterSetup s = setup();
    // Anything under 1024 bytes a second for 2 seconds ends the download. One byte a second is
    // below that from the start.
    s.low_speed_bytes = 1024;
    s.low_speed_s = 2;
    const auto started = std::chrono::steady_clock::now();
    const tarq::JobResult result = update_install(s);
    // The 2 seconds of the limit plus room for a slow machine, and far less than the whole archive
    // would need.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
    EXPECT_EQ(result.status, kUpdateFailed);
    EXPECT_EQ(result.output, "/dl/Tarq-Studio-linux-x86_64.zip: the release server sent less than 1024 bytes a second "
                             "for 2 seconds - nothing was installed");
    expect_untouched();
}

TEST_F(Updater, AMenuEntryThatCannotBeWrittenStillInstalls) {
    serve_release(server, release_of("0.5.0", good_archive()));
    // A file in the folder's place makes creating the folder fail for any user, whereas taking
    // away permissions would not stop root.
    write_file(home / "applications", "a file where the folder goes");
    const tarq::JobResult result = update_install(setup());
    // The menu entry is written after the swap, and its failure does not undo it. The status of
    // its own lets the caller tell this from a plain success.
    EXPECT_EQ(result.status, kUpdateInstalledWithoutMenu);
    // rfind with position 0 checks how the text begins. What follows is the system's reason, whose
    // wording is not fixed here.
    EXPECT_EQ(result.output.rfind("Tarq Studio 0.5.0 is installed, but its menu entry couldn't be written: ", 0), 0u)
        << result.output;
    EXPECT_EQ(read_file(home / "tarq-studio" / "tarq-studio"), kNewProgram);
}

TEST_F(Updater, AFailedSecondRenameRestoresTheInstallation) {
    serve_release(server, release_of("0.5.0", good_archive()));
    UpdaterSetup s = setup();
    // A file system that can't exchange two folders: the swap is two renames.
    s.exchange = [](const char*, const char*) {
        // This error means that the file system lacks the exchange, and it makes the updater fall
        // back to renames. The stub must set errno itself, as no real call does.
        errno = EINVAL;
        return -1;
    };
    int renames = 0;
    s.rename = [&renames](const char* from, const char* to) {
        // The first rename sets the old version aside for real, the second fails, and the third is
        // real again so that the old version can be put back.
        if (++renames == 2) {
            errno = EXDEV;
            return -1;
        }
        return ::rename(from, to);
    };
    const tarq::JobResult result = update_install(s);
    EXPECT_EQ(renames, 3); // aside, in (failed), back
    EXPECT_EQ(result.status, kUpdateFailed);
    EXPECT_EQ(result.output.rfind("can't put the new version in place: ", 0), 0u) << result.output;
    // Besides the restored folder this checks that the new version, already unpacked when the
    // rename failed, was removed.
    expect_untouched();
}

TEST_F(Updater, APlainHttpServerIsRefusedUnlessOnLoopback) {
    UpdaterSetup s = setup();
    // The other tests use plain http as well, but on loopback, which is allowed.
    s.base_url = "http://releases.tarq.example";
    const tarq::JobResult result = update_install(s);
    EXPECT_EQ(result.status, kUpdateFailed);
    EXPECT_EQ(result.output, "the release address must be https - nothing was installed");
    // The refusal comes from the address alone, and the updater does not turn to the loopback
    // server instead.
    EXPECT_TRUE(server.requests().empty());
}

// Needs no server and no key: the job returns the finished result at once, so only what the shell
// does with it is tested.
TEST(SelfUpdateStep, AlreadyTheNewestTakesTheUpdateItemAway) {
    const std::string newest = "Tarq Studio 0.4.38 is already the newest - nothing changed.";
    tarq::state_set("update", "0.5.0");
    tarq::state_set("update.phase", "installing");
    // The text is captured by value because the job may run after this line has passed. It goes
    // under the name "update", which is where self_update_step() looks for it.
    tarq::job_start_task("update", "the update", [newest] { return tarq::JobResult{kUpdateNotNewer, newest}; });
    // The step acts on a finished job, so calling it earlier would leave the state as it is.
    while (!tarq::job_done("update"))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    self_update_step();
    // The item offered 0.5.0, and the updater has found nothing newer. Left in place, it would go
    // on offering an update that does nothing.
    EXPECT_EQ(tarq::state_get("update"), "");
    EXPECT_EQ(tarq::state_get("update.phase"), "");
    EXPECT_EQ(tarq::state_get("output"), newest);
}

TEST(DesktopEntry, ExecIsQuotedAndEscaped) {
    const std::string text = desktop_entry_text("/home/a b/$x\\y%z\"q/tarq-studio", "/i.png");
    EXPECT_NE(text.find("Exec=\"/home/a b/\\\\$x\\\\\\\\y%%z\\\\\"q/tarq-studio\"\n"), std::string::npos) << text;
}

TEST(ReleaseSignature, OnlyTheExactBytesVerify) {
    if (!release_key_available())
        GTEST_SKIP();
    const std::string key = read_file(fs::path(TARQ_RELEASE_TEST_KEY).parent_path() / "test-public.pem");
    const std::string signature = release_sign("{\"version\":\"1.0\"}");
    // Blanks and line ends around the signature are ignored.
    EXPECT_TRUE(release_signature_ok("{\"version\":\"1.0\"}", "  " + signature + "\n", key));
    // The message gets no such leniency: one newline more and the bytes are no longer those that
    // were signed.
    EXPECT_FALSE(release_signature_ok("{\"version\":\"1.0\"}\n", signature, key));
    // A key that cannot be read gives a plain false, so the caller needs no separate error path.
    EXPECT_FALSE(release_signature_ok("{\"version\":\"1.0\"}", signature, "not a key"));
}

} // namespace

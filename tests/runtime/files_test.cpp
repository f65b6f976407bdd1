/*
 * Exercises the file runtime on real file-system entries: reading, replacing, base64 saves,
 * moving, deleting, listing, the temp folder and the clock. Most tests build a throwaway
 * workspace, call a function on paths in it and then look at the disk through separate helpers, so
 * the result isn't judged by the function under test. failure_of turns a raised Failure into its
 * text, which lets raising and try_ forms be compared as strings. Some tests change the umask,
 * resource limits, environment or signal handling of the whole process and put them back
 * afterwards, so they must not share a process with tests running at the same time.
 */
#include "runtime/files.h"

#include "runtime/failure.h"
#include "tests/support/workspace.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace tarq;
using tarq::testing::names_in;
using tarq::testing::NoNewEntries;
using tarq::testing::write_file;
using tarq::testing::read_file;
using tarq::testing::ScopedEnv;
using tarq::testing::TempDir;
using tarq::testing::TempWorkspace;
namespace fs = std::filesystem;

namespace {

// The message of the failure the call raises; "" when it raises none.
std::string failure_of(const std::function<void()>& call) {
    // Only a Failure is turned into text; any other exception passes through and fails the calling
    // test. A Failure with an empty message would look like success.
    try {
        call();
    } catch (const Failure& f) {
        return f.message();
    }
    return "";
}

std::string all_byte_values() {
    std::string bytes;
    // Includes the NUL and bytes that never occur in UTF-8, so a round trip shows any place where
    // data is treated as text.
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    return bytes;
}

const std::string nul_path = std::string("a\0b", 3);

} // namespace

// ---- reading ----

TEST(FileRead, GivesTheEmptyTextForAnythingButAPlainUtf8File) {
    TempWorkspace ws;
    auto file = ws.write("p/file.tq", "fn main():\n    print(\"é\")\n");
    // In UTF-8 the byte 0xe9 opens a three-byte sequence. Nothing follows it here, so the file
    // isn't valid text.
    ws.write("p/latin1.tq", "caf\xe9");
    fs::create_directory(ws.at("p/folder"));
    fs::create_symlink(file, ws.at("p/link.tq"));
    ASSERT_EQ(mkfifo(ws.at("p/fifo").c_str(), 0600), 0);   // a reader that blocked on it would hang here
    struct Case {
        std::string name, text, utf8;
    } cases[] = {
        {"file.tq", read_file(file), read_file(file)},
        {"link.tq", "", read_file(file)},   // only file_read_utf8 follows the link
        {"latin1.tq", "", ""},
        {"folder", "", ""},
        {"fifo", "", ""},
        {"missing", "", ""},
    };
    // Both readers answer a failed read with the empty text, so a missing file looks just like an
    // empty one. file_read_utf8_checked is the form that tells them apart.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(file_read_text(ws.at("p/" + c.name)), c.text);
        EXPECT_EQ(file_read_utf8(ws.at("p/" + c.name)), c.utf8);
    }
    // The part before the NUL names a readable file, so a path cut off at the NUL would give its
    // content instead of nothing.
    EXPECT_EQ(file_read_text(file + std::string("\0.x", 3)), "");
}

TEST(FileRead, ReadsWholeFilesOfEverySize) {
    TempWorkspace ws;
    // Three sizes lie one byte below, at and one byte above 64 KiB, where a reader working in
    // blocks of that size would go wrong first. 0 and 3 MiB cover the ends.
    for (std::size_t size : {std::size_t(0), std::size_t(30), std::size_t(65535), std::size_t(65536),
                             std::size_t(65537), std::size_t(3) << 20}) {
        SCOPED_TRACE(size);
        std::string content(size, 'a');
        // The marks depend on their offset, so lost or repeated blocks are likely to show even
        // when the length is right. Offset 997 gets 'a' + 9, which is 'j'.
        for (std::size_t i = 0; i < size; i += 997)
            content[i] = static_cast<char>('a' + i % 26);
        auto path = ws.write("big.txt", content);
        EXPECT_EQ(file_read_text(path), content);
    }
}

TEST(FileRead, ReadsFilesThatReportNoSize) {
    // Files under /proc report a size of 0 yet have content.
    EXPECT_NE(file_read_utf8("/proc/self/status").find("Name:"), std::string::npos);
}

// Links are followed here, so a dangling link is Missing, and so is a path that goes on below a
// plain file. Entries that are there but can't be read as a file, such as a folder or a fifo, are
// Unreadable. The text stays empty for every outcome but Ok.
TEST(FileReadChecked, TellsMissingUnreadableAndNotUtf8Apart) {
    TempWorkspace ws;
    auto file = ws.write("p/file.tq", "fn main():\n");
    ws.write("p/latin1.tq", "caf\xe9");
    ws.write("p/empty.tq", "");
    auto locked = ws.write("p/locked.tq", "secret");
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    fs::create_directory(ws.at("p/folder"));
    fs::create_symlink(file, ws.at("p/link.tq"));
    fs::create_symlink(ws.at("p/gone.tq"), ws.at("p/dangling.tq"));
    ASSERT_EQ(mkfifo(ws.at("p/fifo").c_str(), 0600), 0);
    // Root reads a file whatever its mode.
    const FileRead locked_outcome = geteuid() == 0 ? FileRead::Ok : FileRead::Unreadable;
    struct Case {
        std::string name;
        FileRead outcome;
        std::string text;
    } cases[] = {
        {"file.tq", FileRead::Ok, "fn main():\n"},
        {"link.tq", FileRead::Ok, "fn main():\n"},
        {"empty.tq", FileRead::Ok, ""},
        {"latin1.tq", FileRead::NotUtf8, ""},
        {"locked.tq", locked_outcome, locked_outcome == FileRead::Ok ? "secret" : ""},
        {"folder", FileRead::Unreadable, ""},
        {"fifo", FileRead::Unreadable, ""},
        {"missing.tq", FileRead::Missing, ""},
        {"dangling.tq", FileRead::Missing, ""},
        {"file.tq/below", FileRead::Missing, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = file_read_utf8_checked(ws.at("p/" + c.name));
        EXPECT_EQ(got.outcome, c.outcome);
        EXPECT_EQ(got.text, c.text);
    }
    // A NUL in the path counts as Unreadable, not Missing, although the part before it names a
    // readable file.
    EXPECT_EQ(file_read_utf8_checked(file + std::string("\0.x", 3)).outcome, FileRead::Unreadable);
}

TEST(FileReadB64, EncodesTheBytesWithTheFill) {
    TempWorkspace ws;
    // Three bytes make four characters, so "f" needs two fill signs, "fo" one and "foo" none. The
    // last row splits into the values 62, 63, 62, 63 and so pins "+" and "/" as the two final
    // symbols of the alphabet.
    struct Case {
        std::string bytes, want;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"\xfb\xff\xbf", "+/+/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(file_read_b64(ws.write("b.bin", c.bytes)), c.want);
    }
    // A source that can't be read gives the same empty text as an empty file, and no failure is
    // raised.
    EXPECT_EQ(file_read_b64(ws.at("missing")), "");
    EXPECT_EQ(file_read_b64(ws.root()), "");
}

TEST(FilesSameBytes, ComparesRawBytesAndTellsUnreadableSidesApart) {
    TempWorkspace ws;
    // The length is passed because the data holds NUL bytes. The two differ only in the last byte
    // but one, behind those NULs, so a comparison that stopped at a NUL would call them equal.
    const std::string png_a("\x89PNG\r\n\x1a\n\0\0\xff\x01", 12), png_b("\x89PNG\r\n\x1a\n\0\0\xfe\x01", 12);
    // Larger than one read, the difference in the last byte.
    const std::string big(200'001, 'b'), big_changed = std::string(200'000, 'b') + "c";
    ws.write("p/text", "fn main():\n");
    ws.write("p/png_a", png_a);
    ws.write("p/png_a_again", png_a);
    ws.write("p/png_b", png_b);
    // Its first twelve bytes equal png_a, so a comparison that ends with the shorter file would
    // miss the extra one.
    ws.write("p/longer", png_a + "x");
    ws.write("p/empty", "");
    ws.write("p/empty_again", "");
    ws.write("p/big", big);
    ws.write("p/big_again", big);
    ws.write("p/big_changed", big_changed);
    fs::create_directory(ws.at("p/folder"));
    fs::create_symlink(ws.at("p/png_a"), ws.at("p/link"));
    ASSERT_EQ(mkfifo(ws.at("p/fifo").c_str(), 0600), 0);   // a reader that blocked on it would hang here
    // Two sides that can't be compared still count as the same when they fail in the same way:
    // missing equals missing and folder equals fifo, but missing differs from folder. An
    // unreadable side never equals a readable one, not even an empty file.
    struct Case {
        const char *a, *b;
        bool same;
    } cases[] = {
        {"png_a", "png_a_again", true},
        {"png_a", "png_b", false},
        {"png_a", "longer", false},
        {"empty", "empty_again", true},
        {"empty", "text", false},
        {"big", "big_again", true},
        {"big", "big_changed", false},
        {"png_a", "link", false},   // a link is never read, even to the same bytes
        {"png_a", "missing", false},
        {"missing", "gone", true},
        {"folder", "png_a", false},
        {"fifo", "empty", false},
        {"folder", "fifo", true},   // both unreadable
        {"missing", "folder", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " " + c.b);
        // Each pair is asked in both orders, because the answer must not depend on which side is
        // read first.
        EXPECT_EQ(files_same_bytes(ws.at("p/") + c.a, ws.at("p/") + c.b), c.same);
        EXPECT_EQ(files_same_bytes(ws.at("p/") + c.b, ws.at("p/") + c.a), c.same);
    }
}

// ---- writing ----

TEST(FileWrite, ReplacesTheFileAndLeavesNoTemporaryFile) {
    TempWorkspace ws;
    auto path = ws.write("p/main.tq", "old");
    file_write(path, "new text");
    EXPECT_EQ(read_file(path), "new text");
    file_write(ws.at("p/fresh.tq"), "");
    // The empty text would look the same if the write had been skipped, so the entry itself is
    // checked.
    EXPECT_TRUE(fs::is_regular_file(ws.at("p/fresh.tq")));
    EXPECT_EQ(names_in(ws.at("p")), (std::vector<std::string>{"fresh.tq", "main.tq"}));
}

// A rewritten script stays executable and a private file stays private, whatever the umask.
TEST(FileWrite, ReplacedFilesKeepTheirMode) {
    TempWorkspace ws;
    // This umask strips all group and other bits from a newly created file, so a replacement file
    // ends up with 0755 only if its mode is set explicitly.
    mode_t old_umask = umask(077);
    struct Case {
        std::string name;
        fs::perms mode;
        std::function<void(const std::string&)> write;
    } cases[] = {
        {"script.sh", fs::perms(0755), [](const std::string& path) { file_write(path, "#!/bin/sh\n"); }},
        {"private.txt", fs::perms(0600), [](const std::string& path) { file_write(path, "secret"); }},
        {"shared.txt", fs::perms(0664), [](const std::string& path) { file_write(path, "shared"); }},
        {"tool", fs::perms(0750), [](const std::string& path) { save_b64(path, "Zm9v"); }},
        {"key.bin", fs::perms(0400), [](const std::string& path) { save_b64(path, "Zm9v"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = ws.write("p/" + c.name, "old");
        // Set in a step of its own: the umask takes bits away at creation, but it has no effect on
        // a later change of permissions.
        fs::permissions(path, c.mode);
        // For the 0400 file this works although the file itself refuses writing, because replacing
        // an entry needs write access to its folder, not to the old file.
        c.write(path);
        EXPECT_NE(read_file(path), "old");
        EXPECT_EQ(fs::status(path).permissions(), c.mode);
    }
    // A new file has no earlier mode to keep, so the umask decides: 0666 without the bits of 022
    // is 0644.
    umask(022);
    file_write(ws.at("p/fresh.tq"), "new");
    EXPECT_EQ(fs::status(ws.at("p/fresh.tq")).permissions(), fs::perms(0644));
    umask(old_umask);
}

// A program written with its mode is private and runnable from its creation, new or replacing.
TEST(SaveB64, GivenModeHoldsForNewAndReplacedFiles) {
    TempWorkspace ws;
    mode_t old_umask = umask(022);
    const std::string fresh = ws.at("run-new");
    // The mode is taken exactly as given, in place of the 0644 that a new file would get under
    // this umask.
    save_b64(fresh, "IyEvYmluL3NoCg==", 0700u);
    EXPECT_EQ(fs::status(fresh).permissions(), fs::perms(0700));
    EXPECT_EQ(read_file(fresh), "#!/bin/sh\n");
    auto replaced = ws.write("run-old", "old");
    fs::permissions(replaced, fs::perms(0644));
    // A given mode wins over the rule that a replaced file keeps its own: 0644 becomes 0700.
    EXPECT_EQ(try_save_b64(replaced, "Zm9v", 0700u), "");
    EXPECT_EQ(fs::status(replaced).permissions(), fs::perms(0700));
    umask(old_umask);
}

TEST(FileWrite, ReplacesALinkInsteadOfWritingThroughIt) {
    TempWorkspace ws;
    TempDir outside;
    auto victim = outside.write("victim.txt", "keep me");
    fs::create_symlink(victim, ws.at("main.tq"));
    // Writing through the link would change the file outside the workspace. Instead the name must
    // end up as a plain file of its own.
    file_write(ws.at("main.tq"), "mine");
    EXPECT_EQ(read_file(victim), "keep me");
    EXPECT_FALSE(fs::is_symlink(ws.at("main.tq")));
    EXPECT_EQ(read_file(ws.at("main.tq")), "mine");
}

TEST(FileWrite, NeverFollowsALinkAtAnOlderTemporaryName) {
    TempWorkspace ws;
    TempDir outside;
    auto victim = outside.write("victim.txt", "keep me");
    // A writer that built its temporary name from just the target's name and the process id would
    // open this link and send the new text to the outside file.
    auto temp = ws.at(".main.tq.tarq-" + std::to_string(getpid()) + ".tmp");
    fs::create_symlink(victim, temp);
    file_write(ws.at("main.tq"), "mine");
    EXPECT_EQ(read_file(victim), "keep me");
    EXPECT_EQ(read_file(ws.at("main.tq")), "mine");
}

// Only a folder that takes no new file makes a write go to the target itself.
TEST(FileWrite, WritesInPlaceWhereTheFolderTakesNoNewFile) {
    TempWorkspace ws;
    auto path = ws.write("proj/main.tq", "old text that is longer");
    // As long as this object lives the folder takes no new entry, so no temporary file can be made
    // beside the target.
    NoNewEntries locked(ws.at("proj"));
    // Without the lock the write would go through a temporary file as usual, and the test would
    // pass without having reached the in-place path.
    if (!locked.done())
        GTEST_SKIP() << "this file system can't refuse new entries";
    EXPECT_EQ(try_file_write(path, "direct"), "");
    // The new text is shorter than the old one, so bytes left over from a file that wasn't cut
    // would show here.
    EXPECT_EQ(read_file(path), "direct");
    EXPECT_EQ(names_in(ws.at("proj")), std::vector<std::string>{"main.tq"});
}

TEST(FileWrite, TheInPlaceWriteRefusesALinkToo) {
    TempWorkspace ws;
    TempDir outside;
    auto victim = outside.write("victim.txt", "keep me");
    fs::create_directories(ws.at("proj"));
    fs::create_symlink(victim, ws.at("proj/main.tq"));
    NoNewEntries locked(ws.at("proj"));
    if (!locked.done())
        GTEST_SKIP() << "this file system can't refuse new entries";
    // The folder refuses the new entry that would replace the link, so the write has to fail.
    // Error 40 is what Linux reports when an open that refuses links meets one.
    EXPECT_EQ(failure_of([&] { file_write(ws.at("proj/main.tq"), "mine"); }),
              "can't write file \"" + ws.at("proj/main.tq") + "\": Too many levels of symbolic links (os error 40)");
    EXPECT_EQ(read_file(victim), "keep me");
}

namespace {

// A small file system of its own, mounted while the fixture lives (root only).
class SmallFileSystem {
public:
    SmallFileSystem() {
        // Mounting needs root, so the call isn't even tried for other users, and a failed mount
        // just leaves mounted() false. The 64 KiB are shared by every file on the mount, which
        // lets an old and a new copy side by side run out of space.
        m_mounted = geteuid() == 0 && ::mount("tarq-test", m_dir.str().c_str(), "tmpfs", 0, "size=64k") == 0;
    }
    ~SmallFileSystem() {
        // MNT_DETACH takes the mount out of the tree at once, even while something in it is open.
        // The members are destroyed after this body, so m_dir is cleaned up when the mount is
        // already gone from its path.
        if (m_mounted)
            ::umount2(m_dir.str().c_str(), MNT_DETACH);
    }
    // Ask this before using at(): without the mount those paths lead into the ordinary temp
    // folder, where the 64 KiB limit doesn't hold.
    bool mounted() const { return m_mounted; }
    std::string at(const std::string& name) const { return m_dir.str() + "/" + name; }

private:
    TempDir m_dir;
    bool m_mounted = false;
};

// A file-size limit for the calling process while the fixture lives, with SIGXFSZ ignored as the
// runtime's start-up ignores it.
class FileSizeLimit {
public:
    // SIGXFSZ ends a process by default when it writes past the limit. With the signal ignored,
    // the write fails with "File too large" instead, which is the error the test looks for. The
    // former handler is kept for the destructor.
    explicit FileSizeLimit(rlim_t bytes) : m_handler(std::signal(SIGXFSZ, SIG_IGN)) {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        // Starting from the old values leaves the hard limit alone. Once lowered, it couldn't be
        // raised again without privileges.
        rlimit tight = m_old;
        tight.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &tight);
    }
    // The limit goes back before the handler, so no write can pass the tight limit while the
    // signal is live again.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_old{};
    void (*m_handler)(int);
};

} // namespace

// A longer text that doesn't fit must fail with the system's reason and leave the file as it was,
// byte for byte, with no temporary file beside it.
TEST(FileWrite, ALongerTextThatDoesNotFitLeavesTheFileAsItWas) {
    // The sizes fit both limits: 30 KiB is below the 40 KiB file limit and 60 KiB above it. On the
    // 64 KiB disk either text fits alone, but not the two side by side.
    const std::string old_text(30 * 1024, 'o');
    const std::string new_text(60 * 1024, 'n');
    {
        SmallFileSystem disk;
        // Without root this half is left out without a message, and the file-size limit below
        // carries the test.
        if (disk.mounted()) {
            write_file(disk.at("main.tq"), old_text);
            Text error = try_file_write(disk.at("main.tq"), new_text);
            EXPECT_NE(error.find("No space left on device (os error 28)"), std::string::npos) << error;
            EXPECT_EQ(read_file(disk.at("main.tq")), old_text);
            EXPECT_EQ(names_in(fs::path(disk.at("main.tq")).parent_path()), std::vector<std::string>{"main.tq"});
        }
    }
    TempWorkspace ws;
    auto path = ws.write("main.tq", old_text);
    Text error;
    {
        // The limit ends with the block, before the checks read files or print anything. That is
        // why error is declared outside.
        FileSizeLimit limit(40 * 1024);
        error = try_file_write(path, new_text);
    }
    EXPECT_NE(error.find("File too large (os error 27)"), std::string::npos) << error;
    EXPECT_EQ(read_file(path), old_text);
    EXPECT_EQ(names_in(ws.root()), std::vector<std::string>{"main.tq"});

    // In place too: the reservation fails before any byte of the file changes.
    NoNewEntries locked(ws.root());
    // A plain return, not a skip, because the checks above have already run and their result
    // should stand.
    if (!locked.done())
        return;
    {
        // Without a reservation up front, an in-place write could put 40 KiB of new text over the
        // old 30 KiB before the limit stopped it.
        FileSizeLimit limit(40 * 1024);
        error = try_file_write(path, new_text);
    }
    EXPECT_NE(error.find("File too large (os error 27)"), std::string::npos) << error;
    EXPECT_EQ(read_file(path), old_text);
}

// Two threads replacing one file while a third reads: every read is one text whole, never a mix.
TEST(FileWrite, ConcurrentWritersNeverTearTheFile) {
    TempWorkspace ws;
    // Letters and lengths both differ, so a mix of the two shows, and so does a text that was cut
    // short.
    const std::string a(200 * 1024, 'a'), b(150 * 1024, 'b');
    auto path = ws.write("main.tq", a);
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0}, torn{0};
    // try_file_write returns "" on success, so any other result counts as a failed write. The flag
    // and the counters are atomic because several threads use them.
    auto writer = [&](const std::string& text) {
        while (!stop)
            if (!try_file_write(path, text).empty())
                ++failures;
    };
    std::thread first(writer, a), second(writer, b);
    for (int i = 0; i < 300; ++i) {
        Text seen = file_read_text(path);
        if (seen != a && seen != b)
            ++torn;
    }
    // Both writers must have ended before the counters and the folder are checked, since a write
    // still under way may have its temporary file there.
    stop = true;
    first.join();
    second.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(names_in(ws.root()), std::vector<std::string>{"main.tq"});
}

TEST(FileWrite, FailsWithTheQuotedPathAndTheSystemError) {
    TempWorkspace ws;
    // Backslashes are doubled in the quoted path, so a\b/c.tq is shown as a\\b/c.tq. Missing
    // parent folders are an error here and are not made.
    struct Case {
        std::string path, want;
    } cases[] = {
        {ws.at("missing/main.tq"),
         "can't write file \"" + ws.at("missing/main.tq") + "\": No such file or directory (os error 2)"},
        {ws.at("a\\b/c.tq"), "can't write file \"" + ws.at("a\\\\b/c.tq") + "\": No such file or directory (os error 2)"},
        {ws.root(), "can't write file \"" + ws.root() + "\": Is a directory (os error 21)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(failure_of([&] { file_write(c.path, "x"); }), c.want);
    }
    // On this platform a backslash is an ordinary character of a name; taken as a separator, it
    // could have led to a folder "a".
    EXPECT_FALSE(fs::exists(ws.at("a")));
    EXPECT_EQ(names_in(ws.home().str() + "/Desktop"), (std::vector<std::string>{"Tarq Studio"}));
}

// ---- decoded saves ----

TEST(SaveB64, NamesTheFirstFaultOfTheText) {
    TempWorkspace ws;
    // Symbols are given as decimal byte values and offsets count from 0, so "Zm!v" fails with 33
    // at offset 2. A last symbol is refused when it has bits set that belong to no byte. Before
    // "==" only its top two bits are used: "h" is 33, binary 100001, and its final 1 is left over,
    // while "g" is 100000 and passes.
    struct Case {
        std::string text, detail;
    } cases[] = {
        {"Zg", "Invalid padding"},
        {"Zg=", "Invalid padding"},
        {"Zm9", "Invalid padding"},
        {"Zm9vZ", "Invalid input length: 5"},
        {"Zm!v", "Invalid symbol 33, offset 2."},
        {"Zm9v Zg==", "Invalid symbol 32, offset 4."},
        {"Zm9\nvZg==", "Invalid symbol 10, offset 3."},
        {"Zm9vZ-==", "Invalid symbol 45, offset 5."},
        {"=m9v", "Invalid symbol 61, offset 0."},
        {"Z=9v", "Invalid symbol 61, offset 1."},
        {"Zm=v", "Invalid symbol 61, offset 2."},   // a character after the fill
        {"Zm=!", "Invalid symbol 61, offset 2."},
        {"Zm==Zm9v", "Invalid symbol 61, offset 2."},
        {"Zm9v====", "Invalid symbol 61, offset 4."},
        {"Zm9===", "Invalid symbol 61, offset 3."},   // the fill runs into the next group
        {"Zm9vZ=", "Invalid symbol 61, offset 5."},
        {"Zm9v=", "Invalid symbol 61, offset 4."},
        {"!m9vZ!", "Invalid symbol 33, offset 0."},
        {"!m9vZ\x01", "Invalid symbol 33, offset 0."},
        {"!m9vZ", "Invalid symbol 33, offset 0."},
        {"Zm9vZ\x01\x02", "Invalid symbol 1, offset 5."},
        {"Zm!vZ\x01", "Invalid symbol 33, offset 2."},
        {"Zm!v\x01", "Invalid symbol 1, offset 4."},   // a stray last character is reported first
        {"Zm9v\xc3\xa9Zg==", "Invalid symbol 195, offset 4."},
        {"Zh==", "Invalid last symbol 104, offset 1."},
        {"Zm9=", "Invalid last symbol 57, offset 2."},
        {"Zm9vZh==", "Invalid last symbol 104, offset 5."},
        {" \n\tZh== ", "Invalid last symbol 104, offset 1."},   // offsets count in the trimmed text
    };
    // One character beyond a full group holds six bits, too few for a byte, so "Zm9vZ" gets the
    // length message. "Zg" and "Zm9" hold whole bytes and only lack their fill. In "!m9vZ" the bad
    // symbol is named rather than the length.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(failure_of([&] { save_b64(ws.at("out.bin"), c.text); }), "save_b64: not base64: " + c.detail);
    }
    // All the texts were refused, so not even an empty out.bin may have been created.
    EXPECT_EQ(names_in(ws.root()), std::vector<std::string>{});
}

TEST(SaveB64, DecodesTextWithWhiteSpaceAround) {
    TempWorkspace ws;
    // White space is dropped at the ends only; the table of faults above refuses a space or line
    // break in the middle. The Unicode row has U+2003 in front and U+00A0 behind. A blank text is
    // valid and makes an empty file.
    struct Case {
        std::string text, bytes;
    } cases[] = {
        {"", ""},
        {"  \r\n", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"\n  Zm9vYmFy\r\n\t ", "foobar"},
        {"\xe2\x80\x83Zm9vYg==\xc2\xa0", "foob"},   // Unicode spaces count too
        {"+/+/", "\xfb\xff\xbf"},
        {"AAECAw==", std::string("\0\1\2\3", 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // All cases share one target, so the saves also replace longer content with shorter and
        // the other way round.
        auto path = ws.at("out.bin");
        save_b64(path, c.text);
        EXPECT_EQ(read_file(path), c.bytes);
    }
    EXPECT_EQ(names_in(ws.root()), std::vector<std::string>{"out.bin"});
}

TEST(SaveB64, RoundTripsEveryByteValueWithFileReadB64) {
    TempWorkspace ws;
    auto source = ws.write("source.bin", all_byte_values());
    // 256 bytes are 85 groups of three and one byte more, so the text in between also ends in fill
    // signs.
    save_b64(ws.at("copy.bin"), file_read_b64(source));
    EXPECT_EQ(read_file(ws.at("copy.bin")), all_byte_values());
}

TEST(SaveB64, FailingWriteLeavesTheTargetAndNoTemporaryFile) {
    TempWorkspace ws;
    ws.write("target/inside.txt", "keep");   // a folder with content cannot be replaced by a file
    // Unlike file_write, save_b64 gives this path without quotes in its message.
    EXPECT_EQ(failure_of([&] { save_b64(ws.at("target"), "Zm9v"); }),
              "save_b64 " + ws.at("target") + ": Is a directory (os error 21)");
    EXPECT_EQ(read_file(ws.at("target/inside.txt")), "keep");
    EXPECT_EQ(names_in(ws.root()), std::vector<std::string>{"target"});

    // The missing parent is an error here, whereas move_path makes the folder it needs.
    EXPECT_EQ(failure_of([&] { save_b64(ws.at("missing/x.bin"), "Zm9v"); }),
              "save_b64 " + ws.at("missing/x.bin") + ": No such file or directory (os error 2)");
}

TEST(SaveB64, ConcurrentSavesOfOneTargetNeverCollide) {
    TempWorkspace ws;
    auto path = ws.at("shared.bin");
    // One slot per thread, sized before any thread starts, so each thread writes its own string
    // and no lock is needed.
    std::vector<std::string> failures(4);
    std::vector<std::thread> threads;
    // The index is captured by value. By reference, a thread could see it after the loop has moved
    // on and write to another thread's slot.
    for (std::size_t t = 0; t < failures.size(); ++t)
        threads.emplace_back([&, t] {
            // Stopping at the first failure keeps its message; a later success would overwrite it
            // with "".
            for (int i = 0; i < 200 && failures[t].empty(); ++i)
                failures[t] = failure_of([&] { save_b64(path, "Zm9vYmFy"); });
        });
    for (auto& thread : threads)
        thread.join();
    for (const auto& failure : failures)
        EXPECT_EQ(failure, "");
    EXPECT_EQ(read_file(path), "foobar");
    EXPECT_EQ(names_in(ws.root()), std::vector<std::string>{"shared.bin"});
}

// ---- moving and deleting ----

TEST(MovePath, MakesTheDestinationFolderAndReplacesAFile) {
    TempWorkspace ws;
    auto from = ws.write("p/a.tq", "a");
    // Neither "new" nor "new/deep" exists yet, so both have to be made before the move.
    move_path(from, ws.at("new/deep/a.tq"));
    EXPECT_EQ(read_file(ws.at("new/deep/a.tq")), "a");
    EXPECT_FALSE(fs::exists(from));

    ws.write("p/b.tq", "b");
    ws.write("q/b.tq", "old");
    // The file already at the destination is replaced, and no failure is raised for it.
    move_path(ws.at("p/b.tq"), ws.at("q/b.tq"));
    EXPECT_EQ(read_file(ws.at("q/b.tq")), "b");

    ws.write("proj/sub/c.tq", "c");
    // A folder moves as a whole, here too into a parent that has to be made first.
    move_path(ws.at("proj"), ws.at("moved/proj"));
    EXPECT_EQ(read_file(ws.at("moved/proj/sub/c.tq")), "c");
}

TEST(MovePath, FailsWithBothPathsAndTheSystemError) {
    TempWorkspace ws;
    auto file = ws.write("file", "x");
    // In the second row the parent of the destination is a plain file, so no folder can be made or
    // used there.
    struct Case {
        std::string from, to, error;
    } cases[] = {
        {ws.at("missing"), ws.at("b"), "No such file or directory (os error 2)"},
        {file, ws.at("file/b"), "Not a directory (os error 20)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        EXPECT_EQ(failure_of([&] { move_path(c.from, c.to); }),
                  "move_path " + c.from + " -> " + c.to + ": " + c.error);
    }
    // A failed move leaves its source where it was.
    EXPECT_EQ(read_file(file), "x");
}

TEST(DeletePath, RefusesHomeTopLevelBlankAndParentPaths) {
    TempWorkspace ws;
    auto home = ws.home().str();
    auto kept = ws.write("p/kept.tq", "x");
    // The rows pin these rules: a path must be absolute and have no ".." part, not even between
    // backslashes. It must not be "/", the home, the workspace root or a direct child of "/" or of
    // the home. Extra slashes and "." parts don't change the answer, and an entry needn't exist to
    // be refused.
    std::string cases[] = {
        home,
        home + "/",
        home + "//",
        home + "/./",
        home + "/Desktop",
        home + "/Desktop/",
        home + "//Desktop",
        home + "/missing",
        "/",
        "/tmp",
        "/tmp/",
        "//tmp",
        "a/b",
        "",
        "   ",
        " \t\n",
        "a/../b",
        ws.at("p/../p"),
        ws.at("p/.."),
        ws.at("p\\..\\q"),
        "/tmp/a/..",
        ".",
        "./",
        // The workspace root itself, however it is written.
        ws.root(),
        path_resolve(""),
        path_resolve("."),
        path_resolve("./"),
        path_resolve(".//"),
        ws.root() + "//./.",
    };
    for (const auto& path : cases) {
        SCOPED_TRACE(path);
        // The message repeats the path exactly as it was given, with its blanks and extra slashes.
        EXPECT_EQ(failure_of([&] { delete_path(path); }), "delete_path: refusing to delete " + path);
    }
    // One of the refused paths, p/../p, leads back to this file's folder, so resolving the ".."
    // would have deleted it.
    EXPECT_EQ(read_file(kept), "x");
}

TEST(DeletePath, RemovesAFolderTreeUnderTheRoot) {
    TempWorkspace ws;
    ws.write("proj/a/b/c/deep.tq", "x");
    ws.write("proj/a/top.tq", "x");
    ws.write("proj/other.tq", "x");
    delete_path(ws.at("proj/a"));
    EXPECT_FALSE(fs::exists(ws.at("proj/a")));
    EXPECT_TRUE(fs::exists(ws.at("proj/other.tq")));
    delete_path(ws.at("proj/other.tq"));
    EXPECT_FALSE(fs::exists(ws.at("proj/other.tq")));
    delete_path(ws.at("proj/missing"));   // silent
}

TEST(DeletePath, RemovesLinksButNeverTheirTargets) {
    TempWorkspace ws;
    TempDir outside;
    auto victim = outside.write("real/victim.txt", "keep me");
    ws.write("proj/inside/file.tq", "x");
    fs::create_directory_symlink(outside.path() / "real", ws.at("proj/inside/to-folder"));
    fs::create_symlink(victim, ws.at("proj/inside/to-file"));
    fs::create_directory_symlink(outside.path() / "real", ws.at("proj/link"));

    delete_path(ws.at("proj/link/"));   // a trailing "/" must not reach through the link
    // symlink_status looks at the link itself. A plain exists would follow it and report on the
    // target instead.
    EXPECT_FALSE(fs::exists(fs::symlink_status(ws.at("proj/link"))));
    EXPECT_EQ(read_file(victim), "keep me");

    // The tree holds one link to a folder and one to a file, both pointing outside. Each must go
    // as an entry, without the walk entering or touching what it points to.
    delete_path(ws.at("proj/inside"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(ws.at("proj/inside"))));
    EXPECT_EQ(read_file(victim), "keep me");
}

// However the end of the path is written, only the link goes: never what is inside its target.
TEST(DeletePath, ActsOnTheLinkItselfWhateverFollowsItsName) {
    TempWorkspace ws;
    TempDir outside;
    auto victim = outside.write("real/victim.txt", "keep me");
    for (std::string ending : {"", "/", "/.", "/./", "//.", "/.//./", "///"}) {
        SCOPED_TRACE(ending);
        // A round removes the link it was given, so each one sets it up again. For a folder that
        // is still there, create_directories does nothing.
        fs::create_directories(ws.at("proj"));
        fs::create_directory_symlink(outside.path() / "real", ws.at("proj/link"));
        EXPECT_EQ(failure_of([&] { delete_path(ws.at("proj/link") + ending); }), "");
        EXPECT_FALSE(fs::exists(fs::symlink_status(ws.at("proj/link"))));
        EXPECT_EQ(read_file(victim), "keep me");
    }
    // Program paths end up the same way: ".//" after a project is the project, whole.
    ws.write("proj/main.tq", "x");
    // delete_path refuses relative paths, so a program's path has to go through path_resolve
    // first.
    delete_path(path_resolve("proj/.//"));
    EXPECT_FALSE(fs::exists(ws.at("proj")));
    EXPECT_TRUE(fs::is_directory(ws.root()));
}

// Lowers the soft limit on open descriptors for the fixture's lifetime.
class ScopedDescriptorLimit {
public:
    // Only the soft limit is lowered. The hard one stays, so the destructor can raise the soft
    // limit again without privileges. Descriptors that are already open aren't closed by this.
    explicit ScopedDescriptorLimit(rlim_t soft) {
        getrlimit(RLIMIT_NOFILE, &m_old);
        rlimit lowered = m_old;
        lowered.rlim_cur = soft;
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~ScopedDescriptorLimit() { setrlimit(RLIMIT_NOFILE, &m_old); }

private:
    rlimit m_old{};
};

TEST(DeletePath, RemovesATreeDeeperThanTheDescriptorLimit) {
    TempWorkspace ws;
    std::string deep = ws.at("proj/tree");
    // 400 levels stand against a limit of 64 descriptors, so a walk that kept one folder open per
    // level would run out long before the bottom.
    for (int level = 0; level < 400; ++level) {
        deep += "/d";
        // Levels 0, 50 and so on up to 350 get a file, eight in all, so the deletion meets files
        // on the way down. substr drops the root and its slash because ws.write takes a path below
        // the root.
        if (level % 50 == 0)
            ws.write(deep.substr(ws.root().size() + 1) + "/file.tq", "x");
    }
    // The last of those files is at level 350, so the 49 folders below it are still to be made.
    fs::create_directories(deep);
    tarq::testing::write_file(deep + "/bottom.tq", "x");
    ws.write("proj/other.tq", "x");
    {
        // The limit covers the deletion alone, not the building of the tree or the checks after
        // it.
        ScopedDescriptorLimit limit(64);
        EXPECT_EQ(try_delete_path(ws.at("proj/tree")), "");
    }
    EXPECT_FALSE(fs::exists(ws.at("proj/tree")));
    EXPECT_TRUE(fs::exists(ws.at("proj/other.tq")));
}

TEST(DeletePath, GuardsTheHomeThatTheEnvironmentNames) {
    TempDir scratch;
    // A direct child of the scratch folder, so it is refused just when that folder counts as the
    // home.
    const std::string folder = scratch.str() + "/a";
    // HOME comes first, and USERPROFILE counts only when HOME is unset or not UTF-8. An empty HOME
    // still counts as set, so the profile isn't asked and the folder is deleted.
    struct Case {
        std::optional<std::string> home, profile;
        bool refused;
    } cases[] = {
        {scratch.str(), std::nullopt, true},
        {std::nullopt, scratch.str(), true},
        {"\xff", scratch.str(), true},    // a home that is not UTF-8 is passed over
        {"", scratch.str(), false},       // an empty home is a home, and guards nothing
        {std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refused);
        // Written anew in each round, because a round that isn't refused deletes it.
        scratch.write("a/b/c.txt", "x");
        ScopedEnv home("HOME", c.home), profile("USERPROFILE", c.profile);
        EXPECT_EQ(failure_of([&] { delete_path(folder); }), c.refused ? "delete_path: refusing to delete " + folder : "");
        EXPECT_EQ(fs::exists(folder), c.refused);
    }
}

// Each non-raising form gives exactly the message its raising form raises, and "" on success.
TEST(TryForms, ReturnTheFailureMessageInsteadOfRaising) {
    TempWorkspace ws;
    auto file = ws.write("p/file.tq", "x");
    // Four bytes follow the folder name: a NUL, "/", "b" and a line break. The length is needed
    // because the literal would otherwise end at the NUL.
    const std::string nul = ws.at("p/a") + std::string("\0/b\n", 4);
    // Messages write the NUL as \0 and the line break as \n, so a path can neither cut a message
    // short nor split it into two lines.
    const std::string quoted = "\"" + ws.at("p/a") + "\\0/b\\n\"";
    // A NUL in either path of a move puts both into quotes; the other move messages give them
    // bare. Deleting treats a NUL as one more reason to refuse.
    struct Case {
        std::string name;
        std::function<Text()> attempt;
        std::function<void()> raise;
        std::string message;
    } cases[] = {
        {"write into a file", [&] { return try_file_write(file + "/x", "y"); }, [&] { file_write(file + "/x", "y"); },
         "can't write file \"" + file + "/x\": Not a directory (os error 20)"},
        {"write NUL", [&] { return try_file_write(nul, "y"); }, [&] { file_write(nul, "y"); },
         "can't write file " + quoted + ": path contains a NUL byte"},
        {"save NUL", [&] { return try_save_b64(nul, "Zm9v"); }, [&] { save_b64(nul, "Zm9v"); },
         "save_b64 " + quoted + ": path contains a NUL byte"},
        {"save bad text", [&] { return try_save_b64(ws.at("p/x"), "Zg"); }, [&] { save_b64(ws.at("p/x"), "Zg"); },
         "save_b64: not base64: Invalid padding"},
        {"move NUL", [&] { return try_move_path(nul, ws.at("p/b")); }, [&] { move_path(nul, ws.at("p/b")); },
         "move_path " + quoted + " -> \"" + ws.at("p/b") + "\": path contains a NUL byte"},
        {"move NUL target", [&] { return try_move_path(file, nul); }, [&] { move_path(file, nul); },
         "move_path \"" + file + "\" -> " + quoted + ": path contains a NUL byte"},
        {"move missing", [&] { return try_move_path(ws.at("p/gone"), ws.at("p/b")); },
         [&] { move_path(ws.at("p/gone"), ws.at("p/b")); },
         "move_path " + ws.at("p/gone") + " -> " + ws.at("p/b") + ": No such file or directory (os error 2)"},
        {"folder NUL", [&] { return try_make_dir(nul); }, [&] { make_dir(nul); },
         "make_dir " + quoted + ": path contains a NUL byte"},
        {"folder over a file", [&] { return try_make_dir(file); }, [&] { make_dir(file); },
         "make_dir " + file + ": File exists (os error 17)"},
        {"delete NUL", [&] { return try_delete_path(nul); }, [&] { delete_path(nul); },
         "delete_path: refusing to delete " + quoted + ": path contains a NUL byte"},
        {"delete the root", [&] { return try_delete_path(ws.root()); }, [&] { delete_path(ws.root()); },
         "delete_path: refusing to delete " + ws.root()},
    };
    // Both forms run on the same files, one after the other. That works because a failed call
    // changes nothing, which the checks after the loop confirm.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.attempt(), c.message);
        EXPECT_EQ(failure_of(c.raise), c.message);
        EXPECT_EQ(c.message.find('\0'), std::string::npos);
    }
    EXPECT_EQ(read_file(file), "x");
    EXPECT_EQ(names_in(ws.at("p")), std::vector<std::string>{"file.tq"});

    // These calls build on each other, so their order counts: new.tq is written, moved into the
    // folder made for it and then deleted along with that folder. Only saved.bin is left beside
    // file.tq.
    EXPECT_EQ(try_file_write(ws.at("p/new.tq"), "new"), "");
    EXPECT_EQ(try_save_b64(ws.at("p/saved.bin"), "Zm9v"), "");
    EXPECT_EQ(try_make_dir(ws.at("p/sub/deeper")), "");
    EXPECT_EQ(try_move_path(ws.at("p/new.tq"), ws.at("p/sub/new.tq")), "");
    EXPECT_EQ(try_delete_path(ws.at("p/sub")), "");
    EXPECT_EQ(try_delete_path(ws.at("p/missing")), "");
    EXPECT_EQ(names_in(ws.at("p")), (std::vector<std::string>{"file.tq", "saved.bin"}));
}

TEST(PathExists, FollowsLinks) {
    TempWorkspace ws;
    auto file = ws.write("file", "x");
    fs::create_symlink(file, ws.at("link"));
    // The link exists as an entry, but path_exists answers for its target, so the result is false.
    fs::create_symlink(ws.at("gone"), ws.at("dangling"));
    EXPECT_TRUE(path_exists(file));
    EXPECT_TRUE(path_exists(ws.root()));
    EXPECT_TRUE(path_exists(ws.at("link")));
    EXPECT_FALSE(path_exists(ws.at("dangling")));
    EXPECT_FALSE(path_exists(ws.at("missing")));
    // Cut off at the NUL, the path would name the existing file and give true.
    EXPECT_FALSE(path_exists(file + std::string("\0", 1)));
}

TEST(FileDelete, RemovesOneFileAndIgnoresErrors) {
    TempWorkspace ws;
    auto file = ws.write("file", "x");
    file_delete(file);
    EXPECT_FALSE(fs::exists(file));
    // The second delete finds nothing and the third is given a folder. Neither raises a failure,
    // and the folder stays.
    file_delete(file);
    file_delete(ws.root());
    EXPECT_TRUE(fs::is_directory(ws.root()));
}

// ---- folders and listings ----

TEST(MakeDir, MakesParentsAndAcceptsAnExistingFolder) {
    TempWorkspace ws(false);
    make_dir(ws.at("proj/.tarq/versions"));
    EXPECT_TRUE(fs::is_directory(ws.at("proj/.tarq/versions")));
    // A folder that already exists is no error, while a plain file of that name is one, as the
    // next test shows.
    make_dir(ws.at("proj/.tarq/versions"));
    make_dir(ws.at("proj/trailing/"));
    EXPECT_TRUE(fs::is_directory(ws.at("proj/trailing")));
}

TEST(MakeDir, FailsWithThePathAndTheSystemError) {
    TempWorkspace ws;
    auto file = ws.write("file", "x");
    // The place of the file decides the reason: at the end of the path it is "File exists", in the
    // middle "Not a directory".
    struct Case {
        std::string path, error;
    } cases[] = {
        {file, "File exists (os error 17)"},
        {file + "/sub/deeper", "Not a directory (os error 20)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(failure_of([&] { make_dir(c.path); }), "make_dir " + c.path + ": " + c.error);
    }
}

TEST(ListDir, SortsNamesByTheirBytes) {
    TempWorkspace ws;
    ws.write("p/b", "");
    ws.write("p/A", "");
    ws.write("p/.x", "");
    ws.write("p/\xc3\xa9", "");
    ws.write("p/bad\xff", "");
    fs::create_directory(ws.at("p/Z"));
    fs::create_symlink(ws.at("p/gone"), ws.at("p/_link"));
    // Names sort by byte value: "." is 0x2e, "A" 0x41, "Z" 0x5a, "_" 0x5f, "b" 0x62, and the
    // two-byte letter starts with 0xc3. The stray 0xff is shown as U+FFFD, the bytes ef bf bd. Dot
    // names and the dangling link are listed too.
    EXPECT_EQ(list_dir(ws.at("p")),
              (std::vector<Text>{".x", "A", "Z", "_link", "b", "bad\xef\xbf\xbd", "\xc3\xa9"}));
    // A missing folder, a plain file and a path with a NUL each give an empty list, and no failure
    // is raised.
    EXPECT_EQ(list_dir(ws.at("missing")), std::vector<Text>{});
    EXPECT_EQ(list_dir(ws.at("p/b")), std::vector<Text>{});
    EXPECT_EQ(list_dir(ws.at("p") + std::string("\0", 1)), std::vector<Text>{});
}

TEST(ListFilesRecursive, ListsPlainFilesDepthFirstAndSkipsDotsAndLinks) {
    TempWorkspace ws;
    TempDir outside;
    outside.write("real/hidden.tq", "x");
    auto outside_file = outside.write("real/file.tq", "x");
    ws.write("proj/main.tq", "x");
    ws.write("proj/.tarq/live.json", "{}");
    ws.write("proj/.main.tq.tarq-1.tmp", "x");
    ws.write("proj/a.tq", "x");
    ws.write("proj/sub/one.tq", "x");
    ws.write("proj/sub/deeper/two.tq", "x");
    ws.write("proj/sub/.hidden/three.tq", "x");
    ws.write("proj/zz.tq", "x");
    // An empty folder adds no line, since only files are listed.
    fs::create_directory(ws.at("proj/empty"));
    fs::create_directory_symlink(outside.path() / "real", ws.at("proj/linked"));
    fs::create_symlink(outside_file, ws.at("proj/link.tq"));
    ASSERT_EQ(mkfifo(ws.at("proj/pipe").c_str(), 0600), 0);
    // Names path_resolve refuses: listed, they would read and write ".tarq-refused" instead, and a
    // line break would split one name into two lines of the listing.
    ws.write("proj/c:d.tq", "x");
    ws.write("proj/back\\slash.tq", "x");
    ws.write("proj/e:f/inside.tq", "x");
    ws.write("proj/evil\nmain.tq", "x");
    ws.write("proj/tab\tname.tq", "x");
    ws.write("proj/bell\x07.tq", "x");
    ws.write("proj/del\x7F.tq", "x");
    ws.write("proj/cr\r/inside.tq", "x");
    // Not UTF-8: list_dir's replaced form could name another entry, so such names are passed over.
    ws.write("proj/\xFF.tq", "x");
    ws.write("proj/\xEF\xBF\xBD.tq", "x");
    ws.write("proj/bad\xC3/inside.tq", "x");

    // A folder is walked where its own name sorts, so sub's files come between main.tq and zz.tq,
    // and "deeper" comes before "one.tq". The last name is a properly encoded U+FFFD and therefore
    // valid, unlike the names with broken bytes.
    EXPECT_EQ(list_files_recursive("proj", "", ""), "a.tq\nmain.tq\nsub/deeper/two.tq\nsub/one.tq\nzz.tq\n\xEF\xBF\xBD.tq\n");
    fs::remove(ws.at("proj/\xEF\xBF\xBD.tq"));
    // With this file in place a refused name would lead to something readable, and such names must
    // still be left out.
    ws.write(".tarq-refused", "x");
    EXPECT_EQ(list_files_recursive("proj", "", ""), "a.tq\nmain.tq\nsub/deeper/two.tq\nsub/one.tq\nzz.tq\n");
    // The second argument goes in front of each path. The third is the text the listing is added
    // to, so several folders can be collected into one.
    EXPECT_EQ(list_files_recursive("proj/sub", "p/", "before\n"), "before\np/deeper/two.tq\np/one.tq\n");
    // A folder reached through a link adds nothing, and the text collected so far comes back
    // unchanged.
    EXPECT_EQ(list_files_recursive("proj/linked", "", "so far\n"), "so far\n");
    EXPECT_EQ(list_files_recursive("missing", "", ""), "");
}

TEST(ListFilesRecursive, NoFolderPathLeadsThroughALink) {
    TempWorkspace ws;
    TempDir outside;
    outside.write("real/inner/file.tq", "x");
    ws.write("proj/sub/one.tq", "x");
    fs::create_directory_symlink(outside.path() / "real", ws.at("proj/linked"));
    fs::create_directory_symlink(ws.at("proj"), ws.at("alias"));
    // A link anywhere in the path stops the walk, whether at its end, in its middle or followed by
    // ".". That holds for "alias" too, though it points to a folder of the same workspace. The
    // last two rows show that "." parts and a final slash do no harm when the folders are real.
    struct Case {
        const char* folder;
        const char* listing;
    } cases[] = {
        {"proj/linked", ""},
        {"proj/linked/.", ""},
        {"proj/./linked", ""},
        {"proj/linked/inner", ""},
        {"alias", ""},
        {"alias/sub", ""},
        {"proj/sub/.", "one.tq\n"},
        {"proj/./sub/", "one.tq\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(list_files_recursive(c.folder, "", ""), c.listing);
    }
}

TEST(ListFilesRecursive, AFolderSwappedForALinkDuringTheWalkLeadsNowhere) {
    TempWorkspace ws;
    TempDir outside;
    outside.write("real/secret.tq", "x");
    ws.write("proj/a.tq", "x");
    ws.write("proj/sub/one.tq", "x");
    ws.write("proj/zz.tq", "x");
    std::vector<Text> seen;
    visit_files_below("proj", "", [&](const Text& relative, const Text&) {
        seen.push_back(relative);
        // "a.tq" sorts before "sub", so this runs after the walk has started but before it enters
        // that folder.
        if (relative == "a.tq") {
            // Another program puts a link where the walk is about to go.
            fs::rename(ws.at("proj/sub"), outside.path() / "moved");
            fs::create_directory_symlink(outside.path() / "real", ws.at("proj/sub"));
        }
    });
    // Neither secret.tq behind the link nor the moved one.tq is seen, and the walk still goes on
    // to zz.tq.
    EXPECT_EQ(seen, (std::vector<Text>{"a.tq", "zz.tq"}));
}

TEST(ListFilesRecursive, AVisitorThatRaisesLeavesNoFolderOpen) {
    TempWorkspace ws;
    ws.write("proj/sub/deeper/two.tq", "x");
    // /proc/self/fd has one entry for each open descriptor. The iterator's own descriptor is
    // counted in both calls, so it cancels out.
    const auto open_descriptors = [] { return std::distance(fs::directory_iterator("/proc/self/fd"), {}); };
    const auto before = open_descriptors();
    // The file lies two folders below proj, so the exception leaves a walk that is under way at
    // three levels.
    EXPECT_THROW(visit_files_below("proj", "", [](const Text&, const Text&) { throw std::runtime_error("stop"); }),
                 std::runtime_error);
    EXPECT_EQ(open_descriptors(), before);
}

TEST(ListFilesRecursive, WalksATreeDeeperThanTheDescriptorLimit) {
    TempWorkspace ws;
    std::string deep;
    std::string expected;
    for (int level = 0; level < 300; ++level) {
        deep += level == 0 ? "d" : "/d";
        if (level % 50 == 0)
            expected = deep + "/file.tq\n" + expected;   // a folder's "d" is walked before its "file.tq"
    }
    // The deepest file comes first, as each folder on the way down is entered before the file
    // beside it is listed.
    expected = deep + "/bottom.tq\n" + expected;
    // The expected listing also serves as the list of files to create. It ends with a line break,
    // so splitting it can give an empty last piece, which is passed over.
    Splitter lines(expected, "\n");
    while (auto line = lines.next())
        if (!line->empty())
            ws.write("proj/" + std::string(*line), "x");
    // Set only once the tree is built. Declared last, it is destroyed first, so the workspace is
    // cleaned up under the old limit.
    ScopedDescriptorLimit limit(64);
    EXPECT_EQ(list_files_recursive("proj", "", ""), expected);
}

// ---- temp folder and time ----

TEST(TempDirPath, ReportsTmpdirOrTmp) {
    {
        ScopedEnv tmp("TMPDIR", "/var/scratch");
        EXPECT_EQ(temp_dir(), "/var/scratch");
    }
    {
        // An empty value counts as no value. The blocks undo each setting before the next one is
        // made.
        ScopedEnv tmp("TMPDIR", "");
        EXPECT_EQ(temp_dir(), "/tmp");
    }
    ScopedEnv tmp("TMPDIR", std::nullopt);
    EXPECT_EQ(temp_dir(), "/tmp");
}

TEST(NowSeconds, CountsFrom1970InStepsOf100Nanoseconds) {
    // Times before 1970 give 0, even the last nanosecond before it, written as -1 and 999999999.
    // The rest is cut to steps of 100 nanoseconds, not rounded: 150 gives one step and 99 gives
    // none.
    struct Case {
        std::int64_t seconds, nanoseconds;
        double want;
    } cases[] = {
        {-1, 999999999, 0.0},
        {-86400, 0, 0.0},
        {0, 0, 0.0},
        {0, 99, 0.0},
        {0, 150, 0.0000001},
        {1, 999999999, 1.9999999},
        {1, 123456789, 1.1234567},
        {1700000000, 123456789, 1700000000.1234567},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_DOUBLE_EQ(unix_seconds(c.seconds, c.nanoseconds), c.want);
    }
    // Whole seconds only, so this can't be ahead of the finer value read next. The 60 seconds
    // below leave room for a slow machine.
    double before = static_cast<double>(std::time(nullptr));
    double now = now_seconds();
    EXPECT_GE(now, before);
    EXPECT_LT(now, before + 60);
}

namespace {

// The byte form and the status query over one set of entries; as root the test runs again as
// nobody, for whom the mode 000 file is unreadable.
TEST(FileBytesAndStatus, TellEveryKindOfEntryApart) {
    // A true result ends the test here, because the checks below expect the mode 000 file to be
    // refused, and that doesn't hold for root.
    if (tarq::testing::ran_as_nobody())
        return;
    TempWorkspace ws;
    // Holds NULs and bytes that aren't UTF-8, so only a reader that treats the content as raw
    // bytes returns all 18 of them.
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe", 18);
    auto text = ws.write("p/main.tq", "fn main():\n");
    ws.write("p/pic.png", png);
    ws.write("p/empty", "");
    auto locked = ws.write("p/locked", "secret");
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    fs::create_directory(ws.at("p/folder"));
    fs::create_symlink(text, ws.at("p/link"));
    fs::create_symlink(ws.at("p/gone"), ws.at("p/dangling"));
    // UTIME_OMIT leaves the access time alone; the second entry sets the modification time that is
    // read back at the end.
    timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, text.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    // The size is the target's when links are followed, so "link" has the 11 bytes of main.tq. A
    // link's own size is the length of the path stored in it, hence the size of the "gone" path
    // for the dangling one. A folder's size depends on the file system, so the loop doesn't
    // compare it.
    struct Case {
        std::string name;
        FileRead outcome;
        std::string bytes;
        std::string error;
        EntryKind kind;     // links followed
        EntryKind own_kind; // the entry itself
        std::uint64_t size;
    } cases[] = {
        {"main.tq", FileRead::Ok, "fn main():\n", "", EntryKind::File, EntryKind::File, 11},
        {"pic.png", FileRead::Ok, png, "", EntryKind::File, EntryKind::File, 18},
        {"empty", FileRead::Ok, "", "", EntryKind::File, EntryKind::File, 0},
        {"missing", FileRead::Missing, "", "No such file or directory (os error 2)", EntryKind::Missing, EntryKind::Missing, 0},
        {"folder", FileRead::Unreadable, "", "Is a directory (os error 21)", EntryKind::Folder, EntryKind::Folder, 4096},
        {"link", FileRead::Unreadable, "", "it is a symbolic link", EntryKind::File, EntryKind::Link, 11},
        {"dangling", FileRead::Unreadable, "", "it is a symbolic link", EntryKind::Missing, EntryKind::Link,
         ws.at("p/gone").size()},
        {"locked", FileRead::Unreadable, "", "Permission denied (os error 13)", EntryKind::File, EntryKind::File, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Here a link is refused where file_read_utf8 follows it. A dangling one is therefore
        // Unreadable, not Missing, since the link itself is there.
        const FileBytes got = file_read_bytes(ws.at("p/" + c.name));
        EXPECT_EQ(got.outcome, c.outcome);
        EXPECT_EQ(got.bytes, c.bytes);
        EXPECT_EQ(got.error, c.error);
        const FileStatus followed = file_status(ws.at("p/" + c.name), true);
        const FileStatus own = file_status(ws.at("p/" + c.name), false);
        EXPECT_EQ(followed.kind, c.kind);
        EXPECT_EQ(own.kind, c.own_kind);
        // A dangling link has only its own size.
        if (c.name != "folder") {
            EXPECT_EQ((c.kind == EntryKind::Missing ? own : followed).size, c.size);
        }
        // The status carries the bare error number. Following the dangling link ends in ENOENT
        // although the entry exists.
        EXPECT_EQ(followed.error, c.kind == EntryKind::Missing ? ENOENT : 0);
    }
    const FileStatus dated = file_status(text, true);
    EXPECT_EQ(dated.mtime_seconds, 1700000000);
    // The nanoseconds come back in full, not cut to steps of 100 as in unix_seconds.
    EXPECT_EQ(dated.mtime_nanoseconds, 123456789);
}

} // namespace

#include "runtime/secrets.h"

#include "runtime/failure.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>
// The keyring's unlock with a known password is outside libsecret's stable interface.
#define SECRET_API_SUBJECT_TO_CHANGE 1
#include <libsecret/secret.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using namespace tarq;
using namespace tarq::testing;
namespace fs = std::filesystem;

namespace {

unsigned mode_of(const fs::path& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Files left in the keys folder besides the given ones (temporary names included).
std::vector<std::string> key_files(const fs::path& keys) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(keys, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The store with the Secret Service kept out and a private configuration folder.
class FallbackStore : public ::testing::Test {
protected:
    FallbackStore() { keychain_reset_for_tests(); }
    ~FallbackStore() override { keychain_reset_for_tests(); }
    fs::path keys() const { return config.path() / "tarq" / "keys"; }

    TempDir config;
    ScopedEnv xdg{"XDG_CONFIG_HOME", config.str()};
    ScopedEnv service{"TARQ_SECRET_SERVICE", "off"};
};

// Runs the body with another working folder; the old one comes back after.
class ScopedWorkingFolder {
public:
    explicit ScopedWorkingFolder(const fs::path& folder) : m_old(fs::current_path()) { fs::current_path(folder); }
    ~ScopedWorkingFolder() { fs::current_path(m_old); }

private:
    fs::path m_old;
};

// Sets the process umask for the fixture's lifetime.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : m_old(umask(mask)) {}
    ~ScopedUmask() { umask(m_old); }

private:
    mode_t m_old;
};

} // namespace

TEST_F(FallbackStore, KeepsValuesInPrivateFiles) {
    // Modes must come from the store itself, not from a careful umask.
    ScopedUmask open_umask(0);
    struct Case {
        std::string key;
        std::string value;
    };
    const Case cases[] = {
        {.key = "device", .value = "{\"id\":\"d-1\",\"secret\":\"c2VjcmV0\"}"},
        {.key = "claude_key", .value = "sk-ant-\xC3\xA9t\xC3\xA9-\xE2\x9C\x93-\xF0\x9F\x99\x82"},
        {.key = "mcp_token_my server", .value = "line one\nline two\n"},
        {.key = "\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87", .value = "\xE6\x97\xA5\xE6\x9C\xAC"},
        {.key = "empty", .value = ""},
        {.key = "long", .value = std::string(100000, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        keychain_set(c.key, c.value);
        fs::path file = keychain_file_path(c.key);
        EXPECT_EQ(file.parent_path(), keys());
        EXPECT_EQ(read_file(file), c.value);
        EXPECT_EQ(mode_of(file), 0600u);
    }
    EXPECT_EQ(mode_of(keys()), 0700u);
    EXPECT_EQ(mode_of(keys().parent_path()), 0700u);

    keychain_reset_for_tests();
    for (const auto& c : cases)
        EXPECT_TRUE(keychain_get(c.key) == c.value) << c.key;
    // No temporary file stays behind.
    EXPECT_EQ(key_files(keys()).size(), std::size(cases));
}

TEST_F(FallbackStore, FileNamesKeepEveryKeyApart) {
    struct Case {
        std::string key;
        std::string file;
    };
    const Case cases[] = {
        {.key = "device", .file = "device"},
        {.key = "openai_key", .file = "openai_key"},
        {.key = "a-b", .file = "a-b"},
        {.key = "a_b", .file = "a_b"},
        {.key = "a.b", .file = "a%2Eb"},
        {.key = "a b", .file = "a%20b"},
        {.key = "a%2Eb", .file = "a%252Eb"},
        {.key = "../up", .file = "%2E%2E%2Fup"},
        {.key = "..", .file = "%2E%2E"},
        {.key = "\xC3\xA9", .file = "%C3%A9"},
        {.key = "", .file = "%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(keychain_file_path(c.key), (keys() / c.file).string());
        keychain_set(c.key, "value of " + c.key);
    }
    keychain_reset_for_tests();
    for (const auto& c : cases)
        EXPECT_EQ(keychain_get(c.key), "value of " + c.key) << c.key;
    EXPECT_EQ(key_files(keys()).size(), std::size(cases));
}

TEST_F(FallbackStore, WhatIsNotAReadableTextReadsAsEmpty) {
    struct Case {
        std::string key;
        std::function<void(const fs::path&)> plant;
    };
    const Case cases[] = {
        {.key = "never_stored", .plant = [](const fs::path&) {}},
        {.key = "not_utf8", .plant = [](const fs::path& file) { write_file(file, "ok\xFF\xFE"); }},
        {.key = "a_folder", .plant = [](const fs::path& file) { fs::create_directories(file); }},
        {.key = "a_link",
         .plant =
             [](const fs::path& file) {
                 write_file(file.string() + "-target", "planted");
                 fs::create_symlink(file.string() + "-target", file);
             }},
    };
    fs::create_directories(keys());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        c.plant(keychain_file_path(c.key));
        EXPECT_EQ(keychain_get(c.key), "");
    }
}

TEST_F(FallbackStore, DeleteRemovesTheValueAndMissingKeysAreFine) {
    keychain_set("device", "record");
    keychain_delete("device");
    EXPECT_FALSE(fs::exists(keychain_file_path("device")));
    EXPECT_EQ(keychain_get("device"), "");
    keychain_reset_for_tests();
    EXPECT_EQ(keychain_get("device"), "");
    keychain_delete("never_stored");
    keychain_delete("device");
}

TEST_F(FallbackStore, ValuesAreReadOncePerRun) {
    keychain_set("written", "one");
    write_file(keychain_file_path("read"), "first");
    EXPECT_EQ(keychain_get("read"), "first");

    // Changed behind the store's back: this run keeps what it knows.
    write_file(keychain_file_path("written"), "changed");
    write_file(keychain_file_path("read"), "changed");
    EXPECT_EQ(keychain_get("written"), "one");
    EXPECT_EQ(keychain_get("read"), "first");

    keychain_reset_for_tests();
    EXPECT_EQ(keychain_get("written"), "changed");
    EXPECT_EQ(keychain_get("read"), "changed");
}

TEST_F(FallbackStore, ALinkAtTheFileIsReplacedNotWrittenThrough) {
    fs::path outside = config.path() / "outside";
    write_file(outside, "untouched");
    fs::create_directories(keys());
    fs::create_symlink(outside, keychain_file_path("device"));
    keychain_set("device", "record");
    EXPECT_EQ(read_file(outside), "untouched");
    EXPECT_FALSE(fs::is_symlink(keychain_file_path("device")));
    EXPECT_EQ(read_file(keychain_file_path("device")), "record");
}

TEST_F(FallbackStore, WriteFailuresNameTheErrorButNeverTheValue) {
    struct Case {
        std::string name;
        std::function<void(const fs::path& keys)> block;
        std::string message;
    };
    const Case cases[] = {
        {.name = "keys folder is a file",
         .block = [](const fs::path& keys) { write_file(keys, ""); },
         .message = "keychain_set: no keychain and can't save privately: Not a directory (os error 20)"},
        {.name = "a folder stands at the file's name",
         .block = [](const fs::path& keys) { fs::create_directories(keys / "device"); },
         .message = "keychain_set: Is a directory (os error 21)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(config.path() / "tarq");
        c.block(keys());
        try {
            keychain_set("device", "s3cret-value");
            ADD_FAILURE() << "stored";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.message(), c.message);
        }
        if (fs::is_directory(keys())) {
            EXPECT_EQ(key_files(keys()), std::vector<std::string>{"device"});
        }
    }
}

TEST(SecretStoreConfigFolder, FollowsTheEnvironment) {
    struct Case {
        std::string name;
        std::optional<std::string> xdg = std::nullopt, home = std::nullopt, profile = std::nullopt;
        std::string folder;
    };
    const Case cases[] = {
        {.name = "XDG_CONFIG_HOME", .xdg = "/x/config", .home = "/h", .folder = "/x/config"},
        {.name = "empty XDG_CONFIG_HOME", .xdg = "", .home = "/h", .folder = "/h/.config"},
        {.name = "XDG_CONFIG_HOME not Unicode", .xdg = "/x/\xFF", .home = "/h", .folder = "/h/.config"},
        {.name = "HOME", .home = "/h", .profile = "/u", .folder = "/h/.config"},
        {.name = "USERPROFILE", .profile = "/u", .folder = "/u/.config"},
        {.name = "nothing", .folder = ".config"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg), home("HOME", c.home), profile("USERPROFILE", c.profile);
        EXPECT_EQ(keychain_file_path("device"), c.folder + "/tarq/keys/device");
    }
}

TEST(SecretStoreConfigFolder, RelativeFolderIsRefused) {
    TempDir working;
    ScopedWorkingFolder in(working.path());
    ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt), home("HOME", std::nullopt), profile("USERPROFILE", std::nullopt);
    ScopedEnv service("TARQ_SECRET_SERVICE", "off");
    keychain_reset_for_tests();

    working.write(".config/tarq/keys/planted", "from the working folder");
    EXPECT_EQ(keychain_get("planted"), "");
    try {
        keychain_set("device", "record");
        ADD_FAILURE() << "stored";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.message(), "keychain_set: no keychain and can't save privately: the configuration folder "
                                     "\".config\" is not an absolute path (set HOME or XDG_CONFIG_HOME)");
    }
    EXPECT_FALSE(fs::exists(working.path() / ".config/tarq/keys/device"));
    keychain_delete("planted");
    EXPECT_TRUE(fs::exists(working.path() / ".config/tarq/keys/planted"));
    keychain_reset_for_tests();
}

// A session bus that takes connections and never answers: the store must not freeze on it, and
// must not knock again.
TEST(SecretStoreProbe, ASilentServiceIsAskedOnceThenLeftAlone) {
    TempDir folder;
    fs::path socket_path = folder.path() / "bus";
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socket_path.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socket_path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 16), 0);

    TempDir config;
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socket_path.string());
    ScopedEnv service("TARQ_SECRET_SERVICE", std::nullopt);
    ScopedEnv xdg("XDG_CONFIG_HOME", config.str());
    keychain_reset_for_tests();

    // Connections waiting on the bus, hung up on: a later knock would be a new one.
    auto knocks = [&] {
        int count = 0;
        for (int connection; (connection = accept(listener, nullptr, nullptr)) >= 0; ++count)
            close(connection);
        return count;
    };
    keychain_set("device", "record");
    EXPECT_EQ(read_file(keychain_file_path("device")), "record");
    EXPECT_EQ(knocks(), 1);

    EXPECT_EQ(keychain_get("other"), "");
    keychain_delete("device");
    EXPECT_FALSE(fs::exists(keychain_file_path("device")));
    keychain_set("device", "again");
    EXPECT_EQ(read_file(keychain_file_path("device")), "again");
    EXPECT_EQ(knocks(), 0);
    close(listener);
    keychain_reset_for_tests();
}

// ---- the Secret Service itself: run by tests/runtime/keyring_session.sh on a private keyring ----

namespace {

const SecretSchema* store_schema() {
    static const SecretSchema s_schema = [] {
        SecretSchema s{};
        s.name = "org.tarq.Secret";
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &s_schema;
}

struct ServiceItem {
    std::string label, service, key;
};

// The items the service holds for a key, read past the store.
std::vector<ServiceItem> service_items(const std::string& key) {
    GError* error = nullptr;
    GList* found = secret_password_search_sync(store_schema(), SECRET_SEARCH_ALL, nullptr, &error, "service", "Tarq",
                                               "key", key.c_str(), static_cast<char*>(nullptr));
    EXPECT_EQ(error, nullptr) << (error ? error->message : "");
    g_clear_error(&error);
    std::vector<ServiceItem> items;
    for (GList* at = found; at; at = at->next) {
        auto* item = static_cast<SecretRetrievable*>(at->data);
        gchar* label = secret_retrievable_get_label(item);
        GHashTable* attributes = secret_retrievable_get_attributes(item);
        auto attribute = [&](const char* name) {
            auto* value = static_cast<const char*>(g_hash_table_lookup(attributes, name));
            return std::string(value ? value : "");
        };
        items.push_back({label ? label : "", attribute("service"), attribute("key")});
        g_free(label);
        g_hash_table_unref(attributes);
    }
    g_list_free_full(found, g_object_unref);
    return items;
}

// Locks or unlocks the private keyring's default collection (unlocking with the password that
// keyring_session.sh set, without a prompt). True when the collection ends in that state.
bool set_keyring_locked(bool locked) {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!service) {
        ADD_FAILURE() << (error ? error->message : "no service");
        g_clear_error(&error);
        return false;
    }
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    bool done = false;
    if (collection && locked) {
        GList* objects = g_list_append(nullptr, collection);
        secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
        g_list_free(objects);
    } else if (collection) {
        const char* password = std::getenv("TARQ_TEST_KEYRING_PASSWORD");
        SecretValue* value = secret_value_new(password ? password : "", -1, "text/plain");
        GVariant* secret = secret_service_encode_dbus_secret(service, value);
        GVariant* reply = g_dbus_proxy_call_sync(
            G_DBUS_PROXY(service), "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface.UnlockWithMasterPassword",
            g_variant_new("(o@(oayays))", g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection)), secret),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        if (reply)
            g_variant_unref(reply);
        secret_value_unref(value);
    }
    if (error)
        ADD_FAILURE() << error->message;
    g_clear_error(&error);
    if (collection) {
        // Read afresh: the proxy's cached properties follow the service only later.
        GVariant* reply = g_dbus_proxy_call_sync(
            G_DBUS_PROXY(collection), "org.freedesktop.DBus.Properties.Get",
            g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
            nullptr);
        if (reply) {
            GVariant* boxed = nullptr;
            g_variant_get(reply, "(v)", &boxed);
            done = boxed && g_variant_get_boolean(boxed) == locked;
            if (boxed)
                g_variant_unref(boxed);
            g_variant_unref(reply);
        }
        g_object_unref(collection);
    }
    g_object_unref(service);
    return done;
}

class SecretServiceStore : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(std::getenv("TARQ_TEST_SECRET_SERVICE") ? std::getenv("TARQ_TEST_SECRET_SERVICE") : "") != "1")
            GTEST_SKIP() << "needs a private keyring (tests/runtime/keyring_session.sh)";
        keychain_reset_for_tests();
    }
    void TearDown() override {
        if (!IsSkipped())
            set_keyring_locked(false);
        keychain_reset_for_tests();
    }

    TempDir config;
    ScopedEnv xdg{"XDG_CONFIG_HOME", config.str()};
    ScopedEnv service{"TARQ_SECRET_SERVICE", std::nullopt};
};

} // namespace

TEST_F(SecretServiceStore, KeepsValuesInTheServiceUnderTheKey) {
    struct Case {
        std::string key;
        std::string value;
    };
    const Case cases[] = {
        {.key = "device", .value = "{\"id\":\"d-1\"}"},
        {.key = "claude_key", .value = "sk-\xC3\xA9t\xC3\xA9-\xF0\x9F\x99\x82"},
        {.key = "mcp_token_my server", .value = ""},
        {.key = "a.b", .value = "first server"},
        {.key = "a_b", .value = "second server"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        keychain_set(c.key, c.value);
        EXPECT_FALSE(fs::exists(keychain_file_path(c.key)));
        auto items = service_items(c.key);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].label, c.key + ".Tarq");
        EXPECT_EQ(items[0].service, "Tarq");
        EXPECT_EQ(items[0].key, c.key);
    }
    keychain_reset_for_tests();
    for (const auto& c : cases)
        EXPECT_EQ(keychain_get(c.key), c.value) << c.key;
}

TEST_F(SecretServiceStore, ValuesTooLongForAnEntryGoToTheFileUntilOneFits) {
    struct Case {
        std::string name;
        std::string value;
        bool in_file;
    };
    auto repeat = [](std::string_view part, int times) {
        std::string out;
        for (int i = 0; i < times; ++i)
            out += part;
        return out;
    };
    const Case cases[] = {
        {.name = "1280 units", .value = std::string(1280, 'a'), .in_file = false},
        {.name = "1281 units", .value = std::string(1281, 'a'), .in_file = true},
        {.name = "640 pairs", .value = repeat("\xF0\x9F\x99\x82", 640), .in_file = false},
        {.name = "641 pairs", .value = repeat("\xF0\x9F\x99\x82", 641), .in_file = true},
    };
    // Each row overwrites the one before, so a value in the file also follows one in the service.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        keychain_set("sized", c.value);
        EXPECT_EQ(fs::exists(keychain_file_path("sized")), c.in_file);
        keychain_reset_for_tests();
        EXPECT_TRUE(keychain_get("sized") == c.value) << keychain_get("sized").size() << " bytes back";
    }
    // A value that fits again cleans the old fallback file away.
    keychain_set("sized", std::string(1281, 'b'));
    ASSERT_TRUE(fs::exists(keychain_file_path("sized")));
    keychain_set("sized", "short");
    EXPECT_FALSE(fs::exists(keychain_file_path("sized")));
    keychain_reset_for_tests();
    EXPECT_EQ(keychain_get("sized"), "short");
}

TEST_F(SecretServiceStore, AFileWinsOverTheServiceAndItsEntryGoes) {
    keychain_set("device", "from the service");
    write_file(keychain_file_path("device"), "from a file");
    keychain_reset_for_tests();
    EXPECT_EQ(keychain_get("device"), "from a file");
    EXPECT_TRUE(service_items("device").empty());

    keychain_delete("device");
    EXPECT_TRUE(service_items("device").empty());
    EXPECT_FALSE(fs::exists(keychain_file_path("device")));
    keychain_reset_for_tests();
    EXPECT_EQ(keychain_get("device"), "");
}

// A locked keyring refuses the new value and keeps the old entry: the value set later must still
// be what the next run reads, and a delete must stay a delete.
TEST_F(SecretServiceStore, TheLatestSetWinsOverAnEntryALockedKeyringKept) {
    keychain_set("device", "old");
    ASSERT_EQ(service_items("device").size(), 1u);

    ASSERT_TRUE(set_keyring_locked(true));
    keychain_set("device", "new");
    EXPECT_EQ(read_file(keychain_file_path("device")), "new");
    EXPECT_EQ(service_items("device").size(), 1u);   // the keyring kept it
    EXPECT_EQ(keychain_get("device"), "new");

    ASSERT_TRUE(set_keyring_locked(false));
    keychain_reset_for_tests();   // the next run
    EXPECT_EQ(keychain_get("device"), "new");
    EXPECT_TRUE(service_items("device").empty());   // cleared once the service answered

    // With the keyring open again, a set goes back into it and the file goes.
    keychain_set("device", "newer");
    EXPECT_FALSE(fs::exists(keychain_file_path("device")));
    keychain_reset_for_tests();
    EXPECT_EQ(keychain_get("device"), "newer");

    ASSERT_TRUE(set_keyring_locked(true));
    keychain_delete("device");
    ASSERT_TRUE(set_keyring_locked(false));
    keychain_reset_for_tests();
    EXPECT_EQ(keychain_get("device"), "");
    EXPECT_TRUE(service_items("device").empty());
}

// A fallback file left from a locked keyring wins over the service; when a later set can't remove
// it, that set must fail rather than report a value that the next read won't give.
TEST_F(SecretServiceStore, ASetFailsWhenTheOlderFallbackFileCannotGo) {
    ASSERT_TRUE(set_keyring_locked(true));
    keychain_set("device", "old");
    ASSERT_TRUE(set_keyring_locked(false));
    const fs::path file = keychain_file_path("device");
    ASSERT_EQ(read_file(file), "old");
    {
        NoNewEntries stuck(file.parent_path());
        if (!stuck.done())
            GTEST_SKIP() << "this file system can't keep a file from being removed";
        std::string message = failure_message([] { keychain_set("device", "new"); });
        EXPECT_TRUE(message.starts_with("keychain_set: can't remove the older fallback file " + file.string() + ": "))
            << message;
        EXPECT_EQ(message.find("new"), std::string::npos);
    }
    keychain_set("device", "new");
    EXPECT_FALSE(fs::exists(file));
    keychain_reset_for_tests();
    EXPECT_EQ(keychain_get("device"), "new");
}

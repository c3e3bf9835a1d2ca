// The set-up hook against temporary folders, a real store file and the in-memory secret backend.

#include "app/folders.hpp"
#include "app/setup.hpp"

#include "fake_app_handle.hpp"

#include <mail_auth/memory_secret_backend.hpp>
#include <mail_core/log.hpp>
#include <mail_store/migrate.hpp>
#include <mail_sync/engine.hpp>
#include <mail_sync/runtime.hpp>
#include <mail_store/accounts.hpp>
#include <ombrelin_testing/dovecot.hpp>
#include <ombrelin_testing/temp_dir.hpp>
#include <ombrelin_testing/test_ca.hpp>

#include <sqlite3.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace ombrelin::app {
namespace {

namespace fs = std::filesystem;
using ombrelin::testing::TempDir;
using ombrelin::testing::write_file;

// Returns only the permission bits, or 0 when stat fails, so a missing path never matches an
// expected mode.
unsigned mode_of(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return 0;
    return status.st_mode & 0777U;
}

std::int64_t schema_version(const fs::path& database) {
    sqlite3* db = nullptr;
    std::int64_t version = -1;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            version = sqlite3_column_int64(statement, 0);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return version;
}

// Each test gets its own temporary home, and the fake handle is given the data and config folders
// directly, so the fixture's tests read no environment variable.
class Setup : public ::testing::Test {
protected:
    TempDir home{"ombrelin-setup"};
    fs::path data = home / "data" / "app.ombrelin.desktop";
    fs::path config = home / "config" / "app.ombrelin.desktop";
    sync::Runtime runtime{2};
    AppSettings settings;

    // Writes a defaults file holding both registrations so that tests can recognise the built-in
    // values; no user file exists in config unless a test writes one.
    Setup() {
        settings.secret_backend = std::make_shared<auth::MemorySecretBackend>();
        settings.oauth_defaults = home / "oauth-clients.defaults.toml";
        write_file(settings.oauth_defaults,
                   "[google]\nclient_id = \"builtin-google\"\nclient_secret = \"builtin-secret\"\n\n"
                   "[microsoft]\nclient_id = \"builtin-microsoft\"\ntenant = \"common\"\n");
    }

    std::shared_ptr<testing::FakeAppHandle> handle() { return std::make_shared<testing::FakeAppHandle>(data, config); }

    // Each call makes a separate App with no command handlers on the shared runtime's executor, so
    // two apps can compete for the same data folder.
    std::unique_ptr<App> app() { return std::make_unique<App>(CommandHandlers(), runtime.executor()); }
};

TEST_F(Setup, AFirstStartCreatesThePrivateStoreAndLoadsTheBuiltInRegistrations) {
    auto first = app();
    core::LogCapture capture;
    // Comparing with an empty expected checks for success and prints the error text if set-up
    // failed.
    ASSERT_EQ(setup_app(*first, handle(), settings), (std::expected<void, std::string>()));

    // The data folder belongs to its owner alone (0700), and so does the store file (0600).
    // Starting creates neither the config folder nor its parent.
    EXPECT_EQ(mode_of(data), 0700U);
    EXPECT_EQ(mode_of(data / "ombrelin.db"), 0600U);
    EXPECT_EQ(schema_version(data / "ombrelin.db"), store::current_schema_version);
    EXPECT_FALSE(fs::exists(config));
    EXPECT_FALSE(fs::exists(config.parent_path()));

    const auto state = first->state();
    ASSERT_TRUE(state);
    // The user's registrations path lies in the config folder even though that folder does not
    // exist; with no file there, the engine uses the built-in defaults.
    EXPECT_EQ(state->oauth_clients_path, config / "oauth-clients.toml");
    EXPECT_EQ(state->oauth_defaults_path, settings.oauth_defaults);
    ASSERT_TRUE(state->engine);
    EXPECT_EQ(state->engine->oauth_client_for(auth::OAuthProvider::Google).value().client_id, "builtin-google");
    EXPECT_EQ(state->engine->oauth_client_for(auth::OAuthProvider::Microsoft).value().tenant, "common");
    // No sign-in is pending after start, so there is nothing to take.
    EXPECT_FALSE(state->sign_in_cancel.take());
    EXPECT_TRUE(first->handle());

    // Start-up names the commands that cannot be answered yet.
    const auto records = capture.records();
    // The capture starts before setup_app and sees exactly one record, the warning that an empty
    // CommandHandlers leaves commands unanswered.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, core::LogLevel::warn);
    EXPECT_EQ(records[0].message, "commands without handler");
}

TEST_F(Setup, ABrokenRegistrationsFileIsAWarningAndLeavesNoRegistrationAtAll) {
    fs::create_directories(config);
    // The unterminated string makes the file unreadable. Set-up still succeeds, but the defaults
    // are not used either, so neither provider has a client.
    write_file(config / "oauth-clients.toml", "[google]\nclient_id = \"unterminated\n");
    auto first = app();
    core::LogCapture capture;
    ASSERT_TRUE(setup_app(*first, handle(), settings));

    std::vector<core::KeptLogRecord> warnings;
    for (const auto& record : capture.records()) {
        // The commands-without-handler warning comes on every start, so it is set aside before the
        // warnings are counted.
        if (record.message != "commands without handler") warnings.push_back(record);
    }
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].level, core::LogLevel::warn);
    EXPECT_EQ(warnings[0].target, "app");
    const std::string prefix = "OAuth configuration: " + (config / "oauth-clients.toml").string() + ": ";
    EXPECT_TRUE(warnings[0].message.starts_with(prefix)) << warnings[0].message;
    // A reason follows the prefix; its wording comes from the parser and is not matched.
    EXPECT_GT(warnings[0].message.size(), prefix.size());
    const auto engine = first->state()->engine;
    EXPECT_FALSE(engine->oauth_client_for(auth::OAuthProvider::Google));
    EXPECT_FALSE(engine->oauth_client_for(auth::OAuthProvider::Microsoft));
}

// What stops start-up, and the text the program ends with.
TEST_F(Setup, FailuresOfTheFoldersAndTheStoreStopStartUpWithTheirText) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::function<std::shared_ptr<testing::FakeAppHandle>()> handle;
        std::string failure;
    };
    // An empty FolderEnvironment makes both lookups fail with "unknown path", and the handle is
    // given those failures, whose text setup_app returns as it is.
    const auto no_folder = [] {
        return std::make_shared<testing::FakeAppHandle>(app_data_dir(FolderEnvironment{}),
                                                        app_config_dir(FolderEnvironment{}));
    };
    // Only the config lookup fails, which shows that start-up needs the config folder's path even
    // though a first start does not create it.
    const auto no_config = [&] {
        return std::make_shared<testing::FakeAppHandle>(data, app_config_dir(FolderEnvironment{}));
    };
    const Case cases[] = {
        {"no HOME and no XDG variables", [] {}, no_folder, "unknown path"},
        {"the database is a folder", [&] { fs::create_directories(data / "ombrelin.db"); },
         [&] { return handle(); }, "cannot create " + (data / "ombrelin.db").string() + ": Is a directory"},
        {"the database is garbage", [&] {
             fs::create_directories(data);
             // Filler without an SQLite header: opening it fails with SQLite's "file is not a
             // database", and the file is left in place.
             write_file(data / "ombrelin.db", std::string(4096, '\x17'));
         },
         [&] { return handle(); },
         "the store file " + (data / "ombrelin.db").string() + " is damaged and was left as it is: file is not a database"},
        {"the store's pages are damaged", [&] {
             ASSERT_TRUE(store::create_data_folder(data));
             {
                 auto connection = store::open_store(data / "ombrelin.db");
                 ASSERT_TRUE(connection);
                 // 2000 contacts make the file larger than sixteen 4096-byte pages, which the next
                 // check requires before pages are overwritten.
                 ASSERT_TRUE(connection->exec(
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                     "INSERT INTO contacts (email, times_seen) SELECT 'p' || i || '@example.org', i FROM n"));
             }
             std::string bytes = ombrelin::testing::read_file(data / "ombrelin.db");
             ASSERT_GT(bytes.size(), 16u * 4096);
             // Overwrites four pages starting at byte 8 × 4096 = 32768 with one fixed byte. The
             // header and first pages stay intact, so the file still opens and the damage is left
             // for the store's check to find.
             bytes.replace(8 * 4096, 4 * 4096, 4 * 4096, '\xA5');
             write_file(data / "ombrelin.db", bytes);
         },
         [&] { return handle(); }, "the store file " + (data / "ombrelin.db").string() + " is damaged and was left as it is: "},
        {"a file where the data folder goes", [&] {
             fs::create_directories(data.parent_path());
             // A plain file stands where the data folder goes; the reported failure is opening the
             // lock file inside it, so the lock is taken before the store is opened.
             write_file(data, "x");
         },
         [&] { return handle(); }, "cannot open " + (data / "ombrelin.lock").string() + ": Not a directory"},
        {"no configuration folder", [] {}, no_config, "unknown path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty data tree; no case touches the config folder.
        fs::remove_all(home / "data");
        c.arrange();
        auto failed = app();
        const auto result = setup_app(*failed, c.handle(), settings);
        ASSERT_FALSE(result);
        // A damaged store's text ends with what the check found, which is the engine's wording.
        if (c.failure.ends_with(": ")) {
            EXPECT_TRUE(result.error().starts_with(c.failure)) << result.error();
        } else {
            EXPECT_EQ(result.error(), c.failure);
        }
        // A failed start leaves the App without state.
        EXPECT_FALSE(failed->state());
        // Nothing stays locked: a later start on the same folder gets past the lock.
        fs::remove_all(home / "data");
        auto later = app();
        // The failed App is still alive here, so this start succeeding shows that the failure
        // released the folder's lock.
        EXPECT_TRUE(setup_app(*later, handle(), settings));
    }
}

TEST_F(Setup, ASecondStartOnTheSameDataFolderIsRefused) {
    auto first = app();
    ASSERT_TRUE(setup_app(*first, handle(), settings));
    auto second = app();
    // The first App is still alive and holds the folder's lock, so the second start fails with
    // this text.
    EXPECT_EQ(setup_app(*second, handle(), settings),
              (std::expected<void, std::string>(std::unexpect, "the store is in use by another running Ombrelin")));
    EXPECT_FALSE(second->state());
}

// The forwarder subscribes before the periodic sync starts, so the page sees the first cycle
// whole: from the pass's sync_started to its sync_finished, in order.
TEST_F(Setup, TheFirstPeriodicCycleReachesThePageFromItsFirstEvent) {
    // A test CA and a local IMAP server holding one message; the TLS configuration trusts only
    // that CA's certificate.
    ombrelin::testing::TestCa ca(home.path());
    ombrelin::testing::Dovecot dovecot(ca);
    dovecot.seed("alice", "INBOX", {"Subject: Hallo\r\nMessage-ID: <1@example.org>\r\n\r\nHallo.\r\n"});
    settings.transport.tls = std::make_shared<proto::TlsClientConfig>(std::vector<std::string>{ca.certificate_pem()});

    store::Account account;
    account.id = core::parse_uuid("0f8fad5b-d9cb-469f-a165-70867728950e").value();
    account.address = core::Address{std::nullopt, "alice@example.org"};
    account.username = "alice";
    account.imap = core::ServerConfig{"localhost", dovecot.tls_port(), core::Security::tls};
    // The SMTP server is never contacted, since only a sync runs here.
    account.smtp = core::ServerConfig{"localhost", 1, core::Security::tls};
    // The account and its password are stored before setup_app, so the periodic sync finds the
    // account on its first cycle.
    ASSERT_TRUE(store::create_data_folder(data));
    {
        auto connection = store::open_store(data / "ombrelin.db");
        ASSERT_TRUE(connection);
        ASSERT_TRUE(store::upsert_account(*connection, account));
    }
    ASSERT_TRUE(auth::SecretStore(settings.secret_backend).store_secret(account.id, auth::Secret::password("secret")));

    auto page = handle();
    auto running = app();
    ASSERT_TRUE(setup_app(*running, page, settings));
    const std::string finished = R"({"type":"sync_finished","account":"0f8fad5b-d9cb-469f-a165-70867728950e"})";
    std::vector<testing::EmittedEvent> events;
    // Asks for one more event each round and stops when fewer arrive than asked for or when the
    // latest event is the account's sync_finished.
    for (std::size_t seen = 1;; ++seen) {
        events = page->wait_for_events(seen);
        if (events.size() < seen || events.back().payload == finished) break;
    }
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front(),
              (testing::EmittedEvent{"sync", R"({"type":"sync_started","account":"0f8fad5b-d9cb-469f-a165-70867728950e"})"}));
    EXPECT_EQ(events.back(), (testing::EmittedEvent{"sync", finished}));
    // Every event between the first and the last is a folder or message change on the sync
    // channel.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i].name, "sync");
        EXPECT_TRUE(events[i].payload.starts_with(R"({"type":"folders_changed",)") ||
                    events[i].payload.starts_with(R"({"type":"messages_changed",)"))
            << events[i].payload;
    }
}

TEST(Folders, FollowTheXdgVariablesAndNeverFallBackToTheWorkingFolder) {
    struct Case {
        FolderEnvironment environment;
        std::expected<fs::path, std::string> data;
        std::expected<fs::path, std::string> config;
        std::expected<fs::path, std::string> cache;
    };
    const std::expected<fs::path, std::string> unknown = std::unexpected(std::string("unknown path"));
    // A folder comes only from an absolute path. An empty or relative XDG value falls back to
    // HOME's default, and a missing, empty or relative HOME gives "unknown path" unless an
    // absolute XDG variable covers that folder.
    const Case cases[] = {
        {{"/home/anna", std::nullopt, std::nullopt, std::nullopt}, "/home/anna/.local/share/app.ombrelin.desktop",
         "/home/anna/.config/app.ombrelin.desktop", "/home/anna/.cache/app.ombrelin.desktop"},
        {{"/home/anna", "/data", "/conf", "/cache"}, "/data/app.ombrelin.desktop", "/conf/app.ombrelin.desktop",
         "/cache/app.ombrelin.desktop"},
        {{"/home/anna", "", "relative/conf", "cache"}, "/home/anna/.local/share/app.ombrelin.desktop",
         "/home/anna/.config/app.ombrelin.desktop", "/home/anna/.cache/app.ombrelin.desktop"},
        {{std::nullopt, "/data", std::nullopt, std::nullopt}, "/data/app.ombrelin.desktop", unknown, unknown},
        {{"relative", std::nullopt, std::nullopt, "/cache"}, unknown, unknown, "/cache/app.ombrelin.desktop"},
        {{"", "data", "", ""}, unknown, unknown, unknown},
        {{std::nullopt, std::nullopt, std::nullopt, std::nullopt}, unknown, unknown, unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment.home.value_or("<no HOME>"));
        EXPECT_EQ(app_data_dir(c.environment), c.data);
        EXPECT_EQ(app_config_dir(c.environment), c.config);
        EXPECT_EQ(app_cache_dir(c.environment), c.cache);
    }
}

}  // namespace
}  // namespace ombrelin::app

#pragma once
// The engine as the app runs it, for tests against real parts: a store file, the in-memory
// secret backend, a runtime of four threads, a private Dovecot with rawlog, and optionally the
// fake token endpoint. Accounts point at the Dovecot over implicit TLS with the test CA.

#include "block_on.hpp"

#include <mail_auth/memory_secret_backend.hpp>
#include <mail_store/access.hpp>
#include <mail_store/compound_access.hpp>
#include <mail_sync/bodies.hpp>
#include <mail_sync/engine.hpp>
#include <mail_sync/folder_sync.hpp>
#include <mail_sync/runtime.hpp>
#include <mail_sync/sessions.hpp>

#include <ombrelin_testing/dovecot.hpp>
#include <ombrelin_testing/fake_https_server.hpp>
#include <ombrelin_testing/temp_dir.hpp>
#include <ombrelin_testing/test_ca.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrelin::sync::test {

using Done = std::expected<void, core::CoreError>;

// A message as a test seeds it: "Subject: <subject>" with a Message-ID made from it, a Date
// header when `date` is given, and a short plain-text body.
std::string message_text(const std::string& subject, std::optional<std::chrono::sys_seconds> date = std::nullopt);

// Messages whose internal dates lie `age` back from now, oldest first: subjects "<prefix> 0" ...
std::vector<testing::SeedMessage> messages_aged(const std::string& prefix, std::size_t count,
                                                std::chrono::hours age = std::chrono::hours(24));

// The form in which the store keeps a message date.
std::string date_text(std::chrono::sys_seconds at);

// Lines of the rawlog that contain `text`.
std::size_t count_lines(const std::string& commands, const std::string& text);

class SyncTest : public ::testing::Test {
protected:
    SyncTest();
    ~SyncTest() override;

    // Starts the Dovecot with users alice (password "secret") and bob (XOAUTH2 token "token-of-bob").
    void start_dovecot(bool condstore = true);
    // Starts the fake token endpoint; the engine's token settings point at it.
    void start_token_endpoint();

    // Ends every connection of the user on the server side and waits until the server has none.
    void kick(const std::string& user);

    // Stores an account for the Dovecot user with its secret; returns it.
    store::Account add_account(const std::string& user, const auth::Secret& secret,
                               core::Provider provider = core::Provider::custom);
    // The folder row for a server path, as the account pass makes it.
    FolderEntry add_folder(const store::Account& account, const std::string& path,
                           core::FolderRole role = core::FolderRole::other);

    // One sync_folder over the account's Sync slot, as the account pass runs it.
    Done sync(const store::Account& account, const FolderEntry& folder);

    // The events emitted since the last call.
    std::vector<core::SyncEvent> events();
    // Empties the account's slot of that kind, closing its connection without LOGOUT.
    void drop_session(const store::Account& account, SessionKind kind);
    // Whether the account's slot of that kind holds a session now (waits for the slot).
    bool slot_filled(const store::Account& account, SessionKind kind);

    template <class T>
    T run(boost::asio::awaitable<T> task) {
        return block_on(runtime.executor(), std::move(task));
    }

    // The store rows a query gives, columns joined with "|".
    std::vector<std::string> rows(const std::string& sql);
    std::int64_t count(const std::string& sql);
    // Runs raw SQL on the store file.
    void exec(const std::string& sql);

    testing::TempDir dir{"ombrelin-sync"};
    testing::TestCa ca{dir.path()};
    std::optional<testing::Dovecot> dovecot;
    std::optional<testing::FakeHttpsServer> token_endpoint;
    std::shared_ptr<auth::MemorySecretBackend> secret_backend = std::make_shared<auth::MemorySecretBackend>();
    Runtime runtime{4};
    EngineOptions options;
    std::shared_ptr<SyncEngine> engine;
    std::optional<Receiver<core::SyncEvent>> receiver;

    // Builds the engine with `options` (tests may change them first); the constructor calls it.
    void make_engine();
};

}  // namespace ombrelin::sync::test

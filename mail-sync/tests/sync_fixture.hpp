#pragma once
// The engine as the app runs it, for tests against real parts: a store file, the in-memory
// secret backend, a runtime of four threads, a private Dovecot with rawlog, and optionally the
// fake token endpoint. Accounts point at the Dovecot over implicit TLS with the test CA.

#include "block_on.hpp"

#include <mail_auth/memory_secret_backend.hpp>
#include <mail_core/log.hpp>
#include <mail_store/access.hpp>
#include <mail_store/compound_access.hpp>
#include <mail_store/sync_state.hpp>
#include <mail_sync/bodies.hpp>
#include <mail_sync/engine.hpp>
#include <mail_sync/folder_sync.hpp>
#include <mail_sync/runtime.hpp>
#include <mail_sync/sessions.hpp>

#include <ombrelin_testing/dovecot.hpp>
#include <ombrelin_testing/fake_https_server.hpp>
#include <ombrelin_testing/imap_peer.hpp>
#include <ombrelin_testing/smtp_server.hpp>
#include <ombrelin_testing/temp_dir.hpp>
#include <ombrelin_testing/test_ca.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrelin::sync::test {

using Done = std::expected<void, core::CoreError>;
using Event = core::SyncEvent;

// Expected events.
namespace ev {
Event started(const store::Account& account);
Event finished(const store::Account& account);
Event failed(const store::Account& account, const std::string& message, bool auth = false);
Event folders(const store::Account& account);
Event changed(const store::Account& account, std::optional<std::int64_t> folder = std::nullopt);
Event queue();
Event sent(const store::Account& account);
Event send_failed(const store::Account& account, const std::string& message);
}  // namespace ev

// Replies of a scripted IMAP server ("$" is the command's tag).
namespace reply {
inline const std::string logged_in = "$ OK logged in\r\n";
inline const std::string capabilities = "* CAPABILITY IMAP4rev1\r\n$ OK done\r\n";
inline const std::string ok = "$ OK done\r\n";
// The SELECT of an empty folder.
inline const std::string empty_folder =
    "* 0 EXISTS\r\n* OK [UIDVALIDITY 1] v\r\n* OK [UIDNEXT 1] n\r\n$ OK [READ-WRITE] s\r\n";
// A LIST reply from entries such as `(\Sent) "/" "Sent"`.
std::string list(const std::vector<std::string>& entries);
}  // namespace reply

// The engine's log lines kept so far, as "<level> <message> <field>=<value> ...".
std::vector<std::string> log_lines(const core::LogCapture& capture);

// Lets every level through to the log sink while it lives (by default debug lines are left out).
class DebugLogging {
public:
    DebugLogging();
    ~DebugLogging();
    DebugLogging(const DebugLogging&) = delete;
    DebugLogging& operator=(const DebugLogging&) = delete;

private:
    core::LogFilter previous_;
};

// Polls until `done` holds, for at most two minutes (the work runs in background tasks); false
// when it never did.
bool eventually(const std::function<bool()>& done);

// A message as a test seeds it: "Subject: <subject>" with a Message-ID made from it, a Date
// header when `date` is given, and a short plain-text body.
std::string message_text(const std::string& subject, std::optional<std::chrono::sys_seconds> date = std::nullopt);

// Messages whose internal dates lie `age` back from now, oldest first: subjects "<prefix> 0" ...
std::vector<testing::SeedMessage> messages_aged(const std::string& prefix, std::size_t count,
                                                std::chrono::hours age = std::chrono::hours(24));

// The form in which the store keeps a message date.
std::string date_text(std::chrono::sys_seconds at);

// The commands of a rawlog (Dovecot::client_commands), without time stamps, tags and line ends.
std::vector<std::string> rawlog_commands(const std::string& rawlog);

// Lines of the rawlog that contain `text`.
std::size_t count_lines(const std::string& commands, const std::string& text);

class SyncTest : public ::testing::Test {
protected:
    SyncTest();
    ~SyncTest() override;

    // Stops the runtime and drops the engine, closing its connections; the destructor does it too.
    void stop_engine();

    // Starts the Dovecot with users alice (password "secret") and bob (XOAUTH2 token "token-of-bob").
    // Without special-use its folders carry no special-use attribute.
    void start_dovecot(bool condstore = true, bool move = true, bool special_use = true);
    // Starts the fake token endpoint; the engine's token settings point at it.
    void start_token_endpoint();
    // What the token endpoint answers from now on: 200 with this JSON body.
    void answer_tokens(const std::string& json);

    // Ends every connection of the user on the server side and waits until the server has none.
    void kick(const std::string& user);

    // Starts the aiosmtpd server; accounts added afterwards submit to it with implicit TLS.
    void start_smtp(testing::SmtpMode mode = testing::SmtpMode::tls, std::vector<testing::SmtpAnswer> answers = {});

    // The account now points at a scripted IMAP server (`scripted`) that plays these replies, one per
    // command, after its greeting.
    void script(store::Account& account, testing::ImapPeer::Lines replies);
    // What the scripted server received, once the account's slot of that kind is emptied.
    const testing::ImapPeer::Lines& peer_commands(const store::Account& account, SessionKind kind);

    // Stores an account for the Dovecot user with its secret; returns it.
    store::Account add_account(const std::string& user, const auth::Secret& secret,
                               core::Provider provider = core::Provider::custom);
    // Writes the changed account row.
    void save(const store::Account& account);
    // Queues a server action as the commands do; returns its id.
    std::int64_t enqueue(const store::Account& account, const std::string& kind, const nlohmann::json& payload);
    // Puts a message into the outbox; returns its row id.
    std::int64_t add_outbox(const store::Account& account, const std::vector<std::string>& to,
                            const std::string& message);
    // The folder row for a server path, as the account pass makes it.
    FolderEntry add_folder(const store::Account& account, const std::string& path,
                           core::FolderRole role = core::FolderRole::other);

    // A message row (headers only) in the folder; returns its id.
    std::int64_t add_message(const store::Account& account, std::int64_t folder, std::uint32_t uid,
                             std::int64_t flags = 0);

    // One sync_folder over the account's Sync slot, as the account pass runs it.
    Done sync(const store::Account& account, const FolderEntry& folder);

    // The events emitted since the last call.
    std::vector<core::SyncEvent> events();
    // The events since the last call, once there are at least `count` (waiting up to two minutes).
    std::vector<core::SyncEvent> events_until(std::size_t count);
    // Empties the account's slot of that kind, closing its connection without LOGOUT.
    void drop_session(const store::Account& account, SessionKind kind);
    // Whether the account's slot of that kind holds a session now (waits for the slot).
    bool slot_filled(const store::Account& account, SessionKind kind);
    // Holds the account's slot of that kind until the returned object goes.
    std::optional<HeldSlot> hold(const store::Account& account, SessionKind kind);
    // Waits until that many callers wait for the slot.
    void wait_for_waiters(const store::Account& account, SessionKind kind, std::size_t count);

    template <class T>
    T run(boost::asio::awaitable<T> task) {
        return block_on(runtime.executor(), std::move(task));
    }

    // The store rows a query gives, columns joined with "|".
    std::vector<std::string> rows(const std::string& sql);
    std::int64_t count(const std::string& sql);
    // Runs raw SQL on the store file.
    void exec(const std::string& sql);
    // Leaves the store's lock poisoned, as a holder that failed while holding it would.
    void poison_store();

    testing::TempDir dir{"ombrelin-sync"};
    testing::TestCa ca{dir.path()};
    std::optional<testing::Dovecot> dovecot;
    std::optional<testing::FakeHttpsServer> token_endpoint;
    std::optional<testing::SmtpServer> smtp;
    const testing::ServerCertificate peer_certificate = ca.issue();
    std::optional<testing::ImapPeer> scripted;
    std::shared_ptr<auth::MemorySecretBackend> secret_backend = std::make_shared<auth::MemorySecretBackend>();
    Runtime runtime{4};
    EngineOptions options;
    std::shared_ptr<SyncEngine> engine;
    std::optional<Receiver<core::SyncEvent>> receiver;

    // Builds the engine with `options` (tests may change them first); the constructor calls it.
    void make_engine();
};

}  // namespace ombrelin::sync::test

/*
 * Builds the SyncTest fixture shared by the sync tests. It makes a SyncEngine over a store in the
 * test directory, with TLS trust in the test CA, and starts Dovecot, a token endpoint, an SMTP
 * server or a scripted IMAP peer on demand. It seeds accounts, folders, messages and queue rows
 * straight through the store. Small coroutines take an account's session slot through
 * SessionSlot::lock and are driven to their end by run, so a test thread can inspect, empty or
 * hold a slot. Because the engine is built from options, make_engine must run again after options
 * change.
 */
#include "sync_fixture.hpp"

#include "store_fixture.hpp"

#include <mail_core/date_time.hpp>
#include <mail_store/accounts.hpp>
#include <mail_store/migrate.hpp>
#include <mail_store/sync_state.hpp>

#include <ombrelin_testing/message_date.hpp>

#include <sstream>
#include <thread>

namespace ombrelin::sync::test {

namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

// Takes the Sync slot of the account, then runs sync_folder on that slot's session through
// held->run. If session_for fails, its error is returned and no sync starts. The account is copied
// into session_for because it is moved into sync_folder afterwards.
asio::awaitable<Done> sync_over_slot(std::shared_ptr<SyncEngine> engine, store::Account account, FolderEntry folder) {
    auto held = co_await session_for(engine, account, SessionKind::Sync);
    if (!held) co_return std::unexpected(std::move(held.error()));
    co_return co_await held->run(sync_folder(engine, std::move(account), held->session(), std::move(folder)));
}

// Locking waits for any current holder, so the answer reflects the slot after that holder has left
// it.
asio::awaitable<bool> filled(std::shared_ptr<SessionSlot> slot) {
    HeldSlot held = co_await SessionSlot::lock(std::move(slot));
    co_return held.has_session();
}

// Optional only because a future needs a default value.
asio::awaitable<std::optional<HeldSlot>> held(std::shared_ptr<SessionSlot> slot) {
    co_return co_await SessionSlot::lock(std::move(slot));
}

// Returns whether a session was there and discards it either way, so the next caller of the slot
// logs in anew.
asio::awaitable<bool> emptied(std::shared_ptr<SessionSlot> slot) {
    HeldSlot held = co_await SessionSlot::lock(std::move(slot));
    const bool had = held.has_session();
    held.discard();
    co_return had;
}

}  // namespace

namespace ev {
// Each builder makes the event a test expects to receive for the account, for comparison with what
// events() drains.
Event started(const store::Account& account) { return core::sync_event::SyncStarted{account.id}; }
Event finished(const store::Account& account) { return core::sync_event::SyncFinished{account.id}; }
Event failed(const store::Account& account, const std::string& message, bool auth) {
    return core::sync_event::SyncFailed{account.id, message, auth};
}
Event folders(const store::Account& account) { return core::sync_event::FoldersChanged{account.id}; }
Event changed(const store::Account& account, std::optional<std::int64_t> folder) {
    return core::sync_event::MessagesChanged{account.id, folder};
}
Event queue() { return core::sync_event::QueueChanged{}; }
Event sent(const store::Account& account) { return core::sync_event::Sent{account.id}; }
Event send_failed(const store::Account& account, const std::string& message) {
    return core::sync_event::SendFailed{account.id, message};
}
}  // namespace ev

// Each entry becomes one untagged LIST line, followed by ok. For example, {"a", "b"} gives "* LIST
// a\r\n* LIST b\r\n" then ok.
std::string reply::list(const std::vector<std::string>& entries) {
    std::string text;
    for (const std::string& entry : entries) text += "* LIST " + entry + "\r\n";
    return text + ok;
}

// Skips records whose target does not start with log_target. A kept record with message
// "connected" and one field host=localhost becomes "<level> connected host=localhost".
std::vector<std::string> log_lines(const core::LogCapture& capture) {
    std::vector<std::string> lines;
    for (const core::KeptLogRecord& record : capture.records()) {
        if (!record.target.starts_with(log_target)) continue;
        std::string line = std::string(core::to_string(record.level)) + " " + record.message;
        for (const core::LogField& field : record.fields) line += " " + field.name + "=" + field.value;
        lines.push_back(std::move(line));
    }
    return lines;
}

// Installs a filter that accepts every level and target. It keeps the previous filter so that the
// destructor can put it back.
DebugLogging::DebugLogging()
    : previous_(core::set_log_filter([](core::LogLevel, std::string_view) { return true; })) {}

DebugLogging::~DebugLogging() { core::set_log_filter(std::move(previous_)); }

// Calls done at least once, then polls every 5ms. Returns false only when the 120s deadline has
// passed with done still false.
bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

std::string message_text(const std::string& subject, std::optional<std::chrono::sys_seconds> date) {
    std::string id;
    for (char c : subject) id += (c == ' ') ? '.' : c;
    std::string text = "From: Anna <anna@example.org>\r\nTo: alice@example.org\r\nSubject: " + subject +
                       "\r\nMessage-ID: <" + id + "@example.org>\r\n";
    // The Date header is written only when a date is given.
    if (date) text += "Date: " + testing::message_date(*date) + "\r\n";
    return text + "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nHallo, " + subject + ".\r\n";
}

std::vector<testing::SeedMessage> messages_aged(const std::string& prefix, std::size_t count, std::chrono::hours age) {
    // Floors now to whole seconds, then steps back by age. Message i is received i seconds after
    // that point, so index 0 is the oldest, and its Date header uses the same instant as the
    // seed's time.
    const auto received = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) - age;
    std::vector<testing::SeedMessage> messages;
    for (std::size_t i = 0; i < count; ++i) {
        const auto at = received + std::chrono::seconds(i);
        messages.push_back({message_text(prefix + " " + std::to_string(i), at), "", at});
    }
    return messages;
}

std::string date_text(std::chrono::sys_seconds at) {
    // Passes the whole seconds to core::format_utc_time, with the second UtcTime field set to
    // zero.
    return core::format_utc_time(core::UtcTime{at.time_since_epoch().count(), 0});
}

// Drops each line up to and including its second space, and skips lines with fewer than two
// spaces. A trailing CR is removed, so "x y NOOP\r" gives "NOOP".
std::vector<std::string> rawlog_commands(const std::string& rawlog) {
    std::vector<std::string> commands;
    std::istringstream lines(rawlog);
    for (std::string line; std::getline(lines, line);) {
        const auto stamp = line.find(' ');
        const auto tag = stamp == std::string::npos ? stamp : line.find(' ', stamp + 1);
        if (tag == std::string::npos) continue;
        std::string command = line.substr(tag + 1);
        if (command.ends_with('\r')) command.pop_back();
        commands.push_back(std::move(command));
    }
    return commands;
}

// Counts lines that contain text, not occurrences, so a line with two matches counts once.
std::size_t count_lines(const std::string& commands, const std::string& text) {
    std::istringstream lines(commands);
    std::size_t found = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find(text) != std::string::npos) ++found;
    }
    return found;
}

SyncTest::SyncTest() {
    options.executor = runtime.executor();
    options.transport.tls = std::make_shared<proto::TlsClientConfig>(std::vector<std::string>{ca.certificate_pem()});
    // The inactivity limit is the one that AServerThatFallsSilentMidCommand shortens before
    // calling make_engine.
    options.transport.limits = {.connect = 10s, .handshake = 10s, .inactivity = 20s};
    make_engine();
}

SyncTest::~SyncTest() { stop_engine(); }

void SyncTest::stop_engine() {
    // Sessions belong to the runtime's context: the threads stop before the engine goes.
    runtime.stop();
    // The receiver subscribed to this engine, so it is dropped first.
    receiver.reset();
    engine.reset();
}

void SyncTest::make_engine() {
    // Drops the old receiver and engine before reopening the same database file. If the open
    // fails, ASSERT_TRUE returns early and engine stays null.
    receiver.reset();
    engine.reset();
    auto connection = store::open_store(dir / "ombrelin.db");
    ASSERT_TRUE(connection) << store::display_text(connection.error());
    engine = new_sync_engine(std::move(*connection), std::make_shared<auth::SecretStore>(secret_backend), options);
    receiver.emplace(engine->subscribe_events());
}

void SyncTest::start_dovecot(bool condstore, bool move, bool special_use) {
    testing::DovecotOptions server;
    // bob also carries the token that the OAuth test caches for its XOAUTH2 login.
    server.users = {{"alice", "secret", ""}, {"bob", "bob's password", "token-of-bob"}};
    server.advertise_condstore = condstore;
    server.advertise_move = move;
    server.special_use = special_use;
    server.rawlog = true;
    dovecot.emplace(ca, server);
}

void SyncTest::start_token_endpoint() {
    token_endpoint.emplace(ca.issue());
    // Both providers' token hosts point at the one endpoint. make_engine then rebuilds the engine
    // with these options, and the OAuth clients are set on that new engine, so they must come
    // after it.
    options.token_endpoint.hosts.google_token = token_endpoint->base_url();
    options.token_endpoint.hosts.microsoft_login = token_endpoint->base_url();
    options.token_endpoint.ca_file = ca.certificate();
    make_engine();
    auth::OAuthClients clients;
    clients.google = auth::OAuthClient{"google-app", std::nullopt, std::nullopt};
    clients.microsoft = auth::OAuthClient{"microsoft-app", std::nullopt, std::string("common")};
    engine->set_oauth_clients(clients);
}

void SyncTest::answer_tokens(const std::string& json) {
    // The answer is sent with no delay.
    token_endpoint->set_answer({testing::http_answer("200 OK", json), 0ms});
}

void SyncTest::kick(const std::string& user) {
    // After the kick, polls doveadm who up to 200 times at 50ms intervals, about ten seconds in
    // all. If the user is still listed, the test records a failure but carries on.
    dovecot->doveadm({"kick", user});
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (dovecot->doveadm({"who", user}).find(user) == std::string::npos) return;
        std::this_thread::sleep_for(50ms);
    }
    ADD_FAILURE() << user << " stays connected after the kick";
}

void SyncTest::start_smtp(testing::SmtpMode mode, std::vector<testing::SmtpAnswer> answers) {
    smtp.emplace(ca, mode, std::vector<std::string>{}, std::move(answers));
}

void SyncTest::script(store::Account& account, testing::ImapPeer::Lines replies) {
    // The earlier peer is destroyed before the new one is created. The account is then pointed at
    // the new port and saved.
    scripted.reset();
    scripted.emplace(peer_certificate, "* OK ready\r\n", std::move(replies));
    account.imap.port = scripted->port();
    save(account);
}

const testing::ImapPeer::Lines& SyncTest::peer_commands(const store::Account& account, SessionKind kind) {
    // Locking the slot to drop it waits for any holder to finish, so the returned commands include
    // all that the holder sent.
    drop_session(account, kind);
    return scripted->commands();
}

store::Account SyncTest::add_account(const std::string& user, const auth::Secret& secret, core::Provider provider) {
    store::Account account;
    account.id = core::new_id();
    account.provider = provider;
    account.address = core::Address{std::nullopt, user + "@example.org"};
    account.username = user;
    // The auth kind follows the secret: a password secret gives password, any other gives o_auth2.
    // A test may change the kind afterwards.
    account.auth = std::holds_alternative<auth::Secret::Password>(secret.value) ? core::AuthKind::password
                                                                                : core::AuthKind::o_auth2;
    // Without a running server, port 1 is stored for that protocol.
    const std::uint16_t port = dovecot ? dovecot->tls_port() : 1;
    account.imap = core::ServerConfig{"localhost", port, core::Security::tls};
    account.smtp = core::ServerConfig{"localhost", smtp ? smtp->port() : std::uint16_t{1}, core::Security::tls};
    save(account);
    // The secret is stored only after the account row is saved.
    EXPECT_TRUE(engine->secrets().store_secret(account.id, secret));
    return account;
}

void SyncTest::save(const store::Account& account) {
    auto stored = store::with_cache(engine->store(), [&](store::Connection& c) { return store::upsert_account(c, account); });
    EXPECT_TRUE(stored);
}

std::int64_t SyncTest::enqueue(const store::Account& account, const std::string& kind, const nlohmann::json& payload) {
    auto id = store::with_cache(engine->store(),
                                [&](store::Connection& c) { return store::enqueue_action(c, account.id, kind, payload); });
    EXPECT_TRUE(id);
    // On failure the EXPECT has already recorded it, and 0 is returned as the id.
    return id.value_or(0);
}

std::int64_t SyncTest::add_outbox(const store::Account& account, const std::vector<std::string>& to,
                                  const std::string& message) {
    // Views the message's chars as bytes without copying them. The view lives only as long as
    // message.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
    auto id = store::with_cache(engine->store(), [&](store::Connection& c) {
        return store::enqueue_outbox(c, account.id, account.address.email, to, bytes);
    });
    EXPECT_TRUE(id);
    return id.value_or(0);
}

FolderEntry SyncTest::add_folder(const store::Account& account, const std::string& path, core::FolderRole role) {
    // The path serves as both of the listing's first two fields.
    const core::FolderListing listing{path, path, true, role};
    auto id = store::with_cache_upsert_folder(engine->store(), account, listing);
    EXPECT_TRUE(id);
    return FolderEntry{path, id.value_or(0), role};
}

std::int64_t SyncTest::add_message(const store::Account& account, std::int64_t folder, std::uint32_t uid,
                                   std::int64_t flags) {
    // The store is held for the length of the insert.
    auto held = engine->store().hold();
    return store::test::add_message_row(held->connection(), core::to_string(account.id).c_str(), folder, uid, flags);
}

Done SyncTest::sync(const store::Account& account, const FolderEntry& folder) {
    return run(sync_over_slot(engine, account, folder));
}

std::vector<core::SyncEvent> SyncTest::events_until(std::size_t count) {
    std::vector<core::SyncEvent> got;
    // Collects drained events until at least count have arrived or 120s pass. The result may hold
    // more than count.
    const bool arrived = eventually([&] {
        for (core::SyncEvent& event : events()) got.push_back(std::move(event));
        return got.size() >= count;
    });
    EXPECT_TRUE(arrived) << "only " << got.size() << " of " << count << " events arrived";
    return got;
}

std::vector<core::SyncEvent> SyncTest::events() {
    std::vector<core::SyncEvent> got;
    // Drains without blocking. Any received value that is not a SyncEvent is recorded as a failure
    // and left out.
    while (auto next = receiver->try_recv()) {
        if (auto* event = std::get_if<core::SyncEvent>(&*next)) {
            got.push_back(*event);
        } else {
            ADD_FAILURE() << "the test's receiver lagged or was closed";
        }
    }
    return got;
}

void SyncTest::drop_session(const store::Account& account, SessionKind kind) {
    run(emptied(engine->account_lock(account.id, kind)));
}

bool SyncTest::slot_filled(const store::Account& account, SessionKind kind) {
    return run(filled(engine->account_lock(account.id, kind)));
}

std::optional<HeldSlot> SyncTest::hold(const store::Account& account, SessionKind kind) {
    return run(held(engine->account_lock(account.id, kind)));
}

void SyncTest::wait_for_waiters(const store::Account& account, SessionKind kind, std::size_t count) {
    const std::shared_ptr<SessionSlot> slot = engine->account_lock(account.id, kind);
    // Polls through eventually instead of spinning. On timeout, reports the last waiting count it
    // saw.
    EXPECT_TRUE(eventually([&] { return slot->waiting() == count; })) << slot->waiting() << " wait, not " << count;
}

std::vector<std::string> SyncTest::rows(const std::string& sql) {
    auto held = engine->store().hold();
    return store::test::query_rows(held->connection(), sql);
}

void SyncTest::exec(const std::string& sql) {
    auto held = engine->store().hold();
    store::test::exec_or_fail(held->connection(), sql);
}

void SyncTest::poison_store() {
    // The holder is destroyed while the exception unwinds. The assertion below requires that such
    // a holder leaves the store poisoned.
    try {
        auto held = engine->store().hold();
        throw std::runtime_error("a holder fails");
    } catch (const std::runtime_error&) {
    }
    ASSERT_TRUE(engine->store().poisoned());
}

std::int64_t SyncTest::count(const std::string& sql) {
    auto held = engine->store().hold();
    return store::test::query_int(held->connection(), sql);
}

}  // namespace ombrelin::sync::test

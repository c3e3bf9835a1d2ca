// Session slots against Dovecot (password and XOAUTH2 users) and a scripted server that falls
// silent.
#include "sync_fixture.hpp"

#include <mail_proto/imap_session.hpp>

#include <ombrelin_testing/imap_peer.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <thread>

namespace ombrelin::sync::test {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Held = std::expected<HeldSlot, core::CoreError>;

// What a holder saw of its slot.
struct Visit {
    bool logged_in = false;
    std::string error;  // the failure's display text
};

// A holder that keeps its slot until the test lets it go.
struct Hold {
    std::promise<void> holding;
    std::promise<void> release;
};

Visit failed(const core::CoreError& error) { return Visit{false, core::fmt_core_error(error)}; }
Visit logged_in() { return Visit{true, ""}; }

// Takes the slot through session_for; with a hold, reports holding and waits for the release
// (blocking its thread, which the test's runtime can spare); then leaves the slot as `rule` says.
enum class Leave { keep, discard };
asio::awaitable<Visit> visit(std::shared_ptr<SyncEngine> engine, store::Account account, SessionKind kind,
                             Hold* hold, Leave rule) {
    Held held = co_await session_for(engine, std::move(account), kind);
    if (!held) co_return failed(held.error());
    if (hold != nullptr) {
        hold->holding.set_value();
        hold->release.get_future().wait();
    }
    if (rule == Leave::discard) held->discard();
    co_return logged_in();
}

// What account removal does with a slot: wait for it, take the session out and log it out on
// the slot's strand.
asio::awaitable<bool> log_out(std::shared_ptr<SessionSlot> slot) {
    HeldSlot held = co_await SessionSlot::lock(std::move(slot));
    std::optional<proto::ImapSession> session = held.take();
    if (!session) co_return false;
    co_await held.run(proto::logout_imap(std::move(*session)));
    co_return true;
}

class Sessions : public SyncTest {
protected:
    Sessions() { start_dovecot(); }

    std::future<Visit> start(const store::Account& account, SessionKind kind, Hold* hold = nullptr,
                             Leave rule = Leave::keep) {
        return asio::co_spawn(runtime.executor(), visit(engine, account, kind, hold, rule), asio::use_future);
    }

    Visit once(const store::Account& account, SessionKind kind, Leave rule = Leave::keep) {
        return start(account, kind, nullptr, rule).get();
    }

    void wait_for_waiters(const store::Account& account, SessionKind kind, std::size_t count) {
        while (engine->account_lock(account.id, kind)->waiting() != count) std::this_thread::yield();
    }

    // The rawlog starts after the login; the client's first command of every session is CAPABILITY.
    std::size_t logins(const std::string& user) { return count_lines(dovecot->client_commands(user), " CAPABILITY"); }

    // How many logins of the user with that SASL mechanism the server has logged so far, once at
    // least `at_least` are there (the log process writes a moment after the login).
    std::size_t logged_logins(const std::string& user, const std::string& method, std::size_t at_least) {
        const std::string line = "Login: user=<" + user + ">, method=" + method;
        std::size_t found = 0;
        for (int attempt = 0; attempt < 200; ++attempt) {
            found = count_lines(testing::read_file(dovecot->log_file()), line);
            if (found >= at_least) break;
            std::this_thread::sleep_for(50ms);
        }
        return found;
    }
};

TEST_F(Sessions, ASecondCallerWaitsThenReusesTheSessionOrLogsInAfreshAfterAFailure) {
    const store::Account alice = add_account("alice", auth::Secret::password("secret"));
    for (Leave first_leaves : {Leave::keep, Leave::discard}) {
        Hold hold;
        auto first = start(alice, SessionKind::Sync, &hold, first_leaves);
        hold.holding.get_future().wait();
        auto second = start(alice, SessionKind::Sync);
        wait_for_waiters(alice, SessionKind::Sync, 1);
        EXPECT_EQ(second.wait_for(0s), std::future_status::timeout);
        hold.release.set_value();
        EXPECT_TRUE(first.get().logged_in);
        EXPECT_TRUE(second.get().logged_in);
    }
    // One login for the first round (the second caller reused it); after the discard of the
    // second round, one more.
    EXPECT_EQ(logins("alice"), 2u);
    EXPECT_TRUE(slot_filled(alice, SessionKind::Sync));
    EXPECT_FALSE(slot_filled(alice, SessionKind::Other)) << "the other kind is a slot of its own";
}

TEST_F(Sessions, ARefusedLoginLeavesTheSlotEmptyAndTheNextCallLogsIn) {
    const store::Account alice = add_account("alice", auth::Secret::password("wrong"));
    const Visit refused = once(alice, SessionKind::Sync);
    EXPECT_FALSE(refused.logged_in);
    EXPECT_TRUE(refused.error.starts_with("authentication failed: no response: code: AUTHENTICATIONFAILED"))
        << refused.error;
    EXPECT_EQ(refused.error.find("wrong"), std::string::npos) << "no secret in an error text";
    EXPECT_FALSE(slot_filled(alice, SessionKind::Sync));

    ASSERT_TRUE(engine->secrets().store_secret(alice.id, auth::Secret::password("secret")));
    EXPECT_TRUE(once(alice, SessionKind::Sync).logged_in);
    EXPECT_TRUE(slot_filled(alice, SessionKind::Sync));
}

TEST_F(Sessions, TheStoredSecretsKindDecidesTheLoginAndAValidCachedTokenNeedsNoRequest) {
    start_token_endpoint();
    struct Case {
        const char* what;
        std::string user;
        auth::Secret secret;
        core::AuthKind row_says;
        const char* method;
    };
    const Case cases[] = {
        {"row says password, secret is OAuth", "bob", auth::Secret::oauth2("rt-bob"), core::AuthKind::password,
         "XOAUTH2"},
        {"row says OAuth, secret is a password", "alice", auth::Secret::password("secret"), core::AuthKind::o_auth2,
         "PLAIN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store::Account account = add_account(c.user, c.secret, core::Provider::gmail);
        account.auth = c.row_says;
        // 61 seconds left: served from the cache.
        auth::Tokens cached;
        cached.access_token = "token-of-bob";
        cached.expires_in = 61;
        engine->cache_access_token(account.id, TokenKind::Mail, cached);
        EXPECT_TRUE(once(account, SessionKind::Other).logged_in);
        EXPECT_EQ(logged_logins(c.user, c.method, 1), 1u);
    }
    EXPECT_EQ(token_endpoint->requests().size(), 0u);
}

TEST_F(Sessions, AnIdleConnectionTheServerEndedFailsItsHoldersFirstCommandWhichEmptiesTheSlot) {
    const store::Account alice = add_account("alice", auth::Secret::password("secret"));
    // Outside the inbox each pass fetches ten bodies: the oldest of forty stays without one for
    // fetch_body.
    dovecot->seed("alice", "Listen", messages_aged("l", 40));
    const FolderEntry lists = add_folder(alice, "Listen");
    ASSERT_TRUE(run(refresh_folder(engine, alice.id, lists)));
    const std::int64_t message_id = count("SELECT id FROM messages WHERE uid = 1 AND body_state = 0");

    struct Case {
        const char* what;
        std::function<Done()> holder;
    };
    const Case cases[] = {
        {"refresh_folder", [&] { return run(refresh_folder(engine, alice.id, lists)); }},
        {"fetch_body", [&] { return run(fetch_body(engine, message_id)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(slot_filled(alice, SessionKind::Other));
        kick("alice");
        const Done broken = c.holder();
        ASSERT_FALSE(broken);
        EXPECT_EQ(broken.error().kind, core::CoreErrorKind::Network) << broken.error().detail;
        EXPECT_FALSE(slot_filled(alice, SessionKind::Other));
        // The next call connects anew; it leaves its session in the slot for the next case.
        EXPECT_TRUE(c.holder());
        EXPECT_TRUE(slot_filled(alice, SessionKind::Other));
    }
}

TEST_F(Sessions, RemovalWaitsForTheHolderThenLogsOut) {
    const store::Account alice = add_account("alice", auth::Secret::password("secret"));
    Hold hold;
    auto holder = start(alice, SessionKind::Other, &hold);
    hold.holding.get_future().wait();
    auto removal = asio::co_spawn(runtime.executor(), log_out(engine->account_lock(alice.id, SessionKind::Other)),
                                  asio::use_future);
    wait_for_waiters(alice, SessionKind::Other, 1);
    EXPECT_EQ(count_lines(dovecot->client_commands("alice"), "LOGOUT"), 0u);
    hold.release.set_value();
    EXPECT_TRUE(holder.get().logged_in);
    EXPECT_TRUE(removal.get());
    EXPECT_EQ(count_lines(dovecot->client_commands("alice"), "LOGOUT"), 1u);
    EXPECT_FALSE(slot_filled(alice, SessionKind::Other));
}

TEST_F(Sessions, AServerThatFallsSilentMidCommandFailsTheHolderWithinTheLimit) {
    options.transport.limits.inactivity = 300ms;
    make_engine();
    const testing::ServerCertificate certificate = ca.issue();
    testing::ImapPeer silent(certificate, "* OK ready\r\n",
                             {"$ OK logged in\r\n", "* CAPABILITY IMAP4rev1\r\n$ OK done\r\n", "SILENT"});
    store::Account alice = add_account("alice", auth::Secret::password("secret"));
    alice.imap.port = silent.port();
    ASSERT_TRUE(store::with_cache(engine->store(), [&](store::Connection& c) { return store::upsert_account(c, alice); }));
    const FolderEntry inbox = add_folder(alice, "INBOX", core::FolderRole::inbox);

    const Done stalled = run(refresh_folder(engine, alice.id, inbox));
    ASSERT_FALSE(stalled);
    EXPECT_EQ(stalled.error().kind, core::CoreErrorKind::Network) << stalled.error().detail;
    EXPECT_EQ(silent.commands().back(), "SELECT \"INBOX\"\r\n");
    EXPECT_FALSE(slot_filled(alice, SessionKind::Other));

    alice.imap.port = dovecot->tls_port();
    ASSERT_TRUE(store::with_cache(engine->store(), [&](store::Connection& c) { return store::upsert_account(c, alice); }));
    EXPECT_TRUE(run(refresh_folder(engine, alice.id, inbox)));
}

}  // namespace
}  // namespace ombrelin::sync::test

// Tasks of one account that meet: overlapping sends, replays that waited for each other, pushes,
// passes during a cycle, and the periodic loop's pause. The test holds locks and slots to make
// the meetings happen; nothing here depends on how fast anything runs.
#include "sync_fixture.hpp"

#include <mail_sync/account_pass.hpp>
#include <mail_sync/outbox.hpp>
#include <mail_sync/replay.hpp>
#include <mail_sync/tasks.hpp>

#include <ombrelin_testing/scripted_peer.hpp>

#include <algorithm>
#include <future>
#include <map>
#include <thread>

namespace ombrelin::sync::test {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Wraps the lock in a coroutine so that run() can take it from the test thread. The returned guard
// keeps the mutex held until unlock() or destruction.
asio::awaitable<AsyncMutex::Guard> take(std::shared_ptr<AsyncMutex> mutex) { co_return co_await mutex->lock(); }

// Counts the events that hold the variant alternative T, whatever their fields.
template <class T>
std::size_t count_of(const std::vector<Event>& events) {
    return static_cast<std::size_t>(
        std::count_if(events.begin(), events.end(), [](const Event& event) { return std::holds_alternative<T>(event); }));
}

class Concurrency : public SyncTest {
protected:
    // Spawns the task on the runtime's executor without waiting for it. The returned handle is
    // later passed to finish().
    template <class T>
    JoinHandle<T> start(asio::awaitable<T> task) {
        return spawn(runtime.executor(), std::move(task));
    }
    // Joins on the test thread and expects the join itself to succeed. For a void task nothing is
    // returned, otherwise the task's own result is moved out for the test to check.
    template <class T>
    T finish(JoinHandle<T> handle) {
        auto joined = run(handle.join());
        EXPECT_TRUE(joined);
        if constexpr (!std::is_void_v<T>) return std::move(*joined);
    }
};

// Two send tasks and one account pass all see the same five outbox rows. Each row must still reach
// SMTP once, raise one Sent event, be removed from the outbox and be appended to Sent once.
TEST_F(Concurrency, OverlappingSendsDeliverEachMessageOnce) {
    start_dovecot();
    start_smtp();
    const store::Account alice = add_account("alice", auth::Secret::password("secret"));
    add_folder(alice, "Sent", core::FolderRole::sent);
    for (int i = 0; i < 5; ++i) add_outbox(alice, {"bob@example.org"}, message_text("row " + std::to_string(i)));

    // All three read the five rows, then meet at the outbox lock.
    const std::shared_ptr<AsyncMutex> outbox = engine->outbox_lock(alice.id);
    AsyncMutex::Guard held = run(take(outbox));
    auto first = start(send_task(engine, alice.id));
    auto pass = start(sync_account(engine, alice.id));
    auto second = start(send_task(engine, alice.id));
    // The test releases the lock only after all three tasks wait on it. Released sooner, one task
    // could finish before the others reach it, and the overlap would not happen.
    ASSERT_TRUE(eventually([&] { return outbox->waiting() == 3; }));
    held.unlock();
    finish(std::move(first));
    EXPECT_TRUE(finish(std::move(pass)));
    finish(std::move(second));

    std::map<std::string, int> deliveries;
    for (const testing::ReceivedMail& mail : smtp->received()) ++deliveries[mail.data];
    ASSERT_EQ(deliveries.size(), 5u);
    for (const auto& [data, times] : deliveries) EXPECT_EQ(times, 1) << data;
    const std::vector<Event> got = events();
    EXPECT_EQ(count_of<core::sync_event::Sent>(got), 5u);
    EXPECT_EQ(count_of<core::sync_event::SendFailed>(got), 0u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM outbox"), 0);
    EXPECT_EQ(count_lines(dovecot->client_commands("alice"), "APPEND \"Sent\""), 5u);
}

// Replay x waits on the Other slot with only the +Flagged action queued. The -Flagged action is
// queued only after that, and replay y then waits too. Each STORE reaches the server once and in
// queue order, so the second replay to run finds nothing left.
TEST_F(Concurrency, AReplayThatWaitedReplaysTheQueueAsItIsThen) {
    start_dovecot();
    dovecot->seed("alice", "INBOX", {message_text("one")});
    const store::Account alice = add_account("alice", auth::Secret::password("secret"));

    std::optional<HeldSlot> other = hold(alice, SessionKind::Other);
    enqueue(alice, "flag", store::flag_action_payload("\\Flagged", "INBOX", true, 1));
    auto x = start(replay_pending_actions(engine, alice.id));
    // Makes sure x is already waiting before the second action is enqueued, so that x did not
    // start with both actions in view.
    wait_for_waiters(alice, SessionKind::Other, 1);
    enqueue(alice, "flag", store::flag_action_payload("\\Flagged", "INBOX", false, 1));
    auto y = start(replay_pending_actions(engine, alice.id));
    wait_for_waiters(alice, SessionKind::Other, 2);
    other.reset();
    EXPECT_TRUE(finish(std::move(x)));
    EXPECT_TRUE(finish(std::move(y)));

    const std::string commands = dovecot->client_commands("alice");
    EXPECT_EQ(count_lines(commands, "UID STORE 1 +FLAGS.SILENT (\\Flagged)"), 1u);
    EXPECT_EQ(count_lines(commands, "UID STORE 1 -FLAGS.SILENT (\\Flagged)"), 1u);
    EXPECT_LT(commands.find("+FLAGS.SILENT (\\Flagged)"), commands.find("-FLAGS.SILENT (\\Flagged)"));
    // An empty FLAGGED search shows that the unflag ran last on the server.
    EXPECT_EQ(dovecot->doveadm({"search", "-u", "alice", "mailbox", "INBOX", "FLAGGED"}), "");
    EXPECT_EQ(count("SELECT COUNT(*) FROM pending_actions"), 0);
}

TEST_F(Concurrency, KickPushAnnouncesAndReplaysEachAccountOnceInTheOrderOfTheirIds) {
    start_dovecot();
    dovecot->seed("alice", "INBOX", {message_text("one")});
    store::Account a = add_account("alice", auth::Secret::password("secret"));
    store::Account b = add_account("alice", auth::Secret::password("secret"));
    // Both accounts log in as the same user. The swap makes a the one with the smaller id,
    // whatever order add_account returned them in.
    if (b.id < a.id) std::swap(a, b);
    enqueue(a, "flag", store::flag_action_payload("\\Flagged", "INBOX", true, 1));
    enqueue(b, "flag", store::flag_action_payload("\\Seen", "INBOX", true, 1));

    std::optional<HeldSlot> slot_a = hold(a, SessionKind::Other);
    std::optional<HeldSlot> slot_b = hold(b, SessionKind::Other);
    // The id list names b twice and puts it first. The expected events below show one announcement
    // per account, in id order.
    kick_push(engine, {b.id, a.id, b.id});
    // The announcements come even while both Other slots are held. Only the replays wait.
    EXPECT_EQ(events(), (std::vector<Event>{ev::changed(a), ev::changed(b)}));
    wait_for_waiters(a, SessionKind::Other, 1);
    wait_for_waiters(b, SessionKind::Other, 1);
    slot_a.reset();
    slot_b.reset();
    // After the slots are freed, each account's replay emits one queue event.
    EXPECT_EQ(events_until(2), (std::vector<Event>{ev::queue(), ev::queue()})) << "one replay per account";
    EXPECT_TRUE(eventually([&] { return count("SELECT COUNT(*) FROM pending_actions") == 0; }));
    // An empty list announces and replays nothing.
    kick_push(engine, {});
    EXPECT_EQ(events(), std::vector<Event>{});
}

TEST_F(Concurrency, SyncNowDuringACycleWaitsOnTheSlotsAndReusesTheSessions) {
    start_dovecot();
    const store::Account alice = add_account("alice", auth::Secret::password("secret"));
    const store::Account bob = add_account("bob", auth::Secret::password("bob's password"));
    // These first passes open each account's session. The CAPABILITY count below covers these too,
    // so a count of one means the later passes reused those sessions.
    ASSERT_TRUE(run(sync_account(engine, alice.id)));
    ASSERT_TRUE(run(sync_account(engine, bob.id)));
    // Drains the setup passes' events so that only the two contended passes are counted.
    events();

    std::optional<HeldSlot> slot_alice = hold(alice, SessionKind::Sync);
    std::optional<HeldSlot> slot_bob = hold(bob, SessionKind::Sync);
    auto cycle = start(sync_all_accounts(engine));
    // The cycle's pass for each account must wait on the held Sync slot before sync_now starts,
    // giving two waiters per slot.
    wait_for_waiters(alice, SessionKind::Sync, 1);
    wait_for_waiters(bob, SessionKind::Sync, 1);
    auto now = start(sync_now_task(engine, std::nullopt));
    wait_for_waiters(alice, SessionKind::Sync, 2);
    wait_for_waiters(bob, SessionKind::Sync, 2);
    slot_alice.reset();
    slot_bob.reset();
    finish(std::move(cycle));
    finish(std::move(now));

    const std::vector<Event> got = events();
    for (const store::Account& account : {alice, bob}) {
        // Each account's pass runs twice, once for the cycle and once for sync_now, after both
        // waited on the same slot.
        EXPECT_EQ(std::count(got.begin(), got.end(), ev::started(account)), 2);
        EXPECT_EQ(std::count(got.begin(), got.end(), ev::finished(account)), 2);
        EXPECT_EQ(count_lines(dovecot->client_commands(account.username), " CAPABILITY"), 1u) << account.username;
    }
}

TEST_F(Concurrency, ThePeriodicLoopPausesAfterTheSlowestPassOfACycle) {
    start_dovecot();
    const store::Account fast = add_account("alice", auth::Secret::password("secret"));
    store::Account slow = add_account("alice", auth::Secret::password("secret"));
    // The slow account's server answers its first LIST only when the test says so.
    std::promise<void> listing;
    std::promise<void> go_on;
    std::shared_future<void> released = go_on.get_future().share();
    testing::ScriptedPeer server(
        [&listing, released](testing::PeerConnection& c) {
            c.send("* OK ready\r\n");
            // Login, capabilities, the first cycle's LIST, the second cycle's LIST; then it hangs up.
            for (int lists = 0; lists < 2;) {
                const std::string line = c.read_line();
                if (line.find(" CAPABILITY") != std::string::npos) c.send("* CAPABILITY IMAP4rev1\r\n");
                if (line.find(" LIST ") != std::string::npos && ++lists == 1) {
                    listing.set_value();
                    released.wait();
                }
                c.send(testing::tag_of(line) + " OK done\r\n");
            }
        },
        {.certificate = ca.issue(), .implicit_tls = true, .tls_1_1_only = false, .read_timeout = 60s});
    // Points only the slow account's IMAP port at the scripted server and stores the change.
    slow.imap.port = server.port();
    save(slow);

    const auto interval = 200ms;
    start_periodic_sync(engine, interval);
    // The first cycle is now stuck inside the slow account's pass.
    ASSERT_EQ(listing.get_future().wait_for(120s), std::future_status::ready);
    // The cycle has lasted longer than the interval: a pause counted from its start would be over.
    std::this_thread::sleep_for(2 * interval);
    // The pause is measured from this moment, when the slow pass may go on.
    const auto released_at = std::chrono::steady_clock::now();
    go_on.set_value();

    std::vector<Event> got;
    ASSERT_TRUE(eventually([&] {
        for (Event& event : events()) got.push_back(std::move(event));
        // Two SyncStarted events belong to the first cycle, one per account. A third one means the
        // second cycle has begun.
        return count_of<core::sync_event::SyncStarted>(got) >= 3;
    }));
    // At least one interval passed after the slow pass was released. The pause therefore began
    // when the slowest pass ended, not when the cycle started.
    EXPECT_GE(std::chrono::steady_clock::now() - released_at, interval);
    // Both passes of the first cycle ended before the second cycle began.
    const auto second_cycle = std::find_if(got.begin(), got.end(), [&, seen = 0](const Event& event) mutable {
        return std::holds_alternative<core::sync_event::SyncStarted>(event) && ++seen == 3;
    });
    const std::vector<Event> first_cycle(got.begin(), second_cycle);
    EXPECT_EQ(std::count(first_cycle.begin(), first_cycle.end(), ev::finished(fast)), 1);
    EXPECT_EQ(std::count(first_cycle.begin(), first_cycle.end(), ev::finished(slow)), 1);
}

TEST_F(Concurrency, APeriodicLoopWithoutAccountsIsSilentAndOneThatCannotReadThemGoesOn) {
    core::LogCapture logs;
    const auto interval = 50ms;
    start_periodic_sync(engine, interval);
    // Five intervals with no accounts give the loop room for several empty cycles, none of which
    // may emit an event or log a line.
    std::this_thread::sleep_for(5 * interval);
    EXPECT_EQ(events(), std::vector<Event>{});
    EXPECT_EQ(log_lines(logs), std::vector<std::string>{});

    poison_store();
    // At least two identical error lines mean that at least two cycles failed and the loop kept
    // running after the first.
    ASSERT_TRUE(eventually([&] { return log_lines(logs).size() >= 2; })) << "the loop goes on after a failed cycle";
    const std::vector<std::string> lines = log_lines(logs);
    for (const std::string& line : lines) EXPECT_EQ(line, "error cannot read accounts: storage: cache lock poisoned");
    EXPECT_EQ(events(), std::vector<Event>{});
}

}  // namespace
}  // namespace ombrelin::sync::test

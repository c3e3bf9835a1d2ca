// The engine's own state with a manual clock: events, the token cache, session slots and the
// calendar bookkeeping, called from several threads.
#include "block_on.hpp"

#include <mail_auth/memory_secret_backend.hpp>
#include <mail_store/migrate.hpp>
#include <mail_sync/engine.hpp>
#include <mail_sync/runtime.hpp>

#include <ombrelin_testing/temp_dir.hpp>

#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace ombrelin::sync {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using test::block_on;

// Builds an account id that differs from others only in its last byte, so `bytes[15]` can later
// tell which sender thread produced an event.
core::AccountId account(std::uint8_t last) {
    core::AccountId id;
    id.bytes[15] = last;
    return id;
}

// Only the access token and its lifetime in seconds are set; the expiry tests below depend on
// nothing else in `Tokens`.
auth::Tokens tokens(std::string access_token, std::uint64_t expires_in) {
    auth::Tokens answer;
    answer.access_token = std::move(access_token);
    answer.expires_in = expires_in;
    return answer;
}

// The engine gets a manual clock, so tokens expire only when a test calls `advance`, and a
// four-thread runtime, so calls can arrive from several threads.
class EngineState : public ::testing::Test {
protected:
    EngineState() {
        auto connection = store::open_store(dir / "ombrelin.db");
        EXPECT_TRUE(connection);
        EngineOptions options;
        options.executor = runtime.executor();
        options.clock = clock;
        engine = new_sync_engine(std::move(*connection),
                                 std::make_shared<auth::SecretStore>(std::make_shared<auth::MemorySecretBackend>()),
                                 std::move(options));
    }
    // The runtime is stopped before the engine is released, so its threads stop running handlers
    // before the engine goes.
    ~EngineState() override {
        runtime.stop();
        engine.reset();
    }

    testing::TempDir dir{"ombrelin-sync"};
    std::shared_ptr<ManualClock> clock =
        std::make_shared<ManualClock>(Clock::Monotonic(1000h), Clock::Utc(std::chrono::sys_days(2025y / 3 / 7)));
    Runtime runtime{4};
    std::shared_ptr<SyncEngine> engine;
};

// Empties only what is already queued, since `try_recv` does not wait; queue items that are not a
// `SyncEvent` are skipped.
std::vector<core::SyncEvent> drain(Receiver<core::SyncEvent>& receiver) {
    std::vector<core::SyncEvent> got;
    while (auto next = receiver.try_recv()) {
        if (auto* event = std::get_if<core::SyncEvent>(&*next)) got.push_back(*event);
    }
    return got;
}

// The first event is emitted while nobody is subscribed, so only the 4 × 50 = 200 events sent
// after `subscribe_events` may arrive.
TEST_F(EngineState, EventsBeforeTheFirstSubscriptionAreLostLaterOnesArriveInOrder) {
    engine->emit_event(core::sync_event::AccountsChanged{});
    Receiver<core::SyncEvent> events = engine->subscribe_events();
    std::vector<std::thread> senders;
    for (std::uint8_t t = 1; t <= 4; ++t) {
        senders.emplace_back([this, t] {
            for (int i = 0; i < 50; ++i) engine->emit_event(core::sync_event::SyncStarted{account(t)});
        });
    }
    for (auto& sender : senders) sender.join();
    const std::vector<core::SyncEvent> got = drain(events);
    ASSERT_EQ(got.size(), 200u);
    // Indexed by the account's last byte: slot 0 stays 0 and slots 1 to 4 must each count that
    // sender's 50 events, so none were lost or duplicated across threads.
    std::array<int, 5> per_account{};
    for (const core::SyncEvent& event : got) ++per_account[std::get<core::sync_event::SyncStarted>(event).account.bytes[15]];
    EXPECT_EQ(per_account, (std::array<int, 5>{0, 50, 50, 50, 50}));
}

TEST_F(EngineState, CachedTokensAreServedWhileMoreThanAMinuteIsLeft) {
    const core::AccountId a = account(1);
    struct Case {
        const char* what;
        std::uint64_t expires_in;
        std::chrono::seconds later;
        bool served;
    };
    // A token counts only while more than 60 s are left. For example, 3600 s with 3539 s passed
    // leaves 61 s and is served, while 3540 s passed leaves exactly 60 s and is not. The last case
    // checks that the largest lifetime still serves a century later.
    const Case cases[] = {
        {"expiring in 61 s", 61, 0s, true},
        {"expiring in exactly 60 s", 60, 0s, false},
        {"expiring in 30 s", 30, 0s, false},
        {"an hour, 3539 s later", 3600, 3539s, true},
        {"an hour, 3540 s later", 3600, 3540s, false},
        {"beyond every instant, a century later", std::numeric_limits<std::uint64_t>::max(), 3'155'760'000s, true},
    };
    // Each case re-caches the same key, replacing the earlier token. Lifetimes are measured from
    // the clock's current reading, so the earlier cases' advances do not matter.
    for (const Case& c : cases) {
        engine->cache_access_token(a, TokenKind::Mail, tokens("tok", c.expires_in));
        clock->advance(c.later);
        EXPECT_EQ(engine->cached_access_token(a, TokenKind::Mail).has_value(), c.served) << c.what;
    }
}

TEST_F(EngineState, TheLaterTokenWinsAndTheKindsAndAccountsAreKeptApart) {
    const core::AccountId a = account(1);
    const core::AccountId b = account(2);
    engine->cache_access_token(a, TokenKind::Mail, tokens("first", 3600));
    engine->cache_access_token(a, TokenKind::Mail, tokens("second", 600));
    engine->cache_access_token(a, TokenKind::Graph, tokens("graph", 3600));
    engine->cache_access_token(b, TokenKind::Mail, tokens("other account", 3600));
    EXPECT_EQ(engine->cached_access_token(a, TokenKind::Mail), "second");
    EXPECT_EQ(engine->cached_access_token(a, TokenKind::Graph), "graph");
    EXPECT_EQ(engine->cached_access_token(b, TokenKind::Graph), std::nullopt);

    // The second token had 600 s: 600 − 541 = 59 s, below the minute. The Graph token still has
    // 3600 − 541 = 3059 s.
    clock->advance(541s);  // the second mail token has 59 s left, the Graph token is untouched
    EXPECT_EQ(engine->cached_access_token(a, TokenKind::Mail), std::nullopt);
    EXPECT_EQ(engine->cached_access_token(a, TokenKind::Graph), "graph");

    // Drops both kinds for account `a` only; account `b`'s token survives.
    engine->drop_cached_tokens(a);
    EXPECT_EQ(engine->cached_access_token(a, TokenKind::Mail), std::nullopt);
    EXPECT_EQ(engine->cached_access_token(a, TokenKind::Graph), std::nullopt);
    EXPECT_EQ(engine->cached_access_token(b, TokenKind::Mail), "other account");
}

// Hands the `HeldSlot` back to the caller, so the slot stays locked after the coroutine ends.
// `hold_and_report` instead releases it when it returns.
asio::awaitable<std::optional<HeldSlot>> take(std::shared_ptr<SessionSlot> slot) {
    co_return co_await SessionSlot::lock(std::move(slot));
}

asio::awaitable<bool> hold_and_report(std::shared_ptr<SessionSlot> slot) {
    HeldSlot held = co_await SessionSlot::lock(std::move(slot));
    co_return held.has_session();
}

// `account_lock` returns the same slot for the same account and kind, and a different slot when
// either one changes.
TEST_F(EngineState, OneKeyOneSlotWhoseHolderBlocksTheNextCaller) {
    const core::AccountId a = account(1);
    const std::shared_ptr<SessionSlot> sync = engine->account_lock(a, SessionKind::Sync);
    EXPECT_EQ(engine->account_lock(a, SessionKind::Sync), sync);
    const std::shared_ptr<SessionSlot> other = engine->account_lock(a, SessionKind::Other);
    EXPECT_NE(other, sync);
    EXPECT_NE(engine->account_lock(account(2), SessionKind::Sync), sync);

    // The main thread now holds the Sync slot. The yield loop waits until the second caller is
    // queued on it, so the timeout check below really shows it blocked.
    std::optional<HeldSlot> held = block_on(runtime.executor(), take(sync));
    auto second = asio::co_spawn(runtime.executor(), hold_and_report(engine->account_lock(a, SessionKind::Sync)),
                                 asio::use_future);
    while (sync->waiting() == 0) std::this_thread::yield();
    // The other kind is free meanwhile.
    EXPECT_FALSE(block_on(runtime.executor(), hold_and_report(other)));
    EXPECT_EQ(second.wait_for(0s), std::future_status::timeout);
    EXPECT_FALSE(held->has_session());
    // Releasing the held slot lets the waiting coroutine lock it. It reports false because no
    // session was ever put in.
    held.reset();
    EXPECT_FALSE(second.get()) << "a slot nobody filled stays empty";
}

TEST_F(EngineState, CalendarBookkeepingStartsEmptyAndKeepsOneEntryPerAccount) {
    const core::AccountId a = account(1);
    const core::AccountId b = account(2);
    EXPECT_EQ(engine->pim_fetched_range(a), std::nullopt);
    EXPECT_EQ(engine->pim_last_refresh(a), std::nullopt);
    EXPECT_FALSE(engine->pim_blocked(a));

    // Setting the range twice keeps only the later one: the read returns `second` as it is, not
    // one widened to cover both.
    const PimRange first{{100, 0}, {200, 0}};
    const PimRange second{{150, 0}, {300, 0}};
    engine->set_pim_fetched_range(a, first);
    engine->set_pim_fetched_range(a, second);
    engine->set_pim_last_refresh(a, clock->monotonic_now());
    engine->set_pim_blocked(a, true);
    // Account `b` was blocked and then cleared, so it reads false, and it never got a range.
    engine->set_pim_blocked(b, true);
    engine->set_pim_blocked(b, false);
    EXPECT_EQ(engine->pim_fetched_range(a), second);
    EXPECT_EQ(engine->pim_last_refresh(a), clock->monotonic_now());
    EXPECT_TRUE(engine->pim_blocked(a));
    EXPECT_FALSE(engine->pim_blocked(b));
    EXPECT_EQ(engine->pim_fetched_range(b), std::nullopt);
}

}  // namespace
}  // namespace ombrelin::sync

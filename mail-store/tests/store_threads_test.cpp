#include "store_fixture.hpp"

#include "mail_store/compound_access.hpp"

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

namespace ombrelin::store::test {
namespace {

class StoreThreadsTest : public SharedStoreFixture {};

// Readers list pages and the sidebar while writers store headers, flip flags and tag messages;
// every call succeeds and the final state holds every write exactly once.
TEST_F(StoreThreadsTest, ManyThreadsShareTheOneConnection) {
    constexpr int writers = 3;
    constexpr int messages_per_writer = 60;
    const auto tag = with_cache_insert_tag(*shared, "Stress", std::nullopt).value();
    std::atomic<int> failures{0};
    std::atomic<bool> writing{true};
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < messages_per_writer; ++i) {
                const auto uid = static_cast<std::uint32_t>(w * 1000 + i + 1);
                HeaderRecord record;
                record.account_id = a;
                record.folder_id = inbox;
                record.uid = uid;
                record.subject = "stress " + std::to_string(uid);
                record.date = std::chrono::sys_seconds{std::chrono::seconds{uid}};
                auto id = with_cache(*shared, [&](Connection& c) { return upsert_headers(c, record); });
                if (!id) {
                    ++failures;
                    continue;
                }
                if (!with_cache_queue_keyword(*shared, *id, tag.id, true, i % 2 == 0, a, "INBOX", uid, tag.keyword)) {
                    ++failures;
                }
                if (!with_cache_queue_flag(*shared, *id, a, "INBOX", uid, core::FlagKind::seen, true)) {
                    ++failures;
                }
            }
        });
    }
    // Three readers under the lock, and three on the read-only connections, one more than there
    // are of those.
    for (int r = 0; r < 6; ++r) {
        threads.emplace_back([&, r] {
            const core::Scope scope = core::Scope::folder(inbox);
            const auto unread = core::MessageFilter::unread;
            while (writing) {
                bool ok = true;
                if (r == 0) ok = with_cache_sidebar(*shared).has_value();
                if (r == 1) ok = with_cache_list_messages(*shared, scope, unread, std::nullopt).has_value();
                if (r == 2) ok = with_cache_search_messages(*shared, "stress 1", std::nullopt).has_value();
                if (r == 3) ok = with_reader_sidebar(*shared).has_value();
                if (r == 4) ok = with_reader_list_messages(*shared, scope, unread, std::nullopt).has_value();
                if (r == 5) ok = with_reader_search_messages(*shared, "stress 1", std::nullopt).has_value();
                if (!ok) ++failures;
            }
        });
    }
    for (int w = 0; w < writers; ++w) threads[static_cast<std::size_t>(w)].join();
    writing = false;
    for (std::size_t t = writers; t < threads.size(); ++t) threads[t].join();

    EXPECT_EQ(failures, 0);
    constexpr int total = writers * messages_per_writer;
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE flags = 1"), total);
    EXPECT_EQ(count("SELECT COUNT(*) FROM message_tags"), total);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pending_actions WHERE kind = 'flag'"), total);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pending_actions WHERE kind = 'keyword'"), total / 2);
    EXPECT_EQ(with_cache_sidebar(*shared).value().unified_unread, 0U);
    EXPECT_FALSE(shared->poisoned());
}

// Writers commit large batches and write the journal back outside the lock, on the second
// connection, while other writers and readers use the store and an observer hears of every hold:
// every call succeeds, every row is there, and the file holds them once the journal is gone.
TEST_F(StoreThreadsTest, CheckpointsOutsideTheLockRunBesideWritersAndReaders) {
    constexpr int writers = 3;
    constexpr int batches = 6;
    constexpr int rows_per_batch = 200;  // about 200 pages: a checkpoint falls due every few batches
    std::atomic<int> failures{0};
    std::atomic<int> holds{0};
    std::atomic<bool> writing{true};
    shared->observe_holds([&](const HoldTimes&) { ++holds; });
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            for (int b = 0; b < batches; ++b) {
                const std::string prefix = "w" + std::to_string(w) + "b" + std::to_string(b) + "-";
                auto done = with_cache(*shared, [&](Connection& c) {
                    const CheckpointsHeldBack held_back(c);
                    return c.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                                  std::to_string(rows_per_batch) + ") INSERT INTO settings (key, value) SELECT '" +
                                  prefix + "' || i, printf('%.4000c', 'x') FROM n");
                });
                if (!done) ++failures;
                run_due_checkpoint(*shared);
            }
        });
    }
    for (int r = 0; r < 2; ++r) {
        threads.emplace_back([&, r] {
            while (writing) {
                const bool ok = r == 0 ? with_cache_sidebar(*shared).has_value()
                                       : with_cache_list_messages(*shared, core::Scope::unified(),
                                                                  core::MessageFilter::all, std::nullopt)
                                             .has_value();
                if (!ok) ++failures;
            }
        });
    }
    for (int w = 0; w < writers; ++w) threads[static_cast<std::size_t>(w)].join();
    writing = false;
    for (std::size_t t = writers; t < threads.size(); ++t) threads[t].join();
    shared->observe_holds(nullptr);

    EXPECT_EQ(failures, 0);
    EXPECT_GE(holds, writers * batches * 2);
    constexpr int total = writers * batches * rows_per_batch;
    EXPECT_EQ(count("SELECT COUNT(*) FROM settings WHERE value LIKE 'x%'"), total);
    shared.reset();
    Connection reopened = open_or_fail(path);
    EXPECT_EQ(query_int(reopened, "SELECT COUNT(*) FROM settings WHERE value LIKE 'x%'"), total);
}

// Readers on more threads than there are read-only connections, starting while none can be
// opened (the file is not where the store opened it) and going on after it is back: every read
// is answered, by the lock meanwhile, and afterwards reads find readers again.
TEST_F(StoreThreadsTest, ReadsGoOnWhileReadersCannotBeOpened) {
    ASSERT_TRUE(with_cache(*shared, [&](Connection& c) {
        add_message_row(c, account_a, inbox, 1);
        return std::expected<void, StoreError>{};
    }));
    const std::filesystem::path moved = dir / "moved.db";
    std::filesystem::rename(path, moved);
    // Keeps the warnings out of the test's output: how many spells the threads' failures and
    // successes make up depends on how they interleave.
    const core::LogCapture capture;
    constexpr int reader_threads = 4;
    std::atomic<int> failures{0};
    std::atomic<int> reads{0};
    std::atomic<bool> reading{true};
    std::vector<std::thread> threads;
    for (int r = 0; r < reader_threads; ++r) {
        threads.emplace_back([&] {
            while (reading) {
                const auto page = with_reader_list_messages(*shared, core::Scope::folder(inbox),
                                                            core::MessageFilter::all, std::nullopt);
                if (!page || page->size() != 1) ++failures;
                ++reads;
            }
        });
    }
    // The threads read for a while with the file where it is.
    const auto let_threads_read = [&] {
        const int until = reads + reader_threads * 20;
        while (reads < until) std::this_thread::yield();
    };
    let_threads_read();
    std::filesystem::rename(moved, path);
    let_threads_read();
    reading = false;
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(failures, 0);
    std::atomic<bool> took_lock{false};
    shared->observe_holds([&](const HoldTimes&) { took_lock = true; });
    EXPECT_TRUE(with_reader_sidebar(*shared));
    EXPECT_FALSE(took_lock);
    shared->observe_holds(nullptr);
}

}  // namespace
}  // namespace ombrelin::store::test

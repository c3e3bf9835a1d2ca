#include "store_fixture.hpp"

#include "mail_store/compound_access.hpp"

#include <atomic>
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
    for (int r = 0; r < 3; ++r) {
        threads.emplace_back([&, r] {
            while (writing) {
                bool ok = true;
                if (r == 0) ok = with_cache_sidebar(*shared).has_value();
                if (r == 1) {
                    ok = with_cache_list_messages(*shared, core::Scope::folder(inbox), core::MessageFilter::unread,
                                                  std::nullopt)
                             .has_value();
                }
                if (r == 2) ok = with_cache_search_messages(*shared, "stress 1", std::nullopt).has_value();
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

}  // namespace
}  // namespace ombrelin::store::test

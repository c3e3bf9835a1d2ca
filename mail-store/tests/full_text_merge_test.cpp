#include "store_fixture.hpp"

#include "full_text.hpp"

#include "mail_store/compound_access.hpp"

namespace ombrelin::store::test {
namespace {

using namespace std::chrono_literals;

class FullTextMergeTest : public SharedStoreFixture {
protected:
    bool merge_work_left() {
        return with_cache(*shared, [](Connection& c) { return merge_full_text_step(c, 16); }).value();
    }
};

TEST_F(FullTextMergeTest, WritersMergeTheSegmentsTheirWritesAdd) {
    // One header per batch: a transaction and so a segment of the index each.
    const Account account = find_account(*shared, a).value();
    for (std::uint32_t uid = 1; uid <= 8; ++uid) {
        core::FetchedHeader header;
        header.uid = uid;
        header.summary.subject = "Bericht " + std::to_string(uid);
        header.summary.date = std::chrono::sys_days{2024y / 5 / 1} + std::chrono::hours(uid);
        ASSERT_TRUE(with_cache_store_headers(*shared, std::span(&header, 1), account, inbox, false, false));
    }
    EXPECT_FALSE(merge_work_left());

    // Rows written one transaction each with nothing merging after them: the index itself merges
    // nothing inside a write, so the work waits for the next writer's merge.
    ASSERT_TRUE(with_cache(*shared, [](Connection& c) -> std::expected<void, StoreError> {
        for (std::int64_t id = 1000; id < 1008; ++id) {
            if (auto done = insert_full_text_row(c, id, "Notiz", std::nullopt, {}, {}, ""); !done) return done;
        }
        return {};
    }));
    EXPECT_TRUE(merge_work_left());
}

}  // namespace
}  // namespace ombrelin::store::test

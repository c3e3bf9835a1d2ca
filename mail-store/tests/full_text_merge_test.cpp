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

// A connection that may not write (query_only) cannot merge. The segments then wait, and the
// failure is logged once for the spell rather than after every write; a merge that goes through
// ends the spell. Searches answer the same throughout.
TEST_F(FullTextMergeTest, AFailingMergeIsLoggedOncePerSpell) {
    const Account account = find_account(*shared, a).value();
    core::FetchedHeader header;
    header.uid = 1;
    header.summary.subject = "Bericht Quartal";
    ASSERT_TRUE(with_cache_store_headers(*shared, std::span(&header, 1), account, inbox, false, false));

    const std::string warning =
        "merging the full-text index failed; the next write tries again: attempt to write a readonly database";
    core::LogCapture capture;
    struct Step {
        std::string name;
        bool query_only;
        std::vector<std::string> warnings;  // all of them since the first step
    };
    const Step steps[] = {
        {"cannot write", true, {warning}},
        {"still cannot: not logged again", true, {warning}},
        {"can write again: the merge goes through", false, {warning}},
        {"cannot write anew: a new spell", true, {warning, warning}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const std::string pragma = step.query_only ? "PRAGMA query_only = 1" : "PRAGMA query_only = 0";
        ASSERT_TRUE(with_cache(*shared, [&](Connection& c) { return c.exec(pragma); }));
        merge_full_text_segments(*shared);
        EXPECT_EQ(store_warnings(capture), step.warnings);
        EXPECT_EQ(with_reader_search_messages(*shared, "bericht", a).value().size(), 1U);
        EXPECT_EQ(with_cache_search_messages(*shared, "quartal", a).value().size(), 1U);
    }

    // Another store in the same process has spells of its own.
    SharedStore other(open_or_fail(dir / "other.db"));
    ASSERT_TRUE(with_cache(other, [](Connection& c) { return c.exec("PRAGMA query_only = 1"); }));
    merge_full_text_segments(other);
    EXPECT_EQ(store_warnings(capture), (std::vector<std::string>{warning, warning, warning}));
}

}  // namespace
}  // namespace ombrelin::store::test

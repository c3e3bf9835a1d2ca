#include "store_fixture.hpp"

#include "mail_store/compound_access.hpp"
#include "mail_store/migrate.hpp"

#include <filesystem>
#include <stdexcept>

namespace ombrelin::store::test {
namespace {

using namespace std::chrono_literals;

core::FetchedHeader fetched(std::uint32_t uid, std::string subject) {
    core::FetchedHeader header;
    header.uid = uid;
    header.summary.subject = std::move(subject);
    header.summary.message_id = "m" + std::to_string(uid) + "@example.org";
    header.summary.from = core::Address{.name = "Anna", .email = "anna@example.org"};
    header.summary.date = std::chrono::sys_days{2024y / 5 / 1} + std::chrono::hours(uid);
    return header;
}

class StoreReaderTest : public SharedStoreFixture {
protected:
    void store_headers(std::vector<core::FetchedHeader> headers) {
        const Account account = find_account(*shared, a).value();
        ASSERT_TRUE(with_cache_store_headers(*shared, headers, account, inbox, false, false));
    }
    std::vector<MessageSummary> inbox_page() {
        return with_reader_list_messages(*shared, core::Scope::folder(inbox), core::MessageFilter::all, std::nullopt)
            .value();
    }
    std::uint32_t inbox_total() { return with_reader_sidebar(*shared).value().accounts.at(0).folders.at(0).total; }
    std::size_t hits(std::string_view query) { return with_reader_search_messages(*shared, query, a).value().size(); }
};

TEST_F(StoreReaderTest, ReadsTheCommittedStateWhileTheLockIsHeldMidTransaction) {
    store_headers({fetched(1, "Bericht Quartal")});
    const std::int64_t thread = inbox_page().at(0).thread_id.value();
    {
        // This thread holds the lock inside an open write transaction: a reader step that waited
        // for the lock would never return.
        auto held = shared->hold();
        ASSERT_TRUE(held);
        exec_or_fail(held->connection(), "BEGIN IMMEDIATE");
        add_message_row(held->connection(), account_a, inbox, 2);
        exec_or_fail(held->connection(), "UPDATE messages SET subject = 'Monatsbericht', thread_id = " +
                                             std::to_string(thread) + " WHERE uid = 2");

        EXPECT_EQ(inbox_page().size(), 1U);
        EXPECT_EQ(inbox_total(), 1U);
        EXPECT_EQ(with_reader_thread_messages(*shared, thread).value().size(), 1U);
        EXPECT_EQ(hits("bericht"), 1U);
        exec_or_fail(held->connection(), "COMMIT");
    }
    EXPECT_EQ(inbox_page().size(), 2U);
    EXPECT_EQ(inbox_total(), 2U);
    EXPECT_EQ(with_reader_thread_messages(*shared, thread).value().size(), 2U);
}

TEST_F(StoreReaderTest, ASearchRepeatedAfterACommitSeesTheNewRows) {
    store_headers({fetched(1, "Bericht Quartal"), fetched(2, "Mittagessen")});
    EXPECT_EQ(hits("bericht"), 1U);
    EXPECT_EQ(hits("bericht mittag"), 0U);
    store_headers({fetched(3, "Bericht zum Mittagessen")});
    EXPECT_EQ(hits("bericht"), 2U);
    EXPECT_EQ(hits("bericht mittag"), 1U);
}

// A reader that cannot be opened (here: the file is not where the store opened it) leaves the
// reads to the lock, and is tried again at the next read rather than given up for the run. The
// first failure of each spell is logged, not every retry.
TEST_F(StoreReaderTest, AReaderThatCannotBeOpenedIsTriedAgainAtTheNextRead) {
    store_headers({fetched(1, "Bericht Quartal")});
    const std::filesystem::path moved = dir / "moved.db";
    std::filesystem::rename(path, moved);
    const std::string warning = "a read-only store connection could not be opened; reads take the store lock: " +
                                display_text(Connection::open_reader(path).error()) +
                                " file=" + shared->hold()->connection().file_name();
    std::filesystem::rename(moved, path);

    bool took_lock = false;
    shared->observe_holds([&](const HoldTimes&) { took_lock = true; });
    core::LogCapture capture;
    struct Step {
        std::string name;
        bool file_there;
        bool idle_reader_leased;  // the one reader opened so far is in use elsewhere
        bool reads_under_lock;
        std::vector<std::string> warnings;  // all of them since the first step
    };
    const Step steps[] = {
        {"the file moved away before any reader opened", false, false, true, {warning}},
        {"still away: tried again, not logged again", false, false, true, {warning}},
        {"back: a reader opens", true, false, false, {warning}},
        {"away again, the open reader in use: a new spell", false, true, true, {warning, warning}},
        {"back again", true, true, false, {warning, warning}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (std::filesystem::exists(path) != step.file_there) {
            std::filesystem::rename(step.file_there ? moved : path, step.file_there ? path : moved);
        }
        auto lease = step.idle_reader_leased ? shared->reader() : nullptr;
        took_lock = false;
        EXPECT_EQ(inbox_page().size(), 1U);
        EXPECT_EQ(took_lock, step.reads_under_lock);
        EXPECT_EQ(store_warnings(capture), step.warnings);
    }
    shared->observe_holds(nullptr);
}

TEST_F(StoreReaderTest, APoisonedStoreIsRefused) {
    EXPECT_THROW((void)with_cache(*shared, [](Connection&) -> std::expected<void, StoreError> {
        throw std::logic_error("defect");
    }),
                 std::logic_error);
    EXPECT_EQ(with_reader_sidebar(*shared).error(), core::CoreError::storage("cache lock poisoned"));
}

TEST(StoreReaderWithoutFileTest, AStoreWithoutAFileReadsUnderTheLock) {
    // A second connection to ":memory:" would be a database of its own, empty: the rows prove
    // that the step ran on the store's connection.
    Connection connection = Connection::open(":memory:").value();
    ASSERT_TRUE(run_migrations(connection));
    SharedStore memory(std::move(connection));
    std::int64_t folder = 0;
    ASSERT_TRUE(with_cache(memory, [&](Connection& c) {
        add_account_row(c, account_a);
        folder = add_folder_row(c, account_a, "INBOX");
        add_message_row(c, account_a, folder, 1);
        return std::expected<void, StoreError>{};
    }));
    const auto page =
        with_reader_list_messages(memory, core::Scope::folder(folder), core::MessageFilter::all, std::nullopt);
    EXPECT_EQ(page.value().size(), 1U);
}

}  // namespace
}  // namespace ombrelin::store::test

#include "store_fixture.hpp"

#include "mail_store/compound_access.hpp"
#include "mail_store/migrate.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

namespace ombrelin::store::test {
namespace {

using core::FolderRole;

class SharedStoreTest : public SharedStoreFixture {};

const core::CoreError poisoned = core::CoreError::storage("cache lock poisoned");

TEST_F(SharedStoreTest, StoreFailuresBecomeCoreErrorsAndNeverPoison) {
    EXPECT_EQ(with_cache_tag_with_counts(*shared, 4242).error(), core::CoreError::not_found("record"));
    EXPECT_EQ(with_cache_insert_tag(*shared, " ", std::nullopt).error(),
              core::CoreError::invalid_input("Der Tag braucht einen Namen."));
    EXPECT_EQ(with_cache_folder_keywords(*shared, 4242).error().kind, core::CoreErrorKind::Storage);
    EXPECT_FALSE(shared->poisoned());
    EXPECT_TRUE(with_cache_list_accounts(*shared));
}

TEST_F(SharedStoreTest, AFaultUnwindingWhileTheLockIsHeldPoisonsItForGood) {
    EXPECT_THROW((void)with_cache(*shared,
                                  [](Connection& c) -> std::expected<void, StoreError> {
                                      if (auto done = c.exec("INSERT INTO tags (name, keyword, color) "
                                                             "VALUES ('x', 'x', '#000000')");
                                          !done) {
                                          return done;
                                      }
                                      throw std::logic_error("defect");
                                  }),
                 std::logic_error);
    EXPECT_TRUE(shared->poisoned());

    // Every accessor, simple or compound, fails the same way and changes nothing.
    const SharedStore copy = *shared;
    EXPECT_EQ(with_cache_list_accounts(copy).error(), poisoned);
    EXPECT_EQ(with_cache_insert_tag(*shared, "Neu", std::nullopt).error(), poisoned);
    EXPECT_EQ(with_cache_list_messages(*shared, core::Scope::unified(), core::MessageFilter::all, std::nullopt).error(),
              poisoned);
    EXPECT_EQ(with_cache_sidebar(*shared).error(), poisoned);
    EXPECT_EQ(find_account(*shared, a).error(), poisoned);
    EXPECT_EQ(with_cache_folder_by_role(*shared, a, FolderRole::inbox).error(), poisoned);
    EXPECT_EQ(with_cache_queue_seen_all(*shared, a, std::vector<Folder>{}).error(), poisoned);
    EXPECT_EQ(with_cache(*shared, [](Connection&) -> std::expected<int, StoreError> { return 1; }).error(), poisoned);

    shared.reset();
    Connection reopened = open_or_fail(path);
    EXPECT_EQ(query_int(reopened, "SELECT COUNT(*) FROM tags"), 1);
}

// Takes the lock from a destructor while another fault is already unwinding.
struct ReadsWhileUnwinding {
    SharedStore& store;
    bool& read;
    ~ReadsWhileUnwinding() { read = with_cache_list_accounts(store).has_value(); }
};

TEST_F(SharedStoreTest, AFaultThatWasAlreadyUnwindingDoesNotPoison) {
    bool read = false;
    try {
        ReadsWhileUnwinding reader{*shared, read};
        throw std::runtime_error("elsewhere");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(read);
    EXPECT_FALSE(shared->poisoned());
}

// The benchmarks' view of the lock: every hold is reported once it ends, with how long it was
// waited for and held, and nothing once the observer is gone.
TEST_F(SharedStoreTest, AnObserverHearsOfEveryHoldUntilItIsRemoved) {
    std::vector<HoldTimes> heard;
    shared->observe_holds([&](const HoldTimes& times) { heard.push_back(times); });
    EXPECT_TRUE(with_cache(*shared, [](Connection&) -> std::expected<void, StoreError> {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return {};
    }));
    EXPECT_TRUE(with_cache_list_accounts(*shared));
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_GE(heard[0].held, std::chrono::milliseconds(5));
    EXPECT_GE(heard[0].waited.count(), 0);

    shared->observe_holds(nullptr);
    EXPECT_TRUE(with_cache_list_accounts(*shared));
    EXPECT_EQ(heard.size(), 2u);
}

// The checkpoint's syncs keep nobody waiting: the lock is held only to see that one is due, and
// the journal reaches the file after that hold has ended.
TEST_F(SharedStoreTest, ADueCheckpointRunsAfterTheLockIsReleased) {
    const auto file_size = [&] { return std::filesystem::file_size(path); };
    ASSERT_TRUE(with_cache(*shared, [](Connection& c) -> std::expected<void, StoreError> {
        const CheckpointsHeldBack held_back(c);
        return c.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 700) "
                      "INSERT INTO settings (key, value) SELECT 'k' || i, printf('%.4000c', 'x') FROM n");
    }));
    const auto before = file_size();
    std::vector<std::uintmax_t> size_at_release;
    shared->observe_holds([&](const HoldTimes&) { size_at_release.push_back(file_size()); });
    run_due_checkpoint(*shared);
    ASSERT_EQ(size_at_release.size(), 1u);
    EXPECT_EQ(size_at_release[0], before);
    const auto checkpointed = file_size();
    EXPECT_GT(checkpointed, before + 700 * 4000);

    // Done once: a second call finds nothing due, and the store reads as before.
    run_due_checkpoint(*shared);
    shared->observe_holds(nullptr);
    EXPECT_EQ(file_size(), checkpointed);
    EXPECT_EQ(count("SELECT COUNT(*) FROM settings WHERE key LIKE 'k%'"), 700);
}

}  // namespace
}  // namespace ombrelin::store::test

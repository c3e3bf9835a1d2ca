#include "store_fixture.hpp"

#include "mail_store/compound_access.hpp"
#include "mail_store/migrate.hpp"

#include <atomic>
#include <chrono>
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

}  // namespace
}  // namespace ombrelin::store::test

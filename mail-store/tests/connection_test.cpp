// The SQLite layer: transactions that roll back only what is still open, checkpoints held back,
// the statement cache and the checks of the row reader.

#include "store_fixture.hpp"

#include "mail_store/sql.hpp"
#include "mail_store/transaction.hpp"

#include <sqlite3.h>

namespace ombrelin::store::test {
namespace {

// On failure the insert of 'a' is rolled back and no transaction stays open; the later successful
// body commits 'b' only.
TEST_F(StoreTest, TransactionRollsBackWhenTheBodyFails) {
    const auto result = in_transaction(store, [&]() -> std::expected<int, StoreError> {
        exec_or_fail(store, "INSERT INTO settings (key, value) VALUES ('a', '1')");
        return std::unexpected(StoreError::not_found());
    });
    EXPECT_EQ(result, std::unexpected(StoreError::not_found()));
    EXPECT_FALSE(store.in_transaction());
    EXPECT_EQ(query_int(store, "SELECT count(*) FROM settings"), 0);

    ASSERT_TRUE(in_transaction(store, [&]() -> std::expected<void, StoreError> {
        return store.exec("INSERT INTO settings (key, value) VALUES ('b', '2')");
    }));
    EXPECT_EQ(query_text(store, "SELECT key FROM settings"), "b");
}

// Only 'c' remains, so 'a' went with the manual rollback and the later insert ran in autocommit,
// with no stray rollback from the guard.
TEST_F(StoreTest, TransactionEndedByTheEngineIsNotRolledBackAgain) {
    auto outer = in_transaction(store, [&]() -> std::expected<void, StoreError> {
        exec_or_fail(store, "INSERT INTO settings (key, value) VALUES ('a', '1')");
        // The engine rolls back on its own after some failures; the guard must notice.
        exec_or_fail(store, "ROLLBACK");
        return std::unexpected(StoreError::sqlite("gone"));
    });
    EXPECT_FALSE(outer);
    EXPECT_FALSE(store.in_transaction());
    exec_or_fail(store, "INSERT INTO settings (key, value) VALUES ('c', '3')");
    EXPECT_EQ(query_text(store, "SELECT group_concat(key) FROM settings"), "c");
}

// A deferred foreign key is checked only at COMMIT, so the body succeeds and the commit fails. The
// constraint text comes back as a Sqlite error, with no transaction left open and no child row.
TEST_F(StoreTest, FailedCommitLeavesNoTransactionOpen) {
    exec_or_fail(store, "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
                        "CREATE TABLE child (parent_id INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)");
    const auto result = in_transaction(store, [&]() -> std::expected<void, StoreError> {
        return store.exec("INSERT INTO child (parent_id) VALUES (1)");
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), StoreError::sqlite("FOREIGN KEY constraint failed"));
    EXPECT_FALSE(store.in_transaction());
    EXPECT_EQ(query_int(store, "SELECT count(*) FROM child"), 0);
}

// Each row carries about 4000 bytes, so 1500 rows add more than 6,000,000 bytes once checkpointed.
// Held back, nothing reaches the file until run_due_checkpoint. Not held back, the commit
// checkpoints by itself. 700 held-back rows still count as due, but 700 rows written normally
// leave nothing due and the size unchanged.
TEST_F(StoreTest, ACheckpointHeldBackWaitsForItsOwnCall) {
    // The database file grows when a checkpoint writes the journal's new pages into it.
    const auto file_size = [&] { return std::filesystem::file_size(path); };
    // Uses a recursive CTE to number rows 1 to rows, keyed by prefix plus number. printf's
    // precision on %c repeats 'x' 4000 times.
    const auto fill = [&](const char* prefix, int rows) {
        exec_or_fail(store, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                                std::to_string(rows) + ") INSERT INTO settings (key, value) SELECT '" + prefix +
                                "' || i, printf('%.4000c', 'x') FROM n");
    };
    const auto before = file_size();
    store.hold_back_checkpoints(true);
    fill("a", 1500);
    EXPECT_EQ(file_size(), before);
    store.hold_back_checkpoints(false);
    store.run_due_checkpoint();
    const auto checkpointed = file_size();
    EXPECT_GT(checkpointed, before + 1500 * 4000);

    fill("b", 1500);  // not held back: the commit runs the checkpoint itself
    const auto by_commit = file_size();
    EXPECT_GT(by_commit, checkpointed + 1500 * 4000);

    // A journal of 700 pages is under the engine's size, but held back it is a checkpoint's worth,
    // so that the checkpoint's own hold stays short.
    store.hold_back_checkpoints(true);
    fill("c", 700);
    store.hold_back_checkpoints(false);
    EXPECT_EQ(file_size(), by_commit);
    store.run_due_checkpoint();
    const auto held_back_700 = file_size();
    EXPECT_GT(held_back_700, by_commit + 700 * 4000);
    fill("d", 700);
    store.run_due_checkpoint();
    EXPECT_EQ(file_size(), held_back_700);
}

// The statement is dropped while it still has rows. Asking again for the same SQL returns the same
// handle, rebound to "b" and stepping from its first row, so dropping resets it.
TEST_F(StoreTest, CachedStatementsAreReusedAndComeBackReset) {
    constexpr std::string_view sql = "SELECT value FROM settings WHERE key = ?1";
    exec_or_fail(store, "INSERT INTO settings (key, value) VALUES ('a', '1'), ('b', '2')");
    sqlite3_stmt* first = nullptr;
    {
        auto statement = bound_statement(store, Prepare::cached, sql, "a");
        ASSERT_TRUE(statement);
        first = statement->handle();
        ASSERT_EQ(statement->step(), true);  // left in the middle of its rows
    }
    auto statement = bound_statement(store, Prepare::cached, sql, "b");
    ASSERT_TRUE(statement);
    EXPECT_EQ(statement->handle(), first);
    ASSERT_EQ(statement->step(), true);
    Row row(*statement);
    EXPECT_EQ(row.text(0), "2");
}

// uint32 returns 0 and records an error for NULL, for values outside 0 to 4294967295, and for text
// and real. The message names the type or value and the column name; an unaliased column is named
// by its SQL text.
TEST_F(StoreTest, RowReaderRefusesNullsWrongTypesAndOutOfRangeValues) {
    struct Case {
        std::string sql;
        std::string error;
    };
    const Case cases[] = {
        {"SELECT NULL AS part_id", "invalid column type Null at index: 0, name: part_id"},
        {"SELECT 4294967296", "integral value out of range at index 0: 4294967296"},
        {"SELECT -1", "integral value out of range at index 0: -1"},
        {"SELECT 'x'", "invalid column type Text at index: 0, name: 'x'"},
        {"SELECT 1.5", "invalid column type Real at index: 0, name: 1.5"},
    };
    for (const Case& c : cases) {
        auto statement = store.prepare(c.sql);
        ASSERT_TRUE(statement);
        ASSERT_EQ(statement->step(), true);
        Row row(*statement);
        EXPECT_EQ(row.uint32(0), 0U);
        ASSERT_TRUE(row.error()) << c.sql;
        EXPECT_EQ(row.error()->text, c.error);
    }
    // The literal holds "Grü" in UTF-8 followed by a lone 0xff byte that is not valid UTF-8.
    auto statement = store.prepare("SELECT 4294967295, -2147483648, X'00ff', 'Gr\xc3\xbc\xff'");
    ASSERT_TRUE(statement);
    ASSERT_EQ(statement->step(), true);
    Row row(*statement);
    EXPECT_EQ(row.uint32(0), 4294967295U);
    // Written as -2147483647 - 1 because the literal 2147483648 does not fit in int before
    // negation.
    EXPECT_EQ(row.int32(1), -2147483647 - 1);
    EXPECT_EQ(row.blob(2), (Bytes{0x00, 0xff}));
    EXPECT_EQ(row.text(3), "Grü\uFFFD");  // text from the file is made valid UTF-8
    EXPECT_FALSE(row.error());
}

}  // namespace
}  // namespace ombrelin::store::test
